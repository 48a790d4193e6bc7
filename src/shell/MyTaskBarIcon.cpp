#include "shell/MyTaskBarIcon.h"

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "platform/ProcessRunner.h"
#include "platform/StatusIndicator.h"
#include "shell/ActivityViewer.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/SubsystemWindows.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <unistd.h>

using Zarvex::ZVFuse;


wxBEGIN_EVENT_TABLE(MyTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(MyTaskBarIcon::ID_OPEN_DRIVE, MyTaskBarIcon::onMenuOpenDrive)
    EVT_MENU(MyTaskBarIcon::ID_OPEN_WEBSITE, MyTaskBarIcon::onMenuOpenWebsite)
    EVT_MENU(MyTaskBarIcon::ID_PREFERENCES, MyTaskBarIcon::onMenuPreferences)
    EVT_MENU(MyTaskBarIcon::ID_SHOW_ACTIVITY, MyTaskBarIcon::onMenuShowActivity)
    EVT_MENU(MyTaskBarIcon::ID_CLEAR_CACHE, MyTaskBarIcon::onClearCache)
    EVT_MENU(MyTaskBarIcon::ID_CHECK_UPDATE, MyTaskBarIcon::onCheckForUpdate)
    EVT_MENU(MyTaskBarIcon::ID_SIZE_10MB, MyTaskBarIcon::onMenu10MBSelect)
    EVT_MENU(MyTaskBarIcon::ID_SIZE_30MB, MyTaskBarIcon::onMenu30MBSelect)
    EVT_MENU(MyTaskBarIcon::ID_SIZE_50MB, MyTaskBarIcon::onMenu50MBSelect)
    EVT_MENU(MyTaskBarIcon::ID_SIZE_100MB, MyTaskBarIcon::onMenu100MBSelect)
    EVT_MENU(MyTaskBarIcon::ID_SEARCH, MyTaskBarIcon::onMenuSearch)
    EVT_MENU(MyTaskBarIcon::ID_SIZE_UNLIMITED, MyTaskBarIcon::onMenuUnlimitedSelect)
    EVT_MENU(MyTaskBarIcon::ID_OPEN_LOG_FOLDER, MyTaskBarIcon::onMenuOpenLogFolder)
    EVT_MENU(MyTaskBarIcon::ID_HELP, MyTaskBarIcon::onOpenHelp)
    EVT_MENU(MyTaskBarIcon::ID_LOCK_ON_EDIT, MyTaskBarIcon::onLockOnUpdateSelect)
    EVT_MENU(MyTaskBarIcon::ID_MUTE_MESSAGES, MyTaskBarIcon::onMuteMessagesSelect)
    EVT_MENU(MyTaskBarIcon::ID_RECONNECT, MyTaskBarIcon::onReconnect)
    EVT_MENU(MyTaskBarIcon::ID_ABOUT, MyTaskBarIcon::onMenuAbout)
    EVT_MENU(MyTaskBarIcon::ID_EXIT, MyTaskBarIcon::onMenuExit)
    EVT_MENU(MyTaskBarIcon::ID_LOGOUT, MyTaskBarIcon::onMenuLogout)
    EVT_MENU(MyTaskBarIcon::ID_RUN_AT_STARTUP, MyTaskBarIcon::onMenuWindowsStartup)
    EVT_MENU(MyTaskBarIcon::ID_OPEN_ON_STARTUP, MyTaskBarIcon::onMenuExplorerOpenStartup)
    EVT_MENU(MyTaskBarIcon::ID_OPEN_RECOVERED, MyTaskBarIcon::onOpenRecovered)
    EVT_MENU(MyTaskBarIcon::ID_CLEAR_RECOVERED, MyTaskBarIcon::onClearRecovered)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_RUN_AT_STARTUP, MyTaskBarIcon::onMenuWindowsStartupUI)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_OPEN_ON_STARTUP, MyTaskBarIcon::onMenuExplorerStartupUI)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SIZE_10MB, MyTaskBarIcon::onMenu10MB)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SIZE_30MB, MyTaskBarIcon::onMenu30MB)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SIZE_50MB, MyTaskBarIcon::onMenu50MB)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SIZE_100MB, MyTaskBarIcon::onMenu100MB)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_RECONNECT, MyTaskBarIcon::onMenuReconnectValue)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_LOGOUT, MyTaskBarIcon::onMenuLogoutValue)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SEARCH, MyTaskBarIcon::onMenuSearchValue)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_SIZE_UNLIMITED, MyTaskBarIcon::onMenuUnlimited)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_LOCK_ON_EDIT, MyTaskBarIcon::onLockOnUpdate)
    EVT_UPDATE_UI(MyTaskBarIcon::ID_MUTE_MESSAGES, MyTaskBarIcon::onMuteMessages)
    EVT_TASKBAR_LEFT_DCLICK(MyTaskBarIcon::onLeftButtonDClick)
wxEND_EVENT_TABLE()

namespace {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

wxString tr(const std::string& text) { return MyApp::getTranslation(text); }

MyApp& app() { return static_cast<MyApp&>(*wxTheApp); }

/// Neither shell window stays above what a command opens.
void lowerShellWindows() {
    if (gs_dialog) gs_dialog->SetWindowStyle(kDialogStyle);
    if (gs_activityDialog) gs_activityDialog->SetWindowStyle(kDialogStyle | wxRESIZE_BORDER);
}

/// Logout, reconnect and the cache reset end the session: what the journal still holds goes to
/// Recovered instead of the server, so the user decides first. True when nothing is pending or
/// the user goes on.
bool confirmPendingChanges(const std::string& caption) {
    if (!ZVFuse::instance().isUploadInProgress()) return true;
    const wxString text =
        tr("Changes are still being uploaded to the server. If you go on, they are kept in the Recovered folder "
           "instead. Go on?");
    return Zarvex::Seams::messageBox(text, tr(caption), wxYES_NO | wxICON_QUESTION) == wxYES;
}

/// The session cookies a new sign-in starts from: the saved single-sign-on cookie in that mode.
Zarvex::CookieList storedSsoCookies(const RecordList& settings) {
    if (Zarvex::StaticUtils::firstValue(settings, "loginmode") != "2") return {};
    const std::string saved = Zarvex::StaticUtils::firstValue(settings, "ssocookie");
    if (saved.empty()) return {};
    std::string user;
    return Zarvex::tokenizeCookies(saved, user);
}

/// Signs in and mounts again with the stored settings (clear cache, reconnect).
void setupDriveAgain() {
    const RecordList settings = Zarvex::StaticUtils::getAllSettings(true);
    const Zarvex::CookieList cookies = storedSsoCookies(settings);
    ZVLog("setupDriveAgain", LEVEL_INFORMATION) << " : " << "Setting up drive" << std::endl;
    app().setupDrive(cookies, false);
}

void setSizeLimit(int megabytes) { ZVFuse::instance().setMaxDownloadSize(megabytes); }

void checkWhenLimit(wxUpdateUIEvent& event, std::int64_t megabytes) {
    event.Check(ZVFuse::instance().getMaxDownloadSize() == megabytes);
}

}  // namespace

MyTaskBarIcon::Host MyTaskBarIcon::chooseHost() {
    return Zarvex::Platform::statusNotifierWatcherPresent() ? Host::StatusNotifierItem : Host::ToolkitStatusIcon;
}

MyTaskBarIcon::MyTaskBarIcon() : m_host(chooseHost()) {
    if (m_host != Host::StatusNotifierItem) return;
    m_indicator = std::make_unique<Zarvex::Platform::StatusIndicator>("zarvexdrive-" + std::to_string(getpid()));
    m_indicatorTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &MyTaskBarIcon::onIndicatorTimer, this, m_indicatorTimer.GetId());
}

MyTaskBarIcon::~MyTaskBarIcon() {
    m_indicatorTimer.Stop();
    m_indicator.reset();
    m_indicatorMenu.reset();
    if (!m_indicatorIconPath.empty()) wxRemoveFile(m_indicatorIconPath);
}

bool MyTaskBarIcon::SetIcon(const wxBitmapBundle& icon, const wxString& tooltip) {
    if (m_host != Host::StatusNotifierItem) return wxTaskBarIcon::SetIcon(icon, tooltip);
    // The item's host reads the picture from a file, in its own process.
    const wxString path =
        wxString::FromUTF8(Zarvex::StaticUtils::getDataFolder()) + wxFileName::GetPathSeparator() + "tray-icon.png";
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxBitmap bitmap = icon.GetBitmap(wxSize(64, 64));
    if (bitmap.IsOk() && bitmap.SaveFile(path, wxBITMAP_TYPE_PNG)) {
        m_indicatorIconPath = path.utf8_string();
        m_indicator->setIcon(m_indicatorIconPath, tooltip.utf8_string());
    }
    m_indicator->setTitle(tooltip.utf8_string());
    if (!m_indicatorMenu) attachIndicatorMenu();
    return true;
}

bool MyTaskBarIcon::RemoveIcon() {
    if (m_host != Host::StatusNotifierItem) return wxTaskBarIcon::RemoveIcon();
    m_indicatorTimer.Stop();
    m_indicator.reset();
    m_indicatorMenu.reset();
    return true;
}

void MyTaskBarIcon::attachIndicatorMenu() {
    if (!m_indicator) return;
    m_indicatorMenu.reset(CreatePopupMenu());
    // The menu has no window of its own: its commands come here, as those of a popup would.
    m_indicatorMenu->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { ProcessEvent(event); });
    m_indicatorMenu->UpdateUI(this);
    m_indicator->setMenu(m_indicatorMenu->m_menu);
    m_indicatorTimer.Start(1000);
}

void MyTaskBarIcon::onIndicatorTimer(wxTimerEvent&) {
    if (m_indicatorMenu) m_indicatorMenu->UpdateUI(this);
}

wxMenu* MyTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(ID_OPEN_DRIVE, tr("Open Drive"));
    menu->Append(ID_OPEN_WEBSITE, tr("Open Website"));
    menu->AppendSeparator();
    menu->Append(ID_PREFERENCES, tr("Settings"));
    menu->AppendCheckItem(ID_RUN_AT_STARTUP, tr("Run at Mac Startup"));
    menu->AppendCheckItem(ID_OPEN_ON_STARTUP, tr("Open Finder Window on Startup"));
    menu->Append(ID_RECONNECT, tr("Reconnect"));

    auto* advanced = new wxMenu;
    advanced->Append(ID_CLEAR_CACHE, tr("Clear Cache"));
    advanced->Append(ID_OPEN_RECOVERED, tr("Open Recovered Folder"));
    advanced->Append(ID_CLEAR_RECOVERED, tr("Empty Recovered Folder"));
    advanced->Append(ID_OPEN_LOG_FOLDER, tr("Open Log Folder"));
    advanced->AppendCheckItem(ID_LOCK_ON_EDIT, tr("Lock Automatically on Edit"));
    advanced->AppendCheckItem(ID_MUTE_MESSAGES, tr("Mute All Notifications"));

    auto* sizes = new wxMenu;
    sizes->AppendCheckItem(ID_SIZE_10MB, "10 MB");
    sizes->AppendCheckItem(ID_SIZE_30MB, "30 MB");
    sizes->AppendCheckItem(ID_SIZE_50MB, "50 MB");
    sizes->AppendCheckItem(ID_SIZE_100MB, "100 MB");
    sizes->AppendCheckItem(ID_SIZE_UNLIMITED, tr("Unlimited"));
    advanced->AppendSubMenu(sizes, tr("Max Single File Limit"));
    menu->AppendSubMenu(advanced, tr("Advanced"));

    menu->AppendSeparator();
    menu->Append(ID_SHOW_ACTIVITY, tr("View Activity"));
    menu->Append(ID_CHECK_UPDATE, tr("Check for Updates"));
    menu->Append(ID_HELP, tr("Help"));
    menu->Append(ID_ABOUT, tr("About"));
    menu->Append(ID_SEARCH, tr("Search..."));
    menu->AppendSeparator();
    menu->Append(ID_LOGOUT, tr("Logout"));
    menu->Append(ID_EXIT, tr("Exit"));
    return menu;
}

// ---------------------------------------------------------------------------------- commands

void MyTaskBarIcon::onMenuOpenDrive(wxCommandEvent&) {
    lowerShellWindows();
    app().openDrive();
}

void MyTaskBarIcon::onMenuOpenWebsite(wxCommandEvent&) {
    lowerShellWindows();
    app().openWebsite();
}

void MyTaskBarIcon::onMenuPreferences(wxCommandEvent&) {
    bringLoginDialogToFront();
    if (gs_dialog) gs_dialog->setDialogState(MyDialog::getLoginMode());
}

void MyTaskBarIcon::onMenuShowActivity(wxCommandEvent&) {
    if (!gs_activityDialog) return;
    if (gs_activityDialog->IsIconized()) gs_activityDialog->Iconize(false);
    gs_activityDialog->SetFocus();
    gs_activityDialog->Raise();
    lowerShellWindows();
    gs_activityDialog->SetWindowStyle(kDialogStyle | wxRESIZE_BORDER | wxSTAY_ON_TOP);
    gs_activityDialog->Show();
}

void MyTaskBarIcon::onClearCache(wxCommandEvent&) {
    lowerShellWindows();
    if (Zarvex::Seams::messageBox(tr("Close all open documents and press YES when ready"), tr("Clear Local Cache"),
                                  wxYES_NO | wxICON_QUESTION) != wxYES)
        return;
    if (!confirmPendingChanges("Clear Local Cache")) return;
    ZVLog("onClearCache", LEVEL_INFORMATION) << " : " << "Clearing cache and unmounting" << std::endl;
    app().clearCacheAndUnmount();
    Zarvex::Seams::notifyDesktop(wxString::FromUTF8(app().productName()), "Cache cleared");
    setupDriveAgain();
}

void MyTaskBarIcon::onCheckForUpdate(wxCommandEvent&) {
    lowerShellWindows();
    app().checkForUpdates(true);
}

void MyTaskBarIcon::onMenu10MBSelect(wxCommandEvent&) { setSizeLimit(10); }
void MyTaskBarIcon::onMenu30MBSelect(wxCommandEvent&) { setSizeLimit(30); }
void MyTaskBarIcon::onMenu50MBSelect(wxCommandEvent&) { setSizeLimit(50); }
void MyTaskBarIcon::onMenu100MBSelect(wxCommandEvent&) { setSizeLimit(100); }

void MyTaskBarIcon::onMenuUnlimitedSelect(wxCommandEvent&) {
    Zarvex::Seams::messageBox(tr("This can result in caching of large files from server. Ensure that you have "
                                 "sufficient local storage. First access of large files can be slow."),
                              tr("Warning"), wxOK | wxICON_WARNING);
    setSizeLimit(0);
}

void MyTaskBarIcon::onMenuSearch(wxCommandEvent&) {
    ZVLog("onMenuSearch", LEVEL_INFORMATION) << " : " << std::endl;
    const auto& showSearch = Zarvex::subsystemWindows().showSearch;
    if (!showSearch) return;
    const auto connector = Zarvex::ZVUtil::instance().connector();
    const Zarvex::CookieList cookies = connector ? connector->getCookies() : Zarvex::CookieList{};
    showSearch(Zarvex::StaticUtils::getAllSettings(false), app().productName(), "", cookies);
}

void MyTaskBarIcon::onMenuOpenLogFolder(wxCommandEvent&) {
    lowerShellWindows();
    app().openLogFolder();
}

void MyTaskBarIcon::onOpenHelp(wxCommandEvent&) {
    lowerShellWindows();
    Zarvex::Platform::openWithDesktop(app().supportURL());
}

void MyTaskBarIcon::onLockOnUpdateSelect(wxCommandEvent&) {
    ZVFuse::instance().setLockOnEdit(!ZVFuse::instance().getLockOnEdit());
}

void MyTaskBarIcon::onMuteMessagesSelect(wxCommandEvent&) {
    ZVFuse::instance().setMuteMessages(!ZVFuse::instance().getMuteMessages());
    g_muteMessages = ZVFuse::instance().getMuteMessages();
}

void MyTaskBarIcon::onReconnect(wxCommandEvent&) {
    if (!confirmPendingChanges("Reconnect")) return;
    Zarvex::FsDB::instance().syncTables();
    app().clearCacheAndUnmount();
    setupDriveAgain();
}

void MyTaskBarIcon::onMenuAbout(wxCommandEvent&) {
    lowerShellWindows();
    MyDialog::showAbout();
}

void MyTaskBarIcon::onMenuExit(wxCommandEvent&) {
    ZVLog("onMenuExit", LEVEL_INFORMATION) << " : " << std::endl;
    app().onExit();
}

void MyTaskBarIcon::onMenuLogout(wxCommandEvent&) {
    ZVLog("onMenuLogout", LEVEL_INFORMATION) << " : " << std::endl;
    if (!confirmPendingChanges("Logout")) return;
    app().clearCacheAndUnmount();
}

void MyTaskBarIcon::onMenuWindowsStartup(wxCommandEvent&) { SetRunOnStartup(!GetRunOnStartup()); }

void MyTaskBarIcon::onMenuExplorerOpenStartup(wxCommandEvent&) {
    ZVFuse::instance().setOpenExplorerOnStartup(!ZVFuse::instance().getOpenExplorerOnStartup());
}

void MyTaskBarIcon::onOpenRecovered(wxCommandEvent&) {
    lowerShellWindows();
    app().openRecoveredFolder();
}

void MyTaskBarIcon::onClearRecovered(wxCommandEvent&) {
    lowerShellWindows();
    if (Zarvex::Seams::messageBox(tr("Delete all files in recovered folder?"), tr("Confirm"),
                                  wxYES_NO | wxICON_QUESTION) == wxYES)
        ZVFuse::instance().clearRecoveredFolder();
}

// ---------------------------------------------------------------------------------- states

void MyTaskBarIcon::onMenuWindowsStartupUI(wxUpdateUIEvent& event) { event.Check(GetRunOnStartup()); }
void MyTaskBarIcon::onMenuExplorerStartupUI(wxUpdateUIEvent& event) {
    event.Check(ZVFuse::instance().getOpenExplorerOnStartup());
}
void MyTaskBarIcon::onMenu10MB(wxUpdateUIEvent& event) { checkWhenLimit(event, 10); }
void MyTaskBarIcon::onMenu30MB(wxUpdateUIEvent& event) { checkWhenLimit(event, 30); }
void MyTaskBarIcon::onMenu50MB(wxUpdateUIEvent& event) { checkWhenLimit(event, 50); }
void MyTaskBarIcon::onMenu100MB(wxUpdateUIEvent& event) { checkWhenLimit(event, 100); }
void MyTaskBarIcon::onMenuUnlimited(wxUpdateUIEvent& event) { checkWhenLimit(event, 0); }
void MyTaskBarIcon::onMenuReconnectValue(wxUpdateUIEvent& event) { event.Enable(ZVFuse::instance().isMounted()); }
void MyTaskBarIcon::onMenuLogoutValue(wxUpdateUIEvent& event) { event.Enable(ZVFuse::instance().isMounted()); }
void MyTaskBarIcon::onMenuSearchValue(wxUpdateUIEvent& event) { event.Enable(ZVFuse::instance().isMounted()); }
void MyTaskBarIcon::onLockOnUpdate(wxUpdateUIEvent& event) {
    event.Check(Zarvex::StaticUtils::isAutoLockOnEditEnabled());
}
void MyTaskBarIcon::onMuteMessages(wxUpdateUIEvent& event) {
    g_muteMessages = ZVFuse::instance().getMuteMessages();
    event.Check(g_muteMessages);
}

void MyTaskBarIcon::onLeftButtonDClick(wxTaskBarIconEvent&) {
    if (app().isMounted()) app().openDrive();
    else bringLoginDialogToFront();
}
