// The properties window under Xvfb against the stand-in server: the Details page of a file and of
// folders, the permission icons, the version lines and a failed sign-in.

#include "connector/ZVConnector.h"
#include "properties/PropertiesDialog.h"
#include "properties/PropertiesWindows.h"

#include "support/PropertiesTestEnv.h"

#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Zarvex;

namespace {

// Builds the window directly, without the program's slot, and reads its controls by id. The
// helpers all work on the dialog member, so a test has to call open before using any of them
// except listedModified.
class PropertiesWindow : public zvtest::PropertiesFixture {
protected:
    void TearDown() override {
        if (dialog) dialog->Destroy();
        PropertiesFixture::TearDown();
    }
    // An empty record list stands for the fixture's normal settings, so a test can't pass an empty
    // list through to the window. The pointer is overwritten without destroying the earlier
    // window, so a test that opens twice destroys the first one itself.
    PropertiesDialog& open(const std::string& path, RecordList s = {}) {
        dialog = new PropertiesDialog(path, s.empty() ? settings() : s, "ZarvexDrive", {});
        dialog->Display();
        return *dialog;
    }
    std::string text(int id) {
        auto* w = dynamic_cast<wxStaticText*>(dialog->FindWindow(id));
        // A marker instead of an empty string keeps a missing control apart from one whose label
        // is empty.
        if (!w) return "<none>";
        // Wrapping turns blanks into line breaks; the text is the same.
        std::string label = w->GetLabel().utf8_string();
        std::replace(label.begin(), label.end(), '\n', ' ');
        return label;
    }
    // A picture is recognised by its window name, which holds the image path, since the bitmap
    // itself can't be compared with a file name.
    std::string picture(int id) {
        wxWindow* w = dialog->FindWindow(id);
        return w ? w->GetName().utf8_string() : "<none>";
    }
    bool shown(int id) {
        wxWindow* w = dialog->FindWindow(id);
        return w && w->IsShown();
    }
    /// A listing entry of path's parent as the server lists it.
    std::string listedModified(const std::string& parent, const std::string& path) {
        // This opens a connection of its own, so its listing request is recorded by the server
        // beside those of the window. Tests that inspect listing requests must allow for that.
        bool ok = false;
        ZVConnectorPtr c = initializeConnectionToServer(settings(), ok);
        RecordList entries, meta;
        std::string error;
        // The && keeps getFileList from being called on a connection that failed.
        EXPECT_TRUE(ok && c->getFileList(parent, entries, meta, error, 0, false, false)) << error;
        for (const Record& e : entries)
            if ((*e)["fullfilename"] == path) return (*e)["modified"];
        return "";
    }

    PropertiesDialog* dialog = nullptr;
};

}  // namespace

TEST_F(PropertiesWindow, AFileShowsItsNameSizeTimeAndTypePicture) {
    const std::string path = "/user1/docs/Chanson d'été.ogg";
    zvtest::testServerWriteFile(server(), path, "la la la");
    open(path);
    ASSERT_TRUE(dialog->built());
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "ZarvexDrive Properties");
    EXPECT_EQ(text(PropertiesDialog::ID_NAME_LABEL), "Chanson d'été.ogg");
    EXPECT_EQ(dialog->FindWindow(PropertiesDialog::ID_NAME_LABEL)->GetToolTipText().utf8_string(), "Chanson d'été.ogg");
    EXPECT_EQ(text(PropertiesDialog::ID_CAPTION), "Chanson d'été.ogg");
    // rfind with position 0 can match only at the start, so this is a prefix test. The next check
    // asks for at least one character after the prefix without fixing how the size is written.
    EXPECT_EQ(text(PropertiesDialog::ID_SIZE_LABEL).rfind("File size : ", 0), 0u) << text(PropertiesDialog::ID_SIZE_LABEL);
    EXPECT_GT(text(PropertiesDialog::ID_SIZE_LABEL).size(), std::string("File size : ").size());
    EXPECT_TRUE(shown(PropertiesDialog::ID_SIZE_LABEL));
    EXPECT_EQ(text(PropertiesDialog::ID_TIME_LABEL), listedModified("/user1/docs", path));
    // listedModified returns an empty string when it finds no entry, so without this check two
    // empty strings would pass as equal times.
    EXPECT_FALSE(text(PropertiesDialog::ID_TIME_LABEL).empty());
    EXPECT_EQ(picture(PropertiesDialog::ID_TYPE_ICON), "./music.png");
    EXPECT_EQ(picture(PropertiesDialog::ID_ITEM_ICON), "./file.png");
    EXPECT_TRUE(seams.boxes.empty()) << seams.boxTexts().front();
}

// A folder's time is not in its own listing, so the window lists the parent and picks out the
// entry. The name label holds the full path here, where a file shows just its last component, and
// the caption is the last component in both cases.
TEST_F(PropertiesWindow, AFolderShowsItsPathAndTheTimeOfItsParentsListing) {
    open("/user1/docs");
    EXPECT_EQ(text(PropertiesDialog::ID_NAME_LABEL), "/user1/docs");
    EXPECT_EQ(dialog->FindWindow(PropertiesDialog::ID_NAME_LABEL)->GetToolTipText().utf8_string(), "/user1/docs");
    EXPECT_EQ(text(PropertiesDialog::ID_CAPTION), "docs");
    EXPECT_FALSE(shown(PropertiesDialog::ID_SIZE_LABEL));
    EXPECT_EQ(picture(PropertiesDialog::ID_ITEM_ICON), "./folder_name.png");
    EXPECT_EQ(picture(PropertiesDialog::ID_TYPE_ICON), "./folder.png");
    const std::string modified = listedModified("/user1", "/user1/docs");
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(text(PropertiesDialog::ID_TIME_LABEL), modified);
    const auto lists = bodiesOf("/core/getfilelist");
    ASSERT_GE(lists.size(), 1u);
    // The window was opened before listedModified ran, so the first recorded listing is the
    // window's own request and not the helper's.
    EXPECT_NE(lists.front().find("path=%2Fuser1"), std::string::npos) << lists.front();
}

// "/user1" splits into an empty folder and the name "user1", which leaves no parent to list, so
// the time label stays empty.
TEST_F(PropertiesWindow, AFolderUnderTheRootAsksForNoListingAndShowsNoTime) {
    open("/user1");
    EXPECT_EQ(text(PropertiesDialog::ID_NAME_LABEL), "/user1");
    EXPECT_EQ(text(PropertiesDialog::ID_TIME_LABEL), "");
    EXPECT_TRUE(server().requests("/core/getfilelist").empty());
}

TEST_F(PropertiesWindow, OnlyTheValueOnePermits) {
    // read "1", write "true", share "01", sync "" and no emailnotifications at all.
    server().script("/core/getaccessdetailsforpath",
                    {200, {}, zvtest::recordsXml("permissions", "permission",
                                                 {{{"read", "1"}, {"write", "true"}, {"share", "01"}, {"sync", ""}}})});
    open("/user1/report.txt");
    const struct {
        int permitted;
        bool allowed;
        const char* tip;
    } rows[] = {
        {PropertiesDialog::ID_READ_PERMITTED, true, "Read permitted"},
        {PropertiesDialog::ID_WRITE_PERMITTED, false, "Write not permitted"},
        {PropertiesDialog::ID_SHARE_PERMITTED, false, "Share not permitted"},
        {PropertiesDialog::ID_SYNC_PERMITTED, false, "Sync not permitted"},
        {PropertiesDialog::ID_EMAIL_PERMITTED, false, "Email notifications not permitted"},
    };
    // Each permission has two icons, and exactly one of them is visible. The denied icon's id is
    // the permitted one plus 1, so the loop depends on the ids staying in such pairs. The tooltip
    // is read from the icon that should be visible.
    for (const auto& r : rows) {
        EXPECT_EQ(shown(r.permitted), r.allowed) << r.tip;
        EXPECT_EQ(shown(r.permitted + 1), !r.allowed) << r.tip;
        wxWindow* tipped = dialog->FindWindow(r.allowed ? r.permitted : r.permitted + 1);
        EXPECT_EQ(tipped->GetToolTipText().utf8_string(), r.tip);
    }
}

TEST_F(PropertiesWindow, PermissionsSetOnThePathAreShown) {
    server().setAccessDetail("/user1/report.txt", "share", "0");
    open("/user1/report.txt");
    EXPECT_TRUE(shown(PropertiesDialog::ID_READ_PERMITTED));
    EXPECT_FALSE(shown(PropertiesDialog::ID_SHARE_PERMITTED));
    EXPECT_TRUE(shown(PropertiesDialog::ID_SHARE_DENIED));
}

TEST_F(PropertiesWindow, VersionLinesNameTheirCreatorsAndTheFirstIsMarked) {
    server().addVersion("/user1/report.txt", {"", "", "user1", "2021-03-04 10:20:30", "v1"});
    server().addVersion("/user1/report.txt", {"", "", "editor", "2021-03-04 10:20:30", "v2"});
    server().addVersion("/user1/report.txt", {"", "", "", "2021-03-04 10:20:30", "v3"});
    // This date has slashes where dashes are expected, so its line ends after "at ", as row 1
    // shows below.
    server().addVersion("/user1/report.txt", {"", "", "editor", "04/03/2021 10:20:30", "v4"});
    open("/user1/report.txt");
    std::vector<std::string> lines;
    for (wxWindow* row : dialog->versionRows()) lines.push_back(row->GetLabel().utf8_string());
    // Four added versions and the live file make five rows. The live file comes first and the rest
    // run from the newest added to the oldest, so v4 is row 1 and v1 is row 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("You created this version at ", 0), 0u) << lines[0];  // the live file
    EXPECT_EQ(lines[1], "editor created this version at ");
    EXPECT_EQ(lines[2], "at 10:20:30 on 03 04 2021");
    EXPECT_EQ(lines[3], "editor created this version at 10:20:30 on 03 04 2021");
    EXPECT_EQ(lines[4], "You created this version at 10:20:30 on 03 04 2021");
    // Each comparison adds 0 or 1. With five rows, the first carries the arrow and the other four
    // the history picture. GetChildren returns direct children only, so the pictures must sit in
    // the details area itself.
    int arrows = 0, histories = 0;
    for (wxWindow* child : dialog->FindWindow(PropertiesDialog::ID_DETAILS_AREA)->GetChildren()) {
        arrows += child->GetName() == "./arrow.png";
        histories += child->GetName() == "./history.png";
    }
    EXPECT_EQ(arrows, 1);
    EXPECT_EQ(histories, 4);
    EXPECT_TRUE(shown(PropertiesDialog::ID_VERSIONS_BUTTON));
}

// A reply without versions and a failed request both give no rows, and the heading tells them
// apart: hidden for the first, kept for the second.
TEST_F(PropertiesWindow, NoVersionHidesTheHeadingAndAFailedRequestKeepsItWithoutRows) {
    open("/user1/docs");  // a folder has no versions
    EXPECT_TRUE(dialog->versionRows().empty());
    EXPECT_FALSE(shown(PropertiesDialog::ID_VERSIONS_BUTTON));
    // The next open overwrites the pointer, and TearDown would then reach only the second window.
    dialog->Destroy();

    server().script("/core/getversions", {500, {}, "not xml"});
    open("/user1/report.txt");
    EXPECT_TRUE(dialog->versionRows().empty());
    EXPECT_TRUE(shown(PropertiesDialog::ID_VERSIONS_BUTTON));
}

TEST_F(PropertiesWindow, AFailedSignInSaysSoOnceAndLeavesAnEmptyWindow) {
    // The record is copied before its login mode is changed, because records are shared pointers
    // and a change through the pointer would reach every holder.
    auto sso = std::make_shared<RecordMap>(*settings().front());
    (*sso)[LOGINMODE_KEY] = "2";
    const RecordList cases[] = {settings("user1", "wrong"), RecordList{sso}};
    for (const RecordList& s : cases) {
        // Boxes from the previous round would otherwise add a second message and break the exact
        // comparison below.
        seams.boxes.clear();
        open("/user1/report.txt", s);
        EXPECT_FALSE(dialog->built());
        EXPECT_EQ(seams.boxTexts(), std::vector<std::string>{"Connection to server failed"});
        EXPECT_EQ(seams.boxes.front().caption, "Error");
        EXPECT_TRUE(dialog->GetChildren().empty());
        EXPECT_EQ(dialog->GetTitle().utf8_string(), "ZarvexDrive Properties");
        // The window has no controls after a failed sign-in, yet these calls can still reach it.
        // Neither the press nor filling the page may crash or run the versions window.
        wxCommandEvent press(wxEVT_BUTTON, PropertiesDialog::ID_VERSIONS_BUTTON);
        dialog->ProcessWindowEvent(press);
        dialog->PopulateDetailsPage();
        EXPECT_TRUE(seams.modalRuns.empty());
        dialog->Destroy();
        // Cleared so that TearDown does not destroy the same window a second time.
        dialog = nullptr;
    }
}

TEST_F(PropertiesWindow, TheProgramsSlotReplacesThePreviousWindow) {
    SubsystemWindows windows;
    installPropertiesWindows(windows);
    ASSERT_TRUE(windows.showProperties);
    windows.showProperties("/user1/report.txt", settings(), "ZarvexDrive", {});
    // The weak reference turns null when the window is deleted. A plain pointer would dangle and
    // could not show that.
    wxWeakRef<PropertiesDialog> first = currentPropertiesDialog();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsShown());
    windows.showProperties("/user1/docs", settings(), "ZarvexDrive", {});
    ASSERT_NE(currentPropertiesDialog(), nullptr);
    EXPECT_NE(currentPropertiesDialog(), first.get());
    // The old window's deletion is deferred, so events have to run before the reference empties.
    EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return !first; }));
    // Hands the second window to TearDown, since it was not made through open.
    dialog = currentPropertiesDialog();
}
