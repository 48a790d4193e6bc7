// Sharing as a new user meets it: signed in through the login window with the drive mounted, a
// local component's "/share" request to the real endpoint reaches the shell's handler, which opens
// the program's own quick-share window; it creates the share on zvtestserver and shows its link.
// Copy, Remove share and Advanced act on the server's share store, and the advanced window opens
// for a folder or a file as the share says.

#include "DesktopTestEnv.h"

#include "sharing/DialogAdvancedShare.h"
#include "sharing/DialogQuickShare.h"
#include "sharing/SharingController.h"
#include "sharing/SharingWindows.h"

#include <wx/hyperlink.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Zarvex;
using D = DialogAdvancedShare;

class ShareEndToEndTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        zvtest::testServerWriteFile(*server_, "/user1/report.txt", "the report");
        zvtest::testServerWriteFile(*server_, "/user1/docs/inside.txt", "in the folder");
        seams_.defaultBoxAnswer = wxYES;
        ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginWindow("/My Files/docs/inside.txt"));
        // What the sign-in said (the plain-http warning, the mounting notice) is not under test here.
        seams_.boxes.clear();
        seams_.notifications.clear();
        ASSERT_NE(quickShareDialog(), nullptr) << "start-up made no quick-share window";
        ASSERT_NE(advancedShareDialog(), nullptr) << "start-up made no advanced share window";
    }

    /// A "/share" request for a path on the volume, answered by the endpoint at once.
    void share(const std::string& volumePath) {
        const zvtest::LocalReply reply = request("/share", volumePath);
        ASSERT_TRUE(reply.replied);
        ASSERT_EQ(reply.status, 200);
    }
    /// The stored shares' locations.
    std::vector<std::string> sharedLocations() const {
        std::vector<std::string> out;
        for (const auto& s : server_->shares()) out.push_back(s.value("sharelocation"));
        return out;
    }
    /// The share of that server path in the store, "" for its link when there is none.
    std::string linkOf(const std::string& location) const {
        for (const auto& s : server_->shares())
            if (s.value("sharelocation") == location) return s.value("shareurl");
        return "";
    }
    bool shown(wxWindow& window, int id) {
        wxWindow* control = window.FindWindow(id);
        return control && control->IsShown();
    }

    zvtest::SeamRecorder seams_;
};

TEST_F(ShareEndToEndTest, AFileSharedFromTheEndpointShowsItsLinkCopiesItAndRemovesIt) {
    DialogQuickShare& window = *quickShareDialog();
    ASSERT_NO_FATAL_FAILURE(share("ZarvexDrive/My Files/report.txt"));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return window.IsShown(); }, std::chrono::seconds(60)))
        << "the quick-share window never opened; boxes: " << ::testing::PrintToString(seams_.boxTexts());
    ASSERT_TRUE(zvtest::waitMapped(window));

    // One share on the server, for the file the request named, and the window shows its link.
    ASSERT_EQ(sharedLocations(), std::vector<std::string>{"/user1/report.txt"});
    const std::string link = linkOf("/user1/report.txt");
    EXPECT_EQ(link.rfind(server_->baseUrl() + "/url/", 0), 0u) << link;
    EXPECT_EQ(window.GetTitle().utf8_string(), "Share link for: /user1/report.txt");
    EXPECT_EQ(window.linkControl()->GetLabel().utf8_string(), link);
    EXPECT_EQ(window.linkControl()->GetURL().utf8_string(), link);
    EXPECT_TRUE(seams_.boxes.empty()) << ::testing::PrintToString(seams_.boxTexts());

    // Copy URL: the link on the clipboard, and the notice says so.
    ASSERT_TRUE(zvtest::pressButton(window, DialogQuickShare::ID_COPY_URL));
    ASSERT_EQ(seams_.clipboard.size(), 1u);
    EXPECT_EQ(seams_.clipboard[0].utf8_string(), link);
    ASSERT_EQ(seams_.notifications.size(), 1u);
    EXPECT_EQ(seams_.notifications[0].second, "URL copied to Clipboard");

    // The link itself opens in the browser through the desktop opener.
    wxHyperlinkEvent click(window.linkControl(), window.linkControl()->GetId(), window.linkControl()->GetURL());
    window.linkControl()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(seams_.launched, (std::vector<std::vector<std::string>>{{"xdg-open", link}}));

    // Remove share: gone from the server's store, and the window goes away.
    ASSERT_TRUE(zvtest::pressButton(window, DialogQuickShare::ID_REMOVE_SHARE));
    EXPECT_TRUE(server_->shares().empty()) << ::testing::PrintToString(sharedLocations());
    EXPECT_EQ(server_->requests("/core/deleteshare").size(), 1u);
    EXPECT_FALSE(window.IsShown());
    EXPECT_FALSE(advancedShareDialog()->IsShown());

    // Shared again later: a new share and a new link in the same window.
    ASSERT_NO_FATAL_FAILURE(share("ZarvexDrive/My Files/report.txt"));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return window.IsShown(); }, std::chrono::seconds(60)));
    ASSERT_EQ(sharedLocations(), std::vector<std::string>{"/user1/report.txt"});
    EXPECT_NE(linkOf("/user1/report.txt"), link);
    EXPECT_EQ(window.linkControl()->GetURL().utf8_string(), linkOf("/user1/report.txt"));
    ASSERT_TRUE(zvtest::waitMapped(window));
}

TEST_F(ShareEndToEndTest, AdvancedOpensTheAdvancedWindowAsAFolderOrAFileAsTheShareSays) {
    DialogQuickShare& quick = *quickShareDialog();
    DialogAdvancedShare& advanced = *advancedShareDialog();

    // A folder: its new share, then Advanced hands over to the advanced window as a folder.
    ASSERT_NO_FATAL_FAILURE(share("ZarvexDrive/My Files/docs"));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return quick.IsShown(); }, std::chrono::seconds(60)))
        << ::testing::PrintToString(seams_.boxTexts());
    ASSERT_TRUE(zvtest::waitMapped(quick));
    ASSERT_EQ(sharedLocations(), std::vector<std::string>{"/user1/docs"});
    ASSERT_TRUE(zvtest::pressButton(quick, DialogQuickShare::ID_ADVANCED));
    EXPECT_FALSE(quick.IsShown());
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return advanced.IsShown(); }, std::chrono::seconds(60)))
        << "the advanced window never opened";
    ASSERT_TRUE(zvtest::waitMapped(advanced));
    EXPECT_EQ(advanced.GetTitle().utf8_string(), "Manage share for folder - docs");
    EXPECT_EQ(advanced.sharedObjectLabel()->GetLabel().utf8_string(), "/user1/docs");
    auto* url = wxDynamicCast(advanced.FindWindow(D::ID_SHARE_URL), wxTextCtrl);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->GetValue().utf8_string(), linkOf("/user1/docs"));
    // A folder's window offers the upload limit, not the download limit.
    EXPECT_TRUE(shown(advanced, D::ID_UPLOAD_LIMIT_BOX));
    EXPECT_FALSE(shown(advanced, D::ID_DOWNLOAD_LIMIT_BOX));

    // Closed, then a file: the same window, now for the file's new share.
    ASSERT_TRUE(zvtest::pressButton(advanced, D::ID_EXIT));
    EXPECT_FALSE(advanced.IsShown());
    ASSERT_NO_FATAL_FAILURE(share("ZarvexDrive/My Files/report.txt"));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return quick.IsShown(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(zvtest::waitMapped(quick));
    ASSERT_TRUE(zvtest::pressButton(quick, DialogQuickShare::ID_ADVANCED));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return advanced.IsShown(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(zvtest::waitMapped(advanced));
    EXPECT_EQ(advanced.GetTitle().utf8_string(), "Manage share for file - report.txt");
    EXPECT_EQ(url->GetValue().utf8_string(), linkOf("/user1/report.txt"));
    EXPECT_TRUE(shown(advanced, D::ID_DOWNLOAD_LIMIT_BOX));
    EXPECT_FALSE(shown(advanced, D::ID_UPLOAD_LIMIT_BOX));

    // The folder asked for again: already shared, so no quick-share window and no new share; the
    // advanced window opens on the folder's share at once, as a folder.
    ASSERT_TRUE(zvtest::pressButton(advanced, D::ID_EXIT));
    const std::size_t quickShares = server_->requests("/app/relaydeck/quickshare").size();
    ASSERT_NO_FATAL_FAILURE(share("ZarvexDrive/My Files/docs"));
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return advanced.IsShown(); }, std::chrono::seconds(60)))
        << "the advanced window never opened for the shared folder";
    ASSERT_TRUE(zvtest::waitMapped(advanced));
    EXPECT_EQ(advanced.GetTitle().utf8_string(), "Manage share for folder - docs");
    EXPECT_FALSE(quick.IsShown());
    EXPECT_EQ(server_->requests("/app/relaydeck/quickshare").size(), quickShares);
    EXPECT_EQ(server_->shares().size(), 2u);
    EXPECT_EQ(url->GetValue().utf8_string(), linkOf("/user1/docs"));
    EXPECT_TRUE(shown(advanced, D::ID_UPLOAD_LIMIT_BOX));
    EXPECT_FALSE(shown(advanced, D::ID_DOWNLOAD_LIMIT_BOX));
    EXPECT_TRUE(seams_.boxes.empty()) << ::testing::PrintToString(seams_.boxTexts());
}

}  // namespace
