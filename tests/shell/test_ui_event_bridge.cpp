// The wx side of the UI event bridge against stand-in target windows on a real GUI thread: worker
// threads post through uiPostEvent, the test pumps the event loop and reads what each window got.

#include "shell/WxUiEventBridge.h"

#include "support/Watchdog.h"
#include "support/WxGuiTestEnv.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/thread.h>

#include <atomic>
#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Zarvex;

struct Received {
    int code;
    std::string text;
    int value;
    int id;
    bool onGuiThread;
};

/// The code whose event type this is, -1 for any other event.
int uiCodeOf(wxEventType type) {
    for (int code = 0; code < UI_EVENT_COUNT; ++code)
        if (type == wxUiEventType(static_cast<uiEventType>(code))) return code;
    return -1;
}

/// A stand-in for one target dialog: binds the codes the real one binds and records, on the GUI
/// thread, every UI event that reached it (bound or not) and every one its handlers ran for.
class StandInDialog : public wxDialog {
public:
    explicit StandInDialog(const std::vector<uiEventType>& bound) : wxDialog(nullptr, wxID_ANY, "stand-in") {
        for (uiEventType code : bound)
            Bind(wxUiEventType(code), [this](wxThreadEvent& e) {
                handled.push_back({uiCodeOf(e.GetEventType()), std::string(e.GetString().utf8_str()), e.GetInt(),
                                   e.GetId(), wxThread::IsMain()});
            });
    }
    std::vector<int> arrived;        // codes, in dispatch order
    std::vector<Received> handled;

protected:
    bool TryBefore(wxEvent& e) override {
        const int code = uiCodeOf(e.GetEventType());
        if (code >= 0) arrived.push_back(code);
        return wxDialog::TryBefore(e);
    }
};

// What the login dialog and the three session dialogs bind.
const std::vector<uiEventType> kLoginDialogCodes = {SHOW_NOTIFICATION,      COPY_CLIPBOARD,
                                                    SHOW_SETTINGS_DIALOG,   SHOW_QUICKSHARE_DIALOG,
                                                    SHOW_SHARING_ADVANCED_DIALOG, SHOW_SEARCH_DIALOG,
                                                    SSO_LOGIN_OK,           UNMOUNT_DRIVE,
                                                    SHOW_ZVPROPERTIES_DIALOG};

constexpr UiEventTarget kAllTargets[] = {UiEventTarget::LoginDialog, UiEventTarget::TwoFactorDialog,
                                         UiEventTarget::DeviceAuthDialog, UiEventTarget::SessionTimeoutDialog};

class UiEventBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp()) << "the GUI toolkit did not start: no X display in DISPLAY "
                                              "(scripts/test runs the tests under Xvfb)";
        windows_[UiEventTarget::LoginDialog] = new StandInDialog(kLoginDialogCodes);
        windows_[UiEventTarget::TwoFactorDialog] = new StandInDialog({SHOW_2FA_DIALOG});
        windows_[UiEventTarget::DeviceAuthDialog] = new StandInDialog({SHOW_DEV_AUTH_DIALOG});
        windows_[UiEventTarget::SessionTimeoutDialog] = new StandInDialog({SHOW_DEV_SESSION_TIMEOUT_DIALOG});
        for (auto& [target, window] : windows_) setUiEventTarget(target, window);
        installWxUiEventBridge();
    }

    void TearDown() override {
        teardownWxUiEventBridge();
        destroyWindows();
    }

    StandInDialog& window(UiEventTarget target) { return *windows_.at(target); }

    /// What the exit command does after tearing the bridge down.
    void destroyWindows() {
        for (auto& entry : windows_) delete entry.second;
        windows_.clear();
    }

    /// Runs post on a worker thread and waits for it.
    template <class Post>
    static void postFromWorker(Post post) {
        std::thread worker(post);
        worker.join();
    }

    /// Pumps until the login dialog has handled `count` events and every queue is empty.
    bool pumpUntilLoginHandled(std::size_t count) {
        return zvtest::pumpEventsUntil([&] {
            return window(UiEventTarget::LoginDialog).handled.size() >= count && !wxTheApp->HasPendingEvents();
        });
    }

    void expectPostsAfterDestroyingTheWindowsDropped(void (*clear)());

    zvtest::Watchdog watchdog_{std::chrono::seconds(120), "UI event bridge test"};
    std::map<UiEventTarget, StandInDialog*> windows_;
};

TEST_F(UiEventBridgeTest, EventTypesAreAllocatedInCodeOrder) {
    for (int code = 1; code < UI_EVENT_COUNT; ++code)
        EXPECT_GT(wxUiEventType(static_cast<uiEventType>(code)), wxUiEventType(static_cast<uiEventType>(code - 1)))
            << "code " << code;
    EXPECT_EQ(wxUiEventType(SHOW_2FA_DIALOG), wxUiEvents::SHOW_2FA_DIALOG);
    EXPECT_EQ(wxUiEventType(SHOW_ZVPROPERTIES_DIALOG), wxUiEvents::SHOW_ZVPROPERTIES_DIALOG);
}

TEST_F(UiEventBridgeTest, PostsFromSeveralThreadsArriveInEachThreadsOrderWithTextIntact) {
    const std::vector<std::string> texts = {
        "Ré\u00adsumé/Ünïcode.txt",
        "/My Files/Ελληνικά/σημείωση.doc",
        "/Team Folders/日本語/ファイル.txt",
        "/Shared with Me/emoji 😀\u00a0é (NFD e\u0301).txt",
        "",
    };
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    auto textFor = [&](int thread, int seq) { return texts[(thread + seq) % texts.size()] + "#" + std::to_string(thread); };

    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int seq = 0; seq < kPerThread; ++seq) {
                const std::string text = textFor(t, seq);
                uiPostEvent(SHOW_NOTIFICATION, text, seq);  // the string dies right after the post
            }
        });
    go = true;
    const bool all = pumpUntilLoginHandled(kThreads * kPerThread);
    for (auto& w : workers) w.join();
    ASSERT_TRUE(all) << "handled " << window(UiEventTarget::LoginDialog).handled.size();

    std::vector<int> nextSeq(kThreads, 0);
    for (const Received& r : window(UiEventTarget::LoginDialog).handled) {
        ASSERT_EQ(r.code, SHOW_NOTIFICATION);
        ASSERT_EQ(r.id, -1);
        ASSERT_TRUE(r.onGuiThread);
        const auto hash = r.text.rfind('#');
        ASSERT_NE(hash, std::string::npos) << r.text;
        const int thread = std::stoi(r.text.substr(hash + 1));
        ASSERT_EQ(r.value, nextSeq.at(thread)) << "thread " << thread << " out of order";
        ASSERT_EQ(r.text, textFor(thread, r.value));
        ++nextSeq[thread];
    }
    EXPECT_EQ(nextSeq, std::vector<int>(kThreads, kPerThread));
}

TEST_F(UiEventBridgeTest, EachCodeGoesToItsOwnWindowOnlyAndUnboundOnesAreDiscarded) {
    struct Row {
        uiEventType code;
        UiEventTarget target;
        bool handled;  // false: queued there, but nothing binds it
    };
    const Row rows[] = {
        {CREATE_PROGRESS_DIALOG, UiEventTarget::LoginDialog, false},
        {UPDATE_PROGRESS_DIALOG, UiEventTarget::LoginDialog, false},
        {PULSE_PROGRESS_DIALOG, UiEventTarget::LoginDialog, false},
        {CLOSE_PROGRESS_DIALOG, UiEventTarget::LoginDialog, false},
        {SHOW_NOTIFICATION, UiEventTarget::LoginDialog, true},
        {LOGOUT_CLIENT, UiEventTarget::LoginDialog, false},
        {COPY_CLIPBOARD, UiEventTarget::LoginDialog, true},
        {SHOW_2FA_DIALOG, UiEventTarget::TwoFactorDialog, true},
        {SHOW_DEV_AUTH_DIALOG, UiEventTarget::DeviceAuthDialog, true},
        {SHOW_DEV_SESSION_TIMEOUT_DIALOG, UiEventTarget::SessionTimeoutDialog, true},
        {SHOW_SETTINGS_DIALOG, UiEventTarget::LoginDialog, true},
        {SHOW_QUICKSHARE_DIALOG, UiEventTarget::LoginDialog, true},
        {SHOW_SHARING_ADVANCED_DIALOG, UiEventTarget::LoginDialog, true},
        {SHOW_SEARCH_DIALOG, UiEventTarget::LoginDialog, true},
        {SSO_LOGIN_OK, UiEventTarget::LoginDialog, true},
        {UNMOUNT_DRIVE, UiEventTarget::LoginDialog, true},
        {SHOW_ZVPROPERTIES_DIALOG, UiEventTarget::LoginDialog, true},
    };
    static_assert(std::size(rows) == UI_EVENT_COUNT);

    postFromWorker([&] {
        for (const Row& row : rows) uiPostEvent(row.code, "text of " + std::to_string(row.code), row.code);
    });
    ASSERT_TRUE(zvtest::drainPendingEvents());

    // Expected, per window: the codes in posting order that arrive, and those its handlers ran for.
    std::map<UiEventTarget, std::vector<int>> arrived, handled;
    for (const Row& row : rows) {
        arrived[row.target].push_back(row.code);
        if (row.handled) handled[row.target].push_back(row.code);
    }
    for (UiEventTarget target : kAllTargets) {
        SCOPED_TRACE("target " + std::to_string(static_cast<int>(target)));
        EXPECT_EQ(window(target).arrived, arrived[target]);
        std::vector<int> handledCodes;
        for (const Received& r : window(target).handled) {
            handledCodes.push_back(r.code);
            EXPECT_EQ(r.text, "text of " + std::to_string(r.code));
            EXPECT_EQ(r.value, r.code);
            EXPECT_EQ(r.id, -1);
        }
        EXPECT_EQ(handledCodes, handled[target]);
    }
}

TEST_F(UiEventBridgeTest, CodesOutsideTheRangeQueueNothing) {
    const int outside[] = {UI_EVENT_COUNT, -1, 1000, INT_MAX, INT_MIN};
    postFromWorker([&] {
        for (int code : outside) {
            uiPostEvent(code, "dropped", 1);
            postEventDelegateHandler(code, "advanced show", 0);
        }
        uiPostEvent(SHOW_NOTIFICATION, "after", 1);  // queued behind anything that was queued above
    });
    ASSERT_TRUE(pumpUntilLoginHandled(1));

    EXPECT_EQ(window(UiEventTarget::LoginDialog).arrived, std::vector<int>{SHOW_NOTIFICATION});
    for (UiEventTarget target : kAllTargets) {
        if (target != UiEventTarget::LoginDialog) {
            EXPECT_TRUE(window(target).arrived.empty());
        }
    }
}

TEST_F(UiEventBridgeTest, CodeForAMissingSessionDialogIsDroppedNotSentToTheLoginDialog) {
    setUiEventTarget(UiEventTarget::TwoFactorDialog, nullptr);
    postFromWorker([] {
        uiPostEvent(SHOW_2FA_DIALOG, "", 1);
        uiPostEvent(SHOW_DEV_AUTH_DIALOG, "Enter the code", 1);
        uiPostEvent(SHOW_SETTINGS_DIALOG, "", 1);
    });
    ASSERT_TRUE(pumpUntilLoginHandled(1));

    EXPECT_EQ(window(UiEventTarget::LoginDialog).arrived, std::vector<int>{SHOW_SETTINGS_DIALOG});
    EXPECT_TRUE(window(UiEventTarget::TwoFactorDialog).arrived.empty());
    ASSERT_EQ(window(UiEventTarget::DeviceAuthDialog).handled.size(), 1u);
    EXPECT_EQ(window(UiEventTarget::DeviceAuthDialog).handled[0].text, "Enter the code");
}

// What the exit command does, then posts of every code: nothing may be queued on the freed windows.
void UiEventBridgeTest::expectPostsAfterDestroyingTheWindowsDropped(void (*clear)()) {
    uiPostEvent(SHOW_NOTIFICATION, "before", 1);
    ASSERT_TRUE(pumpUntilLoginHandled(1));

    clear();
    destroyWindows();
    postFromWorker([] {
        for (int code = 0; code < UI_EVENT_COUNT; ++code) uiPostEvent(code, "after", 1);
    });
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    EXPECT_TRUE(zvtest::drainPendingEvents());
}

TEST_F(UiEventBridgeTest, PostsAfterTheBridgeIsTornDownAreDropped) {
    expectPostsAfterDestroyingTheWindowsDropped(&teardownWxUiEventBridge);
}

TEST_F(UiEventBridgeTest, PostsAfterEveryTargetIsClearedAreDroppedByTheInstalledSink) {
    expectPostsAfterDestroyingTheWindowsDropped([] {
        for (UiEventTarget target : kAllTargets) setUiEventTarget(target, nullptr);
    });
}

// Workers keep posting to every window while the GUI thread tears the bridge down and destroys the
// windows, as the exit command does: no post may land on a window once it is gone.
TEST_F(UiEventBridgeTest, PostsRacingTheTeardownNeverReachADestroyedWindow) {
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = t; !stop.load(); ++i) {
                uiPostEvent(i % UI_EVENT_COUNT, "racing ü", i);
                ++posted;
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (posted.load() < 2000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GE(posted.load(), 2000);

    teardownWxUiEventBridge();
    const long atTeardown = posted.load();
    destroyWindows();  // their queued events die with them
    while (posted.load() < atTeardown + 2000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    for (auto& w : workers) w.join();

    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    EXPECT_TRUE(zvtest::drainPendingEvents());
}

}  // namespace
