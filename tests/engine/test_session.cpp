// The session: every outcome of a sign-in posted as the shell expects it, the second factor, the
// login modes, the proxy hand-over, the stored date-time format, the session getters and the
// secrets that must never reach the log.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "connector/ZVConnector.h"
#include "engine/ZVFacade.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "support/ConnectorTestSupport.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::EngineTest;
using zvtest::UiEvent;

namespace {

// Handed in as the starting value of an out-parameter. Finding it again proves the call never
// wrote there, which an empty string could not show because some outcomes write "" on purpose.
const std::string kUntouched = "<untouched>";

// The leading part of the notification texts. It is taken from the error-code object, so the
// expected texts below follow that code if it changes.
std::string prefix() { return ConnectorErrorErrorCode().getCode(); }

// Reads the stored value through FsDB and not through ZVUtil, so a test can tell what was written
// to the database from what a getter answers.
std::string dbConfig(const std::string& name) { return FsDB::instance().getConfigValue("config", name, ""); }

CookieList cookiesOf(const std::string& text) {
    std::string user;
    return tokenizeCookies(text, user);
}

/// The accounts of the sign-in tests besides user1 and user2.
std::vector<zvtest::Account> sessionAccounts() {
    // The default accounts stay in the list because most tests sign in as user1.
    std::vector<zvtest::Account> accounts = zvtest::testServerDefaultAccounts();
    zvtest::Account twoFactor = zvtest::testServerAccount("twofa", "pw-twofa");
    // This code makes the account stop at the second factor: the password alone leaves the session
    // waiting until do2FA() gets 424242.
    twoFactor.twoFactorCode = "424242";
    accounts.push_back(twoFactor);
    return accounts;
}

// Starts each test with a running server but nobody signed in. A test writes its settings first,
// then calls signIn() when the sign-in is only groundwork, or attempt() when its result is what is
// being checked.
class SessionTest : public EngineTest {
protected:
    zvtest::Options serverOptions() override {
        zvtest::Options o = EngineTest::serverOptions();
        o.accounts = sessionAccounts();
        return o;
    }
    // The sign-in itself is under test here, so set-up must not perform one and leave its events
    // or session state behind.
    bool signInAtSetUp() override { return false; }

    // What one sign-in wrote to its two out-parameters. Both start as the marker, so "left alone"
    // and "set to empty" stay different results.
    struct Attempt {
        std::string message = kUntouched;
        std::string errorClass = kUntouched;
    };
    // Runs one sign-in without asserting that it works, unlike the tests that go on to use a
    // session. The cookies matter only for single sign-on; the default is an empty list.
    Attempt attempt(CookieList cookies = {}) {
        Attempt a;
        // The reset comes before initialize() so that an attempt following an earlier sign-in in
        // the same test is run as a new one.
        ZVUtil::instance().resetConnection();
        ZVUtil::instance().initialize(a.message, a.errorClass, std::move(cookies));
        return a;
    }
    // A client talking to a proxy puts the whole URL in the request line, while a direct request
    // carries just the path. One request in absolute form is therefore enough to show that the
    // proxy setting was used.
    bool anyProxyRequest() {
        for (const auto& r : server().requests())
            if (r.absoluteForm) return true;
        return false;
    }
};

// ---------------------------------------------------------------- the outcome table

struct Outcome {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // characters that GoogleTest accepts there.
    std::string name;
    // Only the settings that matter to the row. With an empty map the sign-in still works, as the
    // SignedIn row shows.
    std::map<std::string, std::string> config;
    // Prepares the server before the attempt. It may be null, so the test checks it before
    // calling.
    std::function<void(zvtest::TestServer&)> arrange;
    // When true, the attempt gets cookies minted for user1; otherwise it gets an empty list.
    bool sso = false;
    bool signedIn = false;
    // Whether a connector is still held afterwards. This is separate from being signed in: a wrong
    // password leaves one behind, while a refused registration does not.
    bool connectorLeft = true;
    // One string instead of three booleans, so a row can expect at most one of the three states;
    // the test checks that the other two are off.
    std::string flag;  // "2fa", "device", "timeout" or ""
    std::string message = kUntouched;
    // Defaults to "" and not to the marker, unlike the message. A row that leaves it empty thus
    // demands that the attempt wrote an empty error class.
    std::string errorClass;
    // Compared as a whole, so an extra, missing or reordered event fails the row.
    std::vector<UiEvent> events;
};

// GoogleTest finds this through the namespace of Outcome and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

// Expected twice in one row, as the returned message and as the text of the dialog event.
const std::string kApproveText = "Approve this device in the web portal, then enter the code shown there";

// The rows are filled by position: name, config, arrange, sso, signedIn, connectorLeft, flag,
// message, errorClass, events. A new field of Outcome belongs at the end, or the values of the
// existing rows shift to the wrong fields.
std::vector<Outcome> outcomes() {
    return {
        {"SignedIn", {}, nullptr, false, true, true, "", kUntouched, "", {}},
        {"SecondFactor", {{"profile", "twofa"}, {"password", "pw-twofa"}}, nullptr, false, false, true, "2fa",
         kUntouched, "", {{SHOW_2FA_DIALOG, "", 1}}},
        {"DeviceApprovalRequested", {{"loginmode", "1"}, {"devauthcode", ""}}, nullptr, false, false, true, "device",
         kApproveText, "", {{SHOW_DEV_AUTH_DIALOG, kApproveText, 1}}},
        {"InvalidDeviceCode", {{"loginmode", "1"}, {"devauthcode", "DEV-000000"}}, nullptr, false, false, true,
         "device", kUntouched, "",
         {{SHOW_NOTIFICATION, prefix() + "Authentication code is invalid. Device re-authorization required", 1},
          {SHOW_SETTINGS_DIALOG, "Device code invalid", 1}}},
        {"DeviceSessionTimedOut", {{"loginmode", "1"}, {"devauthcode", "DEV-111111"}},
         [](zvtest::TestServer& s) { s.setDeviceSessionTimedOut("user1", true); }, false, false, true, "timeout",
         kUntouched, "",
         {{SHOW_NOTIFICATION, prefix() + "Authentication timed out. User relogin in browser required to proceed", 1},
          {SHOW_DEV_SESSION_TIMEOUT_DIALOG, "", 1}}},
        {"EmptyStatus", {},
         [](zvtest::TestServer& s) {
             // The request succeeds with status 200 but the answer holds no record, so the failure
             // has to come from reading the content and not from HTTP.
             s.script("/core/getsystemstatus", {200, {}, zvtest::recordsXml("systemstatus", "status", {})});
         },
         false, false, true, "", kUntouched, "",
         {{SHOW_NOTIFICATION, prefix() + "Invalid server status record retrieved!", 1}, {SHOW_SETTINGS_DIALOG, "", 1}}},
        {"RegistrationRefusedInSso", {{"loginmode", "2"}},
         [](zvtest::TestServer& s) { s.setRmcRegistrationRefused(true); }, true, false, false, "",
         "Failed to register client for RMC management", "General Exception", {}},
        {"WrongPassword", {{"password", "not-the-password"}}, nullptr, false, false, true, "",
         prefix() + "Invalid username or password", "", {}},
        {"DeviceCodeSignIn", {{"loginmode", "1"}, {"devauthcode", "DEV-111111"}}, nullptr, false, true, true, "",
         kUntouched, "", {}},
        {"SsoSignIn", {{"loginmode", "2"}}, nullptr, true, true, true, "", kUntouched, "", {}},
    };
}

// Joins the fixture with the table, so every row gets its own server and set-up.
class LoginOutcomeTest : public SessionTest, public ::testing::WithParamInterface<Outcome> {};

// Runs one row. For SecondFactor, flag "2fa" means that is2FARequired() must be true and the other
// two flags false; the message must still be the marker, the error class empty, and the only event
// the code dialog.
TEST_P(LoginOutcomeTest, PostsTheEventsSetsTheFlagAndTheMessage) {
    const Outcome& o = GetParam();
    writeConfig(o.config);
    if (o.arrange) o.arrange(server());
    // Cleared last, right before the attempt, so that only events of this sign-in are compared.
    ui().clear();
    const Attempt a = attempt(o.sso ? cookiesOf(server().mintSsoCookie("user1")) : CookieList());

    ZVUtil& util = ZVUtil::instance();
    EXPECT_EQ(util.isConnectionInitialized(), o.signedIn);
    EXPECT_EQ(util.is2FARequired(), o.flag == "2fa");
    EXPECT_EQ(util.isDevAuthCodeRequired(), o.flag == "device");
    EXPECT_EQ(util.isSessionTimedOut(), o.flag == "timeout");
    EXPECT_EQ(a.message, o.message);
    EXPECT_EQ(a.errorClass, o.errorClass);
    // The connector is a pointer; the cast turns "is one held" into the bool that the row states.
    EXPECT_EQ(static_cast<bool>(util.connector()), o.connectorLeft);
    EXPECT_EQ(ui().events(), o.events);
}

// Names each test after its row, for example .../WrongPassword, where GoogleTest would otherwise
// give an index.
INSTANTIATE_TEST_SUITE_P(Session, LoginOutcomeTest, ::testing::ValuesIn(outcomes()),
                         [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

// Kept outside the table because the error text is not fixed here: the table compares events
// exactly, while this test pins only the start of the notification.
TEST_F(SessionTest, StatusRequestThatFailsAsksForTheSettings) {
    server().addFault(zvtest::Fault::statusOverride("/core/getsystemstatus", 500));
    ui().clear();
    const Attempt a = attempt();
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_EQ(a.message, kUntouched);
    const auto events = ui().events();
    // An assertion that stops the test, since the lines below index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, SHOW_NOTIFICATION);
    // rfind with position 0 can only match at the start, so a result of 0 means "starts with the
    // prefix". The next check asks that some text follows it.
    EXPECT_EQ(events[0].text.rfind(prefix(), 0), 0u) << events[0].text;
    EXPECT_GT(events[0].text.size(), prefix().size());
    EXPECT_EQ(events[1], (UiEvent{SHOW_SETTINGS_DIALOG, "", 1}));
}

// A failed status must not leave the values of the earlier session in place: the level goes from
// "4" back to "0", the same answer as before any sign-in.
TEST_F(SessionTest, EmptyStatusReplacesThePreviousServerConfiguration) {
    signIn();
    ASSERT_EQ(ZVUtil::instance().getServerAPILevel(), "4");
    ZVUtil::instance().processExiting(true);
    // Scripted only after the first sign-in, which needs the normal status answer to reach level
    // "4".
    server().script("/core/getsystemstatus", {200, {}, zvtest::recordsXml("systemstatus", "status", {})});
    attempt();
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_EQ(ZVUtil::instance().getServerAPILevel(), "0");
}

// ---------------------------------------------------------------- the second factor

TEST_F(SessionTest, WrongSecondFactorAsksForTheCodeAgainThenTheRightCodeSignsIn) {
    writeConfig({{"profile", "twofa"}, {"password", "pw-twofa"}});
    attempt();
    ASSERT_TRUE(ZVUtil::instance().is2FARequired());

    ui().clear();
    std::string message = kUntouched;
    // A wrong code is no final failure. The session keeps waiting, the dialog is asked for again
    // and no message is written, so the user can simply retry.
    ZVUtil::instance().do2FA("000000", message);
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_TRUE(ZVUtil::instance().is2FARequired());
    EXPECT_EQ(message, kUntouched);
    EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SHOW_2FA_DIALOG, "", 1}}));

    ui().clear();
    // Continues from the state that the refused code left, with no new sign-in between. The
    // message variable is the same one, so the check below covers both calls.
    ZVUtil::instance().do2FA("424242", message);
    EXPECT_TRUE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_EQ(message, kUntouched);
    EXPECT_TRUE(ui().events().empty());
    EXPECT_EQ(ZVUtil::instance().getProfile(), "twofa");
}

// Here the password was wrong, so no code is awaited. The refusal then counts as an error: it
// gives a message and leads to the settings, not back to the code dialog.
TEST_F(SessionTest, SecondFactorRefusedOutsideATwoFactorSignInAsksForTheSettings) {
    writeConfig({{"password", "not-the-password"}});
    attempt();
    // do2FA() needs a connector to ask the server at all. Without one the call would do nothing,
    // as the next test shows, and this test would check the wrong path.
    ASSERT_TRUE(ZVUtil::instance().connector());
    ui().clear();
    std::string message = kUntouched;
    ZVUtil::instance().do2FA("424242", message);
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_EQ(message, prefix() + "Invalid or expired verification token");
    EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SHOW_NOTIFICATION, message, 1}, {SHOW_SETTINGS_DIALOG, "", 1}}));
}

TEST_F(SessionTest, SecondFactorWithoutASessionChangesNothing) {
    // Ends whatever session there is, so do2FA() is called with nothing to work on. It must then
    // return quietly: no message, no event.
    ZVUtil::instance().processExiting(true);
    ui().clear();
    std::string message = kUntouched;
    ZVUtil::instance().do2FA("424242", message);
    EXPECT_EQ(message, kUntouched);
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_TRUE(ui().events().empty());
}

// ---------------------------------------------------------------- login modes and settings

TEST_F(SessionTest, LoginModeThatIsNoNumberSignsInByPassword) {
    // Created before the attempt because the line it looks for is logged while the sign-in runs.
    zvconn::LogCapture log(true);
    // A device code is set on purpose. If "abc" were taken for the device-code mode, the code
    // would show up in the login request.
    writeConfig({{"loginmode", "abc"}, {"devauthcode", "DEV-111111"}});
    attempt();
    EXPECT_TRUE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_TRUE(log.contains("Login mode is invalid!"));
    const auto logins = server().requests("/core/loginguest");
    // Exactly one login, carrying the password and an empty dsc field, shows the fall-back to the
    // password mode.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].formValue("password"), "pw1");
    EXPECT_EQ(logins[0].formValue("dsc"), "");
}

// The value 7 is a valid number but no known mode, and unlike "abc" it gets no fall-back. The
// attempt ends with an error class before any login request is sent.
TEST_F(SessionTest, UnknownLoginModeSignsNobodyIn) {
    writeConfig({{"loginmode", "7"}});
    const Attempt a = attempt();
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_FALSE(ZVUtil::instance().connector());
    EXPECT_EQ(a.errorClass, "General Exception");
    EXPECT_TRUE(server().requests("/core/loginguest").empty());
}

TEST_F(SessionTest, EmptySettingsLeaveTheSessionAsItWas) {
    signIn();
    // Kept for comparison by pointer, so a new connector with equal settings would not pass for
    // the old one.
    const ZVConnectorPtr before = ZVUtil::instance().connector();
    // Removing the settings file is what makes the settings come back empty for the next attempt.
    std::filesystem::remove(zvtest::engineSettingsHome().deployment() / "config.xml");
    ui().clear();
    const Attempt a = attempt();
    // The session no longer counts as initialized although its connector is still held; the two
    // are tracked apart.
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_EQ(ZVUtil::instance().connector(), before);
    EXPECT_EQ(a.message, kUntouched);
    EXPECT_EQ(a.errorClass, kUntouched);
    EXPECT_TRUE(ui().events().empty());
}

TEST_F(SessionTest, SwitchedOffProxyNeverReachesTheConnector) {
    struct Case {
        std::string enabled;
        bool proxied;
    };
    const std::string port = std::to_string(server().port());
    // Of these values only "0" switches the proxy off. The word "false" counts as switched on.
    for (const Case& c : std::vector<Case>{{"0", false}, {"1", true}, {"false", true}}) {
        SCOPED_TRACE("httpproxyenabled " + c.enabled);
        // The stand-in doubles as the proxy: proxied requests reach it in absolute form.
        writeConfig({{"httpproxyenabled", c.enabled}, {"httpproxyhost", "127.0.0.1"}, {"httpproxyport", port}});
        // The "1" round leaves proxied requests in the list; without clearing, they would let the
        // "false" round pass whatever it did.
        server().clearRequests();
        signIn();
        EXPECT_EQ(anyProxyRequest(), c.proxied);
        EXPECT_EQ(ZVUtil::instance().getCachedSetting("httpproxyhost"), "127.0.0.1");  // the cache keeps it
        // Ends the session so that the next round signs in anew with its own settings.
        ZVUtil::instance().processExiting(true);
    }
}

TEST_F(SessionTest, NewSignInKeepsAPendingChangeInRecoveredBeforeTheCacheIsWiped) {
    // Limits the test to 60 seconds, so a sign-in that waits for the held-up upload cannot block
    // the whole run.
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "sign-in with a pending change");
    signIn();
    serverWrite("/user1/draft.txt", "old");
    // The upload hangs, so the change is still pending when the user signs in again.
    server().addFault(zvtest::Fault::delay("/upload", 2000));
    // Succeeds although the upload has not finished: the write is accepted locally and sent later.
    // That gap is what leaves a change pending.
    ASSERT_TRUE(ZVFacade::instance().writeFile("/My Files/draft.txt", 0, 5, "draft")->success);
    ui().clear();
    signIn();
    // The saved copy keeps the path the user sees, /My Files/..., not the server's /user1/...
    // path.
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{"/My Files/draft.txt"});
    EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/draft.txt"), "draft");
    const auto notices = ui().notifications();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("1 change not yet sent to the server"), std::string::npos) << notices[0];
    // The journal must be empty as well, or the saved change could still be sent in the new
    // session.
    EXPECT_TRUE(ZVJournal::instance().entriesForTests().empty());
}

TEST_F(SessionTest, ChangeSavedAtLogoutIsNotSavedAgainByTheNextSignIn) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "logout with a pending change");
    signIn();
    serverWrite("/user1/draft.txt", "old");
    server().addFault(zvtest::Fault::delay("/upload", 2000));
    ASSERT_TRUE(ZVFacade::instance().writeFile("/My Files/draft.txt", 0, 5, "draft")->success);
    // The logout itself moves the pending change to the recovered folder, so the sign-in below
    // should find nothing left to save.
    ZVUtil::instance().processExiting();
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{"/My Files/draft.txt"});
    server().clearFaults();
    // Drops what the logout posted; the last check is about notices from the sign-in alone.
    ui().clear();
    signIn();
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{"/My Files/draft.txt"});
    EXPECT_TRUE(ui().notifications().empty());
}

TEST_F(SessionTest, SentChangeIsNotSavedByTheNextSignIn) {
    signIn();
    serverWrite("/user1/sent.txt", "old");
    ASSERT_TRUE(ZVFacade::instance().writeFile("/My Files/sent.txt", 0, 3, "new")->success);
    // Makes sure that the change has left the journal before the next sign-in. The server's
    // content is checked too, so "nothing recovered" cannot hide a lost change.
    ASSERT_TRUE(replayed());
    ASSERT_EQ(serverRead("/user1/sent.txt"), "new");
    signIn();
    EXPECT_TRUE(recoveredFiles().empty());
}

// ---------------------------------------------------------------- the date-time format

TEST_F(SessionTest, DateTimeFormatIsComputedOnceAndAgainForAnotherServerAddress) {
    // Noted before the server stops, because its replacement has to listen on the same port to
    // count as the same address.
    const std::uint16_t port = server().port();
    const std::string first = getPocoDateTimeFormat("MMM dd, yyyy", "h:mm A");
    signIn();
    EXPECT_EQ(ZVUtil::instance().getDateTimeFormat(), first);
    EXPECT_EQ(dbConfig("datetimeformat"), first);
    ZVUtil::instance().processExiting(true);

    // The same address now answers other patterns: the first format stays.
    server().stop();
    zvtest::Options other = serverOptions();
    other.port = port;
    other.settings.dateFormat = "dd/MM/yyyy";
    other.settings.timeFormat = "HH:mm";
    // The old server was stopped first, which frees the port for this one.
    server_ = std::make_unique<zvtest::TestServer>(other);
    server_->start();
    signIn();
    // The server now offers dd/MM/yyyy, yet the first format is kept: the stored value is tied to
    // the address and not to what the server answers.
    EXPECT_EQ(ZVUtil::instance().getDateTimeFormat(), first);
    EXPECT_EQ(dbConfig("datetimeformat"), first);
    ZVUtil::instance().processExiting(true);

    // Another address (the same machine by name): computed and stored again.
    const std::string second = getPocoDateTimeFormat("dd/MM/yyyy", "HH:mm");
    // Guards the last part. If both patterns gave the same format, the checks below would pass
    // without anything being computed again.
    ASSERT_NE(first, second);
    writeConfig({{"url", "http://localhost:" + std::to_string(port)}});
    signIn();
    EXPECT_EQ(ZVUtil::instance().getDateTimeFormat(), second);
    EXPECT_EQ(dbConfig("datetimeformat"), second);
}

// ---------------------------------------------------------------- getters

TEST_F(SessionTest, PackedCookiesAreTheSessionsHashSeedAndUser) {
    signIn();
    const std::string packed = ZVUtil::instance().getPackedCookies();
    // If there is no '#' at all, first is npos and first + 1 wraps to 0, so the second search
    // fails too. Checking second alone therefore covers both separators.
    const auto first = packed.find('#'), second = packed.find('#', first + 1);
    ASSERT_NE(second, std::string::npos) << packed;
    EXPECT_EQ(packed.substr(second + 1), "user1");
    // The hash is the live session's: expiring it by that hash ends the session.
    ASSERT_EQ(server().sessionCount("user1"), 1u);
    server().expireSession(packed.substr(0, first));
    EXPECT_EQ(server().sessionCount("user1"), 0u);
    ZVUtil::instance().processExiting(true);
    EXPECT_EQ(ZVUtil::instance().getPackedCookies(), "");

    // A single sign-on session hands out the cookies it was opened with.
    writeConfig({{"loginmode", "2"}});
    const std::string sso = server().mintSsoCookie("user1");
    attempt(cookiesOf(sso));
    ASSERT_TRUE(ZVUtil::instance().isConnectionInitialized());
    std::map<std::string, std::string> values;
    // Collected by name, so the check does not depend on the order of the cookies.
    for (const auto& c : cookiesOf(sso)) values[c.getName()] = c.getValue();
    EXPECT_EQ(ZVUtil::instance().getPackedCookies(), values["morvix-login-hash"] + "#" +
                                                         values["morvix-login-seed"] + "#" + values["morvix-login-user"]);
}

TEST_F(SessionTest, ApiLevelAndLanguage) {
    signIn();
    EXPECT_EQ(ZVUtil::instance().getServerAPILevel(), "4");
    for (const auto& [setting, language] :
         std::vector<std::pair<std::string, std::string>>{{"", "english"}, {"german", "german"}}) {
        // No new sign-in follows, so the language must come from the current settings. An empty
        // setting gives "english".
        writeConfig({{"currentlanguage", setting}});
        EXPECT_EQ(ZVUtil::instance().getLanguage(), language) << setting;
    }
}

// Counted in a child process: only there has nobody signed in yet.
TEST(SessionBeforeSignIn, GettersAnswerTheirDefaults) {
    // The parent only starts this same test again in a child process and checks its exit code. The
    // child skips this branch and runs the checks below.
    if (!zvtest::inChildRun()) {
        EXPECT_EQ(zvtest::runInChild({}), 0);
        return;
    }
    // Called for its effect alone: the settings folder has to be in place before ZVUtil is first
    // used.
    zvtest::engineSettingsHome();
    EXPECT_EQ(ZVUtil::instance().getServerAPILevel(), "0");
    EXPECT_EQ(ZVUtil::instance().getPackedCookies(), "");
    EXPECT_EQ(ZVUtil::instance().getLanguage(), "english");
    EXPECT_FALSE(ZVUtil::instance().connector());
}

// ---------------------------------------------------------------- secrets

TEST_F(SessionTest, SecretsNeverReachALogLine) {
    // The secrets are long and unusual, so finding one in a log line cannot be a coincidence.
    const std::string password = "Tr0ub4dor-pass-7731";
    const std::string deviceCode = "DEV-5Q8X-31415";
    const std::string clientId = "client-id-8f3e2a9c71";
    server().addAccount([&] {
        zvtest::Account a = zvtest::testServerAccount("secretive", password);
        a.deviceCode = deviceCode;
        return a;
    }());
    // Starts with the fixed secrets; each sign-in below adds the hash and seed of its session.
    std::vector<std::string> secrets = {password, deviceCode, clientId};
    {
        zvconn::LogCapture log(true);
        // A password sign-in, a device-code sign-in and a command poll, everything at trace level.
        for (const char* mode : {"0", "1"}) {
            writeConfig({{"profile", "secretive"},
                         {"password", password},
                         {"devauthcode", deviceCode},
                         {"loginmode", mode},
                         {"RMC_CLIENT_ID", clientId},
                         {"loglevel", "trace"}});
            signIn();
            const std::string packed = ZVUtil::instance().getPackedCookies();
            secrets.push_back(packed.substr(0, packed.find('#')));
            // Takes the part between the two separators. For "h#s#u" they are at 1 and 3, so this
            // is substr(2, 1), which gives "s".
            secrets.push_back(packed.substr(packed.find('#') + 1, packed.rfind('#') - packed.find('#') - 1));
            RecordList commands;
            // Sends the client id to the server, giving that secret a chance to show up in the
            // log.
            ZVUtil::instance().getRmcCommands(commands);
            StaticUtils::getAllSettings(true);
        }
        ASSERT_EQ(server().requests("/core/getrmccommands").size(), 2u);
        // Proves that the client id really was used; its absence from the log would mean little
        // otherwise.
        EXPECT_EQ(server().requests("/core/getrmccommands")[0].formValue("remote_client_id"), clientId);
        // An empty or nearly empty capture would pass the search below without testing anything.
        ASSERT_GT(log.lines().size(), 20u);
        for (const std::string& secret : secrets) {
            // An empty secret would be found at position 0 of every line, and a very short one
            // could match by accident.
            ASSERT_GE(secret.size(), 8u);
            for (const std::string& line : log.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
