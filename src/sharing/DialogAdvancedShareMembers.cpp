// The advanced share window's users and groups pages: adding, removing and the permission
// editors. Every change ends with a full refresh; the lists are never edited here.

#include "sharing/DialogAdvancedShare.h"

#include "common/ZVLog.h"
#include "sharing/DialogAddUser.h"
#include "sharing/PermissionEditor.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "sharing/SharingEvents.h"
#include "shell/ShellSeams.h"

#include <wx/listctrl.h>
#include <wx/msgdlg.h>

#include <map>

namespace Zarvex {

using sharing::log;

namespace {
constexpr long EDITOR_STYLE = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL;

// Starts from -1, so the search covers the list from its first row. The result is the lowest
// selected row, or -1 when nothing is selected; the callers test for a negative row before they
// use it.
long firstSelected(wxListCtrl* list) { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
}  // namespace

// The dialog is shown modeless, so this handler returns at once and has no result to read. The
// picked user arrives later, as the string of the event that OnUserAddedEvent handles.
void DialogAdvancedShare::OnAddUser(wxCommandEvent&) {
    log(LEVEL_INFORMATION, "OnAddUser", "");
    iv_addUserDialog = new DialogAddUser(iv_sharingController, this, SHARE_CHILD_EVENT_ID, "Add User to Share",
                                         wxDefaultPosition, wxSize(600, 200), wxCAPTION | wxBORDER_NONE);
    if (!iv_addUserDialog->Show(true)) log(LEVEL_ERROR, "OnAddUser", "wxDialog::show() returned false");
}

void DialogAdvancedShare::OnUserAddedEvent(wxCommandEvent& event) {
    const std::string picked = event.GetString().utf8_string();
    log(LEVEL_INFORMATION, "OnUserAddedEvent", " selected user: " + picked);
    std::string userId;
    // The event carries the completion text the user picked, not an id, so the controller has to
    // translate it first. When that fails, nothing was sent, and the handler leaves without a
    // refresh.
    if (!iv_sharingController->getUserIdFromSelectedCompletion(picked, userId)) {
        Seams::messageBox("Cannot find user.", "Message", wxOK | wxCENTRE, this);
        return;
    }
    std::string error;
    // A refusal does not end the handler: the message box shows the returned error, or a general
    // sentence if that is empty, and the refresh below runs in both cases.
    if (!iv_sharingController->addUserToShare(userId, error))
        Seams::messageBox(wxString::FromUTF8(error.empty() ? "The user could not be added to the share." : error),
                          "Message", wxOK | wxCENTRE, this);
    UpdateDialog();
}

// The row only serves to find the record; the removal itself goes by the account name. If the
// controller has no record for the row, nothing is removed and no message appears, but the window
// still reloads.
void DialogAdvancedShare::OnRemoveUser(wxCommandEvent&) {
    const long row = firstSelected(iv_userList);
    if (row < 0) return;
    if (Seams::messageBox("Are you sure?", "Remove user", wxYES_NO, this) != wxYES) return;
    std::map<std::string, std::string> user;
    if (iv_sharingController->tryGetUserAtIndex(static_cast<int>(row), user)) {
        auto name = user.find("name");
        // A record without a name would go out as "null", which names no one.
        if (name == user.end())
            Seams::messageBox("This user has no account name and cannot be removed.", "Message", wxOK | wxCENTRE,
                              this);
        else
            iv_sharingController->removeUserFromShare(name->second);
    }
    UpdateDialog();
}

// Works like OnRemoveUser, except that a group is identified by its "groupid" and not by a name.
void DialogAdvancedShare::OnRemoveGroup(wxCommandEvent&) {
    const long row = firstSelected(iv_groupList);
    if (row < 0) return;
    if (Seams::messageBox("Are you sure?", "Remove group", wxYES_NO, this) != wxYES) return;
    std::map<std::string, std::string> group;
    if (iv_sharingController->tryGetGroupAtIndex(static_cast<int>(row), group)) {
        auto id = group.find("groupid");
        if (id == group.end())
            Seams::messageBox("This group has no id and cannot be removed.", "Message", wxOK | wxCENTRE, this);
        else
            iv_sharingController->removeGroupFromShare(id->second);
    }
    UpdateDialog();
}

void DialogAdvancedShare::OnAddGroup(wxCommandEvent&) {
    // choices and ids are filled in step, so a position in the chooser is also a position in ids.
    // With three groups of ids 3, none and 7, ids holds 3 and 7, and choosing position 1 adds
    // group 7. A push to one list without the other would add the wrong group.
    RecordList groups;
    std::vector<wxString> choices;
    std::vector<std::string> ids;
    if (iv_sharingController->getGroups(groups)) {
        for (const Record& g : groups) {
            // A group without an id could only be sent as "null": it is not offered.
            if (!g || !g->count("groupid")) continue;
            // A group without a name is offered under its id. The at() calls cannot throw, because
            // the check above has already skipped records lacking "groupid".
            auto name = g->find("groupname");
            choices.push_back(name == g->end() ? wxString::FromUTF8(g->at("groupid")) : wxString::FromUTF8(name->second));
            ids.push_back(g->at("groupid"));
        }
    }
    const int chosen = Seams::chooseOne("Select group to add...", "Add Group to Share", choices, this);
    // A negative or out-of-range answer adds nothing. If getGroups failed, the chooser opened with
    // an empty list and ids is empty too, so no index passes.
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < ids.size()) iv_sharingController->addGroupToShare(ids[chosen]);
    UpdateDialog();
}

// A negative row means there is nothing to edit. The fields are built and bound to the row before
// Show, so the editor never appears empty. It runs modeless as a child of this window, and
// OnEditUserAccept does the reload afterwards.
void DialogAdvancedShare::openUserEditor(long row) {
    if (row < 0) return;
    auto* editor = new DialogEditUser(iv_sharingController, this, 10000, _("Edit User Permissions"),
                                      wxDefaultPosition, wxSize(400, 300), EDITOR_STYLE);
    editor->generateFieldsAndBindTo(row, iv_isDirectory);
    editor->Show(true);
}

void DialogAdvancedShare::openGroupEditor(long row) {
    if (row < 0) return;
    auto* editor = new DialogEditGroup(iv_sharingController, this, 10000,
                                       _("Edit Group Permissions"), wxDefaultPosition, wxSize(400, 300), EDITOR_STYLE);
    editor->generateFieldsAndBindTo(row, iv_isDirectory);
    editor->Show(true);
}

void DialogAdvancedShare::OnEditPermissionsUser(wxCommandEvent&) { openUserEditor(iv_selectedUser); }
void DialogAdvancedShare::OnEditUser(wxListEvent& event) { openUserEditor(event.GetIndex()); }
void DialogAdvancedShare::OnEditUserAccept(wxCommandEvent&) { UpdateDialog(); }

void DialogAdvancedShare::OnEditPermissionsGroup(wxCommandEvent&) { openGroupEditor(iv_selectedGroup); }
void DialogAdvancedShare::OnEditGroup(wxListEvent& event) {
    // Stored before the editor opens, so that OnEditPermissionsGroup, which reads
    // iv_selectedGroup, then refers to the same group.
    iv_selectedGroup = event.GetIndex();
    openGroupEditor(iv_selectedGroup);
}
void DialogAdvancedShare::OnEditGroupAccept(wxCommandEvent&) { UpdateDialog(); }

}  // namespace Zarvex
