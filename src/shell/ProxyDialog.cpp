/*
 * Builds the proxy form and passes its contents to the login code as a ProxyEntry. loadData fills
 * the form from the settings, the user edits it, and entry() reads the controls at the moment of
 * the call. OK checks the entry and hides the dialog, so the controls themselves are the only
 * place the values are kept between uses. Loading a disabled proxy, unticking the box and "Cancel"
 * share switchOff, so all three leave an empty form.
 */
#include "shell/ProxyDialog.h"

#include "common/ZVLog.h"
#include "shell/LoginPrompts.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

using namespace Zarvex;

namespace {
// Only ID_PROXY_ENABLE appears in the event table; the text fields are read through their member
// pointers.
enum ProxyIds {
    ID_PROXY_SERVER = 20006,
    ID_PROXY_PORT = 20007,
    ID_PROXY_USER = 20008,
    ID_PROXY_PASSWORD = 20009,
    ID_PROXY_ENABLE = 20010,
};

// A null field reads as an empty string.
std::string utf8(const wxTextCtrl* field) { return field ? std::string(field->GetValue().utf8_str()) : std::string(); }
}  // namespace

wxBEGIN_EVENT_TABLE(ProxyDialog, wxDialog)
    EVT_BUTTON(wxID_OK, ProxyDialog::onOK)
    EVT_BUTTON(wxID_EXIT, ProxyDialog::onExit)
    EVT_CLOSE(ProxyDialog::onCloseWindow)
    EVT_CHECKBOX(ID_PROXY_ENABLE, ProxyDialog::onCheckboxClick)
wxEND_EVENT_TABLE()

ProxyDialog::ProxyDialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* grid = new wxFlexGridSizer(7, 2, 0, 0);
    grid->AddGrowableCol(1);
    // The grid fills left to right in two columns, so each call must add exactly a label and then
    // a control; one item more or less would shift all that follows.
    auto row = [&](const char* label, wxWindow* control, const char* tip) {
        grid->Add(new wxStaticText(this, wxID_STATIC, MyApp::getTranslation(label)), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 10);
        if (tip) control->SetToolTip(MyApp::getTranslation(tip));
        grid->Add(control, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 10);
    };
    enableProxyCheckBox = new wxCheckBox(this, ID_PROXY_ENABLE, "");
    proxyServerTextCtrl = new wxTextCtrl(this, ID_PROXY_SERVER, "", wxDefaultPosition, wxSize(200, -1),
                                         wxTE_PROCESS_ENTER);
    proxyPortTextCtrl = new wxTextCtrl(this, ID_PROXY_PORT, "");
    proxyUserTextCtrl = new wxTextCtrl(this, ID_PROXY_USER, "");
    proxyPasswordTextCtrl = new wxTextCtrl(this, ID_PROXY_PASSWORD, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    row("Enable Proxy:", enableProxyCheckBox, nullptr);
    row("Proxy Server:", proxyServerTextCtrl, "Enter the proxy server URL (e.g. proxy.example.net)");
    row("Proxy Port:", proxyPortTextCtrl, "Enter the port to use for proxy server (e.g. 9000)");
    row("Proxy User:", proxyUserTextCtrl, "Enter user name to connect to the proxy server");
    row("Proxy Password:", proxyPasswordTextCtrl, "Enter password for the proxy server user");
    grid->Add(new wxButton(this, wxID_OK, MyApp::getTranslation("Ok")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    grid->Add(new wxButton(this, wxID_EXIT, MyApp::getTranslation("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    // Fitting comes after the last row, since it measures what the sizer holds, and centring comes
    // after fitting, since it needs the final size.
    SetSizerAndFit(grid);
    Centre(wxBOTH);
}

ProxyDialog::~ProxyDialog() = default;

void ProxyDialog::enableFields(bool on) {
    for (wxTextCtrl* field : {proxyServerTextCtrl, proxyPortTextCtrl, proxyUserTextCtrl, proxyPasswordTextCtrl})
        field->Enable(on);
}

// SetValue on a check box sends no event, so this does not come back through onCheckboxClick.
void ProxyDialog::switchOff() {
    enableProxyCheckBox->SetValue(false);
    for (wxTextCtrl* field : {proxyServerTextCtrl, proxyPortTextCtrl, proxyUserTextCtrl, proxyPasswordTextCtrl}) {
        field->Clear();
        field->Enable(false);
    }
}

void ProxyDialog::loadData(const RecordList& settings) {
    const ProxyShown shown = proxyShownFor(settings);
    // With keep set, the box and the fields stay exactly as they are.
    if (shown.keep) return;
    if (!shown.entry.enabled) {
        switchOff();
        return;
    }
    enableProxyCheckBox->SetValue(true);
    enableFields(true);
    // Filled without change events: only what the user types counts as typed.
    proxyServerTextCtrl->ChangeValue(wxString::FromUTF8(shown.entry.host));
    proxyPortTextCtrl->ChangeValue(wxString::FromUTF8(shown.entry.port));
    proxyUserTextCtrl->ChangeValue(wxString::FromUTF8(shown.entry.user));
    proxyPasswordTextCtrl->ChangeValue(wxString::FromUTF8(shown.entry.password));
}

// The braces fill ProxyEntry by position: enabled, host, port, user, password. The port stays
// text, so "9000" is passed on as typed.
ProxyEntry ProxyDialog::entry() const {
    return {enableProxyCheckBox->GetValue(), utf8(proxyServerTextCtrl), utf8(proxyPortTextCtrl),
            utf8(proxyUserTextCtrl), utf8(proxyPasswordTextCtrl)};
}

void ProxyDialog::onOK(wxCommandEvent&) {
    ZVLog("onOK", LEVEL_INFORMATION) << " : " << std::endl;
    // A refusal is shown and the dialog stays open with its contents, ready to be corrected. The
    // event is not skipped, so wxDialog's own OK handling does not run.
    if (const auto refusal = checkProxyDialog(entry())) {
        showLoginRefusal(*refusal);
        return;
    }
    Hide();
}

void ProxyDialog::onExit(wxCommandEvent&) {
    // Emptied first, while the controls are sure to exist.
    switchOff();
    hideOrDestroyAtExit(*this);
}

void ProxyDialog::onCloseWindow(wxCloseEvent&) { hideOrDestroyAtExit(*this); }

// Unticking discards the typed text: after "proxy.example.net", untick and tick again, the server
// field is enabled but empty.
void ProxyDialog::onCheckboxClick(wxCommandEvent&) {
    if (enableProxyCheckBox->GetValue())
        enableFields(true);
    else
        switchOff();
}

// Reads the live controls, so text typed but not yet confirmed with OK counts too.
ProxyEntry currentProxyEntry() { return gs_proxyDialog ? gs_proxyDialog->entry() : ProxyEntry{}; }
