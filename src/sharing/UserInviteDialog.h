#pragma once

// The "Share Notification (Invite New User)" mail editor: prefilled for a person just added to a
// share, in one of two variants (a new account to create, or an existing one to sign in with).
// Run modally by the user picker; "Send" has the server mail subject, body and footer.

#include <wx/dialog.h>

#include <string>

namespace Zarvex {

class SharingController;

class UserInviteDialog : public wxDialog {
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_SEND = 10020,
        ID_CANCEL = 10021,
        ID_BODY = 10022,
        ID_HEADER = 10023,
        ID_SUBJECT = 10024,
        ID_FOOTER = 10025,
        ID_MAIL_AREA = 100,
        ID_TO = 10026,
    };

    UserInviteDialog(bool newUser, SharingController* controller, std::string inviteeEmail, std::string senderEmail,
                     std::string senderName);
    ~UserInviteDialog() override;

    void OnSendEmail(wxCommandEvent& event);
    void OnMailHeaderEnterKey(wxCommandEvent& event);
    void OnMailBodyEnterKey(wxCommandEvent& event);
    void OnCancelButton(wxCommandEvent& event);

    /// Whether the server's logo was shown.
    bool hasLogo() const { return hasLogo_; }

    /// The unsubscribe line's link: the share link up to "/url", then the address URI-encoded.
    static std::string unsubscribeLink(const std::string& shareUrl, const std::string& email);

private:
    void build(bool newUser);
    wxString fieldText(int id) const;

    SharingController* iv_sharingController = nullptr;
    std::string iv_senderName;
    std::string iv_senderEmail;
    std::string iv_inviteeEmail;
    bool hasLogo_ = false;
};

}  // namespace Zarvex
