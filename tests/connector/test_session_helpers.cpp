// A window's own connection, the single-sign-on cookie text and the date-format patterns.

#include "support/ConnectorTestSupport.h"

using namespace Zarvex;
using namespace zvconn;

namespace {

class DialogConnectionTest : public TwoFactorFixture {};

std::vector<std::pair<std::string, std::string>> pairs(const CookieList& cookies) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : cookies) out.emplace_back(c.getName(), c.getValue());
    return out;
}

}  // namespace

TEST(TokenizeCookies, Table) {
    using P = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text;
        P cookies;
        std::string user;  // "keep" = left as it was
    };
    const Case cases[] = {
        {"", {}, "keep"},
        {" a = 1 ,b=2", {{"a", "1"}, {"b", "2"}}, "keep"},
        {"novalue, a=1, ,", {{"a", "1"}}, "keep"},
        {"empty=", {{"empty", ""}}, "keep"},
        // Values keep every "=" after the first: Base64 padding and signed values survive.
        {"morvix-login-hash=YWJjZA==, sig=a=b", {{"morvix-login-hash", "YWJjZA=="}, {"sig", "a=b"}}, "keep"},
        {"morvix-login-user=user1,x=y", {{"morvix-login-user", "user1"}, {"x", "y"}}, "user1"},
        {"Morvix-Login-User=user1", {{"Morvix-Login-User", "user1"}}, "keep"},
        {"=orphan", {}, "keep"},
        // Anything that could end the Cookie header or split a cookie refuses its piece.
        {"morvix-login-hash=abc\r\nX-Injected: 1, b=2", {{"b", "2"}}, "keep"},
        {"a=x;y=1", {}, "keep"},
        {"a;y=1", {}, "keep"},
        {"a b=1", {}, "keep"},
        {"a=b c", {}, "keep"},
        {"a=b\tc", {}, "keep"},
        {std::string("a=b\0c", 5), {}, "keep"},
        {"a=b\x7f", {}, "keep"},
        {"a\x1b=1, morvix-login-user=u\nX", {}, "keep"},
        {"a=caf\xc3\xa9", {{"a", "caf\xc3\xa9"}}, "keep"},  // other bytes pass as they are
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.text);
        std::string user = "keep";
        EXPECT_EQ(pairs(tokenizeCookies(tc.text, user)), tc.cookies);
        EXPECT_EQ(user, tc.user);
    }
}

TEST(TokenizeCookies, RefusalIsLoggedWithoutTheValue) {
    LogCapture log;
    std::string user;
    EXPECT_TRUE(tokenizeCookies("morvix-login-hash=s3cret;x=1, bad name=s3cret", user).empty());
    EXPECT_TRUE(log.contains("tokenizeCookies : refused the cookie \"morvix-login-hash\"", Poco::Message::PRIO_WARNING))
        << log.all();
    EXPECT_TRUE(log.contains("tokenizeCookies : refused the cookie with an unusable name")) << log.all();
    EXPECT_FALSE(log.contains("s3cret")) << log.all();
}

TEST(DateTimeFormat, Table) {
    const std::pair<std::string, std::string> dates[] = {
        {"MMM dd, yyyy", "%b %d, %Y"}, {"dd/MM/yyyy", "%d/%m/%Y"}, {"dd.MM.yyyy", "%d.%m.%Y"},
        {"dd-MM-yyyy", "%d-%m-%Y"},    {"MM/dd/yyyy", "%m/%d/%Y"}, {"MM-dd-yyyy", "%m-%d-%Y"},
        {"yyyy.MM.dd", "%Y.%m.%d"},    {"yyyy/MM/dd", "%Y/%m/%d"}, {"yyyy-MM-dd", "%Y-%m-%d"},
        {"dd/mm/yyyy", "%b %d, %Y"},   {"", "%b %d, %Y"},          {" dd/MM/yyyy", "%b %d, %Y"},
    };
    const std::pair<std::string, std::string> times[] = {
        {"h:mm A", "%h:%M %A"}, {"h:mm:ss A", "%h:%M:%S %A"}, {"HH:mm", "%H:%M"},
        {"HH:mm:ss", "%H:%M:%S"}, {"", "%h:%M %A"},          {"hh:mm", "%h:%M %A"},
    };
    for (const auto& d : dates)
        for (const auto& t : times) EXPECT_EQ(getPocoDateTimeFormat(d.first, t.first), d.second + " " + t.second);
}

TEST_F(DialogConnectionTest, PasswordModeSignsInItsOwnConnector) {
    bool ok = false;
    auto c = initializeConnectionToServer(settingsList(settings()), ok);
    ASSERT_TRUE(c);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(c->isAuthenticated());
    EXPECT_EQ(onlyRequest("/core/loginguest").header("User-Agent"), "ZarvexDrive");  // the display name

    // "2 " is not single sign-on (nor a number): a password sign-in goes out.
    server().clearRequests();
    Settings s = settings();
    s[LOGINMODE_KEY] = "2 ";
    s[DEV_AUTH_CODE_KEY] = "DEV-111111";
    c = initializeConnectionToServer(settingsList(s), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(onlyRequest("/core/loginguest").formValue("password"), "pw1");
}

TEST_F(DialogConnectionTest, FailedSignInReturnsTheConnectorWithItsFlags) {
    LogCapture log;
    Settings s = settings();
    s[PROFILE_KEY] = "user3";
    s[PASSWORD_KEY] = "pw3";
    bool ok = true;
    auto c = initializeConnectionToServer(settingsList(s), ok);
    ASSERT_TRUE(c);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(c->is2FARequired());
    EXPECT_TRUE(log.contains("Failed to authenticate client"));
}

TEST_F(DialogConnectionTest, SingleSignOnMode) {
    struct Case {
        const char* name;
        const char* cookie;  // nullptr: key absent; "mint": a live session of user1
        bool ok;
        bool connector;
    };
    const Case cases[] = {
        {"live cookie", "mint", true, true},
        {"absent", nullptr, false, false},
        {"empty", "", false, false},
        {"no cookie in the text", "abc", false, false},
        {"live cookie with an injected header", "mint-injected", true, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LogCapture log;
        server().clearRequests();
        Settings s = settings();
        s[LOGINMODE_KEY] = "2";
        const std::string cookie = tc.cookie ? tc.cookie : "";
        if (cookie == "mint") s[SSO_COOKIE_KEY] = server().mintSsoCookie("user1");
        else if (cookie == "mint-injected")
            s[SSO_COOKIE_KEY] = server().mintSsoCookie("user1") + ",morvix-extra=x\r\nX-Injected: 1";
        else if (tc.cookie) s[SSO_COOKIE_KEY] = cookie;
        bool ok = !tc.ok;
        auto c = initializeConnectionToServer(settingsList(s), ok);
        EXPECT_EQ(ok, tc.ok);
        EXPECT_EQ(static_cast<bool>(c), tc.connector);
        EXPECT_TRUE(server().requests().empty());  // no sign-in request in this mode
        if (!tc.ok) {
            EXPECT_TRUE(log.contains("Cookies not available in SSO mode!", Poco::Message::PRIO_ERROR));
        }
        if (c) {
            EXPECT_TRUE(c->isAuthenticated());
            RecordList status;
            EXPECT_TRUE(c->getServerStatus(status, true));
            EXPECT_FALSE(log.contains(s[SSO_COOKIE_KEY]));
            const auto sent = onlyRequest("/core/getsystemstatus");
            EXPECT_FALSE(sent.hasHeader("X-Injected")) << sent.header("Cookie");
            EXPECT_EQ(sent.header("Cookie").find("morvix-extra"), std::string::npos) << sent.header("Cookie");
        }
    }
}
