// The drive object's outward services: a configuration pushed by the server's administrator, and
// the update check against an update file served by zvtestserver over http and https.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/FsDB.h"
#include "connector/ZVConnector.h"
#include "drive/ZVFuse.h"
#include "support/EngineTestEnv.h"
#include "support/LogCapture.h"

using namespace Zarvex;
namespace fs = std::filesystem;

namespace {

// The same path serves the file, forms the published address and counts the requests that arrived.
const char kUpdatePath[] = "/pelvane2/macupdate.xml";

Record record(RecordMap values) {
    return std::make_shared<RecordMap>(std::move(values));
}

std::string row(const std::string& name) { return FsDB::instance().getConfigValue("config", name, "<none>"); }

// An empty argument leaves its element out altogether instead of writing an empty one. The address
// is escaped because a character such as & would break the XML.
std::string updateFile(const std::string& version, const std::string& address = "https://127.0.0.1/download") {
    std::string info;
    if (!version.empty()) info += "<version>" + version + "</version>";
    if (!address.empty()) info += "<macupdateurl>" + zvtest::xmlEscape(address) + "</macupdateurl>";
    return "<?xml version=\"1.0\"?><root><info>" + info + "</info></root>";
}

// Each update test publishes an address through custom.xml, serves a file there and looks at what
// check() brings back. The drive is a single shared instance, so tests set the values they rely on
// first.
class OutwardTest : public zvtest::EngineTest {
protected:
    bool signInAtSetUp() override { return false; }
    std::map<std::string, std::string> extraSettings() override { return {{"mountpoint", dir_ / "mnt"}}; }
    void TearDown() override {
        // A published address left behind would be found by the next test. Removing a file that
        // was never written is not an error.
        fs::remove(customXml());
        EngineTest::TearDown();
    }

    ZVFuse& drive() { return ZVFuse::instance(); }
    fs::path customXml() { return zvtest::engineSettingsHome().deployment() / "custom.xml"; }
    /// Makes `address` the published update address (the branding file's "macupdateurl").
    void publishAt(const std::string& address) {
        zvtest::writeWholeFile(customXml(), zvtest::configXml({{{"macupdateurl", address}}}));
    }
    /// Serves `body` as the update file of `server` and publishes its address.
    void serve(zvtest::TestServer& server, const std::string& body, int status = 200) {
        server.script(kUpdatePath, {status, {{"Content-Type", "text/xml"}}, body});
        publishAt(server.baseUrl() + kUpdatePath);
    }
    /// The check's answer and the address it left ("untouched" when it left it alone).
    std::pair<bool, std::string> check() {
        // The start value separates an address the check emptied, "", from one it never wrote to.
        std::string address = "untouched";
        const bool newer = drive().checkForUpdates(address);
        return {newer, address};
    }
};

// ---- pushed configuration

TEST_F(OutwardTest, EveryPushedKeyTakesEffectAndSecretsAreMaskedInTheLog) {
    // Starts from a value that differs from the pushed 100 and 0, so each change can be seen.
    drive().setMaxDownloadSize(30);
    struct Case {
        std::string key, value;
        std::function<void()> check;
    };
    // The order matters, as each case starts from what the earlier ones left: the plain
    // "lockonupdate" push expects the "0" set further up. For the switches only the exact text "1"
    // means on, so "true" and "01" turn them off. The maximum accepts a plus sign, while the login
    // mode is stored as any text.
    const std::vector<Case> cases = {
        {"drivemutemessages", "1", [&] { EXPECT_TRUE(drive().getMuteMessages()); EXPECT_EQ(row("mutemessages"), "1"); }},
        {"drivemutemessages", "true", [&] { EXPECT_FALSE(drive().getMuteMessages()); EXPECT_EQ(row("mutemessages"), "0"); }},
        {"drivelockonupdate", "1", [&] { EXPECT_TRUE(drive().getLockOnEdit()); EXPECT_EQ(row("lockonupdate"), "1"); }},
        {"drivelockonupdate", "0", [&] { EXPECT_FALSE(drive().getLockOnEdit()); EXPECT_EQ(row("lockonupdate"), "0"); }},
        {"driveopenexploreronstartup", "01",
         [&] { EXPECT_FALSE(drive().getOpenExplorerOnStartup()); EXPECT_EQ(row("openexploreronstartup"), "0"); }},
        {"driveopenexploreronstartup", "1",
         [&] { EXPECT_TRUE(drive().getOpenExplorerOnStartup()); EXPECT_EQ(row("openexploreronstartup"), "1"); }},
        {"maxdownloadsizeinmb", "100",
         [&] { EXPECT_EQ(drive().getMaxDownloadSize(), 100); EXPECT_EQ(row("maxdownloadsizeinmb"), "100"); }},
        {"maxdownloadsizeinmb", "+0", [&] { EXPECT_EQ(drive().getMaxDownloadSize(), 0); }},
        {"driveloginmode", "2", [&] { EXPECT_EQ(row("loginmode"), "2"); }},
        {"driveloginmode", "any text", [&] { EXPECT_EQ(row("loginmode"), "any text"); }},
        {"checkupdates", "0",
         [&] { EXPECT_EQ(row("autocheckforupdates"), "0"); EXPECT_FALSE(drive().isAutoCheckForUpdatesEnabled()); }},
        {"checkupdates", "1",
         [&] { EXPECT_EQ(row("autocheckforupdates"), "1"); EXPECT_TRUE(drive().isAutoCheckForUpdatesEnabled()); }},
        {"disableautologin", "1", [&] { EXPECT_EQ(row("disableautologin"), "1"); }},
        {"currentlanguage", "german", [&] { EXPECT_EQ(row("currentlanguage"), "german"); }},
        // Not the drive's: logged and left alone, even when the name matches a setting.
        {"lockonupdate", "1", [&] { EXPECT_EQ(row("lockonupdate"), "0"); }},
        {"DriveMuteMessages", "1", [&] { EXPECT_FALSE(drive().getMuteMessages()); }},
    };
    for (const Case& c : cases) {
        // The capture starts anew before each push, so a line logged for an earlier case cannot
        // satisfy this one.
        zvtest::LogCapture logs;
        drive().applyConfig({record({{c.key, c.value}})});
        SCOPED_TRACE(c.key + " = " + c.value);
        c.check();
        // Keys that change nothing must be logged as well; the last two cases pass through the
        // same expectations.
        EXPECT_TRUE(logs.contains("applyConfig : Setting " + c.key + " --> " + c.value));
        EXPECT_TRUE(logs.contains("applyConfig : Processed config from server"));
    }

    for (const std::string key : {"password", "httpproxypassword", "devauthcode", "ssocookie", "RMC_CLIENT_ID"}) {
        zvtest::LogCapture logs;
        drive().applyConfig({record({{key, "hunter2-secret"}})});
        EXPECT_TRUE(logs.contains("applyConfig : Setting " + key + " --> *********")) << key;
        // Searching for a part of the value also catches a log line that shows it cut short.
        EXPECT_FALSE(logs.contains("hunter2")) << key;
    }
}

TEST_F(OutwardTest, ABadMaximumIsLoggedAndTheRestStillApplies) {
    // Setting the maximum writes its row too, which is why the row is expected to read "30" below
    // although nothing valid was pushed.
    drive().setMaxDownloadSize(30);
    drive().setMuteMessages(false);
    // 2147483648 is one more than a 32-bit int can hold. The others are empty, start with a space,
    // end in text, are negative, have two signs or are hexadecimal; nothing is rounded or read in
    // part.
    for (const std::string bad : {"", "12abc", " 12", "2147483648", "-5", "+-5", "0x10"}) {
        zvtest::LogCapture logs;
        // Keys come in ascending order: the bad maximum is met before the switch behind it.
        drive().applyConfig({record({{"maxdownloadsizeinmb", bad}, {"drivemutemessages", "1"}})});
        EXPECT_EQ(drive().getMaxDownloadSize(), 30) << "[" << bad << "]";
        EXPECT_EQ(row("maxdownloadsizeinmb"), "30") << "[" << bad << "]";
        EXPECT_TRUE(logs.contains("applyConfig :  Failed parsing " + bad + " to valid integer for max download size"))
            << "[" << bad << "]";
        EXPECT_TRUE(drive().getMuteMessages()) << "[" << bad << "]";
        // Switched off again so that the next round has to turn it on itself.
        drive().setMuteMessages(false);
    }
    // Several records: each in turn, so the last one's value stands.
    drive().applyConfig({record({{"maxdownloadsizeinmb", "10"}}), nullptr, record({{"maxdownloadsizeinmb", "20"}})});
    // The null record between the two is passed over without stopping the rest.
    EXPECT_EQ(drive().getMaxDownloadSize(), 20);
}

TEST_F(OutwardTest, TheAutomaticCheckFollowsTheSettingAsStartUpReadsIt) {
    // Written straight to the database, past applyConfig: the answer must follow the stored value
    // at the time of each call.
    FsDB::instance().setConfigValue("config", "autocheckforupdates", "1");
    EXPECT_TRUE(drive().isAutoCheckForUpdatesEnabled());
    FsDB::instance().setConfigValue("config", "autocheckforupdates", "0");
    EXPECT_FALSE(drive().isAutoCheckForUpdatesEnabled());
    // The deployment file wins over the database.
    writeConfig({{"autocheckforupdates", "1"}});
    // The database still says "0" here, so a true answer can come only from the file.
    EXPECT_TRUE(drive().isAutoCheckForUpdatesEnabled());
    // The published versions in the update tests are chosen around this number; when it changes,
    // they must change with it.
    EXPECT_EQ(drive().version(), "19.3.0.3122");
}

// ---- update check

TEST_F(OutwardTest, OnlyAGreaterFourPartVersionIsNewer) {
    struct Case {
        const char* published;
        bool newer;
    };
    const Case cases[] = {
        {"19.3.0.3123", true}, {"19.3.0.3122", false}, {"19.10.0.1", true},     {"20.0", false},
        {"19.3.0.3122.1", false}, {"19.3.1.0", true},  {"19.2.9.9999", false}, {"", false},
    };
    for (const Case& c : cases) {
        serve(server(), updateFile(c.published));
        const auto [newer, address] = check();
        EXPECT_EQ(newer, c.newer) << c.published;
        // A check that finds nothing newer must leave the caller's string as it was.
        EXPECT_EQ(address, c.newer ? "https://127.0.0.1/download" : "untouched") << c.published;
    }
}

TEST_F(OutwardTest, AnUpdateFileThatCannotBeReadOffersNothing) {
    struct Case {
        const char* what;
        std::string body;
        int status;
        bool newer;
    };
    const Case cases[] = {
        {"no info record", "<?xml version=\"1.0\"?><root><other><version>99.0.0.0</version></other></root>", 200,
         false},
        {"an error status", updateFile("99.0.0.0"), 404, false},
        {"not XML", "this is no update file", 200, false},
        // The parser keeps the records it completed before the fault.
        {"broken after the record", updateFile("99.0.0.0").substr(0, updateFile("99.0.0.0").size() - 7) + "<oops",
         200, true},
    };
    for (const Case& c : cases) {
        serve(server(), c.body, c.status);
        EXPECT_EQ(check().first, c.newer) << c.what;
    }
    // Here the connection itself fails, and the outcome is the same as for a file that cannot be
    // used.
    publishAt("http://127.0.0.1:1/nothing-listens-here.xml");
    EXPECT_EQ(check(), std::make_pair(false, std::string("untouched")));
}

TEST_F(OutwardTest, OnlyAnHttpsDownloadPageOnTheUpdateHostIsHandedOn) {
    struct Case {
        std::string address;
        std::string handedOn;
    };
    // The port may differ from the update server's, but the host must match as a whole:
    // 127.0.0.1.example.net merely begins with it. A refused address is handed on as "", while the
    // answer stays "newer".
    const Case cases[] = {
        {"https://127.0.0.1/download/drive.pkg", "https://127.0.0.1/download/drive.pkg"},
        {"https://127.0.0.1:8443/dl?v=2", "https://127.0.0.1:8443/dl?v=2"},
        {"", ""},  // newer without an address: the shell gets an empty one
        {"http://127.0.0.1/download", ""},
        {"file:///etc/passwd", ""},
        {"zarvexdrive://install", ""},
        {"https://downloads.example.net/drive.pkg", ""},
        {"https://127.0.0.1.example.net/drive.pkg", ""},
        {"/download/drive.pkg", ""},
    };
    for (const Case& c : cases) {
        serve(server(), updateFile("99.0.0.0", c.address));
        zvtest::LogCapture logs;
        EXPECT_EQ(check(), std::make_pair(true, c.handedOn)) << c.address;
        // An update file without an address also yields "", but nothing was refused, so the log
        // line must be absent there just as for an accepted address.
        const bool refused = !c.address.empty() && c.handedOn.empty();
        EXPECT_EQ(logs.contains("Ignoring download address [" + c.address + "]"), refused) << c.address;
    }
}

TEST_F(OutwardTest, AnUpdateAddressOtherThanHttpIsNeverOpened) {
    // A local file that would say "newer" if it were ever read.
    const std::string local = dir_ / "update.xml";
    zvtest::writeWholeFile(local, updateFile("99.0.0.0"));
    // The bare path and the empty address have no scheme at all and must be refused with the same
    // log line.
    for (const std::string& address : {"file://" + local, local, std::string("ftp://127.0.0.1:1/update.xml"),
                                      std::string("")}) {
        publishAt(address);
        zvtest::LogCapture logs;
        EXPECT_EQ(check(), std::make_pair(false, std::string("untouched"))) << address;
        EXPECT_TRUE(logs.contains("checkForUpdates : Refusing update address")) << address;
    }
}

TEST_F(OutwardTest, AnHttpsUpdateFileIsReadOnlyOverATrustedCertificate) {
    const zvtest::TestCertificates certs = zvtest::makeTestCertificates(dir_ / "certs");
    // Starts an https server with its own root folder; apart from name and root, the two made with
    // it differ only in certificate and key.
    auto httpsServer = [&](const std::string& name, const std::string& cert, const std::string& key) {
        zvtest::Options o;
        o.root = dir_ / name;
        o.https = true;
        o.certFile = cert;
        o.keyFile = key;
        o.redirectListener = false;
        auto s = std::make_unique<zvtest::TestServer>(o);
        s->start();
        return s;
    };
    auto trusted = httpsServer("trusted", certs.serverCert, certs.serverKey);
    auto untrusted = httpsServer("untrusted", certs.untrustedCert, certs.untrustedKey);
    // The system's authorities, as the update check uses them, are the test CA alone.
    zvtest::ScopedEnv authorities("SSL_CERT_FILE", certs.caCert);

    // The same server answers first with a newer and then with the current version, so over a good
    // connection the version alone decides.
    serve(*trusted, updateFile("19.3.0.3123", "https://127.0.0.1/dl"));
    EXPECT_EQ(check(), std::make_pair(true, std::string("https://127.0.0.1/dl")));
    serve(*trusted, updateFile("19.3.0.3122"));
    EXPECT_EQ(check(), std::make_pair(false, std::string("untouched")));

    // serve() also publishes this server's address, which stays in force for both checks up to the
    // request count.
    serve(*untrusted, updateFile("99.0.0.0"));
    EXPECT_EQ(check(), std::make_pair(false, std::string("untouched")));
    // Not even when the user told the session to accept any certificate of the server.
    ZVConnector::initSSL("TLSV1_2_CLIENT_USE", "VERIFY_NONE", "");
    EXPECT_EQ(check(), std::make_pair(false, std::string("untouched")));
    // A request is sent only after the TLS handshake, so a count of zero shows that both checks
    // stopped before asking for the file.
    EXPECT_EQ(untrusted->requests(kUpdatePath).size(), 0u);  // refused in the handshake
    // Back on the trusted server the check works again, so the refusals came from the certificate
    // and not from a check that had stopped working.
    serve(*trusted, updateFile("99.0.0.0"));
    EXPECT_TRUE(check().first);
}

}  // namespace
