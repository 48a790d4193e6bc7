// The desktop program: installs its subsystem windows, then runs the toolkit's entry, which
// creates MyApp, calls OnInit and runs the event loop.

#include "ProgramWindows.h"
#include "shell/MyApp.h"
#include "shell/MyAppGlue.h"
#include "shell/SubsystemWindows.h"

#include <wx/log.h>

int main(int argc, char** argv) {
    blockTerminationSignal();
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    installProgramWindows();
    // Named here, so the application object is linked in from the shell's library whatever else
    // main refers to.
    wxApp::SetInstance(new MyApp);
    const int code = wxEntry(argc, argv);
    // The local server's threads end before the singletons they use go at process exit.
    if (Zarvex::subsystemWindows().stopLocalServer) Zarvex::subsystemWindows().stopLocalServer();
    return code;
}
