// The advanced share window's handlers of the share options, public access, the link bar, the
// removal and closing. Each server change is one controller call; the window then reloads.

#include "sharing/DialogAdvancedShare.h"

#include "common/ZVLog.h"
#include "platform/ProcessRunner.h"
#include "sharing/DialogQuickShare.h"
#include "sharing/EditURL.h"
#include "sharing/EmailShareLink.h"
#include "sharing/ShareOptionRules.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "sharing/SharingEvents.h"
#include "shell/ShellSeams.h"

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

namespace Zarvex {

using sharing::log;

wxDEFINE_EVENT(EVENT_ADD_USER, wxCommandEvent);
wxDEFINE_EVENT(EVENT_USER_PERMISSIONS_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVENT_GROUP_PERMISSIONS_CHANGED, wxCommandEvent);

// AddPendingEvent queues a copy, so the local event may go out of scope. ProcessPendingEvents then
// asks the handler to work on its queue at once, which lets the parent react while the posting
// dialog still exists. A null parent makes the call do nothing.
void postToParent(wxWindow* parent, wxEventType type, int id, const wxString& text) {
    if (!parent) return;
    wxCommandEvent event(type, id);
    event.SetString(text);
    parent->GetEventHandler()->AddPendingEvent(event);
    parent->GetEventHandler()->ProcessPendingEvents();
}

namespace {

/// Runs a child window modally through the seam and destroys it once its run ended.
template <class Child>
int runChild(Child* child) {
    // The exit code is taken before Destroy, after which the caller must not touch the child. The
    // child has to be created with new, since Destroy deletes it.
    const int code = Seams::runModal(*child);
    child->Destroy();
    return code;
}

}  // namespace

// ------------------------------------------------------------------ saving the options

bool DialogAdvancedShare::GetUploadSizeString(std::string& out) {
    // Turns the upload limit controls into the text to be sent, and leaves out untouched when it
    // returns false. Radio position 1 means that a limit is set. Refused shows the message and
    // fails; AskZero lets the user decide, and only an answer of No fails; otherwise the checked
    // value is handed over.
    const LimitCheck check =
        checkUploadSize(iv_uploadLimitRadioBox->GetSelection() == 1, iv_uploadLimitText->GetValue().utf8_string());
    if (check.outcome == LimitCheck::Refused) {
        Seams::messageBox(wxGetTranslation(wxString::FromUTF8(check.message)), _("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    if (check.outcome == LimitCheck::AskZero &&
        Seams::messageBox(wxGetTranslation(wxString::FromUTF8(check.message)), _("Confirm"),
                          wxYES_NO | wxICON_EXCLAMATION, this) == wxNO)
        return false;
    out = check.value;
    return true;
}

// Stricter than the upload check: an outcome other than Accepted is an error, with no question to
// the user. On false the message has been shown already, so the caller can simply return.
bool DialogAdvancedShare::GetDownloadRestrictionString(std::string& out) {
    const LimitCheck check = checkDownloadLimit(iv_downloadLimitRadioBox->GetSelection() == 1,
                                                iv_downloadLimitText->GetValue().utf8_string());
    if (check.outcome != LimitCheck::Accepted) {
        Seams::messageBox(wxGetTranslation(wxString::FromUTF8(check.message)), _("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    out = check.value;
    return true;
}

void DialogAdvancedShare::OnUpdateShareOptions(wxCommandEvent&) {
    std::string uploadSize, downloadLimit;
    // Only the limit that fits the share is checked: upload size for a directory, download count
    // for a file. The other string takes no value from its hidden control. A failed check ends the
    // save before the controller is changed.
    if (iv_isDirectory ? !GetUploadSizeString(uploadSize) : !GetDownloadRestrictionString(downloadLimit)) return;
    // The field is in megabytes; the server counts a thousand times finer.
    uploadSize += "000";
    // Public access is asked from the controller, not read from the radio buttons. Password
    // protection counts only for a public share, and position 0 of the password box means
    // protected; in other cases an empty password is passed on.
    const bool isPublic = iv_sharingController->isSharePublic();
    const bool protect = isPublic && iv_passwordRadioBox->GetSelection() == 0;
    const std::string password = protect ? iv_passwordText->GetValue().utf8_string() : "";
    if (protect && password.empty()) {
        // An empty password would end the protection without a word.
        Seams::messageBox(_("Please enter a password, or choose \"No\" for password protection."), _("Error"),
                          wxOK | wxICON_ERROR);
        return;
    }
    std::string error;
    bool saved = false;
    {
        // The busy window lives only as long as this block. It has to be gone before showFailure
        // opens a message box, which is why error and saved are declared outside.
        wxBusyInfo busy(_("Updating Share Options"));
        // updateShareSettings has no parameter for the expiry date, so the date must be placed in
        // the controller first. It is sent as year-month-day with zero-padded parts. An empty
        // string stands for no expiry, and is also used if the picker holds no valid date.
        iv_sharingController->setParsedExpiryDate(
            iv_expiryRadioBox->GetSelection() == 1 && iv_expiryDatePicker->GetValue().IsValid()
                ? iv_expiryDatePicker->GetValue().Format("%Y-%m-%d").utf8_string()
                : "");
        saved = iv_sharingController->updateShareSettings(password, iv_shareNameText->GetValue().utf8_string(),
                                                          isPublic, iv_emailNotify, uploadSize, downloadLimit, error);
    }
    if (saved)
        HandleTextDisplayforUserChanges(USER_CHANGES_SAVED);
    else
        showFailure(error);
    UpdateDialog();
}

// Clears the status text first, so that an earlier "saved" note does not stand beside the error.
// An empty text is replaced by a general sentence, so callers may pass on the controller's error
// as it is.
void DialogAdvancedShare::showFailure(const std::string& text) {
    HandleTextDisplayforUserChanges(USER_CHANGES_HIDDEN);
    const std::string shown = text.empty() ? "The server did not accept the change. Please try again later." : text;
    Seams::messageBox(wxString::FromUTF8(shown), _("Error"), wxOK);
}

// ------------------------------------------------------------------ option controls

void DialogAdvancedShare::OnTextBoxTextChange(wxCommandEvent&) { HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED); }

void DialogAdvancedShare::OnRadioBoxCallendarChange(wxCommandEvent&) {
    const bool expires = iv_expiryRadioBox->GetSelection() == 1;
    // The picker may hold no valid date while expiry is off. Today is filled in so that a visible
    // picker has a date; OnUpdateShareOptions would treat an invalid one as no expiry.
    if (expires && !iv_expiryDatePicker->GetValue().IsValid()) iv_expiryDatePicker->SetValue(wxDateTime::Today());
    iv_expiryDatePicker->Show(expires);
    HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED);
}

void DialogAdvancedShare::OnRadioBoxEmailNotificationChange(wxCommandEvent&) {
    // Position 0 means notify here, whereas in the expiry, upload and download boxes position 1
    // switches the feature on. The member is what OnUpdateShareOptions sends, so it must follow
    // the box.
    iv_emailNotify = iv_emailNotifyRadioBox->GetSelection() == 0;
    HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED);
}

void DialogAdvancedShare::OnRadioBoxUploadSizeChange(wxCommandEvent&) {
    iv_uploadLimitText->Show(iv_uploadLimitRadioBox->GetSelection() == 1);
    HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED);
}

void DialogAdvancedShare::OnRadioBoxRestrictDownloadsChange(wxCommandEvent&) {
    const bool restricted = iv_downloadLimitRadioBox->GetSelection() == 1;
    // The field and its count label belong together and must be shown or hidden as a pair;
    // OnCloseButton hides both as well.
    iv_downloadLimitText->Show(restricted);
    iv_downloadCountLabel->Show(restricted);
    HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED);
}

void DialogAdvancedShare::OnRadioBoxPasswordChange(wxCommandEvent&) {
    // Position 1 is "No". The old password is cleared and not just hidden, so switching back
    // cannot bring it up again. ChangeValue sends no text event, which is why the unsaved mark is
    // set explicitly at the end.
    if (iv_passwordRadioBox->GetSelection() == 1) {
        iv_passwordText->Hide();
        iv_showPasswordCheck->Hide();
        iv_passwordText->ChangeValue(wxEmptyString);
    } else {
        wxBusyInfo busy(_("Please Wait..."), this);
        std::string password;
        // If no password could be generated, the field keeps its content and is shown all the
        // same. After an earlier "No" it is empty, and the save then refuses until the user types
        // one.
        if (iv_sharingController->getRandomPassword(password))
            iv_passwordText->ChangeValue(wxString::FromUTF8(password));
        iv_passwordText->Show();
        iv_showPasswordCheck->Show();
    }
    HandleTextDisplayforUserChanges(USER_CHANGES_UNSAVED);
}

void DialogAdvancedShare::OnShowPassword(wxCommandEvent&) {
    long style = iv_passwordText->GetWindowStyleFlag();
    // Changes just the wxTE_PASSWORD bit and keeps the other style flags: a ticked box clears it
    // and shows the text, an unticked one sets it.
    style = iv_showPasswordCheck->GetValue() ? style & ~wxTE_PASSWORD : style | wxTE_PASSWORD;
    iv_passwordText->SetWindowStyleFlag(style);
    iv_passwordText->Refresh();
}

// ------------------------------------------------------------------ public access

void DialogAdvancedShare::OnSetSharePublic(wxCommandEvent&) {
    // The radio buttons have already moved when this question appears, so a refusal must move them
    // back. SetValue on a radio button sends no event, so undoing the choice does not start
    // another permission change.
    if (Seams::messageBox(_("Do you want to remove share permissions assigned to specific users and groups and allow "
                            "share access to everyone?"),
                          _("Confirm"), wxYES_NO, this) != wxYES) {
        iv_allowSelectedRadio->SetValue(true);
        iv_allowEveryoneRadio->SetValue(false);
        return;
    }
    std::string error;
    bool done = false;
    {
        wxBusyInfo busy(_("Setting Share Permissions"), this);
        done = iv_sharingController->setSharePublic(true, error);
    }
    if (done) {
        iv_publicAccessChoice->SetSelection(0);
        HandleTextDisplayforUserChanges(USER_CHANGES_SAVED);
    } else {
        showFailure(error);
    }
    UpdateDialog();
}

// Asks no question, unlike OnSetSharePublic, since no assigned permissions are dropped here. The
// access choice applies to public shares only and is hidden as soon as the server agrees; after a
// failure it stays and the reload follows.
void DialogAdvancedShare::OnSetShareNonPublic(wxCommandEvent&) {
    std::string error;
    bool done = false;
    {
        wxBusyInfo busy(_("Setting Share Permissions"), this);
        done = iv_sharingController->setSharePublic(false, error);
    }
    if (done) {
        iv_publicAccessChoice->Hide();
        HandleTextDisplayforUserChanges(USER_CHANGES_SAVED);
    } else {
        showFailure(error);
    }
    UpdateDialog();
}

void DialogAdvancedShare::OnSetPublicFlags(wxCommandEvent&) {
    // The control's positions must match iv_publicAccessChoices, whose second value is turned into
    // the four flags. No selection gives a negative index and ends here, before the cast to an
    // unsigned type.
    const int index = iv_publicAccessChoice->GetSelection();
    if (index < 0 || static_cast<std::size_t>(index) >= iv_publicAccessChoices.size()) return;
    const PublicAccessFlags f = publicAccessFlags(iv_publicAccessChoices[index].second);
    std::string error;
    // After success the control already shows what was sent, so no reload is made. After a failure
    // it shows a choice the server did not take, and UpdateDialog has to bring the window back in
    // line.
    if (iv_sharingController->setAllowPublicAccess(f.access, f.upload, f.viewOnly, f.uploadOnly, error)) {
        HandleTextDisplayforUserChanges(USER_CHANGES_SAVED);
        return;
    }
    showFailure(error);
    UpdateDialog();
}

// ------------------------------------------------------------------ removal and the link bar

void DialogAdvancedShare::OnRemoveShare(wxCommandEvent&) {
    if (Seams::messageBox(_("Do you really want to remove the selected share?"), _("Confirm"), wxYES_NO, this) != wxYES)
        return;
    // After success there is no share left to show, so the window hides and does not reload. After
    // a failure it stays open and the user can try again.
    if (iv_sharingController->removeShare()) {
        Hide();
        return;
    }
    Seams::messageBox(_("Unable to remove share! Please try after sometime. If the problem persists, please contact "
                        "Zarvex customer support."),
                      _("Error"), wxOK | wxICON_ERROR);
}

void DialogAdvancedShare::OnCopyUrlButton(wxCommandEvent&) {
    const wxString url = iv_shareUrlText->GetValue();
    if (url.empty()) return;
    if (!Seams::copyToClipboard(url)) {
        Seams::messageBox("The clipboard copy failed", "Error", wxICON_ERROR | wxOK);
        return;
    }
    Seams::notifyDesktop("Success", "URL copied to Clipboard");
}

void DialogAdvancedShare::OnOpenUrlButton(wxCommandEvent&) {
    const std::string url = iv_shareUrlText->GetValue().utf8_string();
    // Only a web link goes to the desktop opener; anything else a server sent stays text.
    if (isWebLink(url))
        Platform::openWithDesktop(url);
    else
        log(LEVEL_ERROR, "OnOpenUrlButton", " not a web link, not opened: " + url);
}

void DialogAdvancedShare::OnEditUrlButton(wxCommandEvent&) {
    // The exit code is not needed: after an accepted change the editor posts
    // EVENT_SHARE_URL_EDITED to this window, and OnShareUrlEditedEvent reloads. A cancelled run
    // posts nothing.
    runChild(new EditURL(iv_sharingController, this, 1, wxEmptyString));
}

void DialogAdvancedShare::OnShareUrlEditedEvent(wxCommandEvent&) { UpdateDialog(); }

void DialogAdvancedShare::OnEmailShareActivityButton(wxCommandEvent&) {
    std::string name, email, error;
    bool ok = false;
    {
        // The profile is read before the mail window is built, as its constructor takes the name
        // and address. The block removes the busy window before either the error box or the mail
        // window opens.
        wxBusyInfo busy(_("Opening Email Window..."), this);
        ok = iv_sharingController->getUserNameAndUserEmail(name, email, error);
    }
    if (!ok) {
        if (error.empty()) error = "Your profile could not be read from the server. Please try again later.";
        Seams::messageBox(wxString::FromUTF8(error), "Error", wxICON_ERROR | wxOK);
        return;
    }
    runChild(new EmailShareLink(iv_sharingController, name, email, iv_shareUrl, iv_sharePassword, this, 1,
                                "EmailShareLink"));
}

void DialogAdvancedShare::OnShareActivityButton(wxCommandEvent&) {
    runChild(new ShareActivity(iv_sharingController, this, 1, "ActivityWIndow", wxDefaultPosition, wxSize(610, 700),
                               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxDIALOG_NO_PARENT));
}

// ------------------------------------------------------------------ closing

void DialogAdvancedShare::OnCloseWindow(wxCloseEvent&) {
    wxCommandEvent unused;
    OnCloseButton(unused);
}

void DialogAdvancedShare::OnCloseButton(wxCommandEvent&) {
    // A running timer would otherwise fire on the hidden window. The pointer is tested because the
    // timer may not exist yet.
    if (iv_statusHideTimer && iv_statusHideTimer->IsRunning()) iv_statusHideTimer->Stop();
    iv_statusText->Hide();
    // ChangeValue is used because SetValue would send a text event, and OnTextBoxTextChange would
    // then mark the options as unsaved during closing.
    iv_uploadLimitText->ChangeValue(wxEmptyString);
    iv_downloadLimitText->ChangeValue(wxEmptyString);
    // The limit controls are hidden so that those of one share do not linger when the window opens
    // for another; whoever fills the window has to show the fitting ones again. The list type is
    // spelled out because the pointers have different classes and a bare brace list could not be
    // deduced.
    for (wxWindow* w : std::initializer_list<wxWindow*>{iv_uploadLimitRadioBox, iv_uploadLimitText,
                                                        iv_downloadLimitRadioBox, iv_downloadLimitText,
                                                        iv_downloadCountLabel})
        w->Hide();
    Hide();
}

}  // namespace Zarvex
