#pragma once

// The desktop program's application object for tests of the shell's windows and handlers: MyApp
// is the toolkit's application (its start-up is not run). A test program uses either this or
// WxGuiTestEnv's plain application, not both.

#include "shell/MyApp.h"
#include "support/WxGuiTestEnv.h"

namespace zvtest {

/// Starts MyApp the first time; false when the toolkit could not start (no display).
inline bool startShellApp() {
    return startGuiApp([]() -> wxApp* { return new MyApp; });
}

inline MyApp& shellApp() { return static_cast<MyApp&>(*wxTheApp); }

}  // namespace zvtest
