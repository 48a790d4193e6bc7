// The advanced share window under Xvfb against the stand-in server: the refresh from the share,
// the options and their validators, public access, the status line, the link editor, the mail and
// hostile records.

#include "sharing/DialogAdvancedShare.h"
#include "sharing/EditURL.h"
#include "sharing/EmailShareLink.h"
#include "sharing/SharingController.h"
#include "sharing/SharingWindows.h"

#include "support/SeamRecorder.h"
#include "support/SharingTestEnv.h"
#include "support/WxGuiTestEnv.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

using namespace Zarvex;
using D = DialogAdvancedShare;

namespace {

// Exercises the advanced share window with a real controller and the test server. A test shares a
// path with open, changes either the controls or the server's stored values, and then compares the
// two sides. UpdateDialog is the way from the stored share to the controls, and the Update button
// the way back; the access radios and the public choice send their change at once. Controls set
// from code often raise no event, so the pick helpers set the value and then send the event
// themselves. The seam recorder answers message boxes and modal windows.
class AdvancedShareTest : public zvtest::SharingFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        SharingFixture::SetUp();
        // Signs the controller in but shares nothing yet, so the window is first seen in its state
        // without a share.
        ASSERT_TRUE(controller.initializeConnection(settings(), "ZarvexDrive", {}));
        dialog = new DialogAdvancedShare(&controller, nullptr, 10000, "Advanced Sharing Dialog");
    }
    void TearDown() override {
        // The delay is shared by the whole class, so a short one set by a test would carry over
        // into the tests after it.
        D::setStatusHideMilliseconds(10000);
        dialog->Destroy();
        zvtest::drainPendingEvents();
        SharingFixture::TearDown();
    }
    /// Shares path and opens the window on it; the new share's id.
    std::string open(const std::string& path, bool folder) {
        std::string error;
        // A fatal assertion needs a function that returns nothing, so a failed share is noted here
        // and the test goes on.
        EXPECT_TRUE(controller.quickshare(path, error)) << error;
        wxThreadEvent event;
        dialog->Show(event, folder);
        return controller.getShareId();
    }
    template <class T>
    T* ctrl(int id) {
        // A missing id and a control of another class both give null; the failure message names
        // the id.
        T* found = wxDynamicCast(dialog->FindWindow(id), T);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        dialog->ProcessWindowEvent(event);
    }
    void pickRadio(int id, int selection) {
        // SetSelection changes the box without raising an event, so the handler is reached through
        // the event below. The event carries the selection too, as a real click would.
        ctrl<wxRadioBox>(id)->SetSelection(selection);
        wxCommandEvent event(wxEVT_RADIOBOX, id);
        event.SetInt(selection);
        dialog->ProcessWindowEvent(event);
    }
    void pickRadioButton(int id) {
        // Setting the value of a radio button raises no event either.
        ctrl<wxRadioButton>(id)->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        dialog->ProcessWindowEvent(event);
    }
    void pickChoice(int index) {
        // The index is the position in the list, not the access code behind the entry.
        ctrl<wxChoice>(D::ID_PUBLIC_ACCESS)->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, D::ID_PUBLIC_ACCESS);
        event.SetInt(index);
        dialog->ProcessWindowEvent(event);
    }
    std::string text(int id) { return ctrl<wxTextCtrl>(id)->GetValue().utf8_string(); }
    // IsShown reports the control's own flag and not whether its parents are visible, so it can be
    // asked before the window has been shown.
    bool shown(int id) { return dialog->FindWindow(id)->IsShown(); }
    std::vector<std::string> columns(int listId) {
        std::vector<std::string> out;
        auto* list = ctrl<wxListCtrl>(listId);
        for (int i = 0; i < list->GetColumnCount(); ++i) {
            wxListItem item;
            // GetColumn fills in just the parts named in the mask; without it the text would come
            // back empty.
            item.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(i, item);
            out.push_back(item.GetText().utf8_string());
        }
        return out;
    }
    // Counts the whole log so far, so tests compare the number before and after a step.
    std::size_t requestsTo(const std::string& path) { return server().requests(path).size(); }

    zvtest::SeamRecorder seams;
    SharingController controller;
    DialogAdvancedShare* dialog = nullptr;
};

}  // namespace

TEST_F(AdvancedShareTest, AfterConstruction) {
    EXPECT_TRUE(text(D::ID_SHARE_URL).empty());
    // There is no share yet, so the link field is empty and locked, and nothing can be saved.
    EXPECT_FALSE(ctrl<wxTextCtrl>(D::ID_SHARE_URL)->IsEnabled());
    for (int id : {D::ID_SHARE_NAME, D::ID_EXPIRY_BOX, D::ID_NOTIFY_BOX, D::ID_PASSWORD_BOX}) EXPECT_TRUE(shown(id)) << id;
    for (int id : {D::ID_EXPIRY_DATE, D::ID_UPLOAD_LIMIT_BOX, D::ID_UPLOAD_LIMIT, D::ID_DOWNLOAD_LIMIT_BOX,
                   D::ID_DOWNLOAD_LIMIT, D::ID_PASSWORD})
        EXPECT_FALSE(shown(id)) << id;
    EXPECT_FALSE(dialog->downloadCountLabel()->IsShown());
    EXPECT_FALSE(dialog->statusText()->IsShown());
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_NOTIFY_BOX)->GetSelection(), 1);
    // Selection 1 is "No" and 0 is "Yes", so the password field starts out hidden.
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_PASSWORD_BOX)->GetSelection(), 1);
    EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());
    EXPECT_TRUE(ctrl<wxTextCtrl>(D::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));

    auto* choice = ctrl<wxChoice>(D::ID_PUBLIC_ACCESS);
    // Pairs each label with its access code. The choice and publicAccessChoices must stay in step,
    // because the two are matched by index.
    std::vector<std::pair<std::string, int>> offered;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        offered.emplace_back(choice->GetString(i).utf8_string(), dialog->publicAccessChoices()[i].second);
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, int>>{{"View + Download", 1},
                                                                 {"View + Upload", 11},
                                                                 {"View + Download + Upload", 3},
                                                                 {"View Only", 9},
                                                                 {"Upload Only", 5}}));
    EXPECT_EQ(choice->GetSelection(), 0);
}

TEST_F(AdvancedShareTest, FolderAndFileSharesFromTheStore) {
    const std::string folder = open("/user1/docs", true);
    EXPECT_EQ(text(D::ID_SHARE_URL), baseUrl() + "/url/" + folder);
    EXPECT_EQ(text(D::ID_SHARE_NAME), "docs");
    EXPECT_EQ(dialog->sharedObjectLabel()->GetLabel().utf8_string(), "/user1/docs");
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Manage share for folder - docs");
    EXPECT_EQ(columns(D::ID_USER_LIST), (std::vector<std::string>{"Guest", "View", "Download", "Upload", "Share", "Sync"}));
    // Users and groups have the same permission columns, both picked by folder or file.
    EXPECT_EQ(columns(D::ID_GROUP_LIST), columns(D::ID_USER_LIST));
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_EVERYONE)->GetValue());
    EXPECT_FALSE(ctrl<wxRadioButton>(D::ID_ALLOW_SELECTED)->GetValue());
    EXPECT_TRUE(shown(D::ID_PUBLIC_ACCESS));
    EXPECT_FALSE(ctrl<wxButton>(D::ID_ADD_USER)->IsEnabled());  // public: no guests to add
    // Filling the controls from the share must not count as a change by the user, or Update would
    // be enabled right after opening.
    EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());

    // The public code of the four flags; an unknown code keeps the entry.
    struct Code {
        const char *access, *upload, *viewOnly, *uploadOnly;
        int selection;
    };
    // The flags add up to a code: access gives 1, upload adds 2, upload only 4 and view only 8.
    // Access with upload makes 3, the entry at index 2. The order of the rows matters: 0,0,0,0
    // matches no entry, so its expected 3 is what the row before it left.
    for (const Code& c : {Code{"1", "1", "0", "0", 2}, Code{"1", "0", "1", "0", 3}, Code{"0", "0", "0", "0", 3},
                          Code{"1", "0", "0", "1", 4}}) {
        server().setShareValue(folder, "allowpublicaccess", c.access);
        server().setShareValue(folder, "allowpublicupload", c.upload);
        server().setShareValue(folder, "allowpublicviewonly", c.viewOnly);
        server().setShareValue(folder, "allowpublicuploadonly", c.uploadOnly);
        server().setShareValue(folder, "allowpublicaccess", c.access);
        dialog->UpdateDialog();
        if (std::string(c.access) == "0") {
            // Access 0 makes the share restricted: the choice goes away, its entry stays.
            EXPECT_FALSE(shown(D::ID_PUBLIC_ACCESS));
        }
        EXPECT_EQ(ctrl<wxChoice>(D::ID_PUBLIC_ACCESS)->GetSelection(), c.selection);
    }
    // Back to public, since the loop may not leave the share in a state the next steps do not
    // expect.
    server().setShareValue(folder, "allowpublicaccess", "1");

    // Upload size limits, shown in MB.
    struct Limit {
        const char* stored;
        int selection;
        const char* shown;
    };
    // The stored number is divided by 1000 without rounding: 1999 shows as 1, while 999 comes to 0
    // and counts as no limit.
    for (const Limit& l : {Limit{"5000", 1, "5"}, Limit{"999", 0, ""}, Limit{"1999", 1, "1"}, Limit{"0", 0, ""}}) {
        SCOPED_TRACE(l.stored);
        server().setShareValue(folder, "sharesizelimit", l.stored);
        // ChangeValue clears the field without raising an event. An old number cannot pass for a
        // refreshed one, and the window sees no change by the user.
        ctrl<wxTextCtrl>(D::ID_UPLOAD_LIMIT)->ChangeValue("");
        dialog->UpdateDialog();
        EXPECT_EQ(ctrl<wxRadioBox>(D::ID_UPLOAD_LIMIT_BOX)->GetSelection(), l.selection);
        EXPECT_EQ(shown(D::ID_UPLOAD_LIMIT), l.selection == 1);
        // Without a limit the field is hidden and its text does not matter.
        if (l.selection == 1) {
            EXPECT_EQ(text(D::ID_UPLOAD_LIMIT), l.shown);
        }
        EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());
    }

    // Expiry.
    server().setShareValue(folder, "validityperiod", "2030-06-15 00:00:00");
    dialog->UpdateDialog();
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_EXPIRY_BOX)->GetSelection(), 1);
    EXPECT_TRUE(shown(D::ID_EXPIRY_DATE));
    EXPECT_EQ(ctrl<wxDatePickerCtrl>(D::ID_EXPIRY_DATE)->GetValue().Format("%Y-%m-%d"), "2030-06-15");
    // The same date without a time of day is not taken as an expiry, so the window goes back to
    // "never" and hides the date.
    server().setShareValue(folder, "validityperiod", "2030-06-15");
    dialog->UpdateDialog();
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_EXPIRY_BOX)->GetSelection(), 0);
    EXPECT_FALSE(shown(D::ID_EXPIRY_DATE));

    // A file share: four columns, no public-access choice, the download limit.
    dialog->Hide();
    const std::string file = open("/user1/report.txt", false);
    // Written to the server after the window was opened, so the new values appear with the next
    // UpdateDialog.
    server().setShareValue(file, "maxdownloads", "10");
    server().setShareValue(file, "downloadcount", "3");
    dialog->UpdateDialog();
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Manage share for file - report.txt");
    EXPECT_EQ(columns(D::ID_USER_LIST), (std::vector<std::string>{"Guest", "View", "Download", "Share"}));
    EXPECT_FALSE(shown(D::ID_PUBLIC_ACCESS));
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_DOWNLOAD_LIMIT_BOX)->GetSelection(), 1);
    EXPECT_EQ(text(D::ID_DOWNLOAD_LIMIT), "10");
    EXPECT_EQ(dialog->downloadCountLabel()->GetLabel().utf8_string(), "3 downloads so far");
    EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());
}

TEST_F(AdvancedShareTest, PermissionsShowExactlyTrueAsYes) {
    open("/user1/docs", true);
    // The answer holds one full user and one without a name, which has to appear as "null" and not
    // drop the row. The last record's ispublic of "0" makes the window show the share as
    // restricted.
    server().script("/core/getuseraccessforshare",
                    {200, {}, zvtest::recordsXml("users", "user",
                                                 {{{"name", "ann@example.com"}, {"read", "true"}, {"write", "True"},
                                                   {"download", "true"}},
                                                  {{"read", "false"}}},
                                                 {{{"ispublic", "0"}}})});
    dialog->UpdateDialog();
    auto* list = ctrl<wxListCtrl>(D::ID_USER_LIST);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, 0), "ann@example.com");
    EXPECT_EQ(list->GetItemText(0, 1), "Yes");
    EXPECT_EQ(list->GetItemText(0, 2), "Yes");
    // Column 3 is Upload, which is read from "write".
    EXPECT_EQ(list->GetItemText(0, 3), "No");  // "True" is not "true"
    EXPECT_EQ(list->GetItemText(1, 0), "null");
    // Restricted: guests may be added; the password and public rows go.
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_SELECTED)->GetValue());
    EXPECT_TRUE(ctrl<wxButton>(D::ID_ADD_USER)->IsEnabled());
    EXPECT_FALSE(shown(D::ID_PASSWORD_BOX));
    EXPECT_FALSE(shown(D::ID_REMOVE_USER));
}

TEST_F(AdvancedShareTest, SavingTheOptions) {
    const std::string folder = open("/user1/docs", true);
    // SetValue raises the text event, which is what marks the share as changed.
    ctrl<wxTextCtrl>(D::ID_SHARE_NAME)->SetValue("Team docs");
    EXPECT_TRUE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());
    EXPECT_TRUE(dialog->statusText()->IsShown());
    // The limit is switched on before its value is typed, in the order a user has to follow.
    pickRadio(D::ID_UPLOAD_LIMIT_BOX, 1);
    ctrl<wxTextCtrl>(D::ID_UPLOAD_LIMIT)->SetValue("25");
    pickRadio(D::ID_EXPIRY_BOX, 1);
    ctrl<wxDatePickerCtrl>(D::ID_EXPIRY_DATE)->SetValue(wxDateTime(15, wxDateTime::Jun, 2030));
    pickRadio(D::ID_NOTIFY_BOX, 1);
    pickRadio(D::ID_PASSWORD_BOX, 0);  // a proposal from the server fills the field
    EXPECT_FALSE(text(D::ID_PASSWORD).empty());
    // Replaces the proposal, so that a known password can be looked for on the server.
    ctrl<wxTextCtrl>(D::ID_PASSWORD)->SetValue("Open-Sesame-1");
    click(D::ID_UPDATE);
    zvtest::StoredShare stored = server().share(folder);
    EXPECT_EQ(stored.value("sharename"), "Team docs");
    // The field is in MB, and "000" is put behind the typed text: 25 becomes 25000.
    EXPECT_EQ(stored.value("sharesizelimit"), "25000");
    EXPECT_EQ(server().requests("/app/relaydeck/updateshare").back().formValue("maxdownloads"), "");  // a folder's
    // The date field has no time of day; noon is sent with it.
    EXPECT_EQ(stored.value("validityperiod"), "2030-06-15 12:00:00");
    EXPECT_EQ(stored.value("hidenotifications"), "1");
    EXPECT_EQ(stored.password, "Open-Sesame-1");
    // The text after << is evaluated when the check fails, and then there is at least one box for
    // front() to read.
    EXPECT_TRUE(seams.boxes.empty()) << seams.boxTexts().front();
    EXPECT_EQ(dialog->statusText()->GetLabel().utf8_string(), " Changes saved successfully. ");
    EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());
    EXPECT_EQ(text(D::ID_PASSWORD), "Open-Sesame-1");  // the refresh read it back
    EXPECT_TRUE(ctrl<wxTextCtrl>(D::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));
    ctrl<wxCheckBox>(D::ID_SHOW_PASSWORD)->SetValue(true);
    wxCommandEvent showEvent(wxEVT_CHECKBOX, D::ID_SHOW_PASSWORD);
    // Setting a check box from code raises no event, so the handler is called through this one.
    dialog->ProcessWindowEvent(showEvent);
    EXPECT_FALSE(ctrl<wxTextCtrl>(D::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));

    // "Yes" with an empty password is refused before anything goes out.
    const std::size_t updates = requestsTo("/app/relaydeck/updateshare");
    ctrl<wxTextCtrl>(D::ID_PASSWORD)->SetValue("");
    click(D::ID_UPDATE);
    // The count stays the same, so the refusal comes from the window and not from the server.
    EXPECT_EQ(requestsTo("/app/relaydeck/updateshare"), updates);
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(server().share(folder).password, "Open-Sesame-1");

    // The "000" rule and the validators, through the window.
    struct Save {
        int selection;
        const char* typed;
        std::deque<int> answers;
        const char* sent;  // nullptr: nothing sent
    };
    // "000" is joined on as text, which keeps leading zeros: "007" becomes "007000". "No limit"
    // sends "0" and the suffix, and so does a typed 0, but that one is first confirmed with a
    // question. 1000001 is too large and " 5" is not made of digits alone, so neither is sent.
    const Save saves[] = {{0, "", {}, "0000"},
                          {1, "007", {}, "007000"},
                          {1, "0", {wxYES}, "0000"},
                          {1, "0", {wxNO}, nullptr},
                          {1, "1000001", {}, nullptr},
                          {1, " 5", {}, nullptr}};
    // Protection goes back to "No" first; with "Yes" and the password field still empty, each save
    // below would be refused for that reason.
    pickRadio(D::ID_PASSWORD_BOX, 1);
    for (const Save& s : saves) {
        SCOPED_TRACE(s.typed);
        seams.boxes.clear();
        seams.boxAnswers = s.answers;
        pickRadio(D::ID_UPLOAD_LIMIT_BOX, s.selection);
        ctrl<wxTextCtrl>(D::ID_UPLOAD_LIMIT)->SetValue(s.typed);
        const std::size_t before = requestsTo("/app/relaydeck/updateshare");
        click(D::ID_UPDATE);
        if (!s.sent) {
            EXPECT_EQ(requestsTo("/app/relaydeck/updateshare"), before);
            // For the answer "No" this one box is the question itself; for the values refused
            // outright it is the message.
            EXPECT_EQ(seams.boxes.size(), 1u);
            continue;
        }
        // Checked before back() is used, so the request read below is the one from this save.
        ASSERT_EQ(requestsTo("/app/relaydeck/updateshare"), before + 1);
        EXPECT_EQ(server().requests("/app/relaydeck/updateshare").back().formValue("sharesizelimit"), s.sent);
        // "No" protection sends an empty password: the share is no longer protected.
        EXPECT_EQ(server().requests("/app/relaydeck/updateshare").back().formValue("sharepassword"), "");
    }
}

TEST_F(AdvancedShareTest, AFileShareSendsItsDownloadLimit) {
    const std::string file = open("/user1/report.txt", false);
    pickRadio(D::ID_DOWNLOAD_LIMIT_BOX, 1);
    ctrl<wxTextCtrl>(D::ID_DOWNLOAD_LIMIT)->SetValue("7");
    click(D::ID_UPDATE);
    EXPECT_EQ(server().share(file).value("maxdownloads"), "7");
    // A file has no upload limit to fill in, so the suffix stands alone, unlike the "0000" of a
    // folder without a limit.
    EXPECT_EQ(server().share(file).value("sharesizelimit"), "000");
    ctrl<wxTextCtrl>(D::ID_DOWNLOAD_LIMIT)->SetValue("0");
    // Unlike an upload limit of 0, which can be confirmed, a download limit of 0 is refused
    // outright, and the stored 7 stays.
    click(D::ID_UPDATE);
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Restrict Downloads Limit cannot be 0. "});
    EXPECT_EQ(server().share(file).value("maxdownloads"), "7");
}

TEST_F(AdvancedShareTest, PublicAccess) {
    const std::string folder = open("/user1/docs", true);
    // Takes effect at once, without the Update button.
    pickRadioButton(D::ID_ALLOW_SELECTED);
    EXPECT_EQ(server().share(folder).value("allowpublicaccess"), "0");
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_SELECTED)->GetValue());
    EXPECT_FALSE(shown(D::ID_PUBLIC_ACCESS));

    // "Allow Everyone" answered "No" sends nothing and puts the radios back.
    const std::size_t changes = requestsTo("/core/setallowpublicaccess");
    // Opening a share to everyone asks first. The click has already moved the radio button, so a
    // "No" has to move it back.
    seams.boxAnswers = {wxNO};
    pickRadioButton(D::ID_ALLOW_EVERYONE);
    EXPECT_EQ(requestsTo("/core/setallowpublicaccess"), changes);
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_SELECTED)->GetValue());
    EXPECT_FALSE(ctrl<wxRadioButton>(D::ID_ALLOW_EVERYONE)->GetValue());

    seams.boxAnswers = {wxYES};
    pickRadioButton(D::ID_ALLOW_EVERYONE);
    EXPECT_EQ(server().share(folder).value("allowpublicaccess"), "1");
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_EVERYONE)->GetValue());

    // "View Only" sends 1,0,1,0 and does not refresh.
    const std::size_t reads = requestsTo("/core/getshareforid");
    pickChoice(3);
    // A copy of the logged request, taken right after the pick.
    const zvtest::LoggedRequest sent = server().requests("/core/setallowpublicaccess").back();
    EXPECT_EQ(sent.formValue("allowpublicaccess"), "1");
    EXPECT_EQ(sent.formValue("allowpublicupload"), "0");
    EXPECT_EQ(sent.formValue("allowpublicviewonly"), "1");
    EXPECT_EQ(sent.formValue("allowpublicuploadonly"), "0");
    EXPECT_EQ(requestsTo("/core/getshareforid"), reads);

    // A refusal shows its text and the refresh puts the controls back to the server's state.
    server().script("/core/setallowpublicaccess", {200, {}, zvtest::commandXml("0", "Not allowed by policy")});
    seams.boxes.clear();
    seams.boxAnswers.clear();
    pickRadioButton(D::ID_ALLOW_SELECTED);
    // One box in all: switching to selected users asks no question, and the server's own text is
    // shown.
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Not allowed by policy"});
    EXPECT_TRUE(ctrl<wxRadioButton>(D::ID_ALLOW_EVERYONE)->GetValue());
    EXPECT_FALSE(ctrl<wxRadioButton>(D::ID_ALLOW_SELECTED)->GetValue());
    // A refusal without a text shows ours, never an empty box.
    server().script("/core/setallowpublicaccess", {200, {}, zvtest::commandXml("0", "")});
    pickChoice(1);
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_FALSE(seams.boxes[1].message.empty());
}

TEST_F(AdvancedShareTest, StatusLineTimer) {
    // The delay is set before the window starts a timer, so the first message already uses it.
    D::setStatusHideMilliseconds(50);
    open("/user1/docs", true);
    dialog->HandleTextDisplayforUserChanges(D::USER_CHANGES_SAVED);
    EXPECT_TRUE(dialog->statusText()->IsShown());
    // The long timeout is for slow machines; the wait ends as soon as the line is hidden.
    EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog->statusText()->IsShown(); }, std::chrono::seconds(30)));

    // A red line within the delay stops the timer and stays.
    D::setStatusHideMilliseconds(60 * 1000);
    dialog->HandleTextDisplayforUserChanges(D::USER_CHANGES_SAVED);
    EXPECT_TRUE(dialog->statusTimer()->IsRunning());
    dialog->HandleTextDisplayforUserChanges(D::USER_CHANGES_UNSAVED);
    EXPECT_FALSE(dialog->statusTimer()->IsRunning());
    EXPECT_TRUE(dialog->statusText()->IsShown());
    EXPECT_EQ(dialog->statusText()->GetLabel().utf8_string(), " Unsaved changes. Click 'Update' to save. ");

    // Closing stops the timer, hides and empties the limit fields.
    dialog->HandleTextDisplayforUserChanges(D::USER_CHANGES_SAVED);
    click(D::ID_EXIT);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->statusTimer()->IsRunning());
    EXPECT_FALSE(dialog->statusText()->IsShown());
    EXPECT_TRUE(text(D::ID_UPLOAD_LIMIT).empty());
    EXPECT_FALSE(shown(D::ID_UPLOAD_LIMIT_BOX));
}

TEST_F(AdvancedShareTest, LinkEditor) {
    const std::string folder = open("/user1/docs", true);
    // Gives the folder's share the link that the editor will ask for, which makes the first
    // attempt a clash.
    server().setShareValue(folder, "shareurl", baseUrl() + "/url/abc");
    dialog->UpdateDialog();

    // A refusal keeps the editor open with the server's text; a success refreshes the parent first.
    open("/user1/report.txt", false);
    // Kept to show at the end that the link differs from the one the share was created with.
    const std::string taken = controller.getShareURL();
    server().setShareValue(controller.getShareId(), "shareurl", baseUrl() + "/url/taken");
    dialog->UpdateDialog();
    int runs = 0;
    std::string shownWhileOpen;
    // Plays the user while the editor is open. Windows of other types get wxID_NONE and are not
    // counted.
    seams.onModal = [&](wxDialog& d) -> int {
        auto* editor = dynamic_cast<EditURL*>(&d);
        if (!editor) return wxID_NONE;
        ++runs;
        EXPECT_EQ(editor->baseUrlLabel()->GetLabel().utf8_string(), baseUrl() + "/url/");
        // The field starts empty and does not offer the present ending "taken".
        EXPECT_TRUE(editor->suffixText()->GetValue().empty());
        editor->suffixText()->SetValue("abc");  // the folder share has it
        wxCommandEvent update(wxEVT_BUTTON, EditURL::ID_UPDATE);
        editor->ProcessWindowEvent(update);
        // A return code of 0 means that the editor has not ended its modal run, so the next
        // attempt goes to the same window.
        EXPECT_EQ(editor->GetReturnCode(), 0);  // still open
        editor->suffixText()->SetValue("mine");
        editor->ProcessWindowEvent(update);
        // Read before the hook returns, so the window behind must have been refreshed by the
        // editor's success and not by its closing.
        shownWhileOpen = text(D::ID_SHARE_URL);
        return editor->GetReturnCode();
    };
    click(D::ID_EDIT_URL);
    // The checks in the hook run only if an editor appears; this count catches the case where none
    // does.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"The link is already in use"});
    EXPECT_EQ(shownWhileOpen, baseUrl() + "/url/mine");
    EXPECT_EQ(server().share(controller.getShareId()).value("shareurl"), baseUrl() + "/url/mine");
    EXPECT_NE(taken, shownWhileOpen);
    zvtest::drainPendingEvents();
}

TEST_F(AdvancedShareTest, ShareLinkMail) {
    open("/user1/docs", true);
    // The mail is not prefilled with the password.
    pickRadio(D::ID_PASSWORD_BOX, 0);
    ctrl<wxTextCtrl>(D::ID_PASSWORD)->SetValue("Mail-Secret-9");
    // Saved first, so the share really is protected when the mail window opens.
    click(D::ID_UPDATE);
    int runs = 0;
    seams.onModal = [&](wxDialog& d) -> int {
        auto* mail = dynamic_cast<EmailShareLink*>(&d);
        if (!mail) return wxID_NONE;
        ++runs;
        EXPECT_TRUE(mail->messageText()->GetValue().empty());
        wxCommandEvent send(wxEVT_BUTTON, EmailShareLink::ID_SEND);
        // The blank after the comma makes the list invalid; the next attempt differs in that blank
        // alone.
        mail->recipientsText()->SetValue("a@example.com, b@example.com");
        mail->ProcessWindowEvent(send);
        mail->recipientsText()->SetValue("a@example.com,b@example.com");
        mail->ProcessWindowEvent(send);  // empty message
        mail->messageText()->SetValue("Here it is");
        // The request succeeds, but the status record reports a failure, so the window has to read
        // the records and not just the command's outcome.
        server().script("/core/sendsharetoemail",
                        {200, {}, zvtest::recordsXml("emailstatuses", "emailstatus", {{{"status", "0"}, {"reason", "Mail quota exceeded"}}})});
        mail->ProcessWindowEvent(send);
        // The failed mail leaves the window open with the recipients kept, so the same text can be
        // sent again once the script is gone.
        EXPECT_EQ(mail->GetReturnCode(), 0);
        EXPECT_EQ(mail->recipientsText()->GetValue(), "a@example.com,b@example.com");
        server().clearScripts();
        mail->ProcessWindowEvent(send);
        return mail->GetReturnCode();
    };
    click(D::ID_EMAIL_LINK);
    EXPECT_EQ(runs, 1);
    const std::vector<std::string> boxes = seams.boxTexts();
    // One box for each press of Send: two refused by the window, one by the server, and one
    // success.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "Invalid email address provided.\nHint: Make sure there are no spaces after comma(,) ");
    EXPECT_EQ(boxes[1], "Message box cannot be empty.");
    EXPECT_NE(boxes[2].find("Mail quota exceeded"), std::string::npos);
    EXPECT_EQ(boxes[3], "Email sent sucessfully.");
    const auto mails = server().sentMails();
    // Only the last attempt was recorded as a mail.
    ASSERT_EQ(mails.size(), 1u);
    std::vector<std::string> names;
    for (const auto& f : mails[0].fields) names.push_back(f.first);
    // The order is checked too, and the indexes below depend on it: 0 is the sender, 1 the
    // recipients, 4 the link, 5 the message and 7 the reply address.
    EXPECT_EQ(names, (std::vector<std::string>{"from", "toemailid", "sharename", "sharelocation", "url", "message",
                                               "publicshare", "replyto", "userid"}));
    EXPECT_EQ(mails[0].fields[0].second, "User One");
    EXPECT_EQ(mails[0].fields[1].second, "a@example.com,b@example.com");
    EXPECT_EQ(mails[0].fields[4].second, controller.getShareURL());
    EXPECT_EQ(mails[0].fields[5].second, "Here it is");
    EXPECT_EQ(mails[0].fields[7].second, "user1@example.com");
    zvtest::drainPendingEvents();
}

TEST_F(AdvancedShareTest, RemovalCopyAndOpen) {
    open("/user1/docs", true);
    click(D::ID_COPY_URL);
    ASSERT_EQ(seams.clipboard.size(), 1u);
    EXPECT_EQ(seams.clipboard[0].utf8_string(), controller.getShareURL());
    EXPECT_EQ(seams.notifications.size(), 1u);
    click(D::ID_OPEN_URL);
    ASSERT_EQ(seams.launched.size(), 1u);
    // The last part of the launched command is the address.
    EXPECT_EQ(seams.launched[0].back(), controller.getShareURL());

    server().script("/core/deleteshare", {200, {}, zvtest::commandXml("0", "Locked")});
    seams.boxAnswers = {wxYES};
    click(D::ID_REMOVE_SHARE);
    EXPECT_TRUE(dialog->IsShown());
    // The first box is the question and the second the error; the window stays open because the
    // share is still there.
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[1].caption, "Error");
    server().clearScripts();
    // The script is gone, so the share survives because of the answer "No" and not because of the
    // server.
    seams.boxAnswers = {wxNO};
    click(D::ID_REMOVE_SHARE);
    EXPECT_EQ(server().shares().size(), 1u);
    seams.boxAnswers = {wxYES};
    click(D::ID_REMOVE_SHARE);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(server().shares().empty());
}

TEST_F(AdvancedShareTest, HostileRecordsAndFailedReads) {
    const std::string folder = open("/user1/docs", true);
    // Each value is broken in its own way, and one refresh has to get through them all.
    server().setShareValue(folder, "shareurl", "javascript:alert(1)");
    server().setShareValue(folder, "allowpublicupload", "x");
    // Twenty digits do not fit into 64 bits. The value still has to show as a limit, since "no
    // limit" would misstate the share.
    server().setShareValue(folder, "sharesizelimit", "99999999999999999999");
    server().setShareValue(folder, "validityperiod", "2030-99-99 00:00:00");
    server().setShareValue(folder, "hidenotifications", "maybe");
    dialog->UpdateDialog();
    EXPECT_EQ(text(D::ID_SHARE_URL), "javascript:alert(1)");
    // The link is shown as the server gave it, but it is not passed to the browser.
    click(D::ID_OPEN_URL);
    EXPECT_TRUE(seams.launched.empty());
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_UPLOAD_LIMIT_BOX)->GetSelection(), 1);
    // Neither of the two known values, so the choice is hidden instead of showing a guess.
    EXPECT_FALSE(shown(D::ID_NOTIFY_BOX));
    // An expiry that does not parse: "Expires" on today, and the user is told.
    EXPECT_EQ(ctrl<wxRadioBox>(D::ID_EXPIRY_BOX)->GetSelection(), 1);
    EXPECT_TRUE(ctrl<wxDatePickerCtrl>(D::ID_EXPIRY_DATE)->GetValue().IsSameDate(wxDateTime::Today()));
    EXPECT_TRUE(dialog->statusText()->IsShown());
    EXPECT_NE(dialog->statusText()->GetLabel().Find("expiry"), wxNOT_FOUND);

    // Missing keys show "not found".
    server().script("/core/getshareforid", {200, {}, zvtest::recordsXml("shares", "share", {{{"shareid", folder}}})});
    dialog->UpdateDialog();
    // A record with no more than its id still counts as read: the gaps are named and the controls
    // stay usable.
    EXPECT_EQ(text(D::ID_SHARE_NAME), "not found");
    EXPECT_TRUE(ctrl<wxTextCtrl>(D::ID_SHARE_NAME)->IsEnabled());

    // A re-read that fails says so and leaves nothing to change the share with.
    server().script("/core/getshareforid", {500, {}, "not xml"});
    dialog->UpdateDialog();
    EXPECT_TRUE(dialog->statusText()->IsShown());
    EXPECT_NE(dialog->statusText()->GetLabel().Find("could not be read"), wxNOT_FOUND);
    for (int id : {D::ID_SHARE_NAME, D::ID_ALLOW_EVERYONE, D::ID_ALLOW_SELECTED, D::ID_PUBLIC_ACCESS, D::ID_REMOVE_SHARE,
                   D::ID_EDIT_URL, D::ID_EMAIL_LINK, D::ID_PASSWORD_BOX})
        EXPECT_FALSE(dialog->FindWindow(id)->IsEnabled()) << id;
    // Typing would normally enable Update. After a failed read it must not, or old values could be
    // saved over the share.
    ctrl<wxTextCtrl>(D::ID_UPLOAD_LIMIT)->SetValue("12");
    EXPECT_FALSE(ctrl<wxButton>(D::ID_UPDATE)->IsEnabled());

    server().clearScripts();
    dialog->UpdateDialog();
    // One good read is enough to give the controls back.
    EXPECT_TRUE(ctrl<wxTextCtrl>(D::ID_SHARE_NAME)->IsEnabled());
}

TEST(AdvancedShareSlots, TheQuickShareWindowsAdvancedOpensIt) {
    ASSERT_TRUE(zvtest::startGuiApp());
    // Brings its own server, because this test runs the window slots and not a window made by the
    // fixture.
    zvtest::StandaloneSharingServer standalone;
    zvtest::TestServer& server = *standalone.server;
    zvtest::testServerWriteFile(server, "/user1/docs/a.txt", "a");
    zvtest::SeamRecorder seams;
    SubsystemWindows windows;
    // Fills the slots first; creating the windows and showing them then go through the table.
    installSharingWindows(windows);
    windows.createSharingWindows();
    ASSERT_NE(advancedShareDialog(), nullptr);
    // The quick share comes first because it gives the shared controller its path, and isDirectory
    // below is answered from that.
    ASSERT_TRUE(windows.showQuickShare("/user1/docs", zvtest::sharingSettings(server.baseUrl()), "", {}));
    wxThreadEvent event;
    ASSERT_TRUE(windows.showAdvancedShare(event, sharingController()->isDirectory()));
    EXPECT_TRUE(advancedShareDialog()->IsShown());
    EXPECT_EQ(advancedShareDialog()->GetTitle().utf8_string(), "Manage share for folder - docs");
    // The windows go through their own slot, and the drain lets put-off deletions run while the
    // server still exists.
    windows.destroySharingWindows();
    zvtest::drainPendingEvents();
}
