// Sign-in against the stand-in server: reply codes and the flags they leave, login modes, the exact
// request forms, device approval and the second factor.

#include "support/ConnectorTestSupport.h"

#include <Poco/Environment.h>

#include <functional>

using namespace Zarvex;
using namespace zvconn;

namespace {

class LoginTest : public TwoFactorFixture {
protected:
    zvtest::Options options() override {
        zvtest::Options o = TwoFactorFixture::options();
        zvtest::Account admin;
        admin.name = "user4";
        admin.password = "pw4";
        admin.deviceCode = "DEV-444444";
        admin.deviceApproval = zvtest::DeviceApproval::Admin;
        zvtest::Account awkward;
        awkward.name = "o'neil&co";
        awkward.password = "p&a=s+s%20#";
        o.accounts.push_back(admin);
        o.accounts.push_back(awkward);
        return o;
    }
    Settings as(const std::string& user, const std::string& password) const {
        Settings s = settings();
        s[PROFILE_KEY] = user;
        s[PASSWORD_KEY] = password;
        return s;
    }
};

struct Flags {
    bool authenticated, twoFA, devTimeout, devCodeRequired, devInvalid, badLogin;
};

void expectFlags(ZVConnector& c, const Flags& f) {
    EXPECT_EQ(c.isAuthenticated(), f.authenticated);
    EXPECT_EQ(c.is2FARequired(), f.twoFA);
    EXPECT_EQ(c.isDevAuthSessionTimeout(), f.devTimeout);
    EXPECT_EQ(c.isDevAuthCodeRequired(), f.devCodeRequired);
    EXPECT_EQ(c.isDevAuthInvalidCode(), f.devInvalid);
    EXPECT_EQ(c.isBadLogin(), f.badLogin);
}

const std::string NODE = ZVConnector::encode(Poco::Environment::nodeName());

}  // namespace

TEST_F(LoginTest, ReplyCodeTable) {
    struct Case {
        const char* loginMode;
        std::string result;
        Flags flags;
        std::string lastError;
        std::string logLine;
    };
    const Case cases[] = {
        {"", "1", {true, false, false, false, false, false}, "", ""},
        {"", "3", {false, true, false, false, false, false}, "", "TWO FA Required"},
        {"1", "10", {false, false, true, false, false, false}, "",
         "Authentication code timed out (Requires user to refresh login in browser)"},
        {"1", "0", {false, false, false, true, true, false}, "",
         "Authorization code is invalid. Required re authorization flow"},
        {"2", "0", {false, false, false, false, false, true}, "server says no",
         "Guest Login failed.  result=0 message: server says no"},
        {"", "0", {false, false, false, false, false, true}, "server says no",
         "Guest Login failed.  result=0 message: server says no"},
        {"", "7", {false, false, false, false, false, true}, "server says no",
         "Guest Login failed.  result=7 message: server says no"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string("mode '") + tc.loginMode + "' result " + tc.result);
        LogCapture log;
        Settings s = settings();
        s[LOGINMODE_KEY] = tc.loginMode;
        s[DEV_AUTH_CODE_KEY] = "DEV-111111";
        zvtest::ScriptedReply reply{200, {{"Set-Cookie", "morvix-login-hash=fresh"}, {"Set-Cookie", "b=2"}},
                                    zvtest::commandXml(tc.result, "server says no")};
        server().script("/core/loginguest", reply);
        // Start from a connector holding old cookies and a stale flag, so the reset is visible.
        std::string user;
        ZVConnector c(settingsList(s), false, "ZarvexDrive", tokenizeCookies("old=1", user));
        c.setLastError("stale");
        EXPECT_EQ(c.Authenticate(true), tc.result == "1");
        expectFlags(c, tc.flags);
        EXPECT_EQ(c.getLastError(), tc.lastError);
        EXPECT_EQ(c.loginType.load(), 1);
        if (!tc.logLine.empty()) {
            EXPECT_TRUE(log.contains(tc.logLine)) << log.all();
        }
        EXPECT_TRUE(log.contains("doGuestLogin : Elapsed time = ", Poco::Message::PRIO_DEBUG));
        if (tc.result == "1") {
            const CookieList cookies = c.getCookies();
            ASSERT_EQ(cookies.size(), 2u);  // the reply's cookies only: "old" is gone
            EXPECT_EQ(cookies[0].getName(), "morvix-login-hash");
            EXPECT_EQ(cookies[0].getValue(), "fresh");
            EXPECT_EQ(cookies[1].getName(), "b");
        }
    }
}

TEST_F(LoginTest, LoginModeTable) {
    struct Case {
        const char* mode;  // nullptr: key absent
        bool deviceForm;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"abc", false}, {"1x", false}, {" 1", false},
        {"1", true},      {"+1", true}, {"2", true},  {"-3", true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.mode ? tc.mode : "(absent)");
        server().clearRequests();
        Settings s = settings();
        s[DEV_AUTH_CODE_KEY] = "DEV-111111";
        if (tc.mode) s[LOGINMODE_KEY] = tc.mode;
        auto c = connector(s);
        EXPECT_TRUE(c->Authenticate(true)) << c->getLastError();
        const auto sent = onlyRequest("/core/loginguest");
        EXPECT_EQ(sent.formValue("dsc") == "DEV-111111", tc.deviceForm) << sent.body;
        EXPECT_EQ(sent.formValue("password") == "pw1", !tc.deviceForm) << sent.body;
    }
}

TEST_F(LoginTest, MissingCredentialsSendNothing) {
    struct Case {
        const char* name;
        Settings changes;
        bool removeDeviceCode;
        std::string logLine;
    };
    const Case cases[] = {
        {"device code absent", {{LOGINMODE_KEY, "1"}}, true, "Cannot find plain text key for Guest Login"},
        {"device code empty", {{LOGINMODE_KEY, "1"}, {DEV_AUTH_CODE_KEY, ""}}, false, "No dev auth code available"},
        {"password empty", {{PASSWORD_KEY, ""}}, false, "Cannot find plain text key for Guest Login"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LogCapture log;
        Settings s = settings();
        for (const auto& kv : tc.changes) s[kv.first] = kv.second;
        if (tc.removeDeviceCode) s.erase(DEV_AUTH_CODE_KEY);
        auto c = connector(s);
        EXPECT_FALSE(c->Authenticate(true));
        expectFlags(*c, {false, false, false, false, false, false});
        EXPECT_TRUE(log.contains(tc.logLine, Poco::Message::PRIO_ERROR)) << log.all();
    }
    EXPECT_TRUE(server().requests().empty());

    LogCapture log;
    ZVConnector empty(RecordList{}, false, "a", CookieList());
    EXPECT_FALSE(empty.Authenticate(true));
    EXPECT_TRUE(log.contains("No configuration data loaded. Authentication cannot be performed"));
}

TEST_F(LoginTest, ExactFormsAndTheRemoteClientBlock) {
    LogCapture log;
    auto c = connector(settings());
    ASSERT_TRUE(c->Authenticate(true));
    EXPECT_EQ(onlyRequest("/core/loginguest").body,
              "userid=user1&password=pw1&remote_client_id=client-uuid-1&remote_client_api_level=4"
              "&remote_client_disp_name=ZarvexDrive%20%28" + NODE + "%29&remote_client_app_version=1.0.0"
              "&remote_client_os_type=Linux&remote_client_os_version=Debian%2012&remote_client_type=7");
    const auto clients = server().remoteClients();
    ASSERT_FALSE(clients.empty());
    EXPECT_EQ(clients.back().clientId, "client-uuid-1");

    // The client type: absent sends "0", present but empty sends an empty value.
    server().clearRequests();
    Settings noType = settings();
    noType.erase(RMC_CLIENT_TYPE);
    ASSERT_TRUE(connector(noType)->Authenticate(true));
    EXPECT_EQ(onlyRequest("/core/loginguest").formValue("remote_client_type"), "0");
    server().clearRequests();
    Settings emptyType = settings();
    emptyType[RMC_CLIENT_TYPE] = "";
    ASSERT_TRUE(connector(emptyType)->Authenticate(true));
    const std::string body = onlyRequest("/core/loginguest").body;
    EXPECT_EQ(body.substr(body.size() - 20), "&remote_client_type=");

    // Outside values never add or split a field.
    server().clearRequests();
    Settings awkward = as("o'neil&co", "p&a=s+s%20#");
    awkward[RMC_CLIENT_DISP_NAME] = "Drive&x=1";
    auto a = connector(awkward);
    EXPECT_TRUE(a->Authenticate(true)) << a->getLastError();
    const auto sent = onlyRequest("/core/loginguest");
    EXPECT_EQ(sent.form().size(), 9u) << sent.body;
    EXPECT_EQ(sent.formValue("userid"), "o'neil&co");
    EXPECT_EQ(sent.formValue("remote_client_disp_name"), "Drive&x=1 (" + Poco::Environment::nodeName() + ")");

    EXPECT_FALSE(log.contains("pw1"));
    EXPECT_FALSE(log.contains("p&a=s"));
    EXPECT_FALSE(log.contains("client-uuid-1"));
}

// A userid that would add a field if sent raw goes out encoded in every form that carries it; the
// stand-in reads forms strictly, so a raw one would show as another userid and a password field.
TEST_F(LoginTest, UserIdTravelsEncodedInEveryForm) {
    const std::string userId = "a&password=x+%41";
    const std::string block = "&remote_client_id=client-uuid-1&remote_client_api_level=4"
                              "&remote_client_disp_name=ZarvexDrive%20%28" + NODE + "%29&remote_client_app_version=1.0.0"
                              "&remote_client_os_type=Linux&remote_client_os_version=Debian%2012&remote_client_type=7";
    const std::string sent = "userid=a%26password%3Dx%2B%2541";
    server().script("/core/loginguest", {200, {}, zvtest::commandXml("3", "tok")});
    server().script("/core/2falogin", {200, {{"Set-Cookie", "s=1"}}, zvtest::commandXml("1")});
    server().script("/core/requestdeviceaccess", {200, {}, zvtest::commandXml("1", "approve")});
    server().script("/core/registerclientforrmc", {200, {}, zvtest::commandXml("1")});
    auto c = connector(as(userId, "pw1"));
    struct Case {
        const char* path;
        std::function<bool()> call;
        std::string body;
    };
    const Case cases[] = {
        {"/core/loginguest", [&] { return !c->Authenticate(true) && c->is2FARequired(); },
         sent + "&password=pw1" + block},
        {"/core/2falogin", [&] { return c->do2FAVerification("123456"); }, sent + "&code=123456&token=tok" + block},
        {"/core/requestdeviceaccess", [&] { return c->requestDeviceAccess(); }, sent + block},
        {"/core/registerclientforrmc", [&] { return c->registerRMCClient(); }, sent + block},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        ASSERT_TRUE(tc.call());
        const auto request = onlyRequest(tc.path);
        EXPECT_EQ(request.body, tc.body);
        EXPECT_EQ(request.formValue("userid"), userId);
        EXPECT_EQ(request.form().size(), zvtest::parseForm(tc.body).size());
    }
}

TEST_F(LoginTest, UnexpectedRepliesLeaveEveryFlagFalse) {
    LogCapture log;
    auto c = connector(as("user1", "wrong"));
    ASSERT_FALSE(c->Authenticate(true));
    ASSERT_TRUE(c->isBadLogin());
    EXPECT_EQ(c->getLastError(), "Invalid username or password");

    server().script("/core/loginguest", {200, {}, "<r><command><result>1</result></command><command><result>1</result></command></r>"});
    EXPECT_FALSE(c->Authenticate(true));
    expectFlags(*c, {false, false, false, false, false, false});
    EXPECT_TRUE(log.contains("Unexpected XML response for loginguest. More than the expected records received!",
                             Poco::Message::PRIO_ERROR));

    server().script("/core/loginguest", {500, {{"Content-Type", "text/html"}}, "<html><body>Bad gateway<br></body></html>"});
    EXPECT_FALSE(c->Authenticate(true));
    expectFlags(*c, {false, false, false, false, false, false});
    EXPECT_EQ(c->getLastError(), "Invalid response, check Server.");
    EXPECT_EQ(c->getLastErrorClass(), "class Poco::XML::SAXParseException");
    EXPECT_EQ(c->getLastErrorClass(), "");
}

TEST_F(LoginTest, DeviceApproval) {
    struct Case {
        std::string user;
        bool ok;
        std::string logLine;
    };
    const Case cases[] = {
        {"user1", true, "Authorization submitted. Require User Auth code"},
        {"user4", true, "Authorization submitted. Admin Approval Required first"},
        {"nobody", false, "Authorization  failed.  result=0 message: Unknown account"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.user);
        LogCapture log;
        auto c = connector(as(tc.user, ""));
        EXPECT_EQ(c->requestDeviceAccess(), tc.ok);
        EXPECT_EQ(c->isDevAuthCodeRequired(), tc.ok);
        EXPECT_EQ(c->isBadLogin(), !tc.ok);
        EXPECT_FALSE(c->isAuthenticated());
        EXPECT_FALSE(c->getLastError().empty());  // the server's text for the user
        EXPECT_TRUE(log.contains(tc.logLine)) << log.all();
    }

    // Then the device-code sign-in: approved, expired approval session, refused code.
    Settings device = as("user4", "");
    device[LOGINMODE_KEY] = "1";
    device[DEV_AUTH_CODE_KEY] = "DEV-444444";
    server().approveDevice("user4");
    auto approved = connector(device);
    EXPECT_TRUE(approved->Authenticate(true)) << approved->getLastError();

    server().setDeviceSessionTimedOut("user4", true);
    auto expired = connector(device);
    EXPECT_FALSE(expired->Authenticate(true));
    expectFlags(*expired, {false, false, true, false, false, false});
    EXPECT_EQ(expired->getLastError(), "");
    server().setDeviceSessionTimedOut("user4", false);

    device[DEV_AUTH_CODE_KEY] = "DEV-000000";
    auto refused = connector(device);
    EXPECT_FALSE(refused->Authenticate(true));
    expectFlags(*refused, {false, false, false, true, true, false});
}

TEST_F(LoginTest, SecondFactor) {
    LogCapture log;
    auto c = connector(as("user3", "pw3"));
    EXPECT_FALSE(c->Authenticate(true));
    expectFlags(*c, {false, true, false, false, false, false});

    EXPECT_FALSE(c->do2FAVerification("000000"));
    EXPECT_TRUE(c->is2FARequired());  // the caller asks for the code again
    EXPECT_TRUE(c->isBadLogin());
    EXPECT_EQ(c->getLastError(), "Invalid verification code");
    EXPECT_TRUE(log.contains("2FA login failed.  result=0 message: Invalid verification code"));

    EXPECT_TRUE(c->do2FAVerification("123456"));
    EXPECT_TRUE(c->isAuthenticated());
    EXPECT_TRUE(c->is2FARequired());
    RecordList status;
    EXPECT_TRUE(c->getServerStatus(status, true));  // the reply's cookies make a working session
    EXPECT_EQ(server().sessionCount("user3"), 1u);

    const auto tries = server().requests("/core/2falogin");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[1].formValue("code"), "123456");
    EXPECT_FALSE(log.contains("123456"));
    EXPECT_FALSE(log.contains("pw3"));
    EXPECT_FALSE(log.contains(tries[1].formValue("token"))) << "token in the log";
}

TEST_F(LoginTest, TokenAndCodeArriveIntact) {
    server().script("/core/loginguest", {200, {}, zvtest::commandXml("3", "a+b&c=d==")});
    server().script("/core/2falogin", {200, {{"Set-Cookie", "s=1"}}, zvtest::commandXml("1")});
    auto c = connector(settings());
    EXPECT_FALSE(c->Authenticate(true));
    ASSERT_TRUE(c->is2FARequired());
    EXPECT_TRUE(c->do2FAVerification("12+3&4"));
    const auto sent = onlyRequest("/core/2falogin");
    EXPECT_EQ(sent.formValue("token"), "a+b&c=d==");
    EXPECT_EQ(sent.formValue("code"), "12+3&4");
    EXPECT_EQ(sent.form().size(), 10u) << sent.body;
    EXPECT_EQ(sent.body.rfind("userid=user1&code=12%2B3%264&token=a%2Bb%26c%3Dd%3D%3D&remote_client_id=", 0), 0u)
        << sent.body;
}

TEST_F(LoginTest, DeviceCodeArrivesIntactAndStaysOutOfTheLog) {
    LogCapture log;
    server().script("/core/loginguest", {200, {{"Set-Cookie", "s=1"}}, zvtest::commandXml("1")});
    Settings s = settings();
    s[LOGINMODE_KEY] = "1";
    s[DEV_AUTH_CODE_KEY] = "D+E&F=G%";
    auto c = connector(s);
    EXPECT_TRUE(c->Authenticate(true));
    const auto sent = onlyRequest("/core/loginguest");
    EXPECT_EQ(sent.formValue("dsc"), "D+E&F=G%");
    EXPECT_EQ(sent.body.rfind("userid=user1&dsc=D%2BE%26F%3DG%25&remote_client_id=", 0), 0u) << sent.body;
    EXPECT_FALSE(log.contains("D+E&F")) << log.all();
}
