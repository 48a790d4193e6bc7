// The notifier's cycle steps, called directly with its thread paused: one text per cycle, the
// network warning's cadence, the latency warning, the mute setting and the upload-queue lines.

#include <gtest/gtest.h>

#include <Poco/Event.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/FsDB.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::EngineTest;

namespace {

// Drives the notifier singleton by hand, one cycle() at a time, and checks the posted texts
// through the UI event recorder and the activity list. The notifier outlives each test, so the
// fixture first unmutes it, runs its counters down and clears the recorder. The cadence test needs
// a notifier no test has touched, so it runs in a child process. The queue tests place entries
// straight into the journal or hold a real upload halfway, then read the lines built from that
// state.
ZVNotifier& notifier() { return ZVNotifier::instance(); }

// One notifier round: a waiting text first, then the network step, then the latency step. The
// tests count in these rounds, so an extra or missing step here would shift every expected cycle
// number.
void cycle() {
    notifier().notify();
    notifier().processNetworkStep();
    notifier().processLatencyErrorNotification();
}

void setMuted(bool muted) { FsDB::instance().setConfigValue("config", "mutemessages", muted ? "1" : "0"); }

// Matches the end of a row, because the time at its start varies. The size check comes first,
// since the unsigned subtraction would wrap on a row shorter than the tail.
bool activityHas(const std::string& text) {
    std::map<int, std::string> activities;
    notifier().getActivityMessages(activities);
    // Each row reads "<when> : <text> # <type>".
    const std::string tail = " : " + text + " # 0";
    for (const auto& [id, row] : activities)
        if (row.size() >= tail.size() && row.compare(row.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

// A journal entry with just the fields the queue lines depend on. toPath matters for a rename, and
// skip marks an entry that must yield no line.
InPayloadPtr entry(ZVOP op, const std::string& path, const std::string& toPath = "", bool skip = false) {
    auto e = std::make_shared<InPayload>();
    e->op = op;
    e->path = path;
    e->toPath = toPath;
    e->skip = skip;
    return e;
}

class NotifierTest : public EngineTest {
protected:
    bool signInAtSetUp() override { return false; }

    // The order matters. Latency cycles are not counted while muted, so unmuting comes before
    // settle(), and settle() can itself post texts, so the recorder is cleared last.
    void SetUp() override {
        EngineTest::SetUp();
        setMuted(false);
        settle();
        ui().clear();
    }
    // Unmutes before the base teardown, so that a test ending muted does not leave the setting
    // behind.
    void TearDown() override {
        setMuted(false);
        EngineTest::TearDown();
    }

    /// Leaves the notifier idle whatever earlier tests did: no pending text, no quiet period, no
    /// latency warning waiting and its count at 0.
    static void settle() {
        while (!notifier().pendingForTests().empty()) notifier().notify();
        // Drops a failure not yet reported, so the 14 steps below only use up a quiet period.
        // Fourteen is the longest gap between two warnings that the cadence test expects.
        notifier().resetNetworkErrorNotification();
        for (int i = 0; i < 14; ++i) notifier().processNetworkStep();
        // Gives the counter something to count. Thirteen steps reach the warning from 0, and a
        // count already at 5 gets there after 8; either way the warning is spent and nothing is
        // left waiting.
        notifier().setLatencyErrorNotification("/settle");
        for (int i = 0; i < 13; ++i) notifier().processLatencyErrorNotification();
    }
    /// The SHOW_NOTIFICATION texts posted so far that contain text.
    int posted(const std::string& text) {
        // One copy of the list, so that begin and end belong to the same container. Texts are
        // compared whole: "/slow" alone would not count a warning that ends in "/slow".
        const auto all = ui().notifications();
        return static_cast<int>(std::count(all.begin(), all.end(), text));
    }
};

TEST_F(NotifierTest, EqualTextsWaitingMergeAndTenTextsLeaveOnePerCycleOldestFirst) {
    notifier().addNotification("same");
    notifier().addNotification("same");
    EXPECT_EQ(notifier().pendingForTests(), std::vector<std::string>{"same"});
    cycle();
    // A second cycle would expose a duplicate that had been queued rather than merged.
    cycle();
    EXPECT_EQ(ui().notifications(), std::vector<std::string>{"same"});
    notifier().addNotification("same");  // posted already: queued again
    cycle();
    EXPECT_EQ(posted("same"), 2);

    ui().clear();
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back("text " + std::to_string(i));
    for (const auto& t : texts) notifier().addNotification(t);
    for (int i = 1; i <= 10; ++i) {
        cycle();
        // Exactly i texts after i cycles: none held back, and no two posted in one cycle.
        EXPECT_EQ(ui().notifications().size(), static_cast<size_t>(i));
    }
    cycle();
    EXPECT_EQ(ui().notifications(), texts);
    for (const auto& e : ui().events()) EXPECT_EQ(e.value, 1);
}

TEST_F(NotifierTest, MutedTextsAreDroppedAndTheLatencyWarningWaits) {
    notifier().addNotification("waiting before mute");
    notifier().setLatencyErrorNotification("/slow");
    setMuted(true);
    // Muting acts when a text is added, so this one never enters the queue, while the text already
    // waiting stays there.
    notifier().addNotification("dropped");
    EXPECT_EQ(notifier().pendingForTests(), std::vector<std::string>{"waiting before mute"});
    // Twenty cycles exceed the 13 a latency warning needs, so it would appear here if muted cycles
    // counted.
    for (int i = 0; i < 20; ++i) cycle();
    // What waited is still posted; the latency warning is not counted while muted.
    EXPECT_EQ(ui().notifications(), std::vector<std::string>{"waiting before mute"});

    setMuted(false);
    // The count starts only now: 12 unmuted cycles stay silent and the next one posts. Had the 20
    // muted cycles counted, the warning would come sooner.
    for (int i = 0; i < 12; ++i) cycle();
    EXPECT_EQ(posted(ZVNotifier::LATENCY_WARNING + "/slow"), 0);
    cycle();
    EXPECT_EQ(posted(ZVNotifier::LATENCY_WARNING + "/slow"), 1);
}

TEST_F(NotifierTest, NetworkWarningIsPostedEvenWhenMuted) {
    setMuted(true);
    notifier().setNetworkErrorNotification();
    cycle();
    EXPECT_EQ(posted(ZVNotifier::NETWORK_WARNING), 1);
}

TEST_F(NotifierTest, FailureThenSuccessBeforeACycleGivesNoWarning) {
    notifier().setNetworkErrorNotification();
    notifier().resetNetworkErrorNotification();
    for (int i = 0; i < 3; ++i) cycle();
    // Checks events of every kind, not only notifications.
    EXPECT_TRUE(ui().events().empty());
}

TEST_F(NotifierTest, LatencyWarningComesInTheThirteenthCycleNamingTheLatestFolder) {
    notifier().setLatencyErrorNotification("/a");
    for (int i = 1; i <= 12; ++i) {
        // Replaces the folder but keeps the count running. If the second call restarted it, the
        // warning would come in cycle 16 instead of 13.
        if (i == 4) notifier().setLatencyErrorNotification("/b");
        cycle();
    }
    EXPECT_TRUE(ui().events().empty());
    cycle();
    const std::string warning = ZVNotifier::LATENCY_WARNING + "/b";
    EXPECT_EQ(ui().notifications(), std::vector<std::string>{warning});
    EXPECT_TRUE(activityHas(warning));
    // More than another full count of 13, so a warning still waiting would show up.
    for (int i = 0; i < 15; ++i) cycle();
    EXPECT_EQ(ui().notifications().size(), 1u);  // warned once; nothing waits any more
}

// The cadence depends on the notifier being fresh, so it is counted in a process of its own.
TEST(NotifierCadence, FailingListingsWarnAtCyclesNThen14Then13Apart) {
    // The parent only starts the child and checks its exit code; the child fails this condition
    // and runs the body below.
    if (!zvtest::inChildRun()) {
        EXPECT_EQ(zvtest::runInChild({}), 0);
        return;
    }
    zvtest::engineSettingsHome();
    zvtest::UiEventRecorder ui;
    notifier().pauseForTests(true);
    std::vector<int> warnings;
    // The gaps are 14, 13 and 13. The next warning would be due at cycle 54, so 45 cycles take in
    // exactly four.
    for (int n = 1; n <= 45; ++n) {
        notifier().setNetworkErrorNotification();  // every listing fails
        const size_t before = ui.notifications().size();
        cycle();
        if (ui.notifications().size() > before) warnings.push_back(n);
    }
    EXPECT_EQ(warnings, (std::vector<int>{1, 15, 28, 41}));
    EXPECT_TRUE(activityHas(ZVNotifier::NETWORK_WARNING));
}

// ---------------------------------------------------------------- upload queue

TEST_F(NotifierTest, UploadQueueLinesFollowTheJournal) {
    const JournalSnapshot entries = {
        entry(ZVOP_RENAME, "/x/a", "/x/b"),
        entry(ZVOP_WRITE_FILE, "/x/skipped", "", true),
        entry(ZVOP_WRITE_FILE, "/x/w"),
        entry(ZVOP_CREATE_FILE, "/x/n"),
        entry(ZVOP_CREATE_FOLDER, "/x/d"),
        entry(ZVOP_DELETE_FILE, "/x/gone"),
    };
    // Filled beforehand to show that getUploadQueue() empties the caller's list even when it has
    // nothing to report.
    std::vector<std::string> lines = {"stale"};
    ZVJournal::instance().setEntriesForTests(entries);
    notifier().getUploadQueue(lines);
    EXPECT_TRUE(lines.empty());  // nobody signed in

    signIn();
    ZVJournal::instance().setExiting(true);  // the worker stops, so the entries below stay put
    ZVJournal::instance().setEntriesForTests(entries);
    notifier().getUploadQueue(lines);
    // Six entries give six lines because the rename yields two, one for the target's upload and
    // one for the renaming itself, while the skipped write yields none.
    EXPECT_EQ(lines, (std::vector<std::string>{"/x/b#UPLOAD", "/x/ato/x/b#Renaming", "/x/w#UPLOAD", "/x/n#UPLOAD",
                                               "/x/d#Creating folder", "/x/gone#Deleting file"}));
    // The list still holds the six lines from above, so an empty result shows both the clearing
    // and the skipping.
    ZVJournal::instance().setEntriesForTests({entry(ZVOP_WRITE_FILE, "/x/only-skipped", "", true)});
    notifier().getUploadQueue(lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(NotifierTest, UploadQueueShowsAChunkedUploadInFlight) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "chunked upload in flight");
    signIn();
    const std::string local = (dir_.path() / "c.bin").string();
    // 4000 bytes in chunks of 1000 make four chunks. With the third held back two are finished,
    // hence the 50% expected below.
    zvtest::writeWholeFile(local, std::string(4000, 'c'));
    // The third of four chunks waits, so the upload stays half done for a while.
    server().addFault(zvtest::Fault::delay("/upload", 3000).onNth(3));
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    bool ok = false;
    // The upload blocks until it is done, so it needs its own thread while this one polls the
    // queue. The thread writes ok, which may be read only after the join.
    std::thread upload([&] {
        std::string error;
        Poco::Event cancel;
        ok = c->chunkedUploadFile("/user1", local, error, cancel, "explorer", 1000, "", "");
    });
    std::vector<std::string> lines;
    // An EXPECT, not an ASSERT: returning early would destroy a thread that is still joinable,
    // which ends the whole process.
    EXPECT_TRUE(zvtest::eventually([&] {
        notifier().getUploadQueue(lines);
        return lines == std::vector<std::string>{"/user1/c.bin#Uploading (50% completed)"};
    })) << (lines.empty() ? "" : lines[0]);
    upload.join();
    EXPECT_TRUE(ok);
    // A finished upload must leave the queue, not linger as a completed line.
    notifier().getUploadQueue(lines);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
