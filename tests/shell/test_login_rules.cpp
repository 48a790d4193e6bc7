// The login windows' rules without a display: what each page refuses and with which box, what each
// button stores, which page a stored login mode opens, what the pages and the proxy dialog start
// with, how a single-sign-on hand-back is read, and the housekeeping timer tick by tick.

#include "shell/LoginRules.h"

#include "common/ErrorInfo.h"
#include "common/ZVConnectorDefs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Zarvex;

RecordList settingsOf(const std::map<std::string, std::string>& values) {
    auto r = std::make_shared<RecordMap>();
    for (const auto& [k, v] : values) (*r)[k] = v;
    return {r};
}

std::string codeText(const ErrorInfo& e) { return e.getCode(); }

struct RefusalCase {
    const char* what;
    LoginPage page;
    LoginEntry entry;
    ProxyEntry proxy;
    std::string text;  // "" = accepted
    std::string caption;
    bool translated;
};

TEST(LoginRulesTest, EachPageRefusesBadInputWithItsBox) {
    const LoginEntry good{"https://files.example.org", "User", "secret", "/mnt/z"};
    const ProxyEntry off{};
    const ProxyEntry on{true, "proxy.example.net", "3128", "puser", "ppass"};
    auto with = [](LoginEntry e, auto change) {
        change(e);
        return e;
    };
    auto proxyWith = [&](auto change) {
        ProxyEntry p = on;
        change(p);
        return p;
    };
    const std::string url = codeText(InvalidUrlErrorCode());
    const std::vector<RefusalCase> cases = {
        {"good password login", LoginPage::Password, good, off, "", "", false},
        {"plain http alone passes", LoginPage::Password, with(good, [](auto& e) { e.url = "http://"; }), off, "", "", false},
        {"host and port pass", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example:8443"; }), off, "", "", false},
        {"trailing space passes", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example "; }), off, "", "", false},
        {"capital scheme", LoginPage::Password, with(good, [](auto& e) { e.url = "HTTPS://h.example"; }), off, url, "Invalid Credentials", false},
        {"leading space", LoginPage::Password, with(good, [](auto& e) { e.url = " https://h.example"; }), off, url, "Invalid Credentials", false},
        {"no scheme", LoginPage::DeviceCode, with(good, [](auto& e) { e.url = "h.example"; }), off, url, "Invalid Credentials", false},
        {"slash after host", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example/"; }), off, url, "Failed To Connect", false},
        {"path, device page translates", LoginPage::DeviceCode, with(good, [](auto& e) { e.url = "https://h.example/a"; }), off, url, "Failed To Connect", true},
        {"query", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example?x=1"; }), off, url, "Failed To Connect", false},
        {"fragment", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example#x"; }), off, url, "Failed To Connect", false},
        {"port zero", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example:0"; }), off, url, "Failed To Connect", false},
        {"port too large", LoginPage::Password, with(good, [](auto& e) { e.url = "https://h.example:70000"; }), off, url, "Failed To Connect", false},
        {"unclosed bracket", LoginPage::Password, with(good, [](auto& e) { e.url = "https://[::1"; }), off, url, "Failed To Connect", false},
        {"empty account", LoginPage::Password, with(good, [](auto& e) { e.account = ""; }), off, codeText(InvalidAccountErrorCode()), "Invalid Credentials", false},
        {"empty account, device page", LoginPage::DeviceCode, with(good, [](auto& e) { e.account = ""; }), off, codeText(InvalidAccountErrorCode()), "Invalid Credentials", true},
        {"account of blanks passes", LoginPage::Password, with(good, [](auto& e) { e.account = "  "; }), off, "", "", false},
        {"empty password", LoginPage::Password, with(good, [](auto& e) { e.password = ""; }), off, codeText(InvalidPasswordErrorCode()), "Invalid Credentials", false},
        {"device page has no password", LoginPage::DeviceCode, with(good, [](auto& e) { e.password = ""; }), off, "", "", false},
        {"proxy on and complete", LoginPage::Password, good, on, "", "", false},
        {"proxy host", LoginPage::Password, good, proxyWith([](auto& p) { p.host = ""; }), codeText(InvalidProxyUrlErrorCode()), "Invalid Credentials", false},
        {"proxy port empty", LoginPage::Password, good, proxyWith([](auto& p) { p.port = ""; }), codeText(InvalidProxyPortErrorCode()), "Invalid Credentials", false},
        {"proxy port of blanks", LoginPage::Password, good, proxyWith([](auto& p) { p.port = "  "; }), codeText(InvalidProxyPortErrorCode()), "Invalid Credentials", false},
        {"proxy port not digits", LoginPage::DeviceCode, good, proxyWith([](auto& p) { p.port = "80a"; }), codeText(InvalidProxyPortErrorCode()), "Invalid Credentials", false},
        {"proxy port zero", LoginPage::Password, good, proxyWith([](auto& p) { p.port = "0"; }), codeText(InvalidProxyPortErrorCode()), "Invalid Credentials", false},
        {"proxy port too large", LoginPage::Password, good, proxyWith([](auto& p) { p.port = "65536"; }), codeText(InvalidProxyPortErrorCode()), "Invalid Credentials", false},
        {"proxy port with blanks around", LoginPage::Password, good, proxyWith([](auto& p) { p.port = " 65535 "; }), "", "", false},
        {"proxy user and password empty: user first", LoginPage::Password, good,
         proxyWith([](auto& p) { p.user = p.password = ""; }), codeText(InvalidProxyUserErrorCode()), "Invalid Credentials", true},
        {"proxy user, device page untranslated", LoginPage::DeviceCode, good, proxyWith([](auto& p) { p.user = ""; }),
         codeText(InvalidProxyUserErrorCode()), "Invalid Credentials", false},
        {"proxy password", LoginPage::Password, good, proxyWith([](auto& p) { p.password = ""; }),
         codeText(InvalidProxyPasswordErrorCode()), "Invalid Credentials", true},
        {"address is checked before the proxy", LoginPage::Password, with(good, [](auto& e) { e.url = "ftp://x"; }),
         proxyWith([](auto& p) { p.host = ""; }), url, "Invalid Credentials", false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = checkLogin(c.page, c.entry, c.proxy);
        if (c.text.empty()) {
            EXPECT_FALSE(refusal) << refusal->text;
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->text, c.text);
        EXPECT_EQ(refusal->caption, c.caption);
        EXPECT_EQ(refusal->translateText, c.translated);
        EXPECT_FALSE(refusal->warningIcon);
    }
    // The single-sign-on page translates none of its texts.
    const auto sso = checkServerAddress("https://h.example/path", LoginPage::SingleSignOn);
    ASSERT_TRUE(sso);
    EXPECT_EQ(sso->caption, "Failed To Connect");
    EXPECT_FALSE(sso->translateText);
    EXPECT_TRUE(isPlainHttpAddress("http://h.example"));
    EXPECT_FALSE(isPlainHttpAddress("https://h.example"));
}

TEST(LoginRulesTest, ProxyDialogOkNeedsHostAndAValidPort) {
    struct Case {
        ProxyEntry proxy;
        bool refused;
    };
    const Case cases[] = {
        {{false, "", "", "", ""}, false},
        {{true, "proxy", "8080", "", ""}, false},
        {{true, "proxy", "   ", "", ""}, true},
        {{true, "  ", "8080", "", ""}, true},
        {{true, "proxy", "http", "", ""}, true},
        {{true, "proxy", "99999", "", ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy.host + "|" + c.proxy.port);
        const auto refusal = checkProxyDialog(c.proxy);
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (!refusal) continue;
        EXPECT_EQ(refusal->text, "QTZV-90015-Please provide URL and port for the proxy server!");
        EXPECT_EQ(refusal->caption, "Error");
        EXPECT_TRUE(refusal->warningIcon);
        EXPECT_FALSE(refusal->translateText);
    }
}

TEST(LoginRulesTest, EachButtonStoresItsRecordWithItsOwnTrimming) {
    const LoginEntry typed{" https://H.example/ ", "  MiXed.User@Example.ORG ", "  pass word ", " /mnt/my drive "};
    const ProxyEntry proxy{true, " proxy.example.net ", " 3128 ", " proxy user ", " proxy pass "};

    const Record pwd = buildLoginRecord(LoginPage::Password, typed, proxy);
    const std::map<std::string, std::string> expectedPwd = {
        {URL_KEY, "https://H.example/"},  // the slash is taken before the trimming: here the blank was last
        {PROFILE_KEY, "mixed.user@example.org"},
        {PASSWORD_KEY, "  pass word "},
        {LOGINMODE_KEY, "0"},
        {MOUNTPOINT_KEY, " /mnt/my drive "},
        {DEV_AUTH_CODE_KEY, ""},
        {HTTP_PROXY_ENABLED, "1"},
        {HTTP_PROXY_HOST, "proxy.example.net"},
        {HTTP_PROXY_PORT, "3128"},
        {HTTP_PROXY_USER, "proxy user"},
        {HTTP_PROXY_PASSWORD, " proxy pass "},
    };
    using Flat = std::map<std::string, std::string>;
    EXPECT_EQ(Flat(pwd->begin(), pwd->end()), expectedPwd);

    const Record dev = buildLoginRecord(LoginPage::DeviceCode, typed, proxy);
    std::map<std::string, std::string> expectedDev = expectedPwd;
    expectedDev[PASSWORD_KEY] = "";
    expectedDev[LOGINMODE_KEY] = "1";
    expectedDev[HTTP_PROXY_USER] = " proxy user ";  // the device button leaves the proxy user as typed
    EXPECT_EQ(Flat(dev->begin(), dev->end()), expectedDev);

    // A slash right at the end goes; the proxy is stored off with empty values when unticked.
    const Record plain = buildLoginRecord(LoginPage::Password, {"http://", "ÄBC", "p", "/m"}, {false, "h", "1", "u", "p"});
    EXPECT_EQ((*plain)[URL_KEY], "http:/");
    EXPECT_EQ((*plain)[PROFILE_KEY], "Äbc");  // ASCII letters only
    for (const auto* key : {&HTTP_PROXY_HOST, &HTTP_PROXY_PORT, &HTTP_PROXY_USER, &HTTP_PROXY_PASSWORD})
        EXPECT_EQ((*plain)[*key], "") << *key;
    EXPECT_EQ((*plain)[HTTP_PROXY_ENABLED], "0");

    const Record sso = buildSsoRecord("https://h.example/", " ssouser ", "/mnt/s", proxy, "a=1,morvix-login-user=ssouser");
    const std::map<std::string, std::string> expectedSso = {
        {URL_KEY, "https://h.example"},       {PROFILE_KEY, "ssouser"},          {LOGINMODE_KEY, "2"},
        {MOUNTPOINT_KEY, "/mnt/s"},           {DEV_AUTH_CODE_KEY, ""},           {HTTP_PROXY_ENABLED, "1"},
        {HTTP_PROXY_HOST, "proxy.example.net"}, {HTTP_PROXY_PORT, "3128"},       {HTTP_PROXY_USER, "proxy user"},
        {HTTP_PROXY_PASSWORD, " proxy pass "}, {SSO_COOKIE_KEY, "a=1,morvix-login-user=ssouser"},
    };
    EXPECT_EQ(Flat(sso->begin(), sso->end()), expectedSso);
}

TEST(LoginRulesTest, StoredLoginModeChoosesThePage) {
    struct Case {
        std::map<std::string, std::string> settings;
        int mode;
        LoginPage page;
    };
    const Case cases[] = {
        {{}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, ""}}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, "0"}}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, "x1"}}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, "1.5"}}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, "99999999999"}}, 0, LoginPage::Password},
        {{{LOGINMODE_KEY, "1"}}, 1, LoginPage::DeviceCode},
        {{{LOGINMODE_KEY, "2"}}, 2, LoginPage::SingleSignOn},
        {{{LOGINMODE_KEY, "7"}}, 7, LoginPage::SingleSignOn},
        {{{LOGINMODE_KEY, "-1"}}, -1, LoginPage::SingleSignOn},
    };
    for (const Case& c : cases) {
        const std::string shown = c.settings.empty() ? "<absent>" : c.settings.begin()->second;
        SCOPED_TRACE(shown);
        const int mode = loginModeOf(settingsOf(c.settings));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(pageForLoginMode(mode), c.page);
    }
    EXPECT_EQ(loginModeOf({}), 0);
}

TEST(LoginRulesTest, PagesStartWithTheStoredAccountUnlessSeveralMountsAreAllowed) {
    struct Case {
        const char* what;
        RecordList settings;
        bool multiMount;
        PageStartValues password, device, sso;
    };
    const Case cases[] = {
        {"nothing stored", {}, false, {"https://", ""}, {"https://", ""}, {"https://", ""}},
        {"stored account", settingsOf({{URL_KEY, "https://h.example"}, {PROFILE_KEY, "u"}}), false,
         {"https://h.example", "u"}, {"https://h.example", "u"}, {"https://h.example", ""}},
        {"several mounts", settingsOf({{URL_KEY, "https://h.example"}, {PROFILE_KEY, "u"}}), true,
         {"https://", ""}, {"https://", ""}, {"https://", ""}},
        {"address stored empty", settingsOf({{URL_KEY, ""}, {PROFILE_KEY, "u"}}), false, {"", "u"}, {"https://", "u"},
         {"https://", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [page, want] : {std::pair{LoginPage::Password, c.password}, std::pair{LoginPage::DeviceCode, c.device},
                                         std::pair{LoginPage::SingleSignOn, c.sso}}) {
            const PageStartValues got = pageStartValues(page, c.settings, c.multiMount);
            EXPECT_EQ(got.url, want.url) << static_cast<int>(page);
            EXPECT_EQ(got.account, want.account) << static_cast<int>(page);
        }
    }
}

TEST(LoginRulesTest, ProxyDialogLoadsFromTheSettings) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        bool keep;
        ProxyEntry shown;
    };
    const Case cases[] = {
        {"no login mode", {{HTTP_PROXY_ENABLED, "1"}, {HTTP_PROXY_HOST, "h"}}, false, {}},
        {"login mode, no proxy key", {{LOGINMODE_KEY, "0"}}, true, {}},
        {"off", {{LOGINMODE_KEY, "0"}, {HTTP_PROXY_ENABLED, "0"}, {HTTP_PROXY_HOST, "h"}}, false, {}},
        {"true is not on", {{LOGINMODE_KEY, "0"}, {HTTP_PROXY_ENABLED, "true"}}, false, {}},
        {"01 is not on", {{LOGINMODE_KEY, "0"}, {HTTP_PROXY_ENABLED, "01"}}, false, {}},
        {"on",
         {{LOGINMODE_KEY, "2"}, {HTTP_PROXY_ENABLED, "1"}, {HTTP_PROXY_HOST, "h"}, {HTTP_PROXY_PORT, "8080"},
          {HTTP_PROXY_USER, "u"}, {HTTP_PROXY_PASSWORD, " p "}},
         false,
         {true, "h", "8080", "u", " p "}},
        {"on, keys missing", {{LOGINMODE_KEY, "0"}, {HTTP_PROXY_ENABLED, "1"}}, false, {true, "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyShown got = proxyShownFor(settingsOf(c.settings));
        EXPECT_EQ(got.keep, c.keep);
        EXPECT_EQ(got.entry.enabled, c.shown.enabled);
        EXPECT_EQ(got.entry.host, c.shown.host);
        EXPECT_EQ(got.entry.port, c.shown.port);
        EXPECT_EQ(got.entry.user, c.shown.user);
        EXPECT_EQ(got.entry.password, c.shown.password);
    }
}

TEST(LoginRulesTest, SingleSignOnHandBackIsReadPieceByPiece) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> cookies;
        std::string user;
    };
    const Case cases[] = {
        {"three cookies with blanks after the commas",
         "morvix-login-hash=abc, morvix-login-seed = def ,  morvix-login-user= ssouser ",
         {{"morvix-login-hash", "abc"}, {"morvix-login-seed", "def"}, {"morvix-login-user", "ssouser"}},
         "ssouser"},
        {"two equals signs add no cookie", "a=b=c,morvix-login-user=u", {{"morvix-login-user", "u"}}, "u"},
        {"no user cookie", "a=1,b=2", {{"a", "1"}, {"b", "2"}}, ""},
        {"a later user wins", "morvix-login-user=a,morvix-login-user=b",
         {{"morvix-login-user", "a"}, {"morvix-login-user", "b"}}, "b"},
        {"empty pieces and names", ",,=x,y,morvix-login-user=u,", {{"morvix-login-user", "u"}}, "u"},
        {"a value that would split the header", "a=1;x=2,morvix-login-user=u", {{"morvix-login-user", "u"}}, "u"},
        {"a control character", "a=1\r\nHost: evil,morvix-login-user=u", {{"morvix-login-user", "u"}}, "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string user = "previous";
        const CookieList got = parseSsoCookies(c.text, user);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& cookie : got) pairs.emplace_back(cookie.getName(), cookie.getValue());
        EXPECT_EQ(pairs, c.cookies);
        EXPECT_EQ(user, c.user);
    }
}

TEST(LoginRulesTest, HelperGetsTheAddressAsTypedAsOneArgument) {
    const auto argv = ssoHelperArguments("/opt/z/FenwarpSSO/x", "Zarvex Drive", "40123", "https://h.example \"q\"");
    const std::vector<std::string> expected = {"/opt/z/FenwarpSSO/x", "Zarvex Drive", "Drive", "40123",
                                               "https://h.example \"q\"/auth/samlsso.php"};
    EXPECT_EQ(argv, expected);
}

/// The timer with recorded actions, driven tick by tick.
class HousekeepingTest : public ::testing::Test {
protected:
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            ++ticks;
            housekeepingTick(state, actions);
        }
    }

    int memCounter = 0, rmcCounter = 0, timeCounter = 1;
    short retryCounter = 1;
    bool startRetry = false, retryNetwork = false;
    HousekeepingState state{memCounter, rmcCounter, timeCounter, retryCounter, startRetry, retryNetwork};

    int ticks = 0;
    bool inMemory = false, mounted = false;
    std::vector<int> syncs, polls, setups;
    std::vector<std::string> notes, logs;
    HousekeepingActions actions{
        [this] { return inMemory; },
        [this] { syncs.push_back(ticks); },
        [this] { return mounted; },
        [this](const std::string& t) { notes.push_back(t); },
        [this](const std::string& t) { logs.push_back(t); },
        [this] { setups.push_back(ticks); },
        [this] { polls.push_back(ticks); },
    };
};

TEST_F(HousekeepingTest, WriteBackEvery181TicksInMemoryModeAndPollEvery600) {
    tick(1300);
    EXPECT_TRUE(syncs.empty()) << "nothing is written back outside memory mode";
    EXPECT_EQ(memCounter, 0);
    EXPECT_EQ(polls, (std::vector<int>{601, 1201}));

    HousekeepingTest::ticks = 0;
    inMemory = true;
    polls.clear();
    rmcCounter = 0;
    tick(600);
    EXPECT_EQ(syncs, (std::vector<int>{181, 362, 543}));
    EXPECT_TRUE(setups.empty());
}

TEST_F(HousekeepingTest, TwoReconnectionAttemptsThirtyTicksApartThenOver) {
    startRetry = true;  // set before the first tick, as a failed sign-in at start-up sets it
    tick(29);
    EXPECT_TRUE(setups.empty());
    tick();
    EXPECT_EQ(setups, std::vector<int>{30});
    EXPECT_EQ(notes, std::vector<std::string>{"Retrying connection to network"});
    EXPECT_FALSE(retryNetwork) << "the first attempt may still schedule the second";
    tick(30);
    EXPECT_EQ(setups, (std::vector<int>{30, 60}));
    EXPECT_EQ(notes.size(), 1u) << "the second attempt has no popup";
    EXPECT_TRUE(retryNetwork) << "the second attempt reports its failure";
    EXPECT_TRUE(startRetry);
    tick(30);
    EXPECT_FALSE(startRetry);
    EXPECT_EQ(logs, (std::vector<std::string>{"Retrying network connection 1", "Retrying network connection 2",
                                              "Retrying network connection over"}));

    // Spent for the process: a later pending reconnection ends at its first check.
    startRetry = true;
    tick(30);
    EXPECT_EQ(setups.size(), 2u);
    EXPECT_FALSE(startRetry);
}

TEST_F(HousekeepingTest, PendingReconnectionFoundMountedEndsWithoutAnAttempt) {
    startRetry = true;
    mounted = true;
    tick(30);
    EXPECT_EQ(retryCounter, -1);
    EXPECT_FALSE(startRetry);
    EXPECT_TRUE(retryNetwork);
    EXPECT_TRUE(setups.empty());
    EXPECT_TRUE(notes.empty());
}

}  // namespace
