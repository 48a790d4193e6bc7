// The settings database: schema on first start, settings rows, the activity log, memory mode and
// a write-back that never loses the file.

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/FsDB.h"
#include "support/SettingsTestEnv.h"
#include "support/Watchdog.h"

using Zarvex::FsDB;
using Stage = Zarvex::FsDB::WriteBackStage;

namespace {

const std::string kKey = "config";

class SettingsDb : public ::testing::Test {
protected:
    std::string file() const { return dir / "zvd2.sq"; }
    std::vector<std::string> rows(const std::string& sql) const { return zvtest::queryFile(file(), sql); }
    zvtest::TempDir dir;
};

TEST_F(SettingsDb, FirstStartCreatesTablesTriggerAndVersionRow) {
    zvtest::SettingsEnv env;
    const std::string path = Zarvex::StaticUtils::getDBPath();
    EXPECT_EQ(path, env.home() / ".local/share/Zarvex/Zarvex Pelvane2/data/zvd2.sq");
    FsDB db(path);
    EXPECT_TRUE(Poco::File(path).exists());
    EXPECT_EQ(zvtest::queryFile(path, "select type, name from sqlite_master order by name;"),
              (std::vector<std::string>{"table|ACTIVITY", "table|CONFIG", "table|VERSION", "trigger|delete_tail",
                                        "index|sqlite_autoindex_CONFIG_1"}) );
}

TEST_F(SettingsDb, FirstStartStoresVersionOne) {
    FsDB db(file());
    std::string status = "x", notes = "x";
    EXPECT_EQ(db.getVersionInfo(status, notes), 1);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(notes, "");
    EXPECT_EQ(rows("select * from VERSION;"), std::vector<std::string>{"1|OK|"});
}

TEST_F(SettingsDb, ConfigRowsUpdateInPlaceAndKeepQuotes) {
    FsDB db(file());
    EXPECT_EQ(db.getConfigValue(kKey, "url", "fallback"), "fallback");
    EXPECT_FALSE(db.doesConfigExist(kKey, "url"));
    EXPECT_TRUE(db.setConfigValue(kKey, "url", "https://one"));
    EXPECT_TRUE(db.setConfigValue(kKey, "url", "https://two"));
    EXPECT_TRUE(db.doesConfigExist(kKey, "url"));
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://two");
    EXPECT_EQ(rows("select count(*) from CONFIG where NAME='url';"), std::vector<std::string>{"1"});

    const std::string quoted = "O'Brien's \"drive\" '; DROP TABLE CONFIG; --";
    db.setConfigValue(kKey, "friendlyname", quoted);
    EXPECT_EQ(db.getConfigValue(kKey, "friendlyname", ""), quoted);
    db.setConfigValue(kKey, "O'name", "v");
    EXPECT_EQ(db.getConfigValue(kKey, "O'name", ""), "v");

    zvtest::queryFile(file(), "insert into CONFIG values ('config', 'nullvalue', NULL);");
    EXPECT_EQ(db.getConfigValue(kKey, "nullvalue", "default"), "");
}

// The update of an existing row quotes its value like the insert: a value that would end the
// string and comment out the row filter must change that row alone.
TEST_F(SettingsDb, UpdatingARowToAQuotedValueLeavesEveryOtherRow) {
    FsDB db(file());
    const std::map<std::string, std::string> others = {{"EE", "encrypted-password"}, {"url", "https://a"}, {"zz", "z"}};
    for (const auto& [name, value] : others) ASSERT_TRUE(db.setConfigValue(kKey, name, value));
    for (const std::string value : {"x'--", "x' where 1=1; --", "'; DELETE FROM CONFIG; --", "a'' or ''1''=''1"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(db.setConfigValue(kKey, "profile", "old"));
        ASSERT_TRUE(db.setConfigValue(kKey, "profile", value));  // the row exists: the update path
        EXPECT_EQ(db.getConfigValue(kKey, "profile", ""), value);
        for (const auto& [name, kept] : others) EXPECT_EQ(db.getConfigValue(kKey, name, ""), kept) << name;
        EXPECT_EQ(rows("select count(*) from CONFIG;"), std::vector<std::string>{"4"});
    }
}

TEST_F(SettingsDb, ActivityLogKeepsNewestHundredAndStartsEmpty) {
    {
        FsDB db(file());
        for (int i = 1; i <= 150; ++i) ASSERT_TRUE(db.addActivityMessage("message " + std::to_string(i), 0));
        EXPECT_EQ(rows("select min(ID), max(ID), count(*) from ACTIVITY;"), std::vector<std::string>{"51|150|100"});
        std::map<int, std::string> out;
        ASSERT_TRUE(db.getActivities(out));
        ASSERT_EQ(out.size(), 100u);
        EXPECT_EQ(out.begin()->first, 51);
        EXPECT_NE(out.rbegin()->second.find(" : message 150 # 0"), std::string::npos);
        db.clearActivities();
        EXPECT_EQ(rows("select count(*) from ACTIVITY;"), std::vector<std::string>{"0"});
        db.addActivityMessage("kept until restart", 0);
    }
    FsDB reopened(file());
    EXPECT_EQ(rows("select count(*) from ACTIVITY;"), std::vector<std::string>{"0"});
}

TEST_F(SettingsDb, ActivityLinesUseTheDisplayFormat) {
    FsDB db(file());
    db.addActivityMessage("it's uploaded", 3);
    zvtest::queryFile(file(), "update ACTIVITY set TIMESTAMP='2020-01-02 15:04:05';");
    std::map<int, std::string> out{{0, "kept"}};
    ASSERT_TRUE(db.getActivities(out));
    EXPECT_EQ(out, (std::map<int, std::string>{{0, "kept"}, {1, "Jan 02, 2020 03:04 PM : it's uploaded # 3"}}));

    db.setConfigValue(kKey, "datetimeformat", "%Y/%m/%d %H:%M");
    out.clear();
    db.getActivities(out);
    EXPECT_EQ(out[1], "2020/01/02 15:04 : it's uploaded # 3");
}

TEST_F(SettingsDb, MemoryModeChangeWriteBackReopenKeepsTheChange) {
    {
        FsDB db(file());
        db.setConfigValue(kKey, "url", "https://before");
        db.syncTables();  // file mode: nothing to do
        EXPECT_FALSE(Poco::File(file() + "_temp").exists());
        db.switchToMemory();
        ASSERT_TRUE(db.isInMemory());
        EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://before");
        db.setConfigValue(kKey, "url", "https://after");
        db.setConfigValue(kKey, "profile", "alice");
        // Only the memory copy changed so far.
        EXPECT_EQ(rows("select VALUE from CONFIG where NAME='url';"), std::vector<std::string>{"https://before"});
        db.syncTables();
        EXPECT_FALSE(Poco::File(file() + "_temp").exists());
        EXPECT_EQ(rows("select VALUE from CONFIG where NAME='url';"), std::vector<std::string>{"https://after"});
        db.setConfigValue(kKey, "url", "https://again");
        db.syncTables();
    }
    FsDB reopened(file());
    EXPECT_FALSE(reopened.isInMemory());
    EXPECT_EQ(reopened.getConfigValue(kKey, "url", ""), "https://again");
    EXPECT_EQ(reopened.getConfigValue(kKey, "profile", ""), "alice");
    std::string status, notes;
    EXPECT_EQ(reopened.getVersionInfo(status, notes), 1);
}

TEST_F(SettingsDb, MemorySwitchOverFileWithoutConfigOrVersion) {
    {
        wxSQLite3Database raw;
        raw.Open(file(), "");
        raw.ExecuteUpdate("CREATE TABLE UNRELATED (A TEXT);");
    }
    // The constructor creates the missing tables; drop them again to get a bare file under it.
    FsDB db(file());
    zvtest::queryFile(file(), "DROP TABLE CONFIG; DROP TABLE VERSION;");
    db.switchToMemory();
    ASSERT_TRUE(db.isInMemory());
    EXPECT_TRUE(db.setConfigValue(kKey, "url", "u"));
    std::string status, notes;
    EXPECT_EQ(db.getVersionInfo(status, notes), 1);
}

TEST_F(SettingsDb, FailedWriteBackLeavesTheFileAndTheNextOneSucceeds) {
    FsDB db(file());
    db.setConfigValue(kKey, "url", "https://stored");
    db.switchToMemory();
    db.setConfigValue(kKey, "url", "https://changed");
    db.setWriteBackHook([](Stage s) {
        if (s == Stage::ConfigCopied) throw wxSQLite3Exception(SQLITE_IOERR_WRITE, "injected");
    });
    db.syncTables();
    EXPECT_EQ(rows("select VALUE from CONFIG where NAME='url';"), std::vector<std::string>{"https://stored"});
    EXPECT_FALSE(Poco::File(file() + "_temp").exists());

    // A leftover attachment would make this attach fail.
    db.setWriteBackHook(nullptr);
    db.syncTables();
    EXPECT_EQ(rows("select VALUE from CONFIG where NAME='url';"), std::vector<std::string>{"https://changed"});
}

TEST_F(SettingsDb, WriteBackKilledAtAnyStageLeavesACompleteDatabase) {
    const std::map<std::string, std::string> before = {{"url", "https://old"}, {"profile", "alice"}, {"mountpoint", "/m"}};
    struct Case {
        Stage stage;
        const char* expectedUrl;  // the old file until the rename, the new one after it
    };
    const Case cases[] = {
        {Stage::Attached, "https://old"},
        {Stage::ConfigCopied, "https://old"},
        {Stage::CopyWritten, "https://old"},
        {Stage::Renamed, "https://new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        std::remove(file().c_str());
        {
            FsDB db(file());
            for (const auto& [k, v] : before) db.setConfigValue(kKey, k, v);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FsDB db(file());
            db.switchToMemory();
            db.setConfigValue(kKey, "url", "https://new");
            db.setWriteBackHook([&c](Stage s) {
                if (s == c.stage) ::kill(::getpid(), SIGKILL);
            });
            db.syncTables();
            _exit(3);  // the hook never fired
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        FsDB reopened(file());
        EXPECT_EQ(reopened.getConfigValue(kKey, "url", "missing"), c.expectedUrl);
        EXPECT_EQ(reopened.getConfigValue(kKey, "profile", "missing"), "alice");
        EXPECT_EQ(reopened.getConfigValue(kKey, "mountpoint", "missing"), "/m");
        std::string status2, notes;
        EXPECT_EQ(reopened.getVersionInfo(status2, notes), 1);
        // A later write-back clears whatever the killed one left beside the file.
        reopened.switchToMemory();
        reopened.syncTables();
        EXPECT_FALSE(Poco::File(file() + "_temp").exists());
    }
}

TEST_F(SettingsDb, StartRecoversALeftoverCopyWhenTheFileIsMissing) {
    {
        FsDB db(file());
        db.setConfigValue(kKey, "url", "https://kept");
    }
    // What an interrupted move-aside write-back leaves: only the copy beside the path.
    Poco::File(file()).renameTo(file() + "_temp");
    FsDB db(file());
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://kept");
    EXPECT_FALSE(Poco::File(file() + "_temp").exists());
}

// The database holds the client id in clear: the data folder, the file and the write-back copy
// are for the owner alone whatever the umask, also when an older build left them open.
TEST_F(SettingsDb, DataFolderDatabaseAndWriteBackCopyAreOwnerOnly) {
    for (mode_t mask : {022, 0, 077}) {
        SCOPED_TRACE(mask);
        zvtest::ScopedUmask umask(mask);
        zvtest::SettingsEnv env;
        const std::string path = Zarvex::StaticUtils::getDBPath();
        const std::string folder = Zarvex::StaticUtils::getDataFolder();
        EXPECT_EQ(zvtest::permissions(folder), 0700);
        {
            FsDB db(path);
            EXPECT_EQ(zvtest::permissions(path), 0600);
            db.switchToMemory();
            ASSERT_TRUE(db.isInMemory());
            ASSERT_TRUE(db.setConfigValue(kKey, "RMC_CLIENT_ID", "the-client-id"));
            int copyMode = -1;
            db.setWriteBackHook([&](Stage s) {
                if (s == Stage::CopyWritten) copyMode = zvtest::permissions(path + "_temp");
            });
            db.syncTables();
            EXPECT_EQ(copyMode, 0600);
            EXPECT_EQ(zvtest::permissions(path), 0600);
        }
        EXPECT_EQ(zvtest::queryFile(path, "select VALUE from CONFIG where NAME='RMC_CLIENT_ID';"),
                  std::vector<std::string>{"the-client-id"});

        // What an older build left readable to others is closed at the next start.
        ::chmod(folder.c_str(), 0755);
        ::chmod(path.c_str(), 0644);
        FsDB again(Zarvex::StaticUtils::getDBPath());
        EXPECT_EQ(zvtest::permissions(folder), 0700);
        EXPECT_EQ(zvtest::permissions(path), 0600);
    }
}

TEST_F(SettingsDb, UnopenableFileIsAbsorbed) {
    const std::string bad = dir / "no/such/folder/zvd2.sq";
    testing::internal::CaptureStdout();
    FsDB db(bad);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Failed opening DB at " + bad + "\n");
    EXPECT_EQ(db.getConfigValue(kKey, "url", "dflt"), "dflt");
    EXPECT_FALSE(db.setConfigValue(kKey, "url", "x"));
    EXPECT_FALSE(db.addActivityMessage("x", 0));
    std::string s, n;
    EXPECT_EQ(db.getVersionInfo(s, n), -1);
}

TEST_F(SettingsDb, WritersAndWriteBacksRunTogether) {
    FsDB db(file());
    db.switchToMemory();
    constexpr int kThreads = 4;
    constexpr int kWrites = 50;
    // Each writer also writes back now and then, so write-backs overlap the other writers.
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&db, t] {
            for (int i = 0; i < kWrites; ++i) {
                db.setConfigValue(kKey, "k" + std::to_string(t), std::to_string(i));
                db.addActivityMessage("a", 0);
                if (i % 10 == t) db.syncTables();
            }
        });
    for (auto& w : writers) w.join();
    db.syncTables();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(rows("select VALUE from CONFIG where NAME='k" + std::to_string(t) + "';"),
                  std::vector<std::string>{std::to_string(kWrites - 1)});
    EXPECT_FALSE(Poco::File(file() + "_temp").exists());
}

}  // namespace

// Settings rows are read on every file operation: a row once read is answered while another
// thread holds the database (here a write-back stopped half-way), and a write through another
// connection is still seen once the database is free again.
TEST_F(SettingsDb, KnownRowsAreReadWhileTheDatabaseIsBusyAndOutsideWritesAreSeen) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "settings read during a write-back");
    FsDB db(file());
    db.setConfigValue(kKey, "url", "https://one");
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://one");
    zvtest::queryFile(file(), "update CONFIG set VALUE='https://outside' where NAME='url';");
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://outside");

    db.switchToMemory();
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://outside");
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    db.setWriteBackHook([&, released](Stage stage) {
        if (stage != Stage::Attached) return;
        entered.set_value();
        released.wait();
    });
    std::thread writeBack([&] { db.syncTables(); });
    entered.get_future().wait();
    EXPECT_EQ(db.getConfigValue(kKey, "url", ""), "https://outside");
    release.set_value();
    writeBack.join();
    db.setWriteBackHook(nullptr);
}

namespace {
// Waits until the database file and its log were last changed some time ago (the reader trusts
// unchanged times only of files quiet for a moment before it looked).
void waitUntilQuiet(const std::string& file) {
    auto age = [](const std::string& f) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0) return std::chrono::nanoseconds::max();
        const auto last = std::max(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec),
                                   std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec));
        return std::chrono::system_clock::now().time_since_epoch() - last;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((age(file) < std::chrono::milliseconds(300) || age(file + "-wal") < std::chrono::milliseconds(300)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
}  // namespace

// The database is asked whether another connection wrote only when its files changed since a
// quiet look: an outside write after such a look is still seen, whatever it changed and however
// often the row was read before it.
TEST_F(SettingsDb, OutsideWritesAfterAQuietSpellAreSeen) {
    struct Case {
        const char* name;
        const char* outside;  // what the other connection runs
        const char* seen;
    } const cases[] = {
        {"same size in place", "update CONFIG set VALUE='https://two' where NAME='url';", "https://two"},
        {"a longer value", "update CONFIG set VALUE='https://a-much-longer-name.example' where NAME='url';",
         "https://a-much-longer-name.example"},
        {"the row removed", "delete from CONFIG where NAME='url';", "none"},
        {"in write-ahead mode", "pragma journal_mode=wal; update CONFIG set VALUE='https://wal' where NAME='url';",
         "https://wal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            if (Poco::File(file() + suffix).exists()) Poco::File(file() + suffix).remove();
        FsDB db(file());
        db.setConfigValue(kKey, "url", "https://one");
        waitUntilQuiet(file());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(db.getConfigValue(kKey, "url", "none"), "https://one");
        zvtest::queryFile(file(), c.outside);
        EXPECT_EQ(db.getConfigValue(kKey, "url", "none"), c.seen);
        // Quiet again, and a second outside write on top of the first (in write-ahead mode, to the
        // log alone).
        waitUntilQuiet(file());
        EXPECT_EQ(db.getConfigValue(kKey, "url", "none"), c.seen);
        zvtest::queryFile(file(), "delete from CONFIG where NAME='url'; insert into CONFIG (KEY, NAME, VALUE) values ('" +
                                      kKey + "', 'url', 'https://last');");
        EXPECT_EQ(db.getConfigValue(kKey, "url", "none"), "https://last");
    }
}
