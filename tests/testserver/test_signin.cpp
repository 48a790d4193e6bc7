// Sign-in against the stand-in server with Poco's client.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "support/TestServerFixture.h"

using namespace zvtest;

namespace {

struct Answer {
    int status = 0;
    std::string body;
    std::vector<Poco::Net::HTTPCookie> cookies;
};

Answer post(TestServer& s, const std::string& path, const std::string& body, const std::string& cookie = "") {
    Poco::Net::HTTPClientSession session("127.0.0.1", s.port());
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    if (!cookie.empty()) req.set("Cookie", cookie);
    session.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::istream& in = session.receiveResponse(resp);
    Answer a;
    a.status = resp.getStatus();
    Poco::StreamCopier::copyToString(in, a.body);
    resp.getCookies(a.cookies);
    return a;
}

}  // namespace

TEST_F(TestServerFixture, PasswordSignInSetsTheThreeCookies) {
    Answer a = post(server(), "/core/loginguest", "userid=user1&password=pw1&remote_client_id=abc");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<result>1</result>"), std::string::npos) << a.body;
    ASSERT_EQ(a.cookies.size(), 3u);
    EXPECT_EQ(a.cookies[0].getName(), "morvix-login-user");
    EXPECT_EQ(a.cookies[0].getValue(), "user1");
    EXPECT_EQ(server().sessionCount("user1"), 1u);
    auto log = server().requests("/core/loginguest");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].formValue("password"), "pw1");
}

TEST_F(TestServerFixture, ScriptedReplyOverrides) {
    server().script("/core/loginguest", {200, {}, commandXml("0", "scripted")});
    Answer a = post(server(), "/core/loginguest", "userid=user1&password=pw1");
    EXPECT_NE(a.body.find("scripted"), std::string::npos);
}
