#include "shell/DevSessionTimeoutDialog.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "shell/DevAuthDialog.h"
#include "shell/LoginPrompts.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/WxUiEventBridge.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

using namespace Zarvex;

wxBEGIN_EVENT_TABLE(DevSessionTimeoutDialog, wxDialog)
    EVT_BUTTON(wxID_OK, DevSessionTimeoutDialog::onOK)
    EVT_CLOSE(DevSessionTimeoutDialog::onCloseWindow)
wxEND_EVENT_TABLE()

DevSessionTimeoutDialog::DevSessionTimeoutDialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    const RecordList settings = StaticUtils::getAllSettings(false);
    const std::string url = StaticUtils::firstValue(settings, URL_KEY);
    const std::string profile = StaticUtils::firstValue(settings, PROFILE_KEY);

    auto* heading =
        new wxStaticText(this, wxID_ANY, MyApp::getTranslation("Log into Website to continue using this device"));
    wxFont bold = GetFont();
    bold.SetPointSize(10);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    auto* message = new wxStaticText(this, wxID_STATIC,
                                     wxString::FromUTF8(" Please log in to your \"" + profile +
                                                        "\" account using your web browser and then click OK to "
                                                        "continue!"));
    message->Wrap(350);
    auto* link = new wxHyperlinkCtrl(this, ID_WEBSITE_LINK, MyApp::getTranslation("Open website"),
                                     wxString::FromUTF8(url), wxDefaultPosition, wxDefaultSize,
                                     wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE);

    auto* grid = new wxFlexGridSizer(2, 1, 0, 0);
    grid->Add(message, 0, wxALL, 5);
    grid->Add(link, 0, wxALL, 5);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(heading, 0, wxALL, 10);
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    top->Add(new wxButton(this, wxID_OK, MyApp::getTranslation("OK")), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    Bind(wxUiEventType(SHOW_DEV_SESSION_TIMEOUT_DIALOG), &DevSessionTimeoutDialog::OnShowDialog, this, wxID_ANY,
         wxID_ANY);
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::SessionTimeoutDialog, this);
}

DevSessionTimeoutDialog::~DevSessionTimeoutDialog() {
    // Nothing may be queued on a window that is going away.
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::SessionTimeoutDialog, nullptr);
}

void DevSessionTimeoutDialog::OnShowDialog(wxThreadEvent&) {
    ZVLog("OnShowDialog", LEVEL_INFORMATION) << " : " << std::endl;
    Show();
}

void DevSessionTimeoutDialog::onOK(wxCommandEvent&) {
    ZVLog("onOK", LEVEL_INFORMATION) << " : " << std::endl;
    if (!confirmEndingSessionWithPendingChanges()) return;
    Hide();
    wxGetApp().clearCacheAndUnmount();
    wxGetApp().setupDrive({}, false);
}

void DevSessionTimeoutDialog::onCloseWindow(wxCloseEvent&) { closeLogged(*this, "onCloseWindow"); }
