#pragma once

// The device-approval dialog: shows the server's message and a link to the web site's device
// view, takes the code the user got there and signs in with it. Created once, hidden; shown by
// SHOW_DEV_AUTH_DIALOG with the server's message as the event's text.

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

/// Window ids the handlers look up.
constexpr int ID_DEVAUTH_CODE = 20012;
constexpr int ID_DEVAUTH_MESSAGE = 20013;
constexpr int ID_WEBSITE_LINK = 20014;

/// The web site's device-approval view, behind the server address.
extern const char* const kDeviceApprovalViewPath;

class DevAuthDialog : public wxDialog {
public:
    explicit DevAuthDialog(const wxString& title);
    ~DevAuthDialog() override;

    /// SHOW_DEV_AUTH_DIALOG: the event's text becomes the message, the link points at the stored
    /// server's device view, and the dialog shows on top.
    void OnShowDialog(wxThreadEvent& event);
    /// "Login": stores the trimmed code with the settings and signs in again.
    void onOK(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
