#pragma once

// The desktop program's application object for tests of the shell's windows and handlers: MyApp
// is the toolkit's application (its start-up is not run), on the calling (main) thread, against
// the X display in DISPLAY (scripts/test runs the tests under Xvfb). A test program uses either
// this or WxGuiTestEnv's plain application, not both.

#include "shell/MyApp.h"
#include "support/WxGuiTestEnv.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdlib>

namespace zvtest {

/// Starts MyApp the first time; false when the toolkit could not start (no display).
inline bool startShellApp() {
    static const bool started = [] {
        setenv("NO_AT_BRIDGE", "1", 0);
        static int argc = 1;
        static char arg0[] = "zv-shell-test";
        static char* argv[] = {arg0, nullptr};
        wxApp::SetInstance(new MyApp);
        if (!wxEntryStart(argc, argv)) return false;
        wxEventLoopBase::SetActive(new wxGUIEventLoop);
        return true;
    }();
    return started;
}

inline MyApp& shellApp() { return static_cast<MyApp&>(*wxTheApp); }

}  // namespace zvtest
