// How the program ends: the exit command, the teardown of every window start-up made, the
// command line, and the language switch of the login pages.
//
// Order of the teardown: first no worker thread can post to a window (the UI event bridge is
// cleared), then the posters themselves stop (local server, drive and session), and only then
// are the windows destroyed. Unsent changes are never thrown away: the session's end keeps them
// in Recovered, and the cache goes only through the drive object, which saves them first.

#include "common/FsDB.h"
#include "common/ZVLog.h"
#include "connector/PoManager.h"
#include "drive/ZVFuse.h"
#include "shell/ActivityViewer.h"
#include "shell/DevAuthDialog.h"
#include "shell/DevSessionTimeoutDialog.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <vector>

using namespace Zarvex;

namespace {

/// The one command-line switch; the toolkit's own options are not offered.
const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_SWITCH, "s", "silent", "disables the GUI", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

template <class Window>
void destroyWindow(Window*& window) {
    if (!window) return;
    window->Destroy();
    window = nullptr;
}

/// Unbinds the login dialog's handler of code (the event types are bound for any id).
template <class Handler>
void unbindFromLoginDialog(uiEventType code, Handler handler) {
    gs_dialog->Unbind(wxUiEventType(code), handler, gs_dialog);
}

}  // namespace

MyApp::~MyApp() {
    // The event loop has ended (the desktop asked the program to quit, or start-up gave up).
    // Nothing here removes a cache folder: the drive's own clean-up keeps unsent changes first.
    ZVLog("~MyApp", LEVEL_INFORMATION) << " : " << "~MyApp" << std::endl;
    try {
        FsDB::instance().syncTables();
        teardownWxUiEventBridge();
        ZVFuse::instance().quickCleanup();
    } catch (const std::exception& e) {
        ZVLog("~MyApp", LEVEL_ERROR) << " : " << "Clean-up failed: " << e.what() << std::endl;
    } catch (...) {
        ZVLog("~MyApp", LEVEL_ERROR) << " : " << "Clean-up failed" << std::endl;
    }
    gAppExiting = true;
    // Whatever window is left goes now; each close is forced, so the loop ends.
    std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : left) window->Close(true);
    ProcessPendingEvents();
    DeletePendingObjects();
}

void MyApp::onExit() {
    ZVLog("onExit", LEVEL_INFORMATION) << " : " << std::endl;
    try {
        FsDB::instance().syncTables();
        if (ZVFuse::instance().isUploadInProgress()) {
            const wxString text = wxString::FromUTF8(m_productName) +
                                  getTranslation(" : Changes are being uploaded back to your system. If you exit, the "
                                                 "remote file may be incomplete");
            if (Seams::messageBox(text, getTranslation("Confirm Exit?"), wxYES_NO | wxICON_QUESTION) != wxYES) return;
        }
        shutDownInOrder();
    } catch (const std::exception& e) {
        ZVLog("onExit", LEVEL_ERROR) << " : " << "Teardown failed: " << e.what() << std::endl;
    } catch (...) {
        ZVLog("onExit", LEVEL_ERROR) << " : " << "Teardown failed" << std::endl;
    }
    // Through the drive object only: it saves what is still unsent before the cache goes.
    try {
        ZVFuse::instance().clearCache();
    } catch (...) {
        ZVLog("onExit", LEVEL_ERROR) << " : " << "Clearing the cache failed" << std::endl;
    }
    Seams::exitProgram(0);
}

void MyApp::OnEndSession(wxCloseEvent&) {
    // The desktop session ends: nobody is left to answer a question, and nothing unsent is lost.
    ZVLog("OnEndSession", LEVEL_INFORMATION) << " : " << std::endl;
    try {
        FsDB::instance().syncTables();
        shutDownInOrder();
        ZVFuse::instance().clearCache();
    } catch (...) {
        ZVLog("OnEndSession", LEVEL_ERROR) << " : " << "Teardown failed" << std::endl;
    }
    ExitMainLoop();
}

void MyApp::shutDownInOrder() {
    // No post reaches a window from here on; events already queued die with their windows.
    teardownWxUiEventBridge();
    const SubsystemWindows& windows = subsystemWindows();
    if (windows.stopLocalServer) windows.stopLocalServer();
    if (windows.stopSearch) windows.stopSearch();
    // The volume first, then the session; the journal's unsent entries go to Recovered.
    ZVFuse::instance().shutdownDrive();
    destroyWindows();
}

void MyApp::destroyWindows() {
    ZVLog("destroyWindows", LEVEL_INFORMATION) << " : " << std::endl;
    // Whoever tears down, no worker's post may reach a window destroyed below.
    teardownWxUiEventBridge();
    if (gs_dialog) {
        gs_dialog->stopTimer();
        unbindFromLoginDialog(SHOW_SHARING_ADVANCED_DIALOG, &MyDialog::OnShowAdvancedSharingDialog);
        unbindFromLoginDialog(SHOW_QUICKSHARE_DIALOG, &MyDialog::OnShowQuickshareDialog);
        unbindFromLoginDialog(SHOW_SETTINGS_DIALOG, &MyDialog::OnShowDialog);
        unbindFromLoginDialog(UNMOUNT_DRIVE, &MyDialog::OnUnMountDrive);
        unbindFromLoginDialog(SHOW_NOTIFICATION, &MyDialog::OnShowNotification);
        unbindFromLoginDialog(COPY_CLIPBOARD, &MyDialog::OnCopyToClipboard);
        unbindFromLoginDialog(SHOW_SEARCH_DIALOG, &MyDialog::OnShowSearchDialog);
        unbindFromLoginDialog(SHOW_ZVPROPERTIES_DIALOG, &MyDialog::OnShowProperties);
        gs_dialog->DeletePendingEvents();
        destroyWindow(gs_dialog);
    }
    destroyWindow(gs_activityDialog);
    // The session dialogs' own request handlers go with them; the bridge no longer reaches them.
    destroyWindow(gs_2FAdialog);
    destroyWindow(gs_devAuthdialog);
    destroyWindow(gs_devAuthSessionTimeoutdialog);
    destroyWindow(gs_notification);
    destroyWindow(gs_proxyDialog);
    const SubsystemWindows& windows = subsystemWindows();
    if (windows.destroySharingWindows) windows.destroySharingWindows();
    // Stopped already on the exit command's road; a second stop finds nothing to do.
    if (windows.stopLocalServer) windows.stopLocalServer();
}

void MyApp::OnInitCmdLine(wxCmdLineParser& parser) {
    parser.SetDesc(kCommandLine);
    parser.SetSwitchChars("-");
}

bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    m_silent = parser.Found("s");
    return true;
}

void MyApp::setCurrentLanguage(const std::string& language) {
    ZVFuse::instance().setLanguage(language);
    gs_pomanager.setLanguage(language);
}
