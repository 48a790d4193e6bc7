#pragma once

// The second-factor dialog: asks for the security code when a password sign-in needs one, and
// finishes that sign-in. Created once, hidden; shown by SHOW_2FA_DIALOG.

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

/// Window id of the code field.
constexpr int ID_2FA_CODE = 20011;

class My2FADialog : public wxDialog {
public:
    explicit My2FADialog(const wxString& title);
    ~My2FADialog() override;

    /// SHOW_2FA_DIALOG: shows the dialog; the field keeps what it holds.
    void OnShowDialog(wxThreadEvent& event);
    /// "Ok": the trimmed code goes to the pending sign-in; hidden on success, shown again otherwise.
    void onOK(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};

/// The closing rule of the shell's small dialogs: destroyed while the program exits, else hidden.
void hideOrDestroyAtExit(wxDialog& dialog);
/// Lays a session dialog out: its content above a centred row of the OK button (labelled
/// okLabel) and "Cancel"; fitted and centred on the screen. Returns the OK button.
wxWindow* layoutCodeDialog(wxDialog& dialog, wxSizer* content, const char* okLabel);
/// The same after logging the handler's name, as the Cancel buttons and close boxes do.
void closeLogged(wxDialog& dialog, const char* handler);
