#pragma once

// A GUI toolkit application for tests that need windows and the GUI thread's event loop: started
// once per test program on the calling (main) thread, against the X display in DISPLAY (scripts/test
// runs the tests under Xvfb). Tests pump the loop until what they expect has arrived or a deadline
// passes.

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>

namespace zvtest {

/// Starts the application the first time; false when the toolkit could not start (no display).
/// The application and its loop live until the program ends. makeApp gives the application object
/// (a plain wxApp when empty); only the first call's counts.
inline bool startGuiApp(const std::function<wxApp*()>& makeApp = {}) {
    static const bool started = [&makeApp] {
        // No accessibility bus in a test session: keep the toolkit from looking for one.
        setenv("NO_AT_BRIDGE", "1", 0);
        static int argc = 1;
        static char arg0[] = "zv-gui-test";
        static char* argv[] = {arg0, nullptr};
        // On a loaded machine the display may refuse a connection for a moment: try again a few
        // times (a failed start has already released its application object).
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
            wxApp::SetInstance(makeApp ? makeApp() : new wxApp);
            if (!wxEntryStart(argc, argv)) continue;
            wxEventLoopBase::SetActive(new wxGUIEventLoop);
            return true;
        }
        return false;
    }();
    return started;
}

/// Runs the GUI thread's pending events and the toolkit's loop until done() holds; false when the
/// deadline passed first. Each wait for the toolkit lasts at most 10 ms and ends early on any event.
template <class Done>
bool pumpEventsUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
    }
}

/// Pumps until the queues of every window are empty.
inline bool drainPendingEvents() {
    return pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
}

}  // namespace zvtest
