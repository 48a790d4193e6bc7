// The login dialog's frame: construction, page selection, the menu-bar icon and the housekeeping
// timer, and the handlers of its own controls (the login buttons, links and language choices).

#include "shell/MyDialog.h"

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "drive/ZVFuse.h"
#include "shell/ActivityViewer.h"
#include "shell/LoginPrompts.h"
#include "shell/MyApp.h"
#include "shell/MyDialogSso.h"
#include "shell/MyTaskBarIcon.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

using namespace Zarvex;

wxBEGIN_EVENT_TABLE(MyDialog, wxDialog)
    EVT_BUTTON(ID_MAP_DRIVE, MyDialog::onLoginPwdOK)
    EVT_BUTTON(ID_REQUEST_ACCESS, MyDialog::onDeviceAuthOK)
    EVT_BUTTON(wxID_EXIT, MyDialog::onExit)
    EVT_CLOSE(MyDialog::onCloseWindow)
    EVT_TIMER(wxID_ANY, MyDialog::onTimer)
    EVT_TEXT(ID_LOGIN_URL, MyDialog::onURLTextChanged)
    EVT_HYPERLINK(ID_LINK_PROXY, MyDialog::OnShowProxy)
    EVT_HYPERLINK(ID_LINK_DEVCODE, MyDialog::OnShowDevCode)
    EVT_HYPERLINK(ID_LINK_PASSWORD, MyDialog::OnShowPassword)
    EVT_HYPERLINK(ID_LINK_SSO, MyDialog::OnShowSSO)
    EVT_CHOICE(ID_LANGUAGE_PWD, MyDialog::OnLanguageSelectedPwdPage)
    EVT_CHOICE(ID_LANGUAGE_DEVCODE, MyDialog::OnLanguageSelectedDevCodePage)
    EVT_CHOICE(ID_LANGUAGE_SSO, MyDialog::OnLanguageSelectedDevSSOPage)
wxEND_EVENT_TABLE()

namespace {

/// A text field's value as UTF-8; "" when the field does not exist.
std::string fieldText(wxWindow& parent, int id) {
    auto* field = wxDynamicCast(parent.FindWindow(id), wxTextCtrl);
    return field ? std::string(field->GetValue().utf8_str()) : std::string();
}

/// A mount-point field's value in the locale's multibyte form, as file names are passed on; UTF-8
/// when the locale cannot hold it (a C locale and a non-ASCII folder name).
std::string mountPointText(wxWindow& parent, int id) {
    auto* field = wxDynamicCast(parent.FindWindow(id), wxTextCtrl);
    if (!field) return {};
    const wxCharBuffer local = field->GetValue().mb_str(wxConvLibc);
    if (local.data() && (local.length() > 0 || field->GetValue().empty())) return std::string(local.data());
    return std::string(field->GetValue().utf8_str());
}

}  // namespace

MyDialog::MyDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : m_ssoWatch(newSsoHelperWatch(this)) {
    Create(parent, id, title, pos, size, style);
    m_sharePath.clear();
    m_loginSettings.clear();
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    createLoginPwdPage();
    createDevAuthPage();
    createSSOPage();
    createIcon();
    m_topSizer = new wxBoxSizer(wxVERTICAL);
    m_topSizer->Add(m_mainSizer, 0, wxALL, 5);
    SetSizeHints(-1, -1, -1, -1);
    setDialogState(getLoginMode());
    SetSizerAndFit(m_topSizer);
    Centre(wxBOTH);

    Bind(wxUiEventType(SHOW_NOTIFICATION), &MyDialog::OnShowNotification, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(COPY_CLIPBOARD), &MyDialog::OnCopyToClipboard, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(SHOW_SETTINGS_DIALOG), &MyDialog::OnShowDialog, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(UNMOUNT_DRIVE), &MyDialog::OnUnMountDrive, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(SHOW_QUICKSHARE_DIALOG), &MyDialog::OnShowQuickshareDialog, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(SHOW_SHARING_ADVANCED_DIALOG), &MyDialog::OnShowAdvancedSharingDialog, this, wxID_ANY,
         wxID_ANY);
    Bind(wxUiEventType(SHOW_SEARCH_DIALOG), &MyDialog::OnShowSearchDialog, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(SSO_LOGIN_OK), &MyDialog::OnSSOLoginOK, this, wxID_ANY, wxID_ANY);
    Bind(wxUiEventType(SHOW_ZVPROPERTIES_DIALOG), &MyDialog::OnShowProperties, this, wxID_ANY, wxID_ANY);
    setUiEventTarget(UiEventTarget::LoginDialog, this);
}

MyDialog::~MyDialog() {
    // Neither a worker's post nor the helper's watcher may queue on the dialog from here on.
    setUiEventTarget(UiEventTarget::LoginDialog, nullptr);
    releaseSsoHelperWatch(m_ssoWatch);
    delete m_taskBarIcon;
    m_taskBarIcon = nullptr;
    m_loginSettings.clear();
}

int MyDialog::getLoginMode() { return loginModeOf(StaticUtils::getAllSettings(false)); }

void MyDialog::setDialogState(int state) {
    const LoginPage page = pageForLoginMode(state);
    m_mainSizer->Show(m_loginPwdSizer, page == LoginPage::Password, true);
    m_mainSizer->Show(m_devAuthSizer, page == LoginPage::DeviceCode, true);
    m_mainSizer->Show(m_ssoSizer, page == LoginPage::SingleSignOn, true);
    const int focus = page == LoginPage::Password ? ID_MAP_DRIVE
                      : page == LoginPage::DeviceCode ? ID_REQUEST_ACCESS
                                                      : ID_SSO_LOGIN;
    if (wxWindow* button = FindWindow(focus)) {
        button->SetFocusFromKbd();
        button->SetFocus();
    }
    m_mainSizer->Layout();
    Fit();
}

void MyDialog::createIcon() {
    m_taskBarIcon = new MyTaskBarIcon();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const wxBitmap picture = Seams::loadPicture(StaticUtils::getDeploymentFolder() + "/NetworkDrive-64.png");
    if (picture.IsOk()) emptyJournalIcon.CopyFromBitmap(picture);
    setEmptyJournalIcon();
    m_timer = new wxTimer(this, wxID_ANY);
    m_timer->Start(500, wxTIMER_CONTINUOUS);
}

void MyDialog::setEmptyJournalIcon() {
    // A missing picture is the toolkit's failure too: it is never handed an invalid icon.
    const bool set = m_taskBarIcon && emptyJournalIcon.IsOk() &&
                     m_taskBarIcon->SetIcon(emptyJournalIcon, wxString::FromUTF8(wxGetApp().productName()));
    if (!set) ZVLog("setEmptyJournalIcon", LEVEL_ERROR) << " : " << "Could not set icon!" << std::endl;
}

void MyDialog::showAbout() {
    Seams::notifyDesktop(wxString::FromUTF8(wxGetApp().productName()),
                         wxString::FromUTF8("v" + ZVFuse::instance().version()));
}

void MyDialog::stopTimer() {
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

void MyDialog::runLogin(int pageNumber) {
    const LoginPage page = pageForLoginMode(pageNumber);
    const bool passwordPage = page == LoginPage::Password;
    LoginEntry entry;
    entry.mountPoint = mountPointText(*this, passwordPage ? ID_LOGIN_MOUNTPOINT : ID_DEVAUTH_MOUNTPOINT);
    entry.url = fieldText(*this, passwordPage ? ID_LOGIN_URL : ID_DEVAUTH_URL);
    entry.account = fieldText(*this, passwordPage ? ID_LOGIN_ACCOUNT : ID_DEVAUTH_ACCOUNT);
    if (passwordPage) entry.password = fieldText(*this, ID_LOGIN_PASSWORD);
    const ProxyEntry proxy = currentProxyEntry();
    if (const auto refusal = checkLogin(page, entry, proxy)) {
        showLoginRefusal(*refusal);
        return;
    }
    warnIfPlainHttp(entry.url);
    if (!confirmEndingSessionWithPendingChanges()) return;

    m_loginSettings = {buildLoginRecord(page, entry, proxy)};
    wxGetApp().clearCacheAndUnmount();
    ZVFuse::instance().setServerSettings(m_loginSettings);
    const bool signedIn = wxGetApp().setupDrive({}, false);
    if (signedIn)
        Hide();
    else
        Show();
}

void MyDialog::onLoginPwdOK(wxCommandEvent&) { runLogin(static_cast<int>(LoginPage::Password)); }

void MyDialog::onDeviceAuthOK(wxCommandEvent&) { runLogin(static_cast<int>(LoginPage::DeviceCode)); }

void MyDialog::onExit(wxCommandEvent&) { Hide(); }

void MyDialog::onCloseWindow(wxCloseEvent&) {
    if (gAppExiting)
        Destroy();
    else
        Hide();
}

void MyDialog::onTimer(wxTimerEvent&) {
    if (!m_timer || !m_timer->IsRunning()) return;
    // Counted for the whole run: a new login or an unmount does not start them again.
    static int l_i_timeCounter = 1;
    static short retryNetworkConnectionCounter = 1;
    HousekeepingState state{gMemCounter,   gRmcCounter, l_i_timeCounter, retryNetworkConnectionCounter,
                            g_b_StartRetryNetworkConnection, g_b_retryNetworkConnection};
    HousekeepingActions actions;
    actions.memoryDatabase = [] { return FsDB::instance().isInMemory(); };
    actions.syncTables = [] { FsDB::instance().syncTables(); };
    actions.isMounted = [] { return wxGetApp().isMounted(); };
    actions.notify = [](const std::string& text) {
        if (gs_notification) gs_notification->insertMessage("", text);
    };
    actions.log = [](const std::string& text) {
        ZVLog("onTimer", LEVEL_INFORMATION) << " : " << "onTimer" << text << std::endl;
    };
    actions.setupDrive = [] { wxGetApp().setupDrive({}, true); };
    actions.pollRemoteCommands = [] { wxGetApp().doRmcCommandProcessing(); };
    housekeepingTick(state, actions);
}

void MyDialog::onURLTextChanged(wxCommandEvent&) {
    auto* field = wxDynamicCast(FindWindow(ID_LOGIN_URL), wxTextCtrl);
    if (field && field->GetValue().empty()) field->SetValue("https://");
}

void MyDialog::OnShowProxy(wxHyperlinkEvent&) {
    if (!gs_proxyDialog) return;
    gs_proxyDialog->loadData(StaticUtils::getAllSettings(false));
    gs_proxyDialog->Show();
}

void MyDialog::OnShowDevCode(wxHyperlinkEvent&) { setDialogState(static_cast<int>(LoginPage::DeviceCode)); }

void MyDialog::OnShowPassword(wxHyperlinkEvent&) { setDialogState(static_cast<int>(LoginPage::Password)); }

void MyDialog::OnShowSSO(wxHyperlinkEvent&) { setDialogState(static_cast<int>(LoginPage::SingleSignOn)); }

namespace {
void chooseLanguage(wxWindow& dialog, int choiceId) {
    auto* choice = wxDynamicCast(dialog.FindWindow(choiceId), wxChoice);
    if (!choice || choice->GetSelection() == wxNOT_FOUND) return;
    const wxCharBuffer name = choice->GetString(choice->GetSelection()).mb_str(wxConvLibc);
    MyApp::setCurrentLanguage(name.data() ? std::string(name.data()) : std::string());
    Seams::messageBox(MyApp::getTranslation("Restart application to select the new language"),
                      MyApp::getTranslation("Language Changed"), wxOK);
}
}  // namespace

void MyDialog::OnLanguageSelectedPwdPage(wxCommandEvent&) { chooseLanguage(*this, ID_LANGUAGE_PWD); }
void MyDialog::OnLanguageSelectedDevCodePage(wxCommandEvent&) { chooseLanguage(*this, ID_LANGUAGE_DEVCODE); }
void MyDialog::OnLanguageSelectedDevSSOPage(wxCommandEvent&) { chooseLanguage(*this, ID_LANGUAGE_SSO); }
