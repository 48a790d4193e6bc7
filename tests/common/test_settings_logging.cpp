// The logging set-up: file name, pattern, level, banner, rotation, and secrets kept out of the log.

#include <gtest/gtest.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/Logger.h>


#include <regex>
#include <set>

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "platform/CredentialStore.h"
#include "support/SettingsTestEnv.h"

using Zarvex::StaticUtils;
using Map = RecordMap;

namespace {

// Set before the first test and deleted after the last, so it may be used inside test bodies but
// not in static initialisers.
zvtest::SettingsEnv* gEnv = nullptr;

// One environment serves the whole program, because Poco's loggers are process-wide and keep their
// file open from one test to the next. The tests therefore share a data folder, and each uses a
// log name of its own.
class LoggingEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gEnv = new zvtest::SettingsEnv; }
    void TearDown() override {
        // Drops the loggers and their channels first, so no log file is still in use when the
        // environment that holds the folder goes.
        Poco::Logger::shutdown();
        delete gEnv;
    }
};
// The initialiser runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership of the object; the pointer exists only to make the call happen.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

// Gives a list with one record. Without a level the key is left out altogether, which the level
// table treats as a case apart from an empty value.
RecordList withLevel(const std::optional<std::string>& level) {
    auto rec = std::make_shared<Map>();
    if (level) (*rec)["loglevel"] = *level;
    return {rec};
}

// The data folder already ends in a slash, so the name is simply appended.
std::string logPath(const std::string& fileName) { return StaticUtils::getDataFolder() + fileName; }

// Matching by prefix finds the live log and its archives: "X.log" also gives "X.log.0". The set is
// sorted, so the live log comes first.
std::set<std::string> logFiles(const std::string& prefix) {
    std::set<std::string> names;
    for (Poco::DirectoryIterator it(StaticUtils::getDataFolder()), end; it != end; ++it)
        if (it.name().rfind(prefix, 0) == 0) names.insert(it.name());
    return names;
}

TEST(LoggingSetup, FileNamePatternAndBanner) {
    testing::internal::CaptureStdout();
    // The double space shows the two uses of the name: the file name loses all blanks, while the
    // banner keeps the name as given.
    StaticUtils::setupLogging(withLevel(std::string("debug")), "My  Zarvex Drive");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string path = logPath("MyZarvexDrive.log");
    ASSERT_TRUE(Poco::File(path).exists());
    // The folder ends in a slash and the message adds another, so two slashes in a row are
    // expected here.
    EXPECT_NE(out.find("LOG FILE NAME is " + StaticUtils::getDataFolder() + "/MyZarvexDrive.log\n"), std::string::npos);
    EXPECT_NE(out.find("Version : 19.3.0.3122\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(out, std::regex("Date :  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")));

    ZVLog("aFunction", LEVEL_DEBUG) << " : " << "engine line" << std::endl;
    // Trace lies below debug, so this line must be dropped, also for a logger that is fetched only
    // after the set-up.
    Poco::Logger::get("ZVCbfs").trace("below the level");
    const std::string text = zvtest::readWholeFile(path);
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} \\[\\d+\\] \\[[^\\]]*\\]:";
    EXPECT_TRUE(std::regex_search(text, std::regex("^" + stamp + "I: \\*{11} My  Zarvex Drive LOG \\*{10}\n")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(stamp + "I: Date :  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex(stamp + "I: Version : 19\\.3\\.0\\.3122\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex(stamp + "D: \\[0x[0-9a-f]+\\] \\[aFunction\\] : engine line\n")));
    EXPECT_EQ(text.find("below the level"), std::string::npos);
}

// In this table only the exact lower-case words "trace" and "debug" change anything. Other texts
// mean information, even "Debug" and "warning", so a mistyped level neither fails nor silences the
// log.
TEST(LoggingSetup, LevelTable) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, Poco::Message::PRIO_INFORMATION},
        {std::string("trace"), Poco::Message::PRIO_TRACE},
        {std::string("debug"), Poco::Message::PRIO_DEBUG},
        {std::string("Debug"), Poco::Message::PRIO_INFORMATION},
        {std::string("verbose"), Poco::Message::PRIO_INFORMATION},
        {std::string("warning"), Poco::Message::PRIO_INFORMATION},
        {std::string(""), Poco::Message::PRIO_INFORMATION},
    };
    int n = 0;
    for (const auto& [level, expected] : cases) {
        testing::internal::CaptureStdout();
        StaticUtils::setupLogging(withLevel(level), "Levels");
        testing::internal::GetCapturedStdout();
        const std::string label = level ? "'" + *level + "'" : "none";
        EXPECT_EQ(Poco::Logger::get("ZVFS").getLevel(), expected) << label;
        EXPECT_EQ(Poco::Logger::get("root").getLevel(), expected) << label;
        // A new name each round, "made-later-0" to "made-later-6". Poco gives a new logger the
        // settings of its parent, so this checks the parent's level, while the two lines above
        // check loggers that may already exist.
        EXPECT_EQ(Poco::Logger::get("made-later-" + std::to_string(n++)).getLevel(), expected) << label;
    }
    testing::internal::CaptureStdout();
    // An empty list is what readXml gives without a config.xml, so logging must come up without
    // any record.
    StaticUtils::setupLogging({}, "Levels");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Poco::Logger::get("ZVFS").getLevel(), Poco::Message::PRIO_INFORMATION);
}

TEST(LoggingSetup, RotatesAtTwoMegabytesKeepingOneArchive) {
    testing::internal::CaptureStdout();
    StaticUtils::setupLogging({}, "Rotating");
    testing::internal::GetCapturedStdout();
    Poco::Logger& log = Poco::Logger::get("ZVFS");
    const std::string line(1000, 'x');
    // Each call writes mb * 1048576 / 1000 lines, for example 1572 for 1.5. The stamp and newline
    // come on top, so the file grows a little faster than the number says.
    auto writeMegabytes = [&](double mb) {
        for (int i = 0; i < static_cast<int>(mb * 1048576 / 1000); ++i) log.information(line);
    };
    writeMegabytes(1.5);
    EXPECT_EQ(logFiles("Rotating.log"), std::set<std::string>{"Rotating.log"});
    // Now 2620 lines of over 1000 bytes have been written, which is more than the limit of
    // 2097152, so the log has rotated once.
    writeMegabytes(1.0);
    EXPECT_EQ(logFiles("Rotating.log"), (std::set<std::string>{"Rotating.log", "Rotating.log.0"}));
    EXPECT_LT(Poco::File(logPath("Rotating.log")).getSize(), 2u * 1048576u);
    // Another 2621 lines force a further rotation, and the earlier archive has to go to keep the
    // count at one.
    writeMegabytes(2.5);
    // One archive is left; which number it bears depends on modification times within one second.
    const std::set<std::string> files = logFiles("Rotating.log");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(std::regex_match(*files.rbegin(), std::regex("Rotating\\.log\\.\\d")));
}

// The log may hold paths, names and server texts: it and its archive are for the owner alone,
// whatever the umask, also when an older build left the data folder open.
TEST(LoggingSetup, LogFilesAreOwnerOnlyWhateverTheUmask) {
    // Under this umask a plainly created file would be 0644, so the 0600 expected below can only
    // come from the set-up itself.
    zvtest::ScopedUmask umask(022);
    ::chmod(StaticUtils::getDataFolder().c_str(), 0755);
    testing::internal::CaptureStdout();
    StaticUtils::setupLogging({}, "Private");
    testing::internal::GetCapturedStdout();
    // An existing folder is narrowed too, not just a new one created with the right mode.
    EXPECT_EQ(zvtest::permissions(StaticUtils::getDataFolder()), 0700);
    EXPECT_EQ(zvtest::permissions(logPath("Private.log")), 0600);
    // A rotation keeps them so: the archive and the new file.
    const std::string line(1000, 'x');
    // 2200 lines of over 1000 bytes pass the limit of 2097152 once.
    for (int i = 0; i < 2200; ++i) Poco::Logger::get("ZVFS").information(line);
    ASSERT_EQ(logFiles("Private.log"), (std::set<std::string>{"Private.log", "Private.log.0"}));
    EXPECT_EQ(zvtest::permissions(logPath("Private.log")), 0600);
    EXPECT_EQ(zvtest::permissions(logPath("Private.log.0")), 0600);
}

// When the file exists but can't be written, the set-up says so on standard output, skips the
// banner and leaves the old content alone. It doesn't throw, so the program can go on without a
// log file.
TEST(LoggingSetup, ReadOnlyLogFileMeansNoFileLogging) {
    const std::string path = logPath("ReadOnly.log");
    zvtest::writeWholeFile(path, "old\n");
    Poco::File(path).setReadOnly(true);
    testing::internal::CaptureStdout();
    StaticUtils::setupLogging({}, "ReadOnly");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LOG FILE EXISTS FILE NOT WRITEABLE! "), std::string::npos);
    EXPECT_EQ(out.find("Version"), std::string::npos);
    EXPECT_EQ(zvtest::readWholeFile(path), "old\n");
}

/// An always-available store kept in memory.
class MemoryStore : public Zarvex::Platform::CredentialStore {
public:
    // The caller's string is changed only when the account is found.
    Zarvex::Platform::SecretStatus read(const std::string& a, std::string& s) override {
        auto it = items.find(a);
        if (it == items.end()) return Zarvex::Platform::SecretStatus::NotFound;
        s = it->second;
        return Zarvex::Platform::SecretStatus::Found;
    }
    bool write(const std::string& a, const std::string& s) override {
        items[a] = s;
        return true;
    }
    Map items;
};

TEST(LoggingSetup, SecretsNeverReachTheLogAtAnyLevel) {
    // Saving credentials needs a store that answers. This one makes the test independent of a
    // keyring on the machine.
    Zarvex::Platform::setCredentialStore(std::make_shared<MemoryStore>());
    // Trace lets the most through, so one run at this level covers the stricter ones as well.
    zvtest::writeWholeFile(gEnv->deployment() / "config.xml", zvtest::configXml({{{"loglevel", "trace"}}}));
    testing::internal::CaptureStdout();
    StaticUtils::setupLogging(StaticUtils::readXml("config.xml"), "Secrets");
    testing::internal::GetCapturedStdout();

    // The values are long and unlike anything else in the log, so finding one can only mean a
    // leak.
    const Map secrets = {{"password", "PW-in-the-clear"},
                         {"devauthcode", "DEVCODE-in-the-clear"},
                         {"ssocookie", "SSO-in-the-clear"},
                         {"httpproxypassword", "PROXY-in-the-clear"},
                         {"RMC_CLIENT_ID", "CLIENTID-in-the-clear"}};
    // A copy, because setSettings may change the record it is given, and secrets must keep the
    // original values for the search at the end.
    auto rec = std::make_shared<Map>(secrets);
    (*rec)["url"] = "https://files.example.com";
    (*rec)["profile"] = "alice";
    (*rec)["httpproxyenabled"] = "1";
    RecordList settings = {rec};
    ASSERT_TRUE(StaticUtils::setSettings(settings));
    Zarvex::FsDB::instance().setConfigValue("config", "RMC_CLIENT_ID", secrets.at("RMC_CLIENT_ID"));
    const RecordList merged = StaticUtils::getAllSettings(true);
    // Shows that the merged record really carries the password. Otherwise a clean log would prove
    // nothing about masking.
    ASSERT_EQ(merged.at(0)->at("password"), secrets.at("password"));
    StaticUtils::getDBSettings(true);
    StaticUtils::printXmlData(merged);

    std::string text;
    // Archives are read too, since a rotation may have moved lines out of the live log.
    for (const std::string& name : logFiles("Secrets.log")) text += zvtest::readWholeFile(logPath(name));
    // These three checks make sure the dumps and the save did write to the log. Without them an
    // empty file would pass the search below.
    ASSERT_NE(text.find("+++++++++++++++++++++ AFTER DEFAULTS"), std::string::npos);
    ASSERT_NE(text.find("password : *********"), std::string::npos);
    ASSERT_NE(text.find("[setSettings] : setSettings: URL: [https://files.example.com]"), std::string::npos);
    for (const auto& [key, value] : secrets) EXPECT_EQ(text.find(value), std::string::npos) << key;
    Zarvex::Platform::setCredentialStore(nullptr);
}

}  // namespace
