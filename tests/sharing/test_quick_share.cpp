// The quick-share window under Xvfb against the stand-in server: a share request shares or hands
// over, Copy, Remove share, Advanced and the link, directly and through the program's slots.

#include "sharing/DialogQuickShare.h"
#include "sharing/SharingController.h"
#include "sharing/SharingWindows.h"

#include "support/SeamRecorder.h"
#include "support/SharingTestEnv.h"
#include "support/UiEventRecorder.h"
#include "support/WxGuiTestEnv.h"

#include <wx/hyperlink.h>

#include <gtest/gtest.h>

using namespace Zarvex;

namespace {

// One call of the dialog's callback, stored so that a test can check both that a handover happened
// and what it carried.
struct Callback {
    int code;
    std::string text;
    int value;
};

// Each test gets a fresh dialog driven by a real controller against the test server, while the
// recorder captures message boxes, clipboard texts, notifications and launched links. Show() and
// the button events run synchronously, so a test can check results on the next line.
class QuickShareTest : public zvtest::SharingFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        SharingFixture::SetUp();
        // The callback captures the fixture and appends to calls, so the dialog must not outlive
        // it. The 12 passed here comes back as the code of each recorded call.
        dialog = new DialogQuickShare(
            &controller, [this](int code, const std::string& text, int value) { calls.push_back({code, text, value}); },
            12, nullptr, 10090, "Zarvex share");
    }
    void TearDown() override {
        // Destroy() on a wxWidgets top-level window defers the deletion. Pending events are
        // drained while the controller the dialog points to still exists, and before the base
        // fixture is torn down.
        dialog->Destroy();
        zvtest::drainPendingEvents();
        SharingFixture::TearDown();
    }
    bool show(const std::string& path, const std::string& user = "user1", const std::string& password = "pw1") {
        return dialog->Show(path, settings(user, password), "ZarvexDrive", {});
    }
    void click(int id) {
        // The event goes straight to the dialog, not through the button, so the handler for this
        // id runs whether or not the button could be clicked on screen.
        wxCommandEvent event(wxEVT_BUTTON, id);
        dialog->ProcessWindowEvent(event);
    }

    zvtest::SeamRecorder seams;
    SharingController controller;
    // A raw pointer, since wxWidgets windows are ended with Destroy() and not deleted by their
    // holder.
    DialogQuickShare* dialog = nullptr;
    std::vector<Callback> calls;
};

}  // namespace

TEST_F(QuickShareTest, AnUnsharedPathIsSharedAndItsLinkShown) {
    ASSERT_TRUE(show("/user1/report.txt"));
    // This has to be a fatal check, because front() on an empty list would be undefined.
    ASSERT_EQ(server().shares().size(), 1u);
    const std::string url = server().shares().front().value("shareurl");
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Share link for: /user1/report.txt");
    // Label and target of a hyperlink control are separate values, so both are compared with the
    // URL the server stored.
    EXPECT_EQ(dialog->linkControl()->GetLabel().utf8_string(), url);
    EXPECT_EQ(dialog->linkControl()->GetURL().utf8_string(), url);
    EXPECT_EQ(controller.getLocalPath(), "/user1/report.txt");
    EXPECT_TRUE(seams.boxes.empty());
    EXPECT_TRUE(calls.empty());

    // A second request while it is open replaces title and link.
    ASSERT_TRUE(show("/user1/docs"));
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Share link for: /user1/docs");
    // The controller holds the link of the latest share, and the control must follow it. Comparing
    // with the first URL shows that the second path got a link of its own.
    EXPECT_EQ(dialog->linkControl()->GetURL().utf8_string(), controller.getShareURL());
    EXPECT_NE(controller.getShareURL(), url);

    // Copy puts the link on the clipboard and says so.
    click(DialogQuickShare::ID_COPY_URL);
    ASSERT_EQ(seams.clipboard.size(), 1u);
    EXPECT_EQ(seams.clipboard[0].utf8_string(), controller.getShareURL());
    ASSERT_EQ(seams.notifications.size(), 1u);
    EXPECT_EQ(seams.notifications[0].first, "Success");
    EXPECT_EQ(seams.notifications[0].second, "URL copied to Clipboard");

    // A clipboard that does not open is an error box, no notice.
    seams.clipboardOpens = false;
    // From here on the clipboard stays closed, also for the empty link below.
    click(DialogQuickShare::ID_COPY_URL);
    ASSERT_EQ(seams.boxTexts(), std::vector<std::string>{"The clipboard copy failed"});
    EXPECT_EQ(seams.boxes[0].caption, "Error");
    EXPECT_EQ(seams.notifications.size(), 1u);

    // An empty link copies nothing.
    dialog->linkControl()->SetURL("");
    click(DialogQuickShare::ID_COPY_URL);
    // One entry comes from the first copy and one from the attempt that could not open, which the
    // recorder logs too. The empty link adds none, hence 2.
    EXPECT_EQ(seams.clipboard.size(), 2u);
    // The clipboard is still closed, so an attempt with the empty link would have raised a second
    // error box.
    EXPECT_EQ(seams.boxes.size(), 1u);
}

TEST_F(QuickShareTest, ASharedPathHandsOverToTheAdvancedWindow) {
    std::string error;
    ASSERT_TRUE(show("/user1/docs"));
    click(wxID_CLOSE);
    EXPECT_FALSE(dialog->IsShown());
    // The first Show() created the share with a quickshare request. Clearing the log makes the
    // later check cover the second Show() only.
    server().clearRequests();

    // False here means that the quick window was not opened, not that the request failed: the
    // callback takes over with "advanced show" and no share is created.
    EXPECT_FALSE(show("/user1/docs"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 12);
    EXPECT_EQ(calls[0].text, "advanced show");
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(server().requests("/app/relaydeck/quickshare").empty());
    EXPECT_EQ(server().shares().size(), 1u);
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Share link for: /user1/docs");  // its path unchanged
}

TEST_F(QuickShareTest, RemoveAndAdvanced) {
    ASSERT_TRUE(show("/user1/docs"));
    // A refused removal keeps the window and its link.
    server().script("/core/deleteshare", {200, {}, zvtest::commandXml("0", "Share is locked")});
    // The scripted reply answers in place of the normal deletion, so the share stays stored. The
    // refusal must leave the window open, and it raises no message box.
    click(DialogQuickShare::ID_REMOVE_SHARE);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(server().shares().size(), 1u);
    EXPECT_TRUE(seams.boxes.empty());
    // Without this the next click would get the scripted refusal again and the share would never
    // go away.
    server().clearScripts();

    click(DialogQuickShare::ID_REMOVE_SHARE);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(server().shares().empty());

    ASSERT_TRUE(show("/user1/report.txt"));
    click(DialogQuickShare::ID_ADVANCED);
    EXPECT_FALSE(dialog->IsShown());
    // A single call in total shows that neither removal attempt used the callback; it comes from
    // Advanced.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "advanced show");
    EXPECT_EQ(controller.getShareLocation(), "/user1/report.txt");  // the share just created
}

TEST_F(QuickShareTest, RefusalsAreShownAndCreateNothing) {
    // An account whose code the settings do not supply, so that connecting fails before a share is
    // requested. That is why the quickshare log must be empty, not just the list of shares.
    zvtest::Account twoFactor = zvtest::testServerAccount("user3", "pw3", "user3@example.com");
    twoFactor.twoFactorCode = "123456";
    server().addAccount(twoFactor);
    zvtest::testServerWriteFile(server(), "/user3/a.txt", "a");
    EXPECT_FALSE(show("/user3/a.txt", "user3", "pw3"));
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].message.utf8_string(),
              "Failed to initialize connection\n2FA Code required to proceed. Please restart the application and "
              "enter 2FA code");
    EXPECT_EQ(seams.boxes[0].caption, "Zarvex Share");
    EXPECT_TRUE(server().requests("/app/relaydeck/quickshare").empty());
    EXPECT_TRUE(server().shares().empty());

    // Here the default account connects and the path is what is refused. The box count goes from 1
    // to 2, so each refusal shows exactly one box.
    EXPECT_FALSE(show("/user1/missing.txt"));
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[1].message.utf8_string(), "Server rejected share request : No such file or folder");
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(QuickShareTest, TheLinkOpensOnlyWebLinks) {
    ASSERT_TRUE(show("/user1/report.txt"));
    auto clickLink = [&](const std::string& url) {
        // The URL travels in the event while the control keeps the share's link. The launched
        // address therefore has to come from the event, as the last click shows.
        wxHyperlinkEvent event(dialog->linkControl(), dialog->linkControl()->GetId(), wxString::FromUTF8(url));
        dialog->linkControl()->GetEventHandler()->ProcessEvent(event);
    };
    clickLink(controller.getShareURL());
    clickLink("javascript:alert(1)");
    clickLink("file:///etc/passwd");
    clickLink("HTTPS://example.com/url/x");
    // Four clicks give two launches: the javascript and file links are dropped, and the upper-case
    // HTTPS passes because the scheme is matched without regard to case.
    ASSERT_EQ(seams.launched.size(), 2u);
    // A launch is recorded as a sequence whose last element is the link.
    EXPECT_EQ(seams.launched[0].back(), controller.getShareURL());
    EXPECT_EQ(seams.launched[1].back(), "HTTPS://example.com/url/x");
}

// Runs without the fixture, because the windows and controller must come from the installed slots.
// The server and recorders are declared before the slots and so outlive them.
TEST(QuickShareSlots, TheProgramsSlotsCreateShowAndDestroy) {
    ASSERT_TRUE(zvtest::startGuiApp());
    zvtest::StandaloneSharingServer standalone;
    zvtest::TestServer& server = *standalone.server;
    zvtest::testServerWriteFile(server, "/user1/report.txt", "r");
    zvtest::SeamRecorder seams;
    zvtest::UiEventRecorder events;

    SubsystemWindows windows;
    installSharingWindows(windows);
    ASSERT_TRUE(windows.createSharingWindows && windows.destroySharingWindows && windows.showQuickShare);
    // Installing fills the slots but builds no window. A request before createSharingWindows()
    // must return false and not touch a dialog that does not exist.
    EXPECT_FALSE(windows.showQuickShare("/user1/report.txt", zvtest::sharingSettings(server.baseUrl()), "", {}));
    windows.createSharingWindows();
    ASSERT_NE(quickShareDialog(), nullptr);
    EXPECT_EQ(quickShareDialog()->GetId(), 10090);
    EXPECT_TRUE(windows.showQuickShare("/user1/report.txt", zvtest::sharingSettings(server.baseUrl()), "", {}));
    EXPECT_TRUE(quickShareDialog()->IsShown());
    // Shared already: the request goes on to the advanced window through the UI events.
    EXPECT_FALSE(windows.showQuickShare("/user1/report.txt", zvtest::sharingSettings(server.baseUrl()), "", {}));
    // Exactly one event is expected, so the first, successful request must not have posted any.
    EXPECT_EQ(events.events(), (std::vector<zvtest::UiEvent>{{SHOW_SHARING_ADVANCED_DIALOG, "advanced show", 0}}));
    // Both accessors must return null afterwards, so that later callers do not reach a destroyed
    // window or controller.
    windows.destroySharingWindows();
    EXPECT_EQ(quickShareDialog(), nullptr);
    EXPECT_EQ(sharingController(), nullptr);
    // Lets deferred window deletion run while the server and the recorders are still in scope.
    zvtest::drainPendingEvents();
}
