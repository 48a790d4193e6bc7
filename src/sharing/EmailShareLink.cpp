/*
 * Builds the mail form from the strings given to the constructor and turns a press of Send into
 * one call of the sharing controller. The input is checked locally first, recipients before
 * message, so a bad entry costs no request. The handlers end the modal run through
 * Seams::endModal, with wxID_OK after a sent mail and wxID_CANCEL for the close paths. The second
 * dialog here has just its colours and the same closing path.
 */
#include "sharing/EmailShareLink.h"

#include "sharing/ShareOptionRules.h"
#include "sharing/SharingController.h"
#include "shell/ShellSeams.h"

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Zarvex {

// The ids tie these rows to the buttons made in CreateGUIControls. A new button needs an id in the
// header's enum and a row here, or its clicks reach no handler.
wxBEGIN_EVENT_TABLE(EmailShareLink, wxDialog)
    EVT_CLOSE(EmailShareLink::OnClose)
    EVT_BUTTON(EmailShareLink::ID_SEND, EmailShareLink::OnSendEmail)
    EVT_BUTTON(EmailShareLink::ID_CLOSE, EmailShareLink::OnCloseButton)
wxEND_EVENT_TABLE()

EmailShareLink::EmailShareLink(SharingController* controller, std::string senderName, std::string senderEmail,
                               std::string shareUrl, std::string sharePassword, wxWindow* parent, wxWindowID id,
                               const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"),
      iv_senderName(std::move(senderName)),
      iv_senderEmail(std::move(senderEmail)),
      iv_shareUrl(std::move(shareUrl)),
      iv_sharePassword(std::move(sharePassword)),
      iv_sharingController(controller) {
    // The dialog's colours come before the controls, so that controls created afterwards can
    // inherit them.
    SetForegroundColour(wxColour(2, 2, 2));
    SetBackgroundColour(wxColour(255, 255, 255));
    CreateGUIControls();
}

// Nothing to free by hand: the dialog owns its child controls and its sizer tree. The controller
// is only borrowed and must outlive the run, because OnSendEmail calls it.
EmailShareLink::~EmailShareLink() = default;

// Adds rows from top to bottom, so the order of the label and field calls is the order on screen.
// It must set iv_recipientsText and iv_messageText, which OnSendEmail reads without a null check.
void EmailShareLink::CreateGUIControls() {
    iv_mainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(iv_mainSizer);
    SetAutoLayout(true);
    iv_mainSizer->AddSpacer(5);
    const wxFont labelFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    auto label = [&](const wxString& text) {
        auto* l = new wxStaticText(this, wxID_STATIC, text);
        l->SetFont(labelFont);
        iv_mainSizer->Add(l, 0, wxALL, 5);
    };
    // A disabled field just displays its value. The dialog owns the new control, and the returned
    // pointer is for callers that go on using it.
    auto field = [&](const wxString& value, bool enabled, int height = 25, long style = 0) {
        auto* t = new wxTextCtrl(this, enabled ? wxID_ANY : wxID_STATIC, value, wxDefaultPosition, wxSize(513, height),
                                 style, wxDefaultValidator, "text");
        t->Enable(enabled);
        iv_mainSizer->Add(t, 0, wxALIGN_CENTER | wxALL, 5);
        return t;
    };
    label(_("Your Name:"));
    // wxGetTranslation hands back its argument when the catalog has no entry for it, so a name
    // normally appears as given. FromUTF8 yields an empty string for bytes that are not valid
    // UTF-8.
    field(wxGetTranslation(wxString::FromUTF8(iv_senderName)), false)->SetForegroundColour(wxColour(0, 0, 0));
    label(_("Your Email:"));
    field(wxGetTranslation(wxString::FromUTF8(iv_senderEmail)), false);
    label(_("To Email:"));
    iv_recipientsText = field(wxEmptyString, true);
    // The hint is not a value: while it shows, GetValue returns an empty string, which
    // validRecipients refuses.
    iv_recipientsText->SetHint(_("Use comma (,) to separate multiple emails"));
    label(_("Share Link:"));
    field(wxGetTranslation(wxString::FromUTF8(iv_shareUrl)), false);
    label(_("Message:"));
    // The message starts empty: the share's password would travel beside the link it protects.
    iv_messageText = field(wxEmptyString, true, 119, wxTE_MULTILINE);
    iv_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    iv_mainSizer->Add(iv_buttonSizer, 0, wxALIGN_RIGHT | wxALL, 5);
    iv_sendButton = new wxButton(this, ID_SEND, _("Send Email"), wxDefaultPosition, wxSize(75, 25), 0,
                                 wxDefaultValidator, "button");
    iv_sendButton->SetBackgroundColour(wxColour(52, 152, 219));
    iv_sendButton->SetForegroundColour(*wxWHITE);
    iv_buttonSizer->Add(iv_sendButton, 0, wxALIGN_CENTER | wxALL, 5);
    iv_closeButton = new wxButton(this, ID_CLOSE, _("Close"), wxDefaultPosition, wxSize(75, 25), 0,
                                  wxDefaultValidator, "button");
    iv_buttonSizer->Add(iv_closeButton, 0, wxALIGN_CENTER | wxALL, 5);
    SetTitle(_("Send Share Link via Email"));
    Layout();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    // Centring comes last because it depends on the size that Fit has just set.
    Centre(wxBOTH);
}

// This handler replaces wxDialog's own close handling, so the close box and the Close button give
// the caller the same result.
void EmailShareLink::OnClose(wxCloseEvent&) { Seams::endModal(*this, wxID_CANCEL); }
void EmailShareLink::OnCloseButton(wxCommandEvent&) { Seams::endModal(*this, wxID_CANCEL); }

void EmailShareLink::OnSendEmail(wxCommandEvent&) {
    const std::string recipients = iv_recipientsText->GetValue().utf8_string();
    if (!validRecipients(recipients)) {
        Seams::messageBox(_("Invalid email address provided.") + "\n" +
                              _("Hint: Make sure there are no spaces after comma(,) "),
                          _("Error"), wxOK);
        return;
    }
    const std::string message = iv_messageText->GetValue().utf8_string();
    // Only a message of length zero is refused; a single space passes.
    if (message.empty()) {
        Seams::messageBox(_("Message box cannot be empty."), _("Error"), wxOK);
        return;
    }
    std::string error;
    bool sent = false;
    {
        // The inner block bounds the life of the busy notice: it is gone before a result box
        // opens.
        wxBusyInfo busy(_("Sending Email..."), this);
        // The sender's address is passed twice, as the reply address and as the user id.
        sent = iv_sharingController->sendShareToEmail(iv_senderName, recipients, message, iv_senderEmail,
                                                      iv_senderEmail, error);
    }
    if (sent) {
        Seams::messageBox(_("Email sent sucessfully."), _("Email Status"), wxOK);
        Seams::endModal(*this, wxID_OK);
        return;
    }
    // The controller can fail without a text, for example when no share is loaded, and the box
    // would then be empty.
    if (error.empty()) error = "The e-mail could not be sent. Please try again later.";
    Seams::messageBox(wxString::FromUTF8(error), _("Error"), wxOK);
}

wxBEGIN_EVENT_TABLE(ShareActivity, wxDialog)
    EVT_CLOSE(ShareActivity::OnClose)
    EVT_BUTTON(10036, ShareActivity::OnCloseButton)
wxEND_EVENT_TABLE()

ShareActivity::ShareActivity(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style | wxMINIMIZE_BOX, "dialog"), iv_sharingController(controller) {
    SetForegroundColour(wxColour(2, 2, 2));
    SetBackgroundColour(wxColour(255, 255, 255));
}

void ShareActivity::OnClose(wxCloseEvent&) { Seams::endModal(*this, wxID_CANCEL); }
void ShareActivity::OnCloseButton(wxCommandEvent&) { Seams::endModal(*this, wxID_CANCEL); }

}  // namespace Zarvex
