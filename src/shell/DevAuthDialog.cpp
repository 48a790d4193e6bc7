#include "shell/DevAuthDialog.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "drive/ZVFuse.h"
#include "shell/LoginPrompts.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/WxUiEventBridge.h"

#include <boost/algorithm/string/trim.hpp>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace Zarvex;

const char* const kDeviceApprovalViewPath = "/ui/core/index.html#sets-devi.";

namespace {
const char* const kInstruction =
    "To get the authorization code, login into the website and open the Devices view and then approve device to get "
    "the code";
}

wxBEGIN_EVENT_TABLE(DevAuthDialog, wxDialog)
    EVT_BUTTON(wxID_OK, DevAuthDialog::onOK)
    EVT_BUTTON(wxID_EXIT, DevAuthDialog::onExit)
    EVT_CLOSE(DevAuthDialog::onCloseWindow)
wxEND_EVENT_TABLE()

DevAuthDialog::DevAuthDialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* heading = new wxStaticText(this, wxID_ANY, MyApp::getTranslation("Authorization Code"));
    wxFont bold = GetFont();
    bold.SetPointSize(10);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    auto* message = new wxStaticText(this, ID_DEVAUTH_MESSAGE, MyApp::getTranslation(kInstruction),
                                     wxDefaultPosition, wxSize(400, -1));
    message->Wrap(400);
    auto* instruction =
        new wxStaticText(this, wxID_ANY, MyApp::getTranslation(kInstruction), wxDefaultPosition, wxSize(400, -1));
    instruction->Wrap(400);

    auto* codeRow = new wxFlexGridSizer(1, 3, 0, 0);
    codeRow->AddGrowableCol(1);
    codeRow->Add(new wxStaticText(this, wxID_STATIC, MyApp::getTranslation("Device Authorization Code:")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* code = new wxTextCtrl(this, ID_DEVAUTH_CODE, "", wxDefaultPosition, wxSize(160, -1));
    code->SetToolTip(MyApp::getTranslation("Enter the device authorization code to proceed"));
    codeRow->Add(code, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    const std::string url = StaticUtils::firstValue(StaticUtils::getAllSettings(false), URL_KEY);
    codeRow->Add(new wxHyperlinkCtrl(this, ID_WEBSITE_LINK, MyApp::getTranslation("Open website"),
                                     wxString::FromUTF8(url), wxDefaultPosition, wxDefaultSize,
                                     wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE),
                 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* column = new wxFlexGridSizer(4, 1, 0, 0);
    column->AddGrowableCol(0);
    column->Add(heading, 0, wxALL, 5);
    column->Add(message, 0, wxALL, 5);
    column->Add(instruction, 0, wxALL, 5);
    column->Add(codeRow, 0, wxEXPAND | wxALL, 5);

    wxWindow* login = layoutCodeDialog(*this, column, "Login");
    code->SetFocus();
    login->SetFocus();

    Bind(wxUiEventType(SHOW_DEV_AUTH_DIALOG), &DevAuthDialog::OnShowDialog, this, wxID_ANY, wxID_ANY);
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::DeviceAuthDialog, this);
}

DevAuthDialog::~DevAuthDialog() {
    // Nothing may be queued on a window that is going away.
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::DeviceAuthDialog, nullptr);
}

void DevAuthDialog::OnShowDialog(wxThreadEvent& event) {
    if (auto* message = wxDynamicCast(FindWindow(ID_DEVAUTH_MESSAGE), wxStaticText)) {
        message->SetLabel(event.GetString());
        message->Wrap(400);
    }
    if (auto* link = wxDynamicCast(FindWindow(ID_WEBSITE_LINK), wxHyperlinkCtrl)) {
        const std::string url = StaticUtils::firstValue(StaticUtils::getAllSettings(false), URL_KEY);
        link->SetURL(wxString::FromUTF8(url + kDeviceApprovalViewPath));
    }
    Layout();
    Fit();
    SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP);
    Show();
}

void DevAuthDialog::onOK(wxCommandEvent&) {
    auto* field = wxDynamicCast(FindWindow(ID_DEVAUTH_CODE), wxTextCtrl);
    if (!field) return;
    const std::string code = boost::algorithm::trim_copy(std::string(field->GetValue().utf8_str()));
    field->Clear();
    RecordList settings = StaticUtils::getAllSettings(false);
    if (settings.empty() || !settings.front() || !confirmEndingSessionWithPendingChanges()) {
        Show();
        return;
    }
    (*settings.front())[DEV_AUTH_CODE_KEY] = code;
    wxGetApp().clearCacheAndUnmount();
    ZVFuse::instance().setServerSettings(settings);
    if (wxGetApp().setupDrive({}, false))
        Hide();
    else
        Show();
}

void DevAuthDialog::onExit(wxCommandEvent&) { closeLogged(*this, "onExit"); }

void DevAuthDialog::onCloseWindow(wxCloseEvent&) { closeLogged(*this, "onCloseWindow"); }
