// Remote management: the acknowledgement report sent with each command poll, the poll itself and
// the upload of the log files into the folder a send-logs command names.

#include <gtest/gtest.h>

#include <Poco/DateTimeFormatter.h>
#include <Poco/Environment.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "engine/ZVUtil.h"
#include "support/ConnectorTestSupport.h"
#include "support/EngineTestEnv.h"

using namespace Zarvex;
using zvtest::EngineTest;
namespace fs = std::filesystem;

namespace {

const std::string kClientId = "client-rmc-0042";

std::string mac() { return Poco::toUpper(Poco::Environment::nodeId()); }

std::string report() {
    std::string status, message;
    ZVUtil::instance().getRmcPayloadInfo(status, message);
    EXPECT_EQ(status, "0");
    return message;
}

class RmcTest : public EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override { return {{"RMC_CLIENT_ID", kClientId}}; }
};

TEST_F(RmcTest, ReportOfALimitLockOnEditAndAMountPoint) {
    // The settings database turns "openexploreronstartup" on unless told otherwise.
    writeConfig({{"maxdownloadsizeinmb", "50"},
                 {"lockonupdate", "1"},
                 {"mountpoint", "/Users/u1/zezerovezu"},
                 {"openexploreronstartup", "0"}});
    EXPECT_EQ(report(),
              "Single File Cache Limit*50 MB,Lock Automatically on Edit*Enabled,Automatic Check for Updates*Disabled,"
              "MAC Address*" + mac() +
                  ",Mute Drive Notifications*Disabled,Automatically Start Drive on Windows Startup*Disabled,"
                  "Automatic Login on Drive Startup*Enabled,Mount Point*/Users/u1/zezerovezu,"
                  "Login Mode*Username and Password,Quillet Office Integration*Enabled");
}

TEST_F(RmcTest, ReportWithoutLimitOrMountPointSaysUnknownAndNotSet) {
    // Neither setting is in config.xml nor in the database: both read as not set.
    const std::string text = report();
    EXPECT_EQ(text.rfind("Single File Cache Limit*Unknown,", 0), 0u) << text;
    EXPECT_NE(text.find(",Mount Point*Not Set,"), std::string::npos) << text;
    EXPECT_NE(text.find(",MAC Address*" + mac() + ","), std::string::npos) << text;
}

TEST_F(RmcTest, ReportItemsFollowTheirSettingsExactly) {
    struct Case {
        std::string key, value, item;
    };
    const std::vector<Case> cases = {
        {"lockonupdate", "true", "Lock Automatically on Edit*Disabled"},
        {"autocheckforupdates", "1", "Automatic Check for Updates*Enabled"},
        {"mutemessages", "1", "Mute Drive Notifications*Enabled"},
        {"openexploreronstartup", "1", "Automatically Start Drive on Windows Startup*Enabled"},
        {"disableautologin", "1", "Automatic Login on Drive Startup*Disabled"},
        {"loginmode", "1", "Login Mode*Device Code Authentication"},
        {"loginmode", "2", "Login Mode*Username and Password"},
        {"officehelperdisabled", "1", "Quillet Office Integration*Disabled"},
        {"maxdownloadsizeinmb", "0", "Single File Cache Limit*0 MB"},
    };
    for (const Case& c : cases) {
        writeConfig({{c.key, c.value}});
        const std::string text = "," + report() + ",";
        EXPECT_NE(text.find("," + c.item + ","), std::string::npos) << c.key << "=" << c.value << ": " << text;
    }
}

TEST_F(RmcTest, PollSendsTheReportAndAcknowledgesTheCommands) {
    server().queueRmcCommand(kClientId, {"", RMC_SEND_LOGS, "send your logs", "/user1/logs"});
    RecordList commands;
    ZVUtil::instance().getRmcCommands(commands);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->at(RMC_COMMAND_ID_KEY), RMC_SEND_LOGS);
    EXPECT_EQ(commands[0]->at(RMC_PAYLOAD_KEY), "/user1/logs");
    EXPECT_EQ(server().acknowledgedRmc(kClientId).size(), 1u);
    EXPECT_TRUE(server().pendingRmc(kClientId).empty());

    const auto polls = server().requests("/core/getrmccommands");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].formValue("remote_client_id"), kClientId);
    EXPECT_EQ(polls[0].formValue("remote_client_status"), "0");
    EXPECT_EQ(polls[0].formValue("remote_client_status_message"), report());
}

TEST_F(RmcTest, NothingIsSentWithoutASignedInSession) {
    server().queueRmcCommand(kClientId, {"", "10000", "hello", ""});
    const auto stale = std::make_shared<RecordMap>();
    // Logged out, then a session whose sign-in was refused.
    ZVUtil::instance().processExiting(true);
    RecordList commands = {stale};
    ZVUtil::instance().getRmcCommands(commands);
    EXPECT_TRUE(commands.empty());

    writeConfig({{"password", "wrong"}});
    std::string message, errorClass;
    ZVUtil::instance().initialize(message, errorClass, {});
    ASSERT_TRUE(ZVUtil::instance().connector());
    ASSERT_FALSE(ZVUtil::instance().connector()->isAuthenticated());
    commands = {stale};
    ZVUtil::instance().getRmcCommands(commands);
    EXPECT_TRUE(commands.empty());

    EXPECT_TRUE(server().requests("/core/getrmccommands").empty());
    EXPECT_TRUE(server().requests("/core/ackrmccommands").empty());
    EXPECT_EQ(server().pendingRmc(kClientId).size(), 1u);
}

// ---------------------------------------------------------------- log upload

class SendLogsTest : public RmcTest {
protected:
    void SetUp() override {
        RmcTest::SetUp();
        data_ = StaticUtils::getDataFolder();
        if (!data_.empty() && data_.back() == '/') data_.pop_back();
        fs::create_directories(data_);
        product_ = StaticUtils::getProductName();
        std::string plain = product_;
        plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
        log_ = data_ + "/" + plain + ".log";
        fs::create_directories(server().localPath("/user1/logs"));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(log_, ec);
        RmcTest::TearDown();
    }
    /// The stamps "%Y-%m-%d_%H-%M-%S" (UTC) of every second from `from` to now.
    static std::set<std::string> stampsSince(const Poco::Timestamp& from) {
        std::set<std::string> out;
        const Poco::Timestamp now;
        for (Poco::Timestamp t = from - Poco::Timespan(1, 0); t <= now + Poco::Timespan(1, 0); t += Poco::Timespan(1, 0))
            out.insert(Poco::DateTimeFormatter::format(t, "%Y-%m-%d_%H-%M-%S"));
        return out;
    }
    std::vector<std::string> serverLogs() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(server().localPath("/user1/logs")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    /// Files left in folder whose name begins with prefix.
    static std::vector<std::string> leftovers(const std::string& folder, const std::string& prefix) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path().string());
        return out;
    }
    /// Whether names holds exactly one file <prefix><stamp>.log with a stamp of stamps.
    static bool oneNamed(const std::vector<std::string>& names, const std::string& prefix,
                         const std::set<std::string>& stamps) {
        int found = 0;
        for (const std::string& n : names)
            if (n.rfind(prefix, 0) == 0 && n.size() > prefix.size() + 4 &&
                stamps.count(n.substr(prefix.size(), n.size() - prefix.size() - 4)) && n.substr(n.size() - 4) == ".log")
                ++found;
        return found == 1;
    }

    std::string data_, product_, log_;
};

TEST_F(SendLogsTest, LogCopyArrivesUnderItsStampedNameAndTheCopyIsRemoved) {
    zvtest::ScopedEnv noAppData("APPDATA", std::nullopt);
    zvtest::writeWholeFile(log_, "first line\nsecond line\n");
    const Poco::Timestamp before;
    zvconn::LogCapture log(true);
    ZVUtil::instance().sendLogsToServer("/user1/logs");

    const auto names = serverLogs();
    ASSERT_EQ(names.size(), 1u);
    // The product name keeps its blanks in the copy's name.
    EXPECT_TRUE(oneNamed(names, product_ + "_user1_", stampsSince(before))) << names[0];
    EXPECT_EQ(serverRead("/user1/logs/" + names[0]), "first line\nsecond line\n");
    EXPECT_TRUE(leftovers(data_, product_ + "_").empty());
    EXPECT_TRUE(fs::exists(log_));
    EXPECT_TRUE(log.contains(" Uploaded "));
    // The add-in step ran and ended on the missing APPDATA.
    EXPECT_TRUE(log.contains("sendLogsToServer Exception :  "));
}

TEST_F(SendLogsTest, MissingLogStillLetsTheAddInStepRun) {
    zvtest::TempDir appData;
    zvtest::ScopedEnv env("APPDATA", appData.path());
    const std::string addInFolder = appData.path().string() + "/Quillet/data";
    zvtest::writeWholeFile(addInFolder + "/Viradodavezi.log", "add-in log\n");
    const Poco::Timestamp before;
    zvconn::LogCapture log(true);
    ZVUtil::instance().sendLogsToServer("/user1/logs");

    EXPECT_TRUE(log.contains(" File " + log_ + " not found!"));
    const auto names = serverLogs();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(oneNamed(names, "ViradodAvezi_user1_", stampsSince(before))) << names[0];
    EXPECT_EQ(serverRead("/user1/logs/" + names[0]), "add-in log\n");
    EXPECT_TRUE(leftovers(addInFolder, "ViradodAvezi_").empty());
}

TEST_F(SendLogsTest, WithoutASessionNothingArrivesAndNoCopyStays) {
    zvtest::ScopedEnv noAppData("APPDATA", std::nullopt);
    zvtest::writeWholeFile(log_, "x\n");
    ZVUtil::instance().processExiting(true);
    zvconn::LogCapture log(true);
    ZVUtil::instance().sendLogsToServer("/user1/logs");
    EXPECT_TRUE(serverLogs().empty());
    EXPECT_TRUE(leftovers(data_, product_ + "_").empty());
    EXPECT_TRUE(log.contains(" failed! "));
}

}  // namespace
