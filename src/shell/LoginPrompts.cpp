#include "shell/LoginPrompts.h"

#include "drive/ZVFuse.h"
#include "shell/MyApp.h"
#include "shell/ShellSeams.h"

#include <wx/msgdlg.h>

void showLoginRefusal(const Zarvex::LoginRefusal& refusal) {
    const wxString text = refusal.translateText ? MyApp::getTranslation(refusal.text) : wxString::FromUTF8(refusal.text);
    Zarvex::Seams::messageBox(text, MyApp::getTranslation(refusal.caption),
                              wxOK | (refusal.warningIcon ? wxICON_EXCLAMATION : wxICON_ERROR));
}

void warnIfPlainHttp(const std::string& url) {
    if (!Zarvex::isPlainHttpAddress(url)) return;
    Zarvex::Seams::messageBox(MyApp::getTranslation(Zarvex::kPlainHttpWarning), MyApp::getTranslation("Warning"),
                              wxOK | wxICON_WARNING);
}

bool confirmEndingSessionWithPendingChanges() {
    if (!Zarvex::ZVFuse::instance().isUploadInProgress()) return true;
    const int answer = Zarvex::Seams::messageBox(
        MyApp::getTranslation("Changes are still being sent to the server. Sign in again now? What has not reached "
                              "the server yet is kept in the Recovered folder."),
        MyApp::getTranslation("Uploads Pending"), wxYES_NO | wxICON_QUESTION);
    return answer == wxYES;
}
