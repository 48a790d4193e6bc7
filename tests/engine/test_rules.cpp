// File rules: the single-file download limit, lock on edit and its extension set, the per-path
// exclusive access and the record dumps.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/FsDB.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

using namespace Zarvex;

namespace {

class RulesTest : public zvtest::EngineTest {
protected:
    void TearDown() override {
        ZVUtil::instance().resetAutoLockSetForTests();
        FsDB::instance().setConfigValue("config", "maxdownloadsizeinmb", "50");
        EngineTest::TearDown();
    }
    void serverFileOfSize(const std::string& serverPath, std::uintmax_t size) {
        const std::string local = serverWrite(serverPath, "");
        std::filesystem::resize_file(local, size);  // sparse: no disk needed
    }
};

TEST_F(RulesTest, TheDownloadLimitRefusesFilesOfItsSizeAndAbove) {
    FsDB::instance().setConfigValue("config", "maxdownloadsizeinmb", "50");
    serverFileOfSize("/user1/at.bin", 52428800);
    serverFileOfSize("/user1/below.bin", 52428799);
    ZVUtil& util = ZVUtil::instance();
    EXPECT_FALSE(util.isDownloadable("/user1/at.bin"));
    EXPECT_TRUE(util.isDownloadable("/user1/below.bin"));
    EXPECT_FALSE(util.isDownloadable("/user1/missing.bin"));
    FsDB::instance().setConfigValue("config", "maxdownloadsizeinmb", "0");  // no limit
    EXPECT_TRUE(util.isDownloadable("/user1/at.bin"));
}

TEST_F(RulesTest, OfficeFilesAreLockedByTheOfficeHelperWhenItIsOn) {
    FsDB::instance().setConfigValue("config", "maxdownloadsizeinmb", "50");
    FsDB::instance().setConfigValue("config", "lockonupdate", "1");
    serverFileOfSize("/user1/big.docx", 60ull << 20);
    ZVUtil& util = ZVUtil::instance();
    struct Row {
        std::string helperDisabled;
        bool autolock, downloadable;
    };
    for (const Row& r : std::vector<Row>{{"1", true, true}, {"0", false, false}}) {
        writeConfig({{"officehelperdisabled", r.helperDisabled}, {"lockonupdate", "1"}});
        EXPECT_EQ(util.isAutoLockFile("/user1/big.docx"), r.autolock) << r.helperDisabled;
        // A lock-on-edit file is downloaded whatever its size.
        EXPECT_EQ(util.isDownloadable("/user1/big.docx"), r.downloadable) << r.helperDisabled;
    }
    EXPECT_TRUE(util.isAutoLockFile("/user1/Report.TXT"));
    EXPECT_FALSE(util.isAutoLockFile("/user1/README"));
    EXPECT_FALSE(util.isAutoLockFile("/user1/~$report.txt"));
    FsDB::instance().setConfigValue("config", "lockonupdate", "0");
}

TEST_F(RulesTest, AutolockTypesAreTakenAsWritten) {
    writeConfig({{"autolocktypes", "pdf, txt"}});
    ZVUtil::instance().resetAutoLockSetForTests();
    EXPECT_EQ(ZVUtil::instance().getAutoLockSet(), (std::set<std::string>{"pdf", "", "txt"}));
    writeConfig({{"autolocktypes", "PDF"}});  // built once: a change applies after a restart
    EXPECT_EQ(ZVUtil::instance().getAutoLockSet(), (std::set<std::string>{"pdf", "", "txt"}));
}

TEST(ExclusiveAccess, BlocksOtherThreadsAndReentersOnTheSameOne) {
    zvtest::Watchdog watchdog(std::chrono::seconds(30));
    ZVUtil& util = ZVUtil::instance();
    util.getXlFileAccess("/cache/a");
    util.getXlFileAccess("/cache/a");  // the same thread again: no wait
    std::atomic<bool> taken{false};
    std::thread other([&] {
        util.getXlFileAccess("/cache/a");
        taken = true;
        util.releaseXlFileAccess("/cache/a");
    });
    // Another path is free meanwhile.
    std::thread free([&] {
        util.getXlFileAccess("/cache/b");
        util.releaseXlFileAccess("/cache/b");
    });
    free.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());
    util.releaseXlFileAccess("/cache/a");
    EXPECT_FALSE(taken.load());  // two takes need two releases
    util.releaseXlFileAccess("/cache/a");
    other.join();
    EXPECT_TRUE(taken.load());
    // Temporary files are never locked; a release without a take only warns.
    util.getXlFileAccess("/cache/~lock.tmp");
    util.releaseXlFileAccess("/cache/never-taken");
}

TEST(RecordDumps, SecretsAreMaskedInAnySpelling) {
    zvtest::LogCapture log;
    Record r = std::make_shared<RecordMap>(RecordMap{
        {"password", "pw-secret-1"},
        {"PASSWORD", "pw-secret-2"},
        {"SharePassword", "pw-secret-3"},
        {"devauthcode", "pw-secret-4"},
        {"ssocookie", "pw-secret-5"},
        {"httpproxypassword", "pw-secret-6"},
        {"RMC_CLIENT_ID", "pw-secret-7"},
        {"name", "visible"}});
    ZVUtil::printXmlData("t", {r});
    ZVUtil::printDictionaryData("t", r);
    auto e = std::make_shared<ZVFSEntry>(r);
    ZVUtil::printFolderContentData("t", {e});
    EXPECT_TRUE(log.contains("name : visible"));
    EXPECT_TRUE(log.contains("SharePassword : *********"));
    for (const auto& l : log.lines()) EXPECT_EQ(l.text.find("pw-secret"), std::string::npos) << l.text;
}

}  // namespace
