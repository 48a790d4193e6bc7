#pragma once

// The program's hidden main window: the login dialog with its three pages (password, device code,
// single sign-on), the owner of the menu-bar icon and the 500 ms housekeeping timer, and the
// window on which worker threads queue their requests for the GUI.

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class MyTaskBarIcon;
struct SsoHelperWatch;

/// Window ids of the login pages; handlers find controls by these.
enum MyDialogIds {
    ID_LOGIN_URL = 20001,
    ID_LOGIN_PASSWORD = 20003,
    ID_LOGIN_ACCOUNT = 20004,
    ID_LOGIN_MOUNTPOINT = 20005,
    ID_DEVAUTH_URL = 20006,
    ID_DEVAUTH_ACCOUNT = 20007,
    /// The device page's own mount-point field (the password page's is 20005).
    ID_DEVAUTH_MOUNTPOINT = 20008,
    ID_SSO_URL = 20009,
    ID_SSO_MOUNTPOINT = 20010,
    ID_OPTIONS_LABEL = 20013,
    ID_LINK_DEVCODE = 20015,
    ID_LINK_PASSWORD = 20016,
    ID_LINK_PROXY = 20017,
    ID_LANGUAGE_PWD = 20018,
    ID_LANGUAGE_DEVCODE = 20019,
    ID_LINK_SSO = 20020,
    ID_SSO_LOGIN = 20021,
    ID_LANGUAGE_SSO = 20022,
    ID_MAP_DRIVE = 30006,
    ID_REQUEST_ACCESS = 30007,
};

class MyDialog : public wxDialog {
public:
    MyDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~MyDialog() override;

    /// The stored login mode ("loginmode"): 0 password, 1 device code, 2 single sign-on; anything
    /// absent, empty or not a whole number is 0.
    static int getLoginMode();
    /// Shows page 0 (password), 1 (device code) or any other value (single sign-on).
    void setDialogState(int state);
    void createLoginPwdPage();
    void createDevAuthPage();
    void createSSOPage();
    void createIcon();
    void setEmptyJournalIcon();
    static void showAbout();
    /// Stops and deletes the timer (exit).
    void stopTimer();

    // Static event table handlers.
    void onLoginPwdOK(wxCommandEvent& event);
    void onDeviceAuthOK(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);
    void onTimer(wxTimerEvent& event);
    void onURLTextChanged(wxCommandEvent& event);
    void OnShowProxy(wxHyperlinkEvent& event);
    void OnShowDevCode(wxHyperlinkEvent& event);
    void OnShowPassword(wxHyperlinkEvent& event);
    void OnShowSSO(wxHyperlinkEvent& event);
    void OnLanguageSelectedPwdPage(wxCommandEvent& event);
    void OnLanguageSelectedDevCodePage(wxCommandEvent& event);
    void OnLanguageSelectedDevSSOPage(wxCommandEvent& event);

    // Single sign-on: the button of the single-sign-on page and the helper's answer.
    void onSSOLogin(wxCommandEvent& event);
    void OnSSOLoginOK(wxThreadEvent& event);
    /// The helper started by onSSOLogin has ended (queued by its watcher thread).
    void onSsoHelperEnded();
    /// Whether a single sign-on started by the button still takes a hand-back.
    bool isSsoAnswerAwaited() const { return m_ssoAttempt.awaitingAnswer; }

    // Requests queued by other threads.
    void OnShowNotification(wxThreadEvent& event);
    void OnCopyToClipboard(wxThreadEvent& event);
    void OnShowDialog(wxThreadEvent& event);
    void OnUnMountDrive(wxThreadEvent& event);
    void OnShowQuickshareDialog(wxThreadEvent& event);
    void OnShowAdvancedSharingDialog(wxThreadEvent& event);
    void OnShowSearchDialog(wxThreadEvent& event);
    void OnShowProperties(wxThreadEvent& event);

    MyTaskBarIcon* taskBarIcon() const { return m_taskBarIcon; }
    wxTimer* timer() const { return m_timer; }
    RecordList& loginSettings() { return m_loginSettings; }

private:
    std::string m_sharePath;
    MyTaskBarIcon* m_taskBarIcon = nullptr;
    wxTimer* m_timer = nullptr;
    RecordList m_loginSettings;
    wxBoxSizer* m_mainSizer = nullptr;
    wxBoxSizer* m_loginPwdSizer = nullptr;
    wxBoxSizer* m_devAuthSizer = nullptr;
    wxBoxSizer* m_ssoSizer = nullptr;
    wxBoxSizer* m_topSizer = nullptr;

    /// The single sign-on started by the button. GUI thread only.
    struct SsoAttempt {
        std::string url;              ///< the address the helper was started for
        bool awaitingAnswer = false;  ///< one hand-back is still accepted
        bool helperRunning = false;
    };
    SsoAttempt m_ssoAttempt;
    /// Shared with the helper's watcher thread, which queues onSsoHelperEnded while it is set.
    std::shared_ptr<SsoHelperWatch> m_ssoWatch;

    /// One login page's grid rows below the account or password: the page links, "Options", the
    /// mount point, the language and the proxy link, then the buttons.
    void addPageTail(wxBoxSizer* page, wxFlexGridSizer* grid, int mountPointId, int languageId, bool translateProxy,
                     bool spacer, int mainButtonId, const char* mainButtonLabel);
    /// The shared part of the password and device-code buttons.
    void runLogin(int page);

    wxDECLARE_EVENT_TABLE();
};
