// The desktop program: installs its subsystem windows, then runs the toolkit's entry, which
// creates MyApp, calls OnInit and runs the event loop.

#include "ProgramWindows.h"
#include "shell/MyApp.h"
#include "shell/MyAppGlue.h"

#include <wx/log.h>

int main(int argc, char** argv) {
    startTerminationWatcher();
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    installProgramWindows();
    return wxEntry(argc, argv);
}
