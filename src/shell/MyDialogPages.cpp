// The login dialog's three pages. All controls are children of the dialog and found again by id;
// the pages differ only in the sizer that holds them.

#include "shell/MyDialog.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "connector/PoManager.h"
#include "drive/ZVFuse.h"
#include "shell/LoginRules.h"
#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace Zarvex;

namespace {

const char* const kAddressTip = "Enter the server URL (e.g. https://files.example.org)";
const char* const kAccountTip = "Enter the name or email of the account";

wxFont boldFont(const wxWindow& window) {
    wxFont font = window.GetFont();
    font.SetPointSize(10);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

/// The vertical page sizer with its header and an empty 9 x 2 grid, both added.
wxFlexGridSizer* startPage(wxDialog& dialog, wxBoxSizer*& page, wxBoxSizer* mainSizer) {
    page = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(page, 0, wxALL, 5);
    auto* header = new wxStaticText(&dialog, wxID_ANY,
                                    wxString::FromUTF8(wxGetApp().productName()) + " " + MyApp::getTranslation("Settings"));
    header->SetFont(boldFont(dialog));
    page->Add(header, 0, wxALL, 10);
    auto* grid = new wxFlexGridSizer(9, 2, 0, 0);
    grid->AddGrowableCol(1);
    page->Add(grid, 0, wxALL, 10);
    return grid;
}

void addLabel(wxDialog& dialog, wxFlexGridSizer* grid, const wxString& text, int id = wxID_STATIC) {
    grid->Add(new wxStaticText(&dialog, id, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void addExpanding(wxFlexGridSizer* grid, wxWindow* control) {
    grid->Add(control, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

wxTextCtrl* addAddressRow(wxDialog& dialog, wxFlexGridSizer* grid, int id) {
    addLabel(dialog, grid, MyApp::getTranslation("Server URL:"));
    auto* field = new wxTextCtrl(&dialog, id, "", wxDefaultPosition, wxSize(200, 25), wxTE_PROCESS_ENTER);
    field->SetToolTip(MyApp::getTranslation(kAddressTip));
    addExpanding(grid, field);
    return field;
}

wxTextCtrl* addAccountRow(wxDialog& dialog, wxFlexGridSizer* grid, int id) {
    addLabel(dialog, grid, MyApp::getTranslation("Account:"));
    auto* field = new wxTextCtrl(&dialog, id, "");
    field->SetToolTip(MyApp::getTranslation(kAccountTip));
    addExpanding(grid, field);
    return field;
}

void addLinkRow(wxDialog& dialog, wxFlexGridSizer* grid, int id, const char* label) {
    addLabel(dialog, grid, MyApp::getTranslation(""));
    // No target: a click only raises the event the dialog handles, never a browser.
    addExpanding(grid, new wxHyperlinkCtrl(&dialog, id, MyApp::getTranslation(label), "", wxDefaultPosition,
                                           wxDefaultSize, wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE));
}

}  // namespace

void MyDialog::addPageTail(wxBoxSizer* page, wxFlexGridSizer* grid, int mountPointId, int languageId,
                           bool translateProxy, bool spacer, int mainButtonId, const char* mainButtonLabel) {
    auto* options = new wxStaticText(this, ID_OPTIONS_LABEL, MyApp::getTranslation("Options"));
    options->SetFont(boldFont(*this));
    grid->Add(options, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxStaticText(this, ID_OPTIONS_LABEL, MyApp::getTranslation("")), 0, wxALIGN_CENTER_VERTICAL | wxALL,
              5);

    addLabel(*this, grid, MyApp::getTranslation("Mount Point:"));
    // Without a mount point the page is still built whole, with an empty field, so that every
    // handler finds its controls.
    const std::string mountPoint = ZVFuse::instance().getMountPoint();
    // Logged, not shown: the toolkit's own error log would open a window of its own.
    if (mountPoint.empty())
        ZVLog("createPage", LEVEL_ERROR)
            << " : " << MyApp::getTranslation("No valid mount points found in the system. Cannot mount drive!").utf8_string()
            << std::endl;
    grid->Add(new wxTextCtrl(this, mountPointId, wxString::FromUTF8(mountPoint), wxDefaultPosition, wxSize(200, 25)),
              0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    addLabel(*this, grid, MyApp::getTranslation("Language:"));
    auto* language = new wxChoice(this, languageId);
    const std::string current = MyApp::getCurrentLanguage();
    int selected = 0, index = 0;
    for (const std::string& name : gs_pomanager.getTranslationLanguageList()) {
        language->Append(wxString::FromUTF8(name));
        if (name == current) selected = index;
        ++index;
    }
    if (language->GetCount() > 0) language->SetSelection(selected);
    addExpanding(grid, language);

    grid->Add(new wxHyperlinkCtrl(this, ID_LINK_PROXY,
                                  translateProxy ? MyApp::getTranslation("Proxy Settings") : wxString("Proxy Settings"),
                                  "", wxDefaultPosition, wxDefaultSize,
                                  wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE),
              0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    if (spacer) page->Add(350, 30, 1);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* main = new wxButton(this, mainButtonId, MyApp::getTranslation(mainButtonLabel));
    buttons->Add(main, 0, wxALL, 10);
    buttons->Add(new wxButton(this, wxID_EXIT, MyApp::getTranslation("Cancel")), 0, wxALL, 10);
    page->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    main->SetFocus();
}

void MyDialog::createLoginPwdPage() {
    wxFlexGridSizer* grid = startPage(*this, m_loginPwdSizer, m_mainSizer);
    wxTextCtrl* url = addAddressRow(*this, grid, ID_LOGIN_URL);
    wxTextCtrl* account = addAccountRow(*this, grid, ID_LOGIN_ACCOUNT);
    addLabel(*this, grid, MyApp::getTranslation("Password:"));
    auto* password = new wxTextCtrl(this, ID_LOGIN_PASSWORD, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    password->SetToolTip(MyApp::getTranslation("Enter the password for the Account"));
    addExpanding(grid, password);
    addLinkRow(*this, grid, ID_LINK_DEVCODE, "Use Device Authorization Code");
    addLinkRow(*this, grid, ID_LINK_SSO, "Use SSO");
    addPageTail(m_loginPwdSizer, grid, ID_LOGIN_MOUNTPOINT, ID_LANGUAGE_PWD, false, false, ID_MAP_DRIVE, "Map Drive");

    const PageStartValues start =
        pageStartValues(LoginPage::Password, StaticUtils::getAllSettings(false), wxGetApp().isMultiMount());
    // Without change events, so the address field's own handler does not run for the filling.
    url->ChangeValue(wxString::FromUTF8(start.url));
    account->ChangeValue(wxString::FromUTF8(start.account));
}

void MyDialog::createDevAuthPage() {
    wxFlexGridSizer* grid = startPage(*this, m_devAuthSizer, m_mainSizer);
    wxTextCtrl* url = addAddressRow(*this, grid, ID_DEVAUTH_URL);
    wxTextCtrl* account = addAccountRow(*this, grid, ID_DEVAUTH_ACCOUNT);
    addLinkRow(*this, grid, ID_LINK_PASSWORD, "Use Password");
    addLinkRow(*this, grid, ID_LINK_SSO, "Use SSO");
    addPageTail(m_devAuthSizer, grid, ID_DEVAUTH_MOUNTPOINT, ID_LANGUAGE_DEVCODE, true, true, ID_REQUEST_ACCESS,
                "Request Access");

    const PageStartValues start =
        pageStartValues(LoginPage::DeviceCode, StaticUtils::getAllSettings(false), wxGetApp().isMultiMount());
    url->ChangeValue(wxString::FromUTF8(start.url));
    account->ChangeValue(wxString::FromUTF8(start.account));
}

void MyDialog::createSSOPage() {
    wxFlexGridSizer* grid = startPage(*this, m_ssoSizer, m_mainSizer);
    wxTextCtrl* url = addAddressRow(*this, grid, ID_SSO_URL);
    addLinkRow(*this, grid, ID_LINK_DEVCODE, "Use Device Authorization Code");
    addLinkRow(*this, grid, ID_LINK_PASSWORD, "Use Password");
    addPageTail(m_ssoSizer, grid, ID_SSO_MOUNTPOINT, ID_LANGUAGE_SSO, false, false, ID_SSO_LOGIN, "Login with SSO");
    // The button's own handler: the static table has no entry for it.
    if (auto* button = FindWindow(ID_SSO_LOGIN))
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { onSSOLogin(event); });

    const PageStartValues start =
        pageStartValues(LoginPage::SingleSignOn, StaticUtils::getAllSettings(false), wxGetApp().isMultiMount());
    url->ChangeValue(wxString::FromUTF8(start.url));
}
