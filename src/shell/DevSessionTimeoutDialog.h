#pragma once

// The expired-device-session dialog: asks the user to sign in on the web site again, then signs
// in anew. Created once, hidden; shown by SHOW_DEV_SESSION_TIMEOUT_DIALOG. Its account and link
// are those stored when it was built (start-up).

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

class DevSessionTimeoutDialog : public wxDialog {
public:
    explicit DevSessionTimeoutDialog(const wxString& title);
    ~DevSessionTimeoutDialog() override;

    void OnShowDialog(wxThreadEvent& event);
    /// "OK": hides the dialog, ends the session and signs in again with the stored settings.
    void onOK(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
