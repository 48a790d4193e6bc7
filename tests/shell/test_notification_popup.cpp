// The notification popup on a real GUI thread: its queue of six, its timing counted in ticks (the
// test stops the popup's timer and ticks it itself), and its close box.

#include "shell/ShellGlobals.h"
#include "shell/WxNotificationDialog.h"

#include "support/ShellAppTestEnv.h"

#include <gtest/gtest.h>
#include <wx/window.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Gives each test a fresh popup and drives it by hand: insertMessage fills the queue, and ticks
// calls onTick to move messages onto the screen and off again. gAppExiting is a global that
// outlives the popup, so setup and teardown both put it back to false.
class NotificationPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        gAppExiting = false;
        popup_ = new WxNotificationDialog(nullptr, -1, "ZarvexDrive", wxDefaultPosition, wxDefaultSize, 0);
        // A running timer would add ticks of its own whenever events are processed, and the counts
        // below would no longer hold.
        popup_->timer()->Stop();  // the test is the clock
    }
    void TearDown() override {
        gAppExiting = false;
        if (popup_) popup_->Destroy();
        if (wxTheApp) wxTheApp->ProcessIdle();  // deletes what was destroyed
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) popup_->onTick();
    }
    std::string shownMessage() const { return popup_->messageTextForTests().utf8_string(); }

    WxNotificationDialog* popup_ = nullptr;
};

TEST_F(NotificationPopupTest, StartsHiddenAndIdleUntilAMessageArrives) {
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_EQ(gTimerTick, -1);
    ticks(3);
    EXPECT_FALSE(popup_->IsShown());
}

TEST_F(NotificationPopupTest, AMessageShowsAtTheNextTickForSixteenTicks) {
    popup_->insertMessage("", "Retrying connection to network");
    EXPECT_FALSE(popup_->IsShown()) << "inserting never touches the window";
    ticks(1);
    ASSERT_TRUE(popup_->IsShown());
    EXPECT_EQ(shownMessage(), "Retrying connection to network");
    EXPECT_EQ(popup_->titleTextForTests(), "") << "an empty title shows an empty first line";
    EXPECT_EQ(gTimerTick, 0);
    // The showing tick left the counter at 0, so 15 more bring it to 15, and the sixteenth hides
    // the popup and sets it back to -1.
    ticks(15);
    EXPECT_TRUE(popup_->IsShown()) << "still within its eight seconds";
    EXPECT_EQ(gTimerTick, 15);
    ticks(1);
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_EQ(gTimerTick, -1);
}

TEST_F(NotificationPopupTest, SevenWaitingDropTheOldestAndTheRestShowInOrder) {
    popup_->insertMessage("", "on screen");
    ticks(1);
    // The first message has already left the queue for the screen, so it takes none of the six
    // places; the seventh insert pushes out m1.
    for (int i = 1; i <= 7; ++i) popup_->insertMessage("t", "m" + std::to_string(i));
    const auto waiting = popup_->waitingForTests();
    ASSERT_EQ(waiting.size(), WxNotificationDialog::MAX_WAITING);
    EXPECT_EQ(waiting.front().message, "m2");
    std::vector<std::string> shown;
    // Each message: 16 ticks on screen, one tick hidden, then the next.
    for (int tick = 0; tick < 6 * 17 + 20; ++tick) {
        // Only a change from hidden to shown counts as a new message. Of the 122 ticks, the 17th
        // shows m2, the 102nd shows m7 and the 118th hides it.
        const bool wasShown = popup_->IsShown();
        popup_->onTick();
        if (!wasShown && popup_->IsShown()) shown.push_back(shownMessage());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"m2", "m3", "m4", "m5", "m6", "m7"}));
    EXPECT_FALSE(popup_->IsShown());
}

TEST_F(NotificationPopupTest, InsertingFromManyThreadsKeepsSix) {
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) popup_->insertMessage("t", std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& p : posters) p.join();
    // No tick has moved a message to the screen, so 200 inserts must leave six. Which six depends
    // on how the threads interleave, so only the size is checked.
    EXPECT_EQ(popup_->waitingForTests().size(), WxNotificationDialog::MAX_WAITING);
}

TEST_F(NotificationPopupTest, AmpersandsShowAsTheyAre) {
    // This call bypasses the queue and the ticks. wxWidgets labels can take an ampersand as a
    // mnemonic mark and swallow it.
    popup_->showMessage("Q&A", "Tom & Jerry");
    EXPECT_EQ(popup_->titleTextForTests(), "Q&A");
    EXPECT_EQ(shownMessage(), "Tom & Jerry");
}

TEST_F(NotificationPopupTest, ClosingHidesAndTheNextWaitingShowsAtTheNextTick) {
    popup_->insertMessage("", "first");
    popup_->insertMessage("", "second");
    ticks(5);
    ASSERT_EQ(shownMessage(), "first");
    popup_->Close();
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(popup_)) << "a close box only hides the popup";
    ticks(1);
    EXPECT_TRUE(popup_->IsShown());
    EXPECT_EQ(shownMessage(), "second");
    popup_->Close();
    ticks(2);
    EXPECT_FALSE(popup_->IsShown()) << "nothing waits any more";
}

TEST_F(NotificationPopupTest, ClosingWhileTheProgramExitsDestroysIt) {
    gAppExiting = true;
    popup_->Close();
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(popup_));
    // The idle pass below deletes the popup, so teardown must find a null pointer here.
    popup_ = nullptr;
    if (wxTheApp) wxTheApp->ProcessIdle();
}

}  // namespace
