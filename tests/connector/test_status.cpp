// Client registration for remote management and the server status, against the stand-in.

#include "support/ConnectorTestSupport.h"

using namespace Zarvex;
using namespace zvconn;

namespace {
class StatusTest : public ConnectorFixture {};
}  // namespace

TEST_F(StatusTest, RegistrationFromSingleSignOnCookies) {
    LogCapture log;
    std::string user;
    ZVConnector c(settingsList(settings()), false, "ZarvexDrive", tokenizeCookies(server().mintSsoCookie("user1"), user));
    EXPECT_TRUE(c.registerRMCClient()) << c.getLastError();
    const auto sent = onlyRequest("/core/registerclientforrmc");
    EXPECT_EQ(sent.body.rfind("userid=user1&remote_client_id=client-uuid-1&remote_client_api_level=4&", 0), 0u)
        << sent.body;
    EXPECT_EQ(sent.formValue("remote_client_type"), "7");
    EXPECT_TRUE(log.contains("registerRMCClient : Elapsed time = ", Poco::Message::PRIO_DEBUG));
    EXPECT_FALSE(log.contains("client-uuid-1"));
}

TEST_F(StatusTest, RegistrationFailures) {
    struct Case {
        const char* name;
        std::string body;  // "" = the stand-in's own answer
        std::string lastError;
        std::string logLine;
        std::string errorClass;
    };
    const Case cases[] = {
        // Not signed in: the request still goes out and the server refuses it.
        {"not signed in", "", "Not signed in", "Command failed.  result=0 message: Not signed in", ""},
        {"refused", zvtest::commandXml("0", "Registration closed"), "Registration closed",
         "Command failed.  result=0 message: Registration closed", ""},
        {"two records", "<r><command><result>1</result></command><command><result>1</result></command></r>", "",
         "Unexpected XML response for registerrmcclient. More than the expected records received!", ""},
        {"html page", "<html><body>Service unavailable<br></body></html>", "Invalid response, check Server.", "",
         "class Poco::XML::SAXParseException"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LogCapture log;
        server().clearRequests();
        if (tc.body.empty())
            server().clearScript("/core/registerclientforrmc");
        else
            server().script("/core/registerclientforrmc", {200, {}, tc.body});
        auto c = connector(settings());
        EXPECT_FALSE(c->registerRMCClient());
        EXPECT_EQ(server().requests("/core/registerclientforrmc").size(), 1u);
        EXPECT_EQ(c->getLastError(), tc.lastError);
        EXPECT_EQ(c->getLastErrorClass(), tc.errorClass);
        if (!tc.logLine.empty()) {
            EXPECT_TRUE(log.contains(tc.logLine, Poco::Message::PRIO_ERROR)) << log.all();
        }
    }
}

TEST_F(StatusTest, RegistrationClearsTheSecondFactorAndDeviceFlagsOnly) {
    struct Case {
        const char* name;
        const char* loginMode;
        std::string result;  // the sign-in's answer; "" = ask for device access instead
    };
    const Case cases[] = {
        {"second factor asked", "", "3"},
        {"device session timed out", "1", "10"},
        {"device code refused", "1", "0"},
        {"device approval started", "", ""},
        {"password refused", "", "0"},
        {"signed in", "", "1"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Settings s = settings();
        s[LOGINMODE_KEY] = tc.loginMode;
        s[DEV_AUTH_CODE_KEY] = "DEV-111111";
        server().script("/core/loginguest", {200, {{"Set-Cookie", "s=1"}}, zvtest::commandXml(tc.result, "tok")});
        auto c = connector(s);
        if (tc.result.empty())
            ASSERT_TRUE(c->requestDeviceAccess());
        else
            c->Authenticate(true);
        ASSERT_TRUE(c->is2FARequired() || c->isDevAuthCodeRequired() || c->isDevAuthSessionTimeout() ||
                    c->isBadLogin() || c->isAuthenticated());
        const bool authenticated = c->isAuthenticated();
        const bool badLogin = c->isBadLogin();
        c->registerRMCClient();
        EXPECT_FALSE(c->is2FARequired());
        EXPECT_FALSE(c->isDevAuthCodeRequired());
        EXPECT_FALSE(c->isDevAuthSessionTimeout());
        EXPECT_FALSE(c->isDevAuthInvalidCode());
        EXPECT_EQ(c->isAuthenticated(), authenticated);
        EXPECT_EQ(c->isBadLogin(), badLogin);
    }
}

TEST_F(StatusTest, ServerStatusRecords) {
    LogCapture log;
    auto c = signedIn();
    RecordList status{std::make_shared<RecordMap>()};
    ASSERT_TRUE(c->getServerStatus(status, true));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(recordValue(status.front(), "displayname"), "User One");
    EXPECT_EQ(recordValue(status.front(), "email"), "user1@example.com");
    EXPECT_TRUE(log.contains("getServerStatus : Elapsed time = ", Poco::Message::PRIO_INFORMATION));

    // A good reply with no "status" element empties the caller's list.
    server().script("/core/getsystemstatus", {200, {}, "<statuses/>"});
    EXPECT_TRUE(c->getServerStatus(status, true));
    EXPECT_TRUE(status.empty());
}

TEST_F(StatusTest, NonOkStatusLeavesTheListUntouched) {
    auto c = signedIn();
    for (int code : {401, 500}) {
        SCOPED_TRACE(code);
        LogCapture log;
        server().script("/core/getsystemstatus", {code, {}, "<statuses><status><displayname>X</displayname></status></statuses>"});
        RecordList status{std::make_shared<RecordMap>()};
        EXPECT_FALSE(c->getServerStatus(status, true));
        ASSERT_EQ(status.size(), 1u);
        EXPECT_TRUE(status.front()->empty());
        EXPECT_FALSE(log.contains("getServerStatus"));  // nothing logged on this path
    }
}

TEST_F(StatusTest, AuthenticationRequirementOfTheStatus) {
    auto c = connector(settings());
    RecordList status;
    EXPECT_FALSE(c->getServerStatus(status, true));
    EXPECT_TRUE(server().requests().empty());
    EXPECT_FALSE(c->getServerStatus(status, false));  // sent; the stand-in answers 401
    EXPECT_EQ(server().requests("/core/getsystemstatus").size(), 1u);
}
