// The user picker and the invitation mail under Xvfb against the stand-in server: searching while
// typing, adding a listed account or a typed address, account creation on invitation, and the
// mail that goes out.

#include "sharing/DialogAddUser.h"
#include "sharing/DialogAdvancedShare.h"
#include "sharing/SharingController.h"
#include "sharing/UserInviteDialog.h"

#include "support/SeamRecorder.h"
#include "support/SettingsTestEnv.h"
#include "support/SharingTestEnv.h"
#include "support/WxGuiTestEnv.h"

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

using namespace Zarvex;
using D = DialogAdvancedShare;

namespace {

// Runs the user picker from the advanced share window against the test server and follows an added
// guest up to the invitation mail. The fixture shares a folder with selected users, opens the
// window on it and installs a modal hook that notes each invitation's body and can press Send.
// Tests type into the picker, press Add, and then compare the server's members, created accounts
// and mails with the message boxes shown. The address is typed or chosen first, then added, and
// the invitation follows from that.
class AddUserTest : public zvtest::SharingFixture {
protected:
    zvtest::Options options() override {
        zvtest::Options o = SharingFixture::options();
        // The server setting comes from a virtual method, so a derived fixture changes it before
        // the server's options are handed out.
        o.settings.createAccountOnShareInvite = createAccounts();
        o.accounts.push_back(zvtest::testServerAccount("ann", "pwa", "Ann.Lee@example.com"));
        return o;
    }
    virtual bool createAccounts() const { return false; }
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        SharingFixture::SetUp();
        // The share has to be restricted, because the button that opens the picker is disabled
        // while everyone has access.
        shareId = restrictedFolderShare(controller);
        ASSERT_FALSE(shareId.empty());
        controller.setLocalPath("/user1/docs");
        dialog = new DialogAdvancedShare(&controller, nullptr, 10000, "Advanced Sharing Dialog");
        wxThreadEvent event;
        dialog->Show(event, true);
        // Takes the place of the modal loop. The body is noted before Send is pressed, and
        // sendInvitation is read at the time of the call, so a test can still switch it on after
        // SetUp.
        seams.onModal = [this](wxDialog& d) -> int {
            if (auto* invite = dynamic_cast<UserInviteDialog*>(&d)) {
                invitations.push_back(text(invite, UserInviteDialog::ID_BODY));
                if (sendInvitation) {
                    wxCommandEvent send(wxEVT_BUTTON, UserInviteDialog::ID_SEND);
                    invite->ProcessWindowEvent(send);
                }
            }
            return wxID_NONE;
        };
    }
    void TearDown() override {
        // The window goes first, while the controller and the server it works with are still
        // there.
        dialog->Destroy();
        zvtest::drainPendingEvents();
        SharingFixture::TearDown();
    }
    static std::string text(wxWindow* w, int id) {
        return wxDynamicCast(w->FindWindow(id), wxTextCtrl)->GetValue().utf8_string();
    }
    DialogAddUser* openPicker() {
        wxCommandEvent event(wxEVT_BUTTON, D::ID_ADD_USER);
        dialog->ProcessWindowEvent(event);
        // The picker is found among the window's children. An earlier one may still be there but
        // hidden, so IsShown tells the open one apart.
        for (wxWindow* child : dialog->GetChildren())
            if (auto* picker = dynamic_cast<DialogAddUser*>(child); picker && picker->IsShown()) return picker;
        return nullptr;
    }
    void add(DialogAddUser* picker) {
        wxCommandEvent event(wxEVT_BUTTON, DialogAddUser::ID_ADD);
        picker->ProcessWindowEvent(event);
    }
    std::vector<std::string> members() {
        std::vector<std::string> out;
        // Takes the value of the first field in the user's record, which holds the address.
        for (const auto& u : server().share(shareId).users) out.push_back(u[0].second);
        return out;
    }

    // Declared before the controller and therefore destroyed after it.
    zvtest::SettingsEnv env;  // the invitation's logo goes to a private file of a temporary home
    zvtest::SeamRecorder seams;
    SharingController controller;
    DialogAdvancedShare* dialog = nullptr;
    std::string shareId;
    std::vector<std::string> invitations;
    bool sendInvitation = false;
};

class AddUserWithAccountCreationTest : public AddUserTest {
    // A private override is enough, since the call is made through the base class.
    bool createAccounts() const override { return true; }
};

}  // namespace

TEST_F(AddUserTest, SearchingAndAddingAListedAccount) {
    DialogAddUser* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Clears what the setup sent, so the counts below start at zero.
    server().clearRequests();
    // SetValue raises the text event, so this works like typing. One letter is too short to start
    // a search.
    picker->searchText()->SetValue("u");
    EXPECT_TRUE(server().requests("/core/searchprofiles").empty());
    picker->searchText()->SetValue("Lee");
    ASSERT_EQ(server().requests("/core/searchprofiles").size(), 1u);
    ASSERT_EQ(picker->profileList()->GetCount(), 1u);
    picker->searchText()->SetValue("lee");  // the server matches any case, the list only as typed
    EXPECT_EQ(picker->profileList()->GetCount(), 0u);
    picker->searchText()->SetValue("user2");
    ASSERT_EQ(picker->profileList()->GetCount(), 1u);
    EXPECT_EQ(picker->profileList()->GetString(0), "user2@example.com ( user2 )");

    // With matches in the list the picker insists on a choice and does not take the typed "user2"
    // as an address.
    add(picker);  // rows but none selected
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Please select a user from the list"});
    picker->profileList()->SetSelection(0);
    sendInvitation = true;
    add(picker);
    EXPECT_EQ(members(), std::vector<std::string>{"user2@example.com"});
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_NE(invitations[0].find("Login to Zarvex using your existing account with email\nuser2@example.com"),
              std::string::npos);
    EXPECT_TRUE(server().profileCreations().empty());

    // The mail: body then footer, no separator, to the invitee.
    const auto mails = server().sentMails();
    ASSERT_EQ(mails.size(), 1u);
    const auto field = [&](const std::string& name) {
        // Returns the first field of that name, or an empty string when there is none, so a
        // missing field fails the comparison below.
        for (const auto& f : mails[0].fields)
            if (f.first == name) return f.second;
        return std::string();
    };
    EXPECT_EQ(mails[0].path, "/core/sendemail");
    EXPECT_EQ(field("toemailid"), "user2@example.com");
    // rfind from position 0 returns 0 when the message starts with the given text, so the footer
    // must follow the body directly.
    EXPECT_EQ(field("message").rfind(invitations[0] + "You received this message", 0), 0u) << field("message");
    EXPECT_EQ(field("subject"), "User One has shared files with you");
    EXPECT_EQ(field("publicshare"), shareId);
    // The recorder still holds the box about the missing selection, hence the look at the last
    // one.
    EXPECT_EQ(seams.boxTexts().back(), "Email Sent Successfully!");
    zvtest::drainPendingEvents();
}

TEST_F(AddUserTest, ATypedAddressWithoutAccountCreation) {
    DialogAddUser* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->searchText()->SetValue("new.person@example.org");
    EXPECT_EQ(picker->profileList()->GetCount(), 0u);
    // The list is empty this time, so the typed text itself is taken as the address. With account
    // creation off there is no question, and the mail tells the guest to create an account.
    add(picker);
    EXPECT_TRUE(seams.boxes.empty());  // nothing asked
    EXPECT_EQ(members(), std::vector<std::string>{"new.person@example.org"});
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_NE(invitations[0].find("you need to create a new account with \nemail new.person@example.org"),
              std::string::npos);
    EXPECT_TRUE(server().profileCreations().empty());
    zvtest::drainPendingEvents();
}

TEST_F(AddUserWithAccountCreationTest, AnUnknownAddressIsAskedForAndItsAccountMadeOnce) {
    DialogAddUser* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->searchText()->SetValue("new.person@example.org");
    // The second question is answered with Cancel. Nothing may be left half done: no member, an
    // open picker, and the address still in the field.
    seams.boxAnswers = {wxOK, wxCANCEL};
    add(picker);
    EXPECT_EQ(seams.boxes.size(), 2u);
    EXPECT_TRUE(members().empty());
    EXPECT_TRUE(picker->IsShown());
    EXPECT_EQ(picker->searchText()->GetValue(), "new.person@example.org");

    seams.boxAnswers = {wxOK, wxOK};
    // The kept text is used again, so the retry needs no typing.
    add(picker);
    EXPECT_EQ(members(), std::vector<std::string>{"new.person@example.org"});
    EXPECT_EQ(server().profileCreations(), std::vector<std::string>{"new.person@example.org"});
    ASSERT_EQ(invitations.size(), 1u);
    // The account exists by the time the mail is written, so the guest gets the text for existing
    // accounts.
    EXPECT_NE(invitations[0].find("Login to Zarvex using your existing account"), std::string::npos);
    zvtest::drainPendingEvents();

    // A listed account is never created again.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->searchText()->SetValue("user2");
    // The account comes from the list this time. The number of creations stays at 1 while the
    // invitations rise to 2.
    picker->profileList()->SetSelection(0);
    add(picker);
    EXPECT_EQ(server().profileCreations().size(), 1u);
    EXPECT_EQ(invitations.size(), 2u);
    zvtest::drainPendingEvents();
}

TEST_F(AddUserTest, TheInvitationMail) {
    std::string error;
    // "+" and "&" have meanings of their own in a query string: unencoded, "+" would be read as a
    // blank and "&" would end the value.
    ASSERT_TRUE(controller.addUserToShare("a+b&c@example.com", error));
    // The footer's link carries the address encoded.
    auto* invite = new UserInviteDialog(true, &controller, "a+b&c@example.com", "user1@example.com", "User One");
    EXPECT_TRUE(invite->hasLogo());
    EXPECT_NE(text(invite, UserInviteDialog::ID_FOOTER)
                  .find("Unsubscribe: " + baseUrl() + "/core/unsubscribe?emailid=a%2Bb%26c%40example.com"),
              std::string::npos);
    EXPECT_FALSE(wxDynamicCast(invite->FindWindow(UserInviteDialog::ID_TO), wxTextCtrl)->IsEditable());
    invite->Destroy();

    // An existing account's variant when the share lookup fails: no link between the breaks.
    controller.setLocalPath("/user1/missing");
    invite = new UserInviteDialog(false, &controller, "user2@example.com", "", "");
    EXPECT_EQ(text(invite, UserInviteDialog::ID_BODY).rfind("docs\n\nat \n\n", 0), 0u);
    // The sender's name is empty here, so the subject starts with the blank that would follow it.
    EXPECT_EQ(text(invite, UserInviteDialog::ID_SUBJECT), " has shared files with you");
    invite->Destroy();

    // A logo that is not a PNG is left out.
    server().script("/core/getcustomimage", {200, {{"Content-Type", "image/png"}}, "<html>not a picture</html>"});
    invite = new UserInviteDialog(true, &controller, "user2@example.com", "", "");
    // The header claims a PNG, so the decision has to come from the bytes themselves.
    EXPECT_FALSE(invite->hasLogo());
    invite->Destroy();

    // No session: nothing is sent.
    SharingController signedOut;
    invite = new UserInviteDialog(true, &signedOut, "user2@example.com", "", "");
    wxCommandEvent send(wxEVT_BUTTON, UserInviteDialog::ID_SEND);
    invite->ProcessWindowEvent(send);
    // The exact list also shows that none of the dialogs built before raised a box.
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Unable to connect to server"});
    EXPECT_TRUE(server().sentMails().empty());
    invite->Destroy();
    zvtest::drainPendingEvents();
}
