// The advanced share window's users and groups pages and the two permission editors, under Xvfb
// against the stand-in server.

#include "sharing/DialogAdvancedShare.h"
#include "sharing/PermissionEditor.h"
#include "sharing/SharingController.h"
#include "sharing/SharingEvents.h"

#include "support/SeamRecorder.h"
#include "support/SharingTestEnv.h"
#include "support/WxGuiTestEnv.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

using namespace Zarvex;
using D = DialogAdvancedShare;

namespace {

// Every test starts with a restricted folder share that has two users and one group, already
// loaded into the advanced window. Tests act through window events and then compare three things:
// the controls, what the server stores, and how many requests were logged.
class MembersTest : public zvtest::SharingFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        SharingFixture::SetUp();
        shareId = restrictedFolderShare(controller);
        ASSERT_FALSE(shareId.empty());
        std::string error;
        // No share id is passed, so the call acts on the share the controller currently holds;
        // restrictedFolderShare() has to come first. The order of adding matters too, since tests
        // expect user2 in row 0.
        ASSERT_TRUE(controller.addUserToShare("user2@example.com", error));
        ASSERT_TRUE(controller.addUserToShare("ann@example.com", error));
        // The middle group has no id on purpose; the group picker must leave it out.
        server().setGroups({{{"groupid", "7"}, {"groupname", "Staff"}}, {{"groupname", "No id"}},
                            {{"groupid", "8"}, {"groupname", "Board"}}});
        ASSERT_TRUE(controller.addGroupToShare("7"));
        dialog = new DialogAdvancedShare(&controller, nullptr, 10000, "Advanced Sharing Dialog");
        wxThreadEvent event;
        // Shown only after the members are added, so that the lists fill with them when the window
        // opens.
        dialog->Show(event, true);
    }
    void TearDown() override {
        dialog->Destroy();
        zvtest::drainPendingEvents();
        SharingFixture::TearDown();
    }
    wxListCtrl* list(int id) { return wxDynamicCast(dialog->FindWindow(id), wxListCtrl); }
    void select(int listId, long row, bool on = true) {
        // The mask limits the change to the selected state: 0 clears the selection and leaves
        // other state, such as focus, alone.
        list(listId)->SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        // The dialog is also sent the event itself, with the row and the source list filled in, so
        // its own record of the selection follows the control.
        wxListEvent event(on ? wxEVT_LIST_ITEM_SELECTED : wxEVT_LIST_ITEM_DESELECTED, listId);
        event.m_itemIndex = row;
        event.SetEventObject(list(listId));
        dialog->ProcessWindowEvent(event);
    }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        dialog->ProcessWindowEvent(event);
    }
    template <class Editor>
    Editor* openEditor(int listId, long row) {
        wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, listId);
        event.m_itemIndex = row;
        dialog->ProcessWindowEvent(event);
        // A closed editor stays among the children until its deferred deletion runs. Hidden ones
        // and those scheduled for destruction are skipped, so a test never gets an editor that is
        // on its way out. The result is null if the activation opened none.
        for (wxWindow* child : dialog->GetChildren())
            if (auto* editor = dynamic_cast<Editor*>(child); editor && editor->IsShown() && !wxTheApp->IsScheduledForDestruction(editor))
                return editor;
        return nullptr;
    }
    void toggle(wxCheckBox* box) {
        // SetValue() sends no event, so the box is flipped first, as a real click would do, and
        // the event follows with the new value. The handler may flip it back, so read the box
        // again after toggling.
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(box->GetValue());
        box->ProcessWindowEvent(event);
    }
    static wxCheckBox* box(PermissionEditor* editor, const std::string& label) {
        // Looks the box up by its visible label and gives null when the editor has none such;
        // callers here use the result unchecked.
        for (wxCheckBox* b : editor->checkBoxes())
            if (b->GetLabel().utf8_string() == label) return b;
        return nullptr;
    }
    // Counts every logged request to the path, including those from SetUp. Tests therefore take a
    // count beforehand or use paths that SetUp does not touch.
    std::size_t requestsTo(const std::string& path) { return server().requests(path).size(); }

    zvtest::SeamRecorder seams;
    SharingController controller;
    DialogAdvancedShare* dialog = nullptr;
    std::string shareId;
};

}  // namespace

TEST_F(MembersTest, RemovingFollowsTheSelection) {
    ASSERT_EQ(list(D::ID_USER_LIST)->GetItemCount(), 2);
    EXPECT_FALSE(dialog->FindWindow(D::ID_REMOVE_USER)->IsShown());
    // Two rows are selected so that the removal below has to choose one of them.
    select(D::ID_USER_LIST, 0);
    select(D::ID_USER_LIST, 1);
    EXPECT_TRUE(dialog->FindWindow(D::ID_REMOVE_USER)->IsShown());
    // A cache hint never leaves Remove disabled or hidden while rows are selected.
    wxListEvent hint(wxEVT_LIST_CACHE_HINT, D::ID_USER_LIST);
    // A cache hint is something the list can send at any time while it draws, so it must not
    // disturb the button's state.
    dialog->ProcessWindowEvent(hint);
    EXPECT_TRUE(dialog->FindWindow(D::ID_REMOVE_USER)->IsShown());
    EXPECT_TRUE(dialog->FindWindow(D::ID_REMOVE_USER)->IsEnabled());

    // "No" sends nothing; "Yes" removes the upper of two selected rows.
    seams.boxAnswers = {wxNO, wxYES};
    // Answers are used up in order: this click takes wxNO and the next takes wxYES, which is why
    // the request count goes from 0 to 1.
    click(D::ID_REMOVE_USER);
    EXPECT_EQ(requestsTo("/core/deleteuserfromshare"), 0u);
    click(D::ID_REMOVE_USER);
    ASSERT_EQ(requestsTo("/core/deleteuserfromshare"), 1u);
    EXPECT_EQ(seams.boxes[1].caption, "Remove user");
    // One Yes removes one user although two rows were selected: two stored users become one.
    const zvtest::StoredShare stored = server().share(shareId);
    ASSERT_EQ(stored.users.size(), 1u);
    EXPECT_EQ(list(D::ID_USER_LIST)->GetItemCount(), 1);
    EXPECT_FALSE(dialog->FindWindow(D::ID_REMOVE_USER)->IsShown());  // the refresh cleared the selection

    // A group row deselected: Remove Group asks nothing and sends nothing.
    select(D::ID_GROUP_LIST, 0);
    // The click below still reaches the handler, because click() bypasses the button. The handler
    // itself has to notice that no group is selected and ask nothing.
    select(D::ID_GROUP_LIST, 0, false);
    seams.boxes.clear();
    click(D::ID_REMOVE_GROUP);
    EXPECT_TRUE(seams.boxes.empty());
    select(D::ID_GROUP_LIST, 0);
    seams.boxAnswers = {wxYES};
    click(D::ID_REMOVE_GROUP);
    EXPECT_TRUE(server().share(shareId).groups.empty());

    // A user record without a name is never sent as "null".
    server().script("/core/getuseraccessforshare",
                    {200, {}, zvtest::recordsXml("users", "user", {{{"read", "true"}}}, {{{"ispublic", "0"}}})});
    // Loads the scripted record, which has a read flag but no name, into row 0.
    dialog->UpdateDialog();
    select(D::ID_USER_LIST, 0);
    // A Yes is ready in case the question is asked, so a prompt alone could not explain why
    // nothing is sent.
    seams.boxAnswers = {wxYES};
    click(D::ID_REMOVE_USER);
    // The one request is the earlier removal; the nameless row must add none.
    EXPECT_EQ(requestsTo("/core/deleteuserfromshare"), 1u);
}

TEST_F(MembersTest, AddingGroupsAndUsers) {
    // The answer is an index into the offered list. With "No id" left out, Staff is 0 and Board is
    // 1, so group 8 is added. Mapping 1 onto the server's unfiltered list would hit the entry
    // without an id.
    seams.choiceAnswers = {1};
    click(D::ID_ADD_GROUP);
    ASSERT_EQ(seams.choicesOffered.size(), 1u);
    EXPECT_EQ(seams.choicesOffered[0], (std::vector<wxString>{"Staff", "Board"}));  // no group without an id
    EXPECT_EQ(server().share(shareId).groups.back()[0].second, "8");
    EXPECT_EQ(list(D::ID_GROUP_LIST)->GetItemCount(), 2);
    const std::size_t adds = requestsTo("/core/addgrouptoshare");
    // The single prepared answer is used up, so this pick counts as cancelled and the number of
    // add requests must stay the same.
    click(D::ID_ADD_GROUP);  // cancelled
    EXPECT_EQ(requestsTo("/core/addgrouptoshare"), adds);

    // The picker's report: a text not among the offered completions is refused without a request.
    std::list<std::string> entries;
    // The search leaves its completions in the controller, and the picker's text is checked
    // against them. It has to run before the events below, or there would be nothing to match.
    ASSERT_TRUE(controller.searchProfiles("user", entries));
    const std::size_t userAdds = requestsTo("/core/addusertoshare");
    const std::size_t reads = requestsTo("/core/getshareforid");
    postToParent(dialog, EVENT_ADD_USER, SHARE_CHILD_EVENT_ID, "bob@example.com");
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Cannot find user."});
    EXPECT_EQ(requestsTo("/core/addusertoshare"), userAdds);
    // A text refused locally changes nothing on the server, so the share is not read again either.
    EXPECT_EQ(requestsTo("/core/getshareforid"), reads);
    // A refused add shows the server's text and refreshes.
    postToParent(dialog, EVENT_ADD_USER, SHARE_CHILD_EVENT_ID, "user2@example.com ( user2 )");
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[1].message, "Already a member of the share");
    EXPECT_EQ(requestsTo("/core/getshareforid"), reads + 1);
}

TEST_F(MembersTest, TheUserEditor) {
    // Row 0 is user2, the first user added in SetUp. The share is a folder, so all five boxes
    // appear.
    auto* editor = openEditor<DialogEditUser>(D::ID_USER_LIST, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameLabel()->GetLabel(), "user2@example.com");
    std::vector<std::string> labels;
    for (wxCheckBox* b : editor->checkBoxes()) labels.push_back(b->GetLabel().utf8_string());
    EXPECT_EQ(labels, (std::vector<std::string>{"View", "Download", "Upload", "Share", "Sync"}));
    EXPECT_TRUE(box(editor, "View")->GetValue());
    EXPECT_TRUE(box(editor, "Download")->GetValue());
    EXPECT_FALSE(box(editor, "Upload")->GetValue());

    // View never changes; Share needs Upload first.
    toggle(box(editor, "View"));
    EXPECT_TRUE(box(editor, "View")->GetValue());
    toggle(box(editor, "Share"));
    EXPECT_FALSE(box(editor, "Share")->GetValue());
    // Two boxes so far: the first from the click on View, the second from Share, which was refused
    // because Upload was off.
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[1].caption, "Edit Permissions");
    // Upload has to be ticked before Share. Download is on already, so the folder's condition is
    // then met.
    toggle(box(editor, "Upload"));
    toggle(box(editor, "Share"));
    EXPECT_TRUE(box(editor, "Share")->GetValue());

    // A refusal shows the server's text in red; a second OK sends again and refreshes once.
    server().script("/core/setuseraccessforshare", {200, {}, zvtest::commandXml("0", "Permissions are locked")});
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    // Command events travel up from the button to the editor, so its handler runs just as for a
    // real click.
    editor->okButton()->ProcessWindowEvent(ok);
    EXPECT_EQ(editor->messageLabel()->GetLabel(), "Permissions are locked");
    EXPECT_EQ(editor->messageLabel()->GetForegroundColour(), wxColour("RED"));
    // After a refusal the editor must stay alive, so that the text can be read and OK pressed
    // again.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(editor));
    server().clearScripts();
    // Taken after the refused attempt, so the difference of one belongs to the second OK alone.
    const std::size_t reads = requestsTo("/core/getshareforid");
    editor->okButton()->ProcessWindowEvent(ok);
    EXPECT_EQ(requestsTo("/core/getshareforid"), reads + 1);
    // The log holds both attempts; back() is the accepted one.
    const zvtest::LoggedRequest sent = server().requests("/core/setuseraccessforshare").back();
    EXPECT_EQ(sent.formValue("userid"), "user2@example.com");
    EXPECT_EQ(sent.formValue("write"), "true");
    EXPECT_EQ(sent.formValue("share"), "true");
    EXPECT_EQ(sent.formValue("sync"), "false");
    EXPECT_EQ(server().share(shareId).users[0][2].second, "true");  // write
    // The editor is only scheduled for destruction, since its own button is still handling the
    // event. The pointer stays usable until the drain below.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(editor));
    zvtest::drainPendingEvents();
}

TEST_F(MembersTest, TheGroupEditorSendsWhatItLoaded) {
    // A record as received, with a key missing: it goes back as received, the missing key "null".
    server().script("/core/getgroupaccessforshare",
                    {200, {}, zvtest::recordsXml("groups", "group",
                                                 {{{"groupid", "7"}, {"groupname", "Staff"}, {"read", "true"},
                                                   {"write", "True"}, {"download", "true"}, {"share", "false"}}})});
    // The editor opens on what the window last loaded, so the scripted record has to be fetched
    // before the row is activated.
    dialog->UpdateDialog();
    auto* editor = openEditor<DialogEditGroup>(D::ID_GROUP_LIST, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameLabel()->GetLabel(), "Staff");
    EXPECT_FALSE(box(editor, "Upload")->GetValue());  // "True" is not "true"
    server().clearScripts();
    // A fixed success reply keeps the outcome independent of how the server treats "True" or
    // "null"; only the request sent matters here.
    server().script("/core/setgroupaccessforshare", {200, {}, zvtest::commandXml("1", "")});
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    editor->okButton()->ProcessWindowEvent(ok);
    const zvtest::LoggedRequest sent = server().requests("/core/setgroupaccessforshare").back();
    EXPECT_EQ(sent.formValue("groupid"), "7");
    // The box shows off, yet the untouched value goes back as "True". Sending the state of the box
    // instead would turn it into "false" without a click.
    EXPECT_EQ(sent.formValue("write"), "True");
    EXPECT_EQ(sent.formValue("sync"), "null");
    // The read right is not sent at all, in line with View being a box that cannot be changed.
    EXPECT_EQ(sent.body.find("read"), std::string::npos);
    zvtest::drainPendingEvents();

    // No record at the row: no boxes, OK disabled; Cancel destroys the editor.
    auto* empty = new DialogEditGroup(&controller, dialog, 10000, "Edit Group Permissions");
    // The share has a single group in row 0, so row 5 has no record behind it. The editor must
    // still build, with a placeholder name and no way to send.
    empty->generateFieldsAndBindTo(5, true);
    EXPECT_TRUE(empty->checkBoxes().empty());
    EXPECT_EQ(empty->nameLabel()->GetLabel(), "Null");
    EXPECT_FALSE(empty->okButton()->IsEnabled());
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    wxDynamicCast(empty->FindWindow(wxID_CANCEL), wxButton)->ProcessWindowEvent(cancel);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(empty));
    zvtest::drainPendingEvents();
}
