// The desktop program: the toolkit's entry, with the program's subsystem windows installed.

#include "shell/MyApp.h"

#include <wx/log.h>

int main(int argc, char** argv) {
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
