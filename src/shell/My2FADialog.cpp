#include "shell/My2FADialog.h"

#include "common/ZVLog.h"
#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"
#include "shell/WxUiEventBridge.h"

#include <boost/algorithm/string/trim.hpp>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(My2FADialog, wxDialog)
    EVT_BUTTON(wxID_OK, My2FADialog::onOK)
    EVT_BUTTON(wxID_EXIT, My2FADialog::onExit)
    EVT_CLOSE(My2FADialog::onCloseWindow)
wxEND_EVENT_TABLE()

void hideOrDestroyAtExit(wxDialog& dialog) {
    if (gAppExiting)
        dialog.Destroy();
    else
        dialog.Hide();
}

wxWindow* layoutCodeDialog(wxDialog& dialog, wxSizer* content, const char* okLabel) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(&dialog, wxID_OK, MyApp::getTranslation(okLabel));
    buttons->Add(ok, 0, wxALL, 10);
    buttons->Add(new wxButton(&dialog, wxID_EXIT, MyApp::getTranslation("Cancel")), 0, wxALL, 10);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(content, 0, wxEXPAND | wxALL, 10);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    dialog.SetSizerAndFit(top);
    dialog.Centre(wxBOTH);
    return ok;
}

void closeLogged(wxDialog& dialog, const char* handler) {
    ZVLog(handler, LEVEL_INFORMATION) << " : " << std::endl;
    hideOrDestroyAtExit(dialog);
}

My2FADialog::My2FADialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_STATIC, MyApp::getTranslation("Security Code:")), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* code = new wxTextCtrl(this, ID_2FA_CODE, "", wxDefaultPosition, wxSize(200, -1));
    code->SetToolTip(MyApp::getTranslation("Enter the security code to proceed"));
    grid->Add(code, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    layoutCodeDialog(*this, grid, "Ok")->SetFocus();

    Bind(Zarvex::wxUiEventType(Zarvex::SHOW_2FA_DIALOG), &My2FADialog::OnShowDialog, this, wxID_ANY, wxID_ANY);
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::TwoFactorDialog, this);
}

My2FADialog::~My2FADialog() {
    // Nothing may be queued on a window that is going away.
    Zarvex::setUiEventTarget(Zarvex::UiEventTarget::TwoFactorDialog, nullptr);
}

void My2FADialog::OnShowDialog(wxThreadEvent&) { Show(); }

void My2FADialog::onOK(wxCommandEvent&) {
    auto* field = wxDynamicCast(FindWindow(ID_2FA_CODE), wxTextCtrl);
    if (!field) return;
    const std::string code = boost::algorithm::trim_copy(std::string(field->GetValue().utf8_str()));
    field->Clear();
    if (wxGetApp().setupDrive2FA(code))
        Hide();
    else
        Show();
}

void My2FADialog::onExit(wxCommandEvent&) { closeLogged(*this, "onExit"); }

void My2FADialog::onCloseWindow(wxCloseEvent&) { closeLogged(*this, "onCloseWindow"); }
