// The merged settings record, the stored credentials and the setting shortcuts, against the
// process's settings database in a throw-away home.

#include <gtest/gtest.h>

#include <Poco/Logger.h>
#include <Poco/StreamChannel.h>

#include <cstdio>
#include <mutex>
#include <sstream>

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVDefaultCfg.h"
#include "platform/CredentialStore.h"
#include "support/SettingsTestEnv.h"

using Zarvex::FsDB;
using Zarvex::StaticUtils;
using Zarvex::Platform::CredentialStore;
using Zarvex::Platform::SecretStatus;
using Map = RecordMap;

namespace {

// The whole binary lives in one temporary home, since the settings database is process-wide.
zvtest::SettingsEnv* gEnv = nullptr;

class RecordEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gEnv = new zvtest::SettingsEnv; }
    void TearDown() override {
        delete gEnv;
        // Cleared so that nothing running later can take the deleted environment for a live one.
        gEnv = nullptr;
    }
};
// Registers the environment during static initialisation, before the tests start; GoogleTest owns
// and deletes the object.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new RecordEnvironment);

/// A credential store in memory that can be told to be away.
class MemoryStore : public CredentialStore {
public:
    // Being away is checked before the lookup, so Unavailable and NotFound stay two different
    // answers. The caller's string is touched only on Found.
    SecretStatus read(const std::string& account, std::string& secret) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!available) return SecretStatus::Unavailable;
        auto it = items.find(account);
        if (it == items.end()) return SecretStatus::NotFound;
        secret = it->second;
        return SecretStatus::Found;
    }
    // While the store is away nothing is kept and the caller is told so. The tests rely on this to
    // see what a save does without a place for its seed.
    bool write(const std::string& account, const std::string& secret) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!available) return false;
        items[account] = secret;
        return true;
    }
    std::mutex mutex;  // guards available and items
    bool available = true;
    Map items;
};

// The apostrophe in the password is useful: it would break an SQL statement built without proper
// quoting.
const Map kSecrets = {{"password", "pw-Sesame'42"},
                      {"devauthcode", "DEV-CODE-777"},
                      {"ssocookie", "sso=COOKIE-abc"},
                      {"httpproxypassword", "proxy-PW-9"}};

// All tests share one database and one home, so SetUp clears what an earlier test left behind:
// rows, deployment files, defaults list and store. Anything new that a test leaves on disk has to
// be cleared there too.
class SettingsRecord : public ::testing::Test {
protected:
    void SetUp() override {
        db().clearActivities();
        // Deletes the rows in the file itself, not through FsDB. That gives a fresh start only
        // because FsDB reads its rows from the file and doesn't remember them.
        zvtest::queryFile(dbPath(), "DELETE FROM CONFIG;");
        for (const char* f : {"config.xml", "custom.xml"}) std::remove((gEnv->deployment() / f).c_str());
        std::remove(Zarvex::ZVDefaultCfg::getPlistPath().c_str());
        // A new store for each test, so no seed from an earlier test can open rows written by this
        // one. The test keeps a share in it to switch it off and to look inside.
        store = std::make_shared<MemoryStore>();
        Zarvex::Platform::setCredentialStore(store);
    }
    // With nullptr the process goes back to the real store, as RealSecretServiceRoundTrip uses it.
    void TearDown() override { Zarvex::Platform::setCredentialStore(nullptr); }

    static FsDB& db() { return FsDB::instance(); }
    static std::string dbPath() { return FsDB::instance().path(); }
    static void writeConfig(const std::vector<std::map<std::string, std::string>>& records) {
        zvtest::writeWholeFile(gEnv->deployment() / "config.xml", zvtest::configXml(records));
    }
    static void writeDefaults(const Map& values) {
        std::string body;
        // Names and values go in unescaped, so a test must not pass & or <.
        for (const auto& [k, v] : values) body += "<key>" + k + "</key><string>" + v + "</string>";
        zvtest::writeWholeFile(Zarvex::ZVDefaultCfg::getPlistPath(), "<plist><dict>" + body + "</dict></plist>");
    }
    static void row(const std::string& name, const std::string& value) { db().setConfigValue("config", name, value); }
    static std::string row(const std::string& name) { return db().getConfigValue("config", name, "<none>"); }
    // An empty list becomes an empty map, so a failed read shows up as a missing key and not as a
    // crash.
    static Map first(const RecordList& list) { return list.empty() ? Map{} : *list.front(); }

    // A new record for each call, because setSettings writes into the record it gets. The extra
    // values go in last and can replace anything before them, secrets included.
    static RecordList loginRecord(const Map& extra = {}) {
        auto rec = std::make_shared<Map>(Map{{"url", "https://files.example.com"},
                                             {"profile", "alice"},
                                             {"mountpoint", "/mnt/zv"},
                                             {"friendlyname", "Laptop"},
                                             {"loginmode", "0"},
                                             {"httpproxyenabled", "1"},
                                             {"httpproxyhost", "proxy"},
                                             {"httpproxyport", "3128"},
                                             {"httpproxyuser", "bob"}});
        for (const auto& [k, v] : kSecrets) (*rec)[k] = v;
        for (const auto& [k, v] : extra) (*rec)[k] = v;
        return {rec};
    }

    /// The database file's bytes and its SQL dump by the sqlite3 program (a missing program fails
    /// the test rather than leaving half the check undone).
    static std::string fileAndDump() {
        std::string dump;
        FILE* p = ::popen(("sqlite3 '" + dbPath() + "' .dump").c_str(), "r");
        if (p != nullptr) {
            char buf[4096];
            std::size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) dump.append(buf, n);
            ::pclose(p);
        }
        EXPECT_NE(dump.find("CREATE TABLE CONFIG"), std::string::npos) << "no dump from the sqlite3 program";
        // The raw bytes are searched as well as the dump, because SQLite can leave deleted values
        // in unused parts of the file, where a dump doesn't show them.
        return zvtest::readWholeFile(dbPath()) + dump;
    }

    std::shared_ptr<MemoryStore> store;
};

// Shows the order of the sources, key by key. For url all three have a value and config.xml wins;
// mountpoint is only in the database. A key that config.xml gives as empty still shuts out the
// database, but a default may fill it: cachelocation becomes the expanded "${HOME}/cache", while
// currentlanguage stays "".
TEST_F(SettingsRecord, ConfigWinsDatabaseFillsDefaultsComplete) {
    writeConfig({{{"url", "https://from-config"}, {"cachelocation", ""}, {"currentlanguage", ""}, {"extra", "x"}},
                 {{"url", "second record"}}});
    row("url", "https://from-db");
    row("mountpoint", "/db/mount");
    row("cachelocation", "/db/cache");
    row("currentlanguage", "de");
    // The names here differ from those in the record: drivecachelocation fills cachelocation and
    // driveloginmode fills loginmode. Note that drivemountpoint fills mountpointoverride, not
    // mountpoint. The name harddelete is used without a prefix.
    writeDefaults({{"url", "https://from-defaults"},
                   {"drivecachelocation", "${HOME}/cache"},
                   {"driveloginmode", "1"},
                   {"drivemountpoint", "/defaults/mount"},
                   {"harddelete", "1"},
                   {"mutemessages", "1"}});  // looked up as drivemutemessages only

    const RecordList all = StaticUtils::getAllSettings(false);
    ASSERT_EQ(all.size(), 2u);
    const Map& r = *all[0];
    EXPECT_EQ(r.at("url"), "https://from-config");
    EXPECT_EQ(r.at("extra"), "x");
    EXPECT_EQ(r.at("mountpoint"), "/db/mount");
    EXPECT_EQ(r.at("cachelocation"), gEnv->home().str() + "/cache");  // empty in config.xml: defaults, never the database
    EXPECT_EQ(r.at("currentlanguage"), "");                           // empty in config.xml and no default
    EXPECT_EQ(r.at("loginmode"), "1");
    EXPECT_EQ(r.at("mountpointoverride"), "/defaults/mount");
    EXPECT_EQ(r.at("harddelete"), "1");
    // The built-in value: the default above is stored under a name that isn't looked up.
    EXPECT_EQ(r.at("mutemessages"), "0");
    // Only the first record is merged; later ones come back just as they are in the file.
    EXPECT_EQ(*all[1], (Map{{"url", "second record"}}));
}

TEST_F(SettingsRecord, FreshDatabaseRecord) {
    writeConfig({{{"url", "https://a"}}});
    const Map r = first(StaticUtils::getAllSettings(false));
    // The built-in values for a database without rows. The list is not the whole record: the loop
    // checks only the keys named here.
    const Map expected = {{"openexploreronstartup", "1"},
                          {"showdashboardonstartup", "1"},
                          {"mutemessages", "0"},
                          {"officehelperdisabled", "0"},
                          {"cachevalidationseconds", "30"},
                          {"autounlockseconds", "30"},
                          {"autolocktypes", "txt, rtf, doc, docx, xls, xlsx, ppt, pptx, indd"},
                          {"httpproxyenabled", ""},
                          {"httpproxyhost", ""},
                          {"httpproxyport", ""},
                          {"httpproxyuser", ""},
                          {"httpproxypassword", ""},
                          {"RMC_CLIENT_APP_VERSION", "19.3.0.3122"},
                          {"RMC_CLIENT_TYPE", "1"},
                          {"profile", ""},
                          {"url", "https://a"}};
    for (const auto& [k, v] : expected) {
        ASSERT_TRUE(r.count(k)) << k;
        EXPECT_EQ(r.at(k), v) << k;
    }
    // These three are left out while they have no stored value, whereas httpproxypassword is there
    // as "". Code that reads them has to allow for a missing key.
    for (const char* absent : {"password", "devauthcode", "ssocookie"}) EXPECT_EQ(r.count(absent), 0u) << absent;
    // Depends on the machine, so only its presence is checked.
    EXPECT_FALSE(r.at("RMC_CLIENT_OS_TYPE").empty());
}

// config.xml decides whether there is a merged record at all. Without it getAllSettings is empty
// although the database alone can still give a record, and the shortcuts built on the merge answer
// false or "".
TEST_F(SettingsRecord, NoConfigFileGivesNothing) {
    EXPECT_TRUE(StaticUtils::getAllSettings(true).empty());
    EXPECT_FALSE(StaticUtils::isOfficeHelperDisabled());
    EXPECT_EQ(StaticUtils::urlName(), "");
    EXPECT_EQ(StaticUtils::getDBSettings(false).size(), 1u);
}

TEST_F(SettingsRecord, SaveAndMergeRoundTripsSecretsNeverInTheClear) {
    // Holds nothing but the log level. Any saved key given here would win over the database and
    // hide what was really stored.
    writeConfig({{{"loglevel", "trace"}}});
    RecordList rec = loginRecord({{"mutemessages", "1"}});
    ASSERT_TRUE(StaticUtils::setSettings(rec));
    const Map r = first(StaticUtils::getAllSettings(false));
    // Asking count first turns a missing secret into a readable failure instead of an exception
    // from at().
    for (const auto& [k, v] : kSecrets) EXPECT_EQ(r.count(k) ? r.at(k) : "<absent>", v) << k;
    EXPECT_EQ(r.at("mutemessages"), "1");
    EXPECT_EQ(r.at("friendlyname"), "Laptop");
    // Both rows exist but are empty: neither the seed nor the proxy password is written there. The
    // four rows in the next check hold the encrypted values.
    EXPECT_EQ(row("SS"), "");
    EXPECT_EQ(row("httpproxypassword"), "");
    for (const char* name : {"EE", "PP", "DD", "SSO"}) EXPECT_NE(row(name), "") << name;
    // One store entry is enough, since a single seed serves all four credentials.
    EXPECT_EQ(store->items.size(), 1u);

    const std::string onDisk = fileAndDump();
    // A counter-check: the address is saved in the clear and must be found, which shows that the
    // search below looks at real content.
    ASSERT_NE(onDisk.find("files.example.com"), std::string::npos);
    for (const auto& [k, v] : kSecrets) EXPECT_EQ(onDisk.find(v), std::string::npos) << k;
    // Seed and row together are all that decryptAES needs, so the seed must not lie beside the
    // rows it opens.
    EXPECT_EQ(onDisk.find(store->items.begin()->second), std::string::npos) << "key seed in the database";

    // Every save makes a new seed.
    const std::string seed = store->items.begin()->second;
    ASSERT_TRUE(StaticUtils::setSettings(rec));
    EXPECT_NE(store->items.begin()->second, seed);
    // Reading back after the second save shows that rows and seed were changed together. Old rows
    // under the new seed would not decrypt.
    EXPECT_EQ(first(StaticUtils::getDBSettings(false)).at("password"), kSecrets.at("password"));
}

TEST_F(SettingsRecord, RealSecretServiceRoundTrip) {
    // The skip leaves the test at once, so nothing below runs without a bus.
    if (!zvtest::haveSessionBus()) GTEST_SKIP() << "no D-Bus session bus: run under scripts/test for the real store";
    // Takes away the memory store that SetUp installed, so the save goes to the real one.
    Zarvex::Platform::setCredentialStore(nullptr);
    writeConfig({{{"loglevel", "info"}}});
    RecordList rec = loginRecord();
    ASSERT_TRUE(StaticUtils::setSettings(rec)) << "is the keyring unlocked?";
    const Map r = first(StaticUtils::getAllSettings(false));
    for (const auto& [k, v] : kSecrets) EXPECT_EQ(r.count(k) ? r.at(k) : "<absent>", v) << k;

    std::string seed;
    // Reads the entry through a store object of its own, not through StaticUtils. The account name
    // is the path of the database file, so moving the database would lose the link to its seed.
    ASSERT_EQ(Zarvex::Platform::SecretServiceStore().read(dbPath(), seed), SecretStatus::Found);
    // 36 is the length of a UUID written as text, the form that the other seeds in these tests
    // have too.
    EXPECT_EQ(seed.size(), 36u);
    const std::string onDisk = fileAndDump();
    for (const auto& [k, v] : kSecrets) EXPECT_EQ(onDisk.find(v), std::string::npos) << k;
    EXPECT_EQ(onDisk.find(seed), std::string::npos);
    EXPECT_EQ(row("SS"), "");
}

// While the store is away, a read leaves the four secrets out and goes on. A save returns false,
// empties the credential rows and still writes the plain settings. The seed doesn't fall back to
// the database.
TEST_F(SettingsRecord, StoreUnavailableReadsEmptyAndSavesNoSeed) {
    writeConfig({{{"url", "https://a"}}});
    RecordList rec = loginRecord();
    ASSERT_TRUE(StaticUtils::setSettings(rec));

    store->available = false;
    Map r = first(StaticUtils::getAllSettings(false));
    // Here even httpproxypassword is missing, unlike in a fresh database, where it is "".
    for (const char* k : {"password", "devauthcode", "ssocookie", "httpproxypassword"}) EXPECT_EQ(r.count(k), 0u) << k;

    RecordList again = loginRecord({{"password", "new-password"}});
    EXPECT_FALSE(StaticUtils::setSettings(again));
    // The rows from the first save are emptied as well, not only the new ones held back. The user
    // has to enter the credentials again.
    for (const char* name : {"SS", "EE", "PP", "DD", "SSO"}) EXPECT_EQ(row(name), "") << name;
    EXPECT_EQ(row("url"), "https://files.example.com");  // the plain settings are still saved
    EXPECT_EQ(fileAndDump().find("new-password"), std::string::npos);

    store->available = true;
    r = first(StaticUtils::getDBSettings(false));
    // The store is back and still has the old seed, but the rows were emptied, so there is nothing
    // left to decrypt.
    EXPECT_EQ(r.count("password"), 0u);
}

// The child part runs without any session bus: the real store is unavailable.
TEST_F(SettingsRecord, RealStoreUnavailableWithoutSessionBus) {
    // This test runs twice: the parent starts it again as a child process whose environment has no
    // session bus, and the child takes this branch. SetUp runs in the child too, hence the nullptr
    // that puts the real store in place.
    if (zvtest::inChildRun()) {
        Zarvex::Platform::setCredentialStore(nullptr);
        writeConfig({{{"url", "https://a"}}});
        RecordList rec = loginRecord();
        EXPECT_FALSE(StaticUtils::setSettings(rec));
        for (const char* name : {"SS", "EE", "PP", "DD", "SSO"}) EXPECT_EQ(row(name), "") << name;
        const Map r = first(StaticUtils::getAllSettings(false));
        EXPECT_EQ(r.count("password"), 0u);
        EXPECT_EQ(r.at("profile"), "alice");
        const std::string onDisk = fileAndDump();
        for (const auto& [k, v] : kSecrets) EXPECT_EQ(onDisk.find(v), std::string::npos) << k;
        // Without this return the child would go on to start a child of its own.
        return;
    }
    zvtest::TempDir runtime;
    // Failed checks in the child reach the parent only through its exit code, so 0 stands for a
    // full pass.
    EXPECT_EQ(zvtest::runInChild(zvtest::noSessionBus(runtime.str())), 0);
}

// The opposite of a store that is away: when no seed can be made, the old rows and the old seed
// stay and can still be read. Only the plain settings change, and the save returns false.
TEST_F(SettingsRecord, NoKeySeedReportsFailureAndKeepsTheStoredCredentials) {
    RecordList rec = loginRecord();
    ASSERT_TRUE(StaticUtils::setSettings(rec));
    const Map oldRows = {{"EE", row("EE")}, {"PP", row("PP")}, {"DD", row("DD")}, {"SSO", row("SSO")}};
    const Map oldStore = store->items;

    // The source throws, and setSettings must turn that into its result, since an exception would
    // end the caller.
    StaticUtils::setKeySeedSource([]() -> std::string { throw std::runtime_error("no entropy"); });
    RecordList changed = loginRecord({{"password", "other"}, {"mountpoint", "/mnt/new"}});
    const bool saved = StaticUtils::setSettings(changed);
    // Reset before the first check, because the source is process-wide and later saves need a
    // working one.
    StaticUtils::setKeySeedSource(nullptr);

    EXPECT_FALSE(saved);  // and the process is still here
    for (const auto& [name, value] : oldRows) EXPECT_EQ(row(name), value) << name;
    EXPECT_EQ(store->items, oldStore);
    EXPECT_EQ(row("mountpoint"), "/mnt/new");
    EXPECT_EQ(first(StaticUtils::getDBSettings(false)).at("password"), kSecrets.at("password"));
}

// Credentials are saved all or none. A single seed opens all four rows, so replacing some of them
// under a new seed would leave the others unreadable.
TEST_F(SettingsRecord, FailedEncryptionReportsFailureAndKeepsTheStoredCredentials) {
    RecordList rec = loginRecord();
    ASSERT_TRUE(StaticUtils::setSettings(rec));
    const Map oldRows = {{"EE", row("EE")}, {"PP", row("PP")}, {"DD", row("DD")}, {"SSO", row("SSO")}};
    const Map oldStore = store->items;

    // Only the last credential fails, after the others were encrypted fine.
    StaticUtils::setCredentialEncryptor([](const std::string& text, const std::string& seed) {
        // An empty result is the sign of a failed encryption. It can't be mistaken for success,
        // since encrypting even an empty text gives a non-empty result.
        return text == "new-sso" ? std::string() : StaticUtils::encryptAES(text, seed);
    });
    RecordList changed = loginRecord({{"password", "new-password"}, {"ssocookie", "new-sso"}, {"mountpoint", "/mnt/new"}});
    const bool saved = StaticUtils::setSettings(changed);
    StaticUtils::setCredentialEncryptor(nullptr);

    EXPECT_FALSE(saved);
    // The password was encrypted without trouble, yet its old row must still be there because the
    // cookie failed after it.
    for (const auto& [name, value] : oldRows) EXPECT_EQ(row(name), value) << name;
    EXPECT_EQ(store->items, oldStore);
    EXPECT_EQ(row("mountpoint"), "/mnt/new");
    const Map r = first(StaticUtils::getDBSettings(false));
    EXPECT_EQ(r.at("password"), kSecrets.at("password"));
    EXPECT_EQ(r.at("ssocookie"), kSecrets.at("ssocookie"));
}

TEST_F(SettingsRecord, SaveReportsARowThatCouldNotBeWritten) {
    // The trigger makes SQLite refuse the insert of this one row and accept the others, as a write
    // error in the middle of a save would.
    zvtest::queryFile(dbPath(), "CREATE TRIGGER refuse BEFORE INSERT ON CONFIG WHEN NEW.NAME='mountpoint' "
                                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    RecordList rec = loginRecord();
    const bool saved = StaticUtils::setSettings(rec);
    // Dropped before the checks: the trigger lives in the shared database, and SetUp deletes only
    // rows.
    zvtest::queryFile(dbPath(), "DROP TRIGGER refuse;");
    EXPECT_FALSE(saved);
    EXPECT_EQ(row("mountpoint"), "<none>");
    // One refused row makes the result false but doesn't undo the others. After a false result the
    // database may hold part of the new settings.
    EXPECT_EQ(row("url"), "https://files.example.com");
}

// Older rows keep the seed in the database, in SS. Such rows must stay readable, and reading them
// moves the seed into the store as soon as the store answers. The row is emptied only once that
// works; otherwise the last copy of the seed would be lost.
TEST_F(SettingsRecord, LegacySeedIsReadAndMovedIntoTheStore) {
    const std::string seed = "0f8fad5b-d9cb-469f-a165-70867728950e";
    row("SS", seed);
    row("EE", StaticUtils::encryptAES("legacy-pw", seed));

    store->available = false;  // still readable, and left where it is
    EXPECT_EQ(first(StaticUtils::getDBSettings(false)).at("password"), "legacy-pw");
    EXPECT_EQ(row("SS"), seed);

    store->available = true;
    EXPECT_EQ(first(StaticUtils::getDBSettings(false)).at("password"), "legacy-pw");
    EXPECT_EQ(row("SS"), "");
    EXPECT_EQ(store->items.at(dbPath()), seed);
    // SS is empty by now, so this read can only succeed with the seed from the store.
    EXPECT_EQ(first(StaticUtils::getDBSettings(false)).at("password"), "legacy-pw");
}

// In login mode "1" the device code is kept only if both profile and url match the stored ones; a
// change of either clears it. In mode "0" it is kept even for another profile.
TEST_F(SettingsRecord, DeviceCodeBelongsToOneAccount) {
    struct Case {
        const char* what;
        Map change;
        const char* expectedCode;
    };
    const Case cases[] = {
        {"same account", {{"loginmode", "1"}}, "DEV-CODE-777"},
        {"other profile", {{"loginmode", "1"}, {"profile", "carol"}}, ""},
        {"other server", {{"loginmode", "1"}, {"url", "https://other"}}, ""},
        {"password mode keeps it", {{"loginmode", "0"}, {"profile", "carol"}}, "DEV-CODE-777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The base record is saved again for each case, as the one before may have left another
        // profile, server or code behind.
        RecordList stored = loginRecord();
        ASSERT_TRUE(StaticUtils::setSettings(stored));
        RecordList rec = loginRecord(c.change);
        ASSERT_TRUE(StaticUtils::setSettings(rec));
        // The code is cleared in the caller's record too, so the caller doesn't go on using one
        // that belongs to another account.
        EXPECT_EQ(rec[0]->at("devauthcode"), c.expectedCode);
        const Map r = first(StaticUtils::getDBSettings(false));
        EXPECT_EQ(r.at("devauthcode"), c.expectedCode);
    }
}

TEST_F(SettingsRecord, SaveFillsMissingKeysAndWritesOptionsOnlyWhenGiven) {
    row("lockonupdate", "0");
    // Only two keys are given. The save adds the missing ones of the list below to the caller's
    // record as "" and so overwrites their rows, which means a caller should pass a full record.
    RecordList rec = {std::make_shared<Map>(Map{{"url", "https://a"}, {"mutemessages", "1"}})};
    ASSERT_TRUE(StaticUtils::setSettings(rec));
    for (const char* k : {"profile", "mountpoint", "password", "httpproxyhost", "loginmode", "ssocookie"})
        EXPECT_EQ(rec[0]->at(k), "") << k;
    // Options are handled differently: a missing one is neither added to the record nor written,
    // so the stored "0" survives and currentlanguage gets no row.
    EXPECT_EQ(rec[0]->count("lockonupdate"), 0u);
    EXPECT_EQ(row("mutemessages"), "1");
    EXPECT_EQ(row("lockonupdate"), "0");
    EXPECT_EQ(row("currentlanguage"), "<none>");
    // A list without a record can't be saved and gives false.
    RecordList none;
    EXPECT_FALSE(StaticUtils::setSettings(none));
}

TEST_F(SettingsRecord, PrintXmlDataMasksSecrets) {
    std::ostringstream captured;
    Poco::AutoPtr<Poco::StreamChannel> channel(new Poco::StreamChannel(captured));
    Poco::Logger& root = Poco::Logger::get("root");
    Poco::AutoPtr<Poco::Channel> old(root.getChannel(), true);
    // The level is kept as well as the channel, because the logger is shared with the tests that
    // follow.
    const int oldLevel = root.getLevel();
    root.setChannel(channel);
    root.setLevel(Poco::Message::PRIO_INFORMATION);
    // The five secret keys are spread over two records. The mask always has nine stars, whether
    // the value is "pw" or "id-1", so it doesn't give away the length.
    StaticUtils::printXmlData({std::make_shared<Map>(Map{{"password", "pw"}, {"url", "https://a"}}),
                               std::make_shared<Map>(Map{{"RMC_CLIENT_ID", "id-1"}, {"devauthcode", "dc"},
                                                         {"httpproxypassword", "pp"}, {"ssocookie", "sc"}})});
    // Restored before captured is destroyed, as the logger would otherwise go on writing to it.
    root.setChannel(old);
    root.setLevel(oldLevel);
    EXPECT_EQ(captured.str(),
              "==== RECORD 0 ====\npassword : *********\nurl : https://a\n"
              "==== RECORD 1 ====\nRMC_CLIENT_ID : *********\ndevauthcode : *********\n"
              "httpproxypassword : *********\nssocookie : *********\n===================================\n");
}

TEST(Encryption, RoundTripAndFailures) {
    const std::string seed = "3b241101-e2bb-4255-8caf-4136c566a962";
    const std::string enc = StaticUtils::encryptAES("s3cret", seed);
    EXPECT_NE(enc, "");
    EXPECT_EQ(enc.find("s3cret"), std::string::npos);
    EXPECT_EQ(StaticUtils::decryptAES(enc, seed), "s3cret");
    // Padding fills at least one block, so even an empty text gives output. That keeps "" free to
    // mean failure.
    EXPECT_NE(StaticUtils::encryptAES("", seed), "");
    EXPECT_EQ(StaticUtils::decryptAES(StaticUtils::encryptAES("", seed), seed), "");
    // A wrong seed gives "" and no exception. The caller can't tell this from an encrypted empty
    // text.
    EXPECT_EQ(StaticUtils::decryptAES(enc, "other-seed-0000-0000-000000000000"), "");
    EXPECT_EQ(StaticUtils::decryptAES("not base64 !!", seed), "");
}

// Rows written by earlier saves must stay readable. These were computed apart from this code:
// OpenSSL's EVP_BytesToKey (MD5, 2000 rounds; salt: the seed's first 8 bytes with the rest XORed
// over them) over the name-based MD5 UUID of the seed in the URL name space, then AES-256-CBC and
// Base64 in lines of 72.
TEST(Encryption, MatchesTheStoredRowFormat) {
    struct Case {
        const char* seed;
        const char* plain;
        const char* stored;
    };
    // The third text has 56 characters, padded to 64 bytes, which makes 88 characters of Base64.
    // That is more than 72, so it covers the line break: 72 characters, then 16.
    const Case cases[] = {
        {"3b241101-e2bb-4255-8caf-4136c566a962", "s3cret", "ldVtc+JG4cOzn7MWDtWqMw=="},
        {"3b241101-e2bb-4255-8caf-4136c566a962", "pw-Sesame'42", "L/E8EBTaEgj1p+yWtWoPnA=="},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "sso=COOKIE-abc; session=0123456789abcdef0123456789abcdef",
         "vf4ZkQmDu/Nn+0clEW2Opmc9nGB7b7a7308xyGSalPLAyBPQhp83FQVP1qVsibQrh3mMHExX\r\nSy8FkeZH1vqi3g=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StaticUtils::decryptAES(c.stored, c.seed), c.plain) << c.plain;
        // Comparing the output exactly works because nothing random goes into it: the same text
        // and seed give the same row. Two saves differ only through their seeds.
        EXPECT_EQ(StaticUtils::encryptAES(c.plain, c.seed), c.stored) << c.plain;
    }
}

// The row counts megabytes of 1048576 bytes, so "100" gives 104857600, and "4096" gives
// 4294967296, which needs 64 bits. A missing row gives the default of 50 and is not created. Text
// that isn't a whole number from 0 to 2147483647 also gives 50, and the row is rewritten to "50".
// "0" is a valid value, not a request for the default, and a leading "+" is accepted, but blanks
// are not.
TEST_F(SettingsRecord, MaxDownloadSize) {
    struct Case {
        const char* stored;  // nullptr = no row
        Poco::Int64 bytes;
        const char* rowAfter;
    };
    const Case cases[] = {
        {nullptr, 52428800, "<none>"},
        {"100", 104857600, "100"},
        {"4096", 4294967296LL, "4096"},
        {"0", 0, "0"},
        {"+7", 7340032, "+7"},
        {" 100", 52428800, "50"},
        {"100 ", 52428800, "50"},
        {"abc", 52428800, "50"},
        {"", 52428800, "50"},
        {"-5", 52428800, "50"},
        {"2147483648", 52428800, "50"},
        {"12.5", 52428800, "50"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the one without a stored value really finds no row.
        zvtest::queryFile(dbPath(), "DELETE FROM CONFIG;");
        if (c.stored) row("maxdownloadsizeinmb", c.stored);
        EXPECT_EQ(StaticUtils::maxDLSize(), c.bytes) << (c.stored ? c.stored : "none");
        EXPECT_EQ(row("maxdownloadsizeinmb"), c.rowAfter) << (c.stored ? c.stored : "none");
    }
}

// Only "1" means on. Without a row, muting is off and locking on edit is on, so any other text,
// even "yes", turns off a lock that would be on by default.
TEST_F(SettingsRecord, PreferenceSwitches) {
    EXPECT_FALSE(StaticUtils::isMuteMessagesEnabled());
    EXPECT_TRUE(StaticUtils::isAutoLockOnEditEnabled());
    row("mutemessages", "true");
    row("lockonupdate", "yes");
    EXPECT_FALSE(StaticUtils::isMuteMessagesEnabled());
    EXPECT_FALSE(StaticUtils::isAutoLockOnEditEnabled());
    row("mutemessages", "1");
    row("lockonupdate", "1");
    EXPECT_TRUE(StaticUtils::isMuteMessagesEnabled());
    EXPECT_TRUE(StaticUtils::isAutoLockOnEditEnabled());

    // The office helper switch is read from the merged record, which needs a config.xml, so one is
    // written before the value is read back.
    writeConfig({{{"url", "https://a"}}});
    StaticUtils::setOfficeHelperDisabled(true);
    EXPECT_EQ(row("officehelperdisabled"), "1");
    EXPECT_TRUE(StaticUtils::isOfficeHelperDisabled());
    writeConfig({{{"url", "https://a"}, {"officehelperdisabled", "0"}}});
    EXPECT_FALSE(StaticUtils::isOfficeHelperDisabled());  // config.xml wins
    // The setter writes only the database row. While config.xml names the key, the getter goes on
    // giving that value.
    StaticUtils::setOfficeHelperDisabled(false);
    EXPECT_EQ(row("officehelperdisabled"), "0");
}

// Scheme, path and query are dropped, and the colon before the port becomes "_". A backslash ends
// the host just as a slash does, so the ".." parts in the sixth case don't reach the name.
TEST_F(SettingsRecord, UrlNameIsHostAndPortOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://files.example.com:8443/", "files.example.com_8443"},
        {"http://files.example.com", "files.example.com"},
        {"files.example.com:8080", "files.example.com_8080"},
        {"https://files.example.com/zarvex/drive/", "files.example.com"},
        {"https://files.example.com:8443/a/b?x=1", "files.example.com_8443"},
        {"https://files.example.com\\evil\\..\\x", "files.example.com"},
        {"", ""},
    };
    for (const auto& [url, name] : cases) {
        // The profile is given here because the name also depends on that key being present in the
        // merged record; its value doesn't show in the result.
        writeConfig({{{"url", url}, {"profile", "alice"}}});
        EXPECT_EQ(StaticUtils::urlName(), name) << url;
    }
    // From here on the profile comes only from the database, as the config.xml written next leaves
    // it out.
    row("profile", "");
    writeConfig({{{"url", "https://files.example.com"}}});
    EXPECT_EQ(StaticUtils::urlName(), "files.example.com");  // the database's empty profile row counts as present
}

}  // namespace
