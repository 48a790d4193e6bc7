/*
 * Lets the user replace the last part of a share's link in a modal dialog. The constructor reads
 * the current link from the controller and builds the controls around it, with the front part as
 * fixed text and only the rest editable. An update goes to the controller; if it is accepted, the
 * parent is told by an event and the run ends with wxID_OK. If it is refused, the dialog stays
 * open. The dialog never deletes itself, so its creator must do that after the run.
 */
#include "sharing/EditURL.h"

#include "sharing/ShareOptionRules.h"
#include "sharing/SharingController.h"
#include "sharing/SharingEvents.h"
#include "shell/ShellSeams.h"

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Zarvex {

// Carries no text: it only tells the parent that the link has changed, and the parent reads the
// new one when it reloads.
wxDEFINE_EVENT(EVENT_SHARE_URL_EDITED, wxCommandEvent);

wxBEGIN_EVENT_TABLE(EditURL, wxDialog)
    EVT_CLOSE(EditURL::OnClose)
    EVT_BUTTON(EditURL::ID_CANCEL, EditURL::OnCloseButton)
    EVT_BUTTON(EditURL::ID_UPDATE, EditURL::OnCustomUrlUpdate)
wxEND_EVENT_TABLE()

EditURL::EditURL(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), iv_sharingController(controller) {
    SetForegroundColour(wxColour(2, 2, 2));
    SetBackgroundColour(wxColour(255, 255, 255));
    // Must come before CreateGUIControls, which builds both the "Current" label and the fixed
    // front part from this value. The controller is used here already, so it must not be null.
    iv_currentUrl = iv_sharingController->getShareURL();
    CreateGUIControls();
}

EditURL::~EditURL() = default;

void EditURL::CreateGUIControls() {
    iv_mainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(iv_mainSizer);
    SetAutoLayout(true);
    iv_currentUrlLabel = new wxStaticText(this, wxID_STATIC, _(" Current: ") + wxString::FromUTF8(iv_currentUrl) + " ",
                                          wxDefaultPosition, wxDefaultSize, 0, "WxStaticText1");
    iv_currentUrlLabel->SetForegroundColour(wxColour(0, 0, 0));
    iv_currentUrlLabel->SetBackgroundColour(wxColour(176, 215, 230));
    iv_currentUrlLabel->SetFont(wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Calibri"));
    iv_mainSizer->Add(iv_currentUrlLabel, 0, wxALL, 10);
    iv_linkSizer = new wxBoxSizer(wxHORIZONTAL);
    iv_mainSizer->Add(iv_linkSizer, 0, wxALL, 5);
    // The member holds what linkFront returns; the slash is added for the label only. The text
    // field starts empty and not with the old ending.
    iv_baseUrl = linkFront(iv_currentUrl);
    iv_baseUrlLabel = new wxStaticText(this, wxID_STATIC, wxString::FromUTF8(iv_baseUrl) + "/", wxDefaultPosition,
                                       wxDefaultSize, 0, "WxStaticText2");
    iv_linkSizer->Add(iv_baseUrlLabel, 0, wxALIGN_CENTER | wxALL, 5);
    iv_suffixText = new wxTextCtrl(this, ID_SUFFIX, wxEmptyString, wxDefaultPosition, wxSize(126, 24), 0,
                                   wxDefaultValidator, "WxRichTextCtrl1");
    iv_suffixText->SetFocus();
    iv_suffixText->SetInsertionPointEnd();
    iv_linkSizer->Add(iv_suffixText, 0, wxALIGN_CENTER | wxALL, 5);
    iv_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    iv_mainSizer->Add(iv_buttonSizer, 0, wxALIGN_RIGHT | wxALL, 5);
    iv_updateLinkButton = new wxButton(this, ID_UPDATE, _("Update"), wxDefaultPosition, wxSize(75, 25), 0,
                                       wxDefaultValidator, "WxButton1");
    iv_buttonSizer->Add(iv_updateLinkButton, 0, wxALIGN_CENTER | wxALL, 5);
    iv_cancelButton = new wxButton(this, ID_CANCEL, _("Cancel"), wxDefaultPosition, wxSize(75, 25), 0,
                                   wxDefaultValidator, "WxButton2");
    iv_buttonSizer->Add(iv_cancelButton, 0, wxALIGN_CENTER | wxALL, 5);
    SetTitle(_("Update Sharelink"));
    Layout();
    // Fit measures the controls present in the sizer, so this has to follow the last Add. It
    // replaces the size given to the constructor, and SetSizeHints then keeps the user from
    // shrinking the window below what the controls need.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

// Every way out ends the run; the advanced share window destroys the editor after it.
void EditURL::OnClose(wxCloseEvent&) { Seams::endModal(*this, wxID_CANCEL); }
void EditURL::OnCloseButton(wxCommandEvent&) { Seams::endModal(*this, wxID_CANCEL); }

void EditURL::OnCustomUrlUpdate(wxCommandEvent&) {
    const std::string newLink = "url" + iv_suffixText->GetValue().utf8_string();
    wxBusyInfo busy(_("Customizing Share Link."), this);
    std::string error;
    if (iv_sharingController->setCustomShareURL(newLink, error)) {
        // Posted before the run ends, while this dialog and its parent link are certain to exist.
        // Without it the share window would keep showing the old link, since it does not look at
        // the exit code.
        postToParent(GetParent(), EVENT_SHARE_URL_EDITED, SHARE_CHILD_EVENT_ID);
        Seams::endModal(*this, wxID_OK);
        return;
    }
    // Reached only after a refusal. The run is not ended, so the typed text stays in the field and
    // can be corrected. An empty error is replaced so that the box is never blank.
    if (error.empty()) error = "The share link could not be changed. Please try again later.";
    Seams::messageBox(wxString::FromUTF8(error), _("Error"), wxICON_ERROR | wxCENTRE | wxOK);
}

}  // namespace Zarvex
