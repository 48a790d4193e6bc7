// Auto-unlock with its cycle shortened to 50 ms and "autounlockseconds" from config.xml: locks
// taken on edit go back after the period, wait while an upload is pending, are retried when the
// server refuses, work again in a session after a logout, and all go back when the session ends.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/FsDB.h"
#include "engine/ZVFacade.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVLocker.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"
#include "support/ConnectorTestSupport.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::EngineTest;
using Clock = std::chrono::steady_clock;

namespace {

bool pending(const std::string& text) {
    for (const auto& t : ZVNotifier::instance().pendingForTests())
        if (t == text) return true;
    return false;
}

bool activityHas(const std::string& text) {
    std::map<int, std::string> activities;
    ZVNotifier::instance().getActivityMessages(activities);
    const std::string tail = " : " + text + " # 0";
    for (const auto& [id, row] : activities)
        if (row.size() >= tail.size() && row.compare(row.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

class LockerTest : public EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override {
        return {{"lockonupdate", "1"}, {"autounlockseconds", "1"}};
    }
    void SetUp() override {
        ZVLocker::setCycleForTests(std::chrono::milliseconds(50));
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        ZVLocker::setCycleForTests(std::chrono::milliseconds(0));
    }

    /// Locks serverPath on edit, as the content cache does before a first write.
    void lock(const std::string& serverPath) {
        serverWrite(serverPath, "content");
        ASSERT_TRUE(ZVLocalFS::instance().lockFile(serverPath));
        ASSERT_EQ(server().locks().count(serverPath), 1u);
        ASSERT_TRUE(ZVLocker::instance().isLocked(serverPath));
    }
    bool lockedOnServer(const std::string& serverPath) { return server().locks().count(serverPath) > 0; }
    static int linesWith(const zvconn::LogCapture& log, const std::string& text) {
        int n = 0;
        for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
        return n;
    }

    zvtest::Watchdog watchdog_{std::chrono::seconds(90), "locker test"};
    // Lives until the locker thread has stopped: it writes lines every cycle.
    zvconn::LogCapture log_{true};
};

TEST_F(LockerTest, UnlocksAfterThePeriodAndTellsTheUser) {
    const auto start = Clock::now();
    lock("/user1/a.txt");
    ASSERT_TRUE(zvtest::eventually([&] { return !lockedOnServer("/user1/a.txt"); }, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(ZVLocker::instance().isLocked("/user1/a.txt"));
    EXPECT_TRUE(pending("Unlocked /user1/a.txt"));
    EXPECT_TRUE(activityHas("Unlocked /user1/a.txt"));
}

TEST_F(LockerTest, ZeroOrNegativePeriodUnlocksInTheNextCycle) {
    for (const std::string value : {"0", "-5"}) {
        SCOPED_TRACE(value);
        writeConfig({{"autounlockseconds", value}});
        const std::string path = "/user1/now" + value + ".txt";
        lock(path);
        EXPECT_TRUE(zvtest::eventually([&] { return !lockedOnServer(path); }, std::chrono::seconds(2)));
    }
}

TEST_F(LockerTest, ValueThatIsNoNumberIsLoggedAndThirtySecondsApply) {
    writeConfig({{"autounlockseconds", "abc"}});
    lock("/user1/abc.txt");
    // Forty cycles (two seconds) have each found the value wrong: the one-second and zero limits
    // would have given the lock back by now.
    ASSERT_TRUE(zvtest::eventually(
        [&] { return linesWith(log_, "Failed converting abc to valid number!") >= 40; }, std::chrono::seconds(20)));
    EXPECT_TRUE(lockedOnServer("/user1/abc.txt"));
    EXPECT_TRUE(server().requests("/core/unlock").empty());
}

TEST_F(LockerTest, PendingUploadPostponesTheUnlockUntilItIsSent) {
    serverWrite("/user1/p.txt", "old");
    // The upload hangs for three seconds: three periods in which the journal holds work for the path.
    server().addFault(zvtest::Fault::delay("/upload", 3000));
    const OutPayloadPtr out = ZVFacade::instance().writeFile("/My Files/p.txt", 0, 3, "new");
    ASSERT_TRUE(out->success);
    ASSERT_TRUE(lockedOnServer("/user1/p.txt"));
    ASSERT_TRUE(zvtest::eventually([&] { return log_.contains("/user1/p.txt has pending operations. Not unlocking"); },
                                   std::chrono::seconds(10)));
    ASSERT_TRUE(zvtest::eventually([&] { return !lockedOnServer("/user1/p.txt"); }, std::chrono::seconds(20)));
    EXPECT_EQ(serverRead("/user1/p.txt"), "new");  // the upload had landed before the lock went
    EXPECT_TRUE(replayed());
}

TEST_F(LockerTest, RefusedUnlockIsRetriedEveryCycleUntilTheServerAgrees) {
    server().setUnlockRefusal("Unlock refused by policy");
    lock("/user1/r.txt");
    ASSERT_TRUE(zvtest::eventually([&] { return server().requests("/core/unlock").size() >= 3; }));
    EXPECT_TRUE(lockedOnServer("/user1/r.txt"));
    EXPECT_TRUE(ZVLocker::instance().isLocked("/user1/r.txt"));
    EXPECT_TRUE(pending("Unlock refused by policy"));
    EXPECT_TRUE(activityHas("Unlock refused by policy"));
    server().setUnlockRefusal("");
    EXPECT_TRUE(zvtest::eventually([&] { return !lockedOnServer("/user1/r.txt"); }));

    // Refused without a message: the path and " Unlock failed".
    server().script("/core/unlock", {200, {}, zvtest::commandXml("0", "")});
    lock("/user1/s.txt");
    EXPECT_TRUE(zvtest::eventually([&] { return pending("/user1/s.txt Unlock failed"); }));
    server().clearScript("/core/unlock");
    EXPECT_TRUE(zvtest::eventually([&] { return !lockedOnServer("/user1/s.txt"); }));
}

TEST_F(LockerTest, LockOfASessionAfterALogoutIsGivenBackOnTime) {
    ZVUtil::instance().processExiting(true);
    signIn();
    const auto start = Clock::now();
    lock("/user1/again.txt");
    ASSERT_TRUE(zvtest::eventually([&] { return !lockedOnServer("/user1/again.txt"); }, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LockerTest, SessionEndGivesEveryLockBack) {
    writeConfig({{"autounlockseconds", "3600"}});
    lock("/user1/one.txt");
    lock("/user1/two.txt");
    ZVUtil::instance().processExiting(true);
    EXPECT_TRUE(server().locks().empty());
    EXPECT_FALSE(ZVLocker::instance().isLocked("/user1/one.txt"));
    EXPECT_FALSE(ZVLocker::instance().isLocked("/user1/two.txt"));
}

}  // namespace
