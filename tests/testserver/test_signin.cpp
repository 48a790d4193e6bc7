// Sign-in, sessions, device approval, second factor, registration and server status of the
// stand-in server, driven with Poco's client.

#include <gtest/gtest.h>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;

namespace {

// Adds two accounts to the fixture's own: "secure", which needs a second factor, and "managed",
// whose device an administrator must approve.
class SignIn : public TestServerFixture {
protected:
    Options options() override {
        // Starting from the base options keeps user1 and user2, which most tests here sign in
        // with.
        Options o = TestServerFixture::options();
        Account twoFa = testServerAccount("secure", "pw3");
        twoFa.twoFactorCode = "424242";
        Account admin = testServerAccount("managed", "pw4", "", "", "DEV-444");
        admin.deviceApproval = DeviceApproval::Admin;
        o.accounts.push_back(twoFa);
        o.accounts.push_back(admin);
        return o;
    }
    // Cookies are not remembered between calls; a test passes the session it wants. With the
    // default argument no Cookie header is sent at all, which is how requests without a session
    // are made.
    HttpAnswer post(const std::string& path, const std::string& body, const std::string& cookie = "") {
        Headers h;
        if (!cookie.empty()) h.emplace_back("Cookie", cookie);
        return http(server().port(), "POST", path, body, h);
    }
};

}  // namespace

TEST_F(SignIn, PasswordSignInSetsTheThreeCookiesAndTheyOpenTheApi) {
    const std::string block = "&remote_client_id=c-1&remote_client_disp_name=Zarvex Drive (host)&remote_client_type=1";
    HttpAnswer a = post("/core/loginguest", "userid=user1&password=pw1" + block);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(resultOf(a.body), "1") << a.body;
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(a.cookies.size(), 3u);
    EXPECT_EQ(a.cookies[0].getName(), "morvix-login-user");
    EXPECT_EQ(a.cookies[0].getValue(), "user1");
    EXPECT_EQ(a.cookies[1].getName(), "morvix-login-hash");
    EXPECT_EQ(a.cookies[2].getName(), "morvix-login-seed");

    HttpAnswer status = http(server().port(), "GET", "/core/getsystemstatus?nousage=0", "", {{"Cookie", a.cookieHeader()}});
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find("<currentprofile>user1</currentprofile>"), std::string::npos) << status.body;
    EXPECT_NE(status.body.find("<email>user1@example.com</email>"), std::string::npos);
    EXPECT_NE(status.body.find("<displayname>User One</displayname>"), std::string::npos);
    EXPECT_NE(status.body.find("<dateformat>"), std::string::npos);
    EXPECT_NE(status.body.find("<teamfolderenabled>0</teamfolderenabled>"), std::string::npos);

    // The remote-client block, raw blanks and parentheses included, is recorded as sent.
    auto clients = server().remoteClients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientId, "c-1");
    // Fields keep the order in which they were sent: the id is at index 0, the display name at 1
    // and the type at 2.
    EXPECT_EQ(clients[0].fields[1].second, "Zarvex Drive (host)");
}

// Wrong password, unknown user, empty password and wrong device code must all look alike to a
// client: result 0, a message and no cookies.
TEST_F(SignIn, RefusalsCarryAMessageAndOpenNoSession) {
    struct Case {
        const char* body;
        const char* result;
    } cases[] = {
        {"userid=user1&password=wrong", "0"},
        {"userid=nobody&password=pw1", "0"},
        {"userid=user1&password=", "0"},
        {"userid=user1&dsc=DEV-999", "0"},  // device code invalid
    };
    for (const auto& c : cases) {
        HttpAnswer a = post("/core/loginguest", c.body);
        EXPECT_EQ(resultOf(a.body), c.result) << c.body;
        EXPECT_FALSE(messageOf(a.body).empty()) << c.body;
        EXPECT_TRUE(a.cookies.empty()) << c.body;
    }
    // Checked after the loop, so it covers all three refused attempts with user1 at once.
    EXPECT_EQ(server().sessionCount("user1"), 0u);
    // Without a session the API answers 401 with a refusal.
    HttpAnswer list = post("/core/getfilelist", "path=%2Fuser1", "morvix-login-user=user1; morvix-login-hash=forged");
    EXPECT_EQ(list.status, 401);
    EXPECT_EQ(resultOf(list.body), "0");
}

TEST_F(SignIn, ManySessionsPerAccountAndExpiry) {
    std::string first = signIn(server(), "user1", "pw1");
    std::string second = signIn(server(), "user1", "pw1");
    ASSERT_FALSE(first.empty());
    // Each sign-in gets its own cookies, and the second does not end the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(server().sessionCount("user1"), 2u);
    EXPECT_EQ(post("/core/getfilelist", "path=", first).status, 200);
    EXPECT_EQ(post("/core/getfilelist", "path=", second).status, 200);

    // The cookies of one account do not pass for another.
    std::string other = second;
    // Only the user name changes, from "user1" to "user2"; the hash still belongs to user1's live
    // session. The 401 therefore shows that name and hash are checked together.
    other.replace(other.find("user1"), 5, "user2");
    EXPECT_EQ(post("/core/getfilelist", "path=", other).status, 401);

    server().expireSessions("user1");
    // The same cookie was accepted a few lines above, so the refusal comes from the expiry.
    EXPECT_EQ(post("/core/getfilelist", "path=", first).status, 401);

    // The expired cookie is sent again under two other reply styles. With Empty200 the status is
    // 200 and only the missing entries tell that nothing was listed.
    server().setUnauthorizedReply(UnauthorizedReply::Html401);
    HttpAnswer html = post("/core/getfilelist", "path=", first);
    EXPECT_EQ(html.status, 401);
    EXPECT_NE(html.body.find("<html>"), std::string::npos);
    server().setUnauthorizedReply(UnauthorizedReply::Empty200);
    HttpAnswer empty = post("/core/getfilelist", "path=", first);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body.find("<entry>"), std::string::npos);
}

// Sign-in takes two steps: the password gives result 3 with a token in the message field and no
// cookies, then token and code together give the session.
TEST_F(SignIn, SecondFactorNeedsTheTokenAndTheCode) {
    HttpAnswer a = post("/core/loginguest", "userid=secure&password=pw3");
    ASSERT_EQ(resultOf(a.body), "3");
    const std::string token = messageOf(a.body);
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(a.cookies.empty());

    // First a wrong code with the right token, then the right code with a wrong token. The success
    // that follows with the same token shows that failed tries do not use it up.
    HttpAnswer wrong = post("/core/2falogin", "userid=secure&code=000000&token=" + token);
    EXPECT_EQ(resultOf(wrong.body), "0");
    EXPECT_FALSE(messageOf(wrong.body).empty());
    HttpAnswer badToken = post("/core/2falogin", "userid=secure&code=424242&token=nope");
    EXPECT_EQ(resultOf(badToken.body), "0");

    HttpAnswer ok = post("/core/2falogin", "userid=secure&code=424242&token=" + token);
    EXPECT_EQ(resultOf(ok.body), "1");
    ASSERT_EQ(ok.cookies.size(), 3u);
    EXPECT_EQ(post("/core/getfilelist", "path=", ok.cookieHeader()).status, 200);
}

TEST_F(SignIn, DeviceApprovalAndDeviceCodeSignIn) {
    EXPECT_EQ(resultOf(post("/core/requestdeviceaccess", "userid=user1&remote_client_id=c").body), "1");
    // 2 means the request waits for an administrator; after approveDevice the same request returns
    // 1. An unknown user gets 0.
    EXPECT_EQ(resultOf(post("/core/requestdeviceaccess", "userid=managed").body), "2");
    EXPECT_EQ(resultOf(post("/core/requestdeviceaccess", "userid=nobody").body), "0");

    // An administrator-approved account signs in with its code only after approval.
    EXPECT_EQ(resultOf(post("/core/loginguest", "userid=managed&dsc=DEV-444").body), "0");
    server().approveDevice("managed");
    EXPECT_EQ(resultOf(post("/core/requestdeviceaccess", "userid=managed").body), "1");
    HttpAnswer ok = post("/core/loginguest", "userid=managed&dsc=DEV-444&remote_client_id=c");
    EXPECT_EQ(resultOf(ok.body), "1");
    EXPECT_EQ(ok.cookies.size(), 3u);

    // The device code is reusable: a second sign-in with it opens a second session.
    EXPECT_EQ(resultOf(post("/core/loginguest", "userid=user1&dsc=DEV-111111").body), "1");
    EXPECT_EQ(resultOf(post("/core/loginguest", "userid=user1&dsc=DEV-111111").body), "1");
    // Exactly the two sign-ins count: the access request for user1 opened no session, and
    // managed's session is counted separately.
    EXPECT_EQ(server().sessionCount("user1"), 2u);

    server().setDeviceSessionTimedOut("user1", true);
    // The code that has just worked twice now returns 10, so a client can tell a timed-out device
    // session from a refusal with 0.
    EXPECT_EQ(resultOf(post("/core/loginguest", "userid=user1&dsc=DEV-111111").body), "10");
}

TEST_F(SignIn, SingleSignOnCookiesRegisterTheClient) {
    const std::string sso = server().mintSsoCookie("user2");
    ASSERT_EQ(sso.rfind("morvix-login-user=user2,morvix-login-hash=", 0), 0u) << sso;
    // The client turns the ","-joined string into its Cookie header.
    std::string cookie = sso;
    // Turns "morvix-login-user=user2,morvix-login-hash=H" into "morvix-login-user=user2;
    // morvix-login-hash=H". The loop ends because the replacement contains no comma.
    for (auto p = cookie.find(','); p != std::string::npos; p = cookie.find(',')) cookie.replace(p, 1, "; ");

    EXPECT_EQ(resultOf(post("/core/registerclientforrmc", "userid=user2&remote_client_id=sso-1", cookie).body), "1");
    // The same body without the cookie is refused: the userid field alone does not identify the
    // user.
    EXPECT_EQ(resultOf(post("/core/registerclientforrmc", "userid=user2&remote_client_id=sso-1").body), "0");
    server().setRmcRegistrationRefused(true);
    HttpAnswer refused = post("/core/registerclientforrmc", "userid=user2&remote_client_id=sso-2", cookie);
    EXPECT_EQ(resultOf(refused.body), "0");
    EXPECT_NE(refused.body.find("refused"), std::string::npos) << refused.body;
    server().setRmcRegistrationRefused(false);
    auto clients = server().remoteClients();
    ASSERT_FALSE(clients.empty());
    EXPECT_EQ(clients.back().user, "user2");
    // The last entry is still sso-1, so the refused sso-2 was not recorded.
    EXPECT_EQ(clients.back().clientId, "sso-1");

    // The sign-on page takes the password in the query and carries the cookie string in its body;
    // a wrong password gives 403.
    HttpAnswer page = http(server().port(), "GET", "/auth/samlsso.php?user=user2&password=pw2");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("morvix-login-user=user2,morvix-login-hash="), std::string::npos);
    EXPECT_EQ(http(server().port(), "GET", "/auth/samlsso.php?user=user2&password=bad").status, 403);
    // An unknown account throws instead of yielding a cookie that no request could use.
    EXPECT_THROW(server().mintSsoCookie("nobody"), std::invalid_argument);
}

TEST_F(SignIn, SystemStatusWithoutSessionIsNot200) {
    EXPECT_EQ(http(server().port(), "GET", "/core/getsystemstatus?nousage=0").status, 401);
}
