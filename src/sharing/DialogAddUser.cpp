/*
 * Finds an account for a share and hands it to the parent window. Typing fills iv_searchResults
 * through the controller, and the list box shows the entries that contain the text. AcceptString
 * settles on a listed entry or the typed address, posts it to the parent, reads the share's users
 * back and opens the invitation only when the account is among them. The dialog destroys itself
 * when it is done or cancelled, so it has to be created on the heap.
 */
#include "sharing/DialogAddUser.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "sharing/SharingDialog.h"
#include "sharing/SharingEvents.h"
#include "sharing/UserInviteDialog.h"
#include "shell/ShellSeams.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Zarvex {

using sharing::log;

wxIMPLEMENT_DYNAMIC_CLASS(DialogAddUser, wxDialog);

wxBEGIN_EVENT_TABLE(DialogAddUser, wxDialog)
    EVT_BUTTON(DialogAddUser::ID_ADD, DialogAddUser::AcceptString)
    EVT_CLOSE(DialogAddUser::OnCloseWindow)
    EVT_BUTTON(DialogAddUser::ID_CANCEL, DialogAddUser::OnCloseButton)
wxEND_EVENT_TABLE()

DialogAddUser::DialogAddUser(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
    : iv_sharingController(controller) {
    Create(parent, id, title, pos, size, style);
}

DialogAddUser::~DialogAddUser() = default;

bool DialogAddUser::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style) {
    return sharing::createDialog(*this, parent, id, title, pos, size, style);
}

void DialogAddUser::CreateControls() {
    SetBackgroundColour(wxColour(255, 255, 255));
    auto* main = new wxBoxSizer(wxVERTICAL);
    SetSizer(main);
    main->Add(new wxStaticText(this, wxID_STATIC, _("Account or email")), 0, wxALL, 5);
    iv_searchText = new wxTextCtrl(this, ID_SEARCH, wxEmptyString, wxDefaultPosition, wxSize(300, 25));
    iv_searchText->SetHint("Search...");
    iv_searchText->Bind(wxEVT_TEXT, &DialogAddUser::OnTextChanged, this, ID_SEARCH);
    main->Add(iv_searchText, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    iv_profileList = new wxListBox(this, ID_PROFILES, wxDefaultPosition, wxSize(300, 120), 0, nullptr, wxLB_SINGLE);
    main->Add(iv_profileList, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_ADD, "Add"), 0, 0, 0);
    buttons->Add(new wxButton(this, ID_CANCEL, "Cancel"), 0, 0, 0);
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    iv_searchText->SetFocus();
}

bool DialogAddUser::Show(bool show) {
    // The toolkit hides a window it destroys through Show(false): that must not show it again.
    if (!show) return wxDialog::Show(false);
    // ChangeValue sends no text event, so clearing the field does not call OnTextChanged as
    // SetValue would.
    iv_searchText->ChangeValue(wxEmptyString);
    return wxDialog::Show(true);
}

void DialogAddUser::OnTextChanged(wxCommandEvent&) {
    std::string text = iv_searchText->GetValue().utf8_string();
    log(LEVEL_DEBUG, "OnTextChanged", " serach prefix: " + text);
    // The length counts UTF-8 bytes: one ASCII letter starts no search, while a single accented
    // letter of two bytes does.
    if (text.size() < 2) return;
    iv_searchResults.clear();
    if (iv_sharingController->searchProfiles(text, iv_searchResults))
        addMatchingProfilesToList(text);
    else
        Seams::messageBox("Connection error", "Message", wxOK, this);
}

int DialogAddUser::addMatchingProfilesToList(std::string& text) {
    iv_profileList->Clear();
    int added = 0;
    for (const std::string& entry : iv_searchResults) {
        // The match is case-sensitive and may lie anywhere in the entry: "ann" keeps "joanna" and
        // drops "Ann".
        if (!text.empty() && entry.find(text) == std::string::npos) continue;
        iv_profileList->Append(wxString::FromUTF8(entry));
        ++added;
    }
    iv_profileList->Update();
    return added;
}

// Handles three cases: a selected row is resolved to a user id, a filled list without a selection
// asks the user to pick, and an empty list takes the typed text as the address. The work goes on
// after the report to the parent, so the dialog must outlive PostAddUserEvent.
void DialogAddUser::AcceptString(wxCommandEvent&) {
    const int selection = iv_profileList->GetSelection();
    log(LEVEL_DEBUG, "AcceptString", " ListBox selection:" + std::to_string(selection));
    std::string senderName, senderEmail;
    bool createAccounts = false;
    ZVConnectorPtr connector = iv_sharingController->connector();
    RecordList status;
    // These details are optional: when the status cannot be read, the sender's name and email stay
    // empty and no account is offered or made.
    if (connector && connector->getServerStatus(status, true) && !status.empty() && status.front()) {
        const RecordMap& first = *status.front();
        if (auto it = first.find("displayname"); it != first.end()) senderName = it->second;
        if (auto it = first.find("email"); it != first.end()) senderEmail = it->second;
        auto create = first.find("createaccountonshareinvite");
        createAccounts = create != first.end() && create->second == "1";
    }
    std::string entry, invitee;
    bool newUser = false;
    if (selection != wxNOT_FOUND) {
        entry = iv_profileList->GetString(selection).utf8_string();
        // entry is the text from the list and goes to the parent; invitee is the id that finds the
        // user among the share's users below.
        if (!iv_sharingController->getUserIdFromSelectedCompletion(entry, invitee)) invitee.clear();
    } else if (!iv_profileList->IsEmpty()) {
        Seams::messageBox("Please select a user from the list", "Select User", wxOK | wxICON_INFORMATION, this);
        return;
    } else {
        entry = invitee = iv_searchText->GetValue().utf8_string();
        newUser = !iv_sharingController->isUserProfilePresent(entry);
        if (newUser && createAccounts) {
            // Both questions come before the report to the parent, so cancelling either leaves
            // this dialog open and nothing posted.
            if (Seams::messageBox("This user does not exist. Do you want to invite the user to Zarvex?",
                                  "Invite New User", wxOK | wxCANCEL, this) != wxOK)
                return;
            if (Seams::messageBox(wxString::FromUTF8("For eligible email id, a new account will be created and an "
                                                     "email will be sent to " +
                                                     entry + " with password to login."),
                                  "Confirm", wxOK | wxCANCEL, this) != wxOK)
                return;
        }
    }
    PostAddUserEvent(entry);

    RecordList users;
    bool added = false;
    // This finds the account only if the parent has added it by the time PostAddUserEvent returns.
    if (iv_sharingController->getUserPermissionData(users))
        for (const Record& u : users)
            if (u && u->count("name") && u->at("name") == invitee) added = true;
    if (!added) {
        Destroy();
        return;
    }
    // Only a new address gets an account made: for an existing one the server would mail a new
    // password to someone who already signs in.
    if (newUser && createAccounts && connector) {
        std::string message;
        // A new account counts as existing from here on, so the invitation gets false. On failure
        // the message is shown and the invitation still opens, with true.
        if (connector->createProfileOnInvite(invitee, message))
            newUser = false;
        else
            Seams::messageBox(wxString::FromUTF8(message), "Error", wxOK | wxICON_ERROR, this);
    }
    auto* invite = new UserInviteDialog(newUser, iv_sharingController, invitee, senderEmail, senderName);
    Seams::runModal(*invite);
    invite->Destroy();
    Destroy();
}

void DialogAddUser::PostAddUserEvent(std::string entry) {
    log(LEVEL_DEBUG, "PostAddUserEvent", "");
    // Hidden but not destroyed here, because AcceptString goes on using the members.
    wxDialog::Show(false);
    postToParent(GetParent(), EVENT_ADD_USER, SHARE_CHILD_EVENT_ID, wxString::FromUTF8(entry));
}

void DialogAddUser::OnCloseButton(wxCommandEvent&) {
    log(LEVEL_DEBUG, "OnCloseButton", "");
    wxDialog::Show(false);
    Destroy();
}

void DialogAddUser::OnCloseWindow(wxCloseEvent&) {
    log(LEVEL_DEBUG, "OnCloseWindow", "");
    // A modeless dialog has to destroy itself on close; hiding alone would keep the window alive
    // under its parent.
    wxDialog::Show(false);
    Destroy();
}

}  // namespace Zarvex
