// Who the loopback endpoint refuses: requests naming another host or port (DNS rebinding),
// requests a browser sends (Origin, Referer), connections from another local user (closed before
// any reply), and a single-sign-on answer nobody asked for. Each is refused, logged, and posts
// nothing.

#include "support/LocalServerTestEnv.h"
#include "support/LogCapture.h"
#include "support/LoopbackSockets.h"
#include "support/Watchdog.h"

#include "localserver/RequestHandlers.h"

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerRefusals : public LocalServerTest {
protected:
    /// Expects reply to be the refusal, logged with `why` and without the query's secret.
    void expectRefused(const LocalReply& reply, const LogCapture& log, const std::string& why) {
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.contentType, "text/html");
        EXPECT_EQ(reply.body, FORBIDDEN_BODY);
        EXPECT_TRUE(ui().events().empty());
        EXPECT_TRUE(log.contains(why)) << why;
        EXPECT_FALSE(log.contains(kSecret)) << "a refused query reached the log";
    }

    std::string ours() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string shareUri() const { return "/share?path=" + std::string(kSecret); }

    static constexpr const char* kSecret = "s3cr3t-value";
};

TEST_F(LocalServerRefusals, RequestsMustNameOurHostAndPortAndNotComeFromABrowser) {
    const std::string otherPort = std::to_string(port_ == 65535 ? 1 : port_ + 1);
    struct Case {
        std::string what;
        Headers headers;
        std::string logged;  // empty: served
    };
    const Case cases[] = {
        {"our address", {}, ""},
        {"localhost", {{"Host", "localhost:" + std::to_string(port_)}}, ""},
        {"localhost in capitals", {{"Host", "LocalHost:" + std::to_string(port_)}}, ""},
        {"a rebound name", {{"Host", "evil.example:" + std::to_string(port_)}}, "does not name this endpoint"},
        {"a name ending like ours", {{"Host", "localhost.evil.example:" + std::to_string(port_)}}, "does not name"},
        {"another port", {{"Host", "127.0.0.1:" + otherPort}}, "does not name this endpoint"},
        {"no port", {{"Host", "127.0.0.1"}}, "does not name this endpoint"},
        {"an empty host", {{"Host", ""}}, "does not name this endpoint"},
        {"a page's request", {{"Origin", "http://evil.example"}}, "Origin header"},
        {"a sandboxed page", {{"Origin", "null"}}, "Origin header"},
        {"a followed link", {{"Referer", "http://evil.example/page.html"}}, "Referer header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui().clear();
        LogCapture log;
        const LocalReply reply = get(shareUri(), c.headers);
        if (c.logged.empty()) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SHOW_QUICKSHARE_DIALOG, kSecret, 1}}));
        } else {
            expectRefused(reply, log, c.logged);
            EXPECT_TRUE(log.contains("Refused GET /share from 127.0.0.1:"));
        }
    }
}

TEST_F(LocalServerRefusals, ARequestWithoutHostIsRefused) {
    LogCapture log;
    const std::string request = "GET " + shareUri() + " HTTP/1.0\r\n\r\n";
    EXPECT_EQ(rawHttpStatus(loopbackAddress("127.0.0.1", port_), request.data(), request.size()), 403);
    EXPECT_TRUE(ui().events().empty());
    EXPECT_TRUE(log.contains("Host header \"\" does not name this endpoint"));
}

TEST_F(LocalServerRefusals, AnotherLocalUserIsRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root to call as another user";
    Watchdog watchdog(std::chrono::seconds(60), "call as another user");
    LogCapture log;
    const std::string request = "GET " + shareUri() + " HTTP/1.1\r\nHost: " + ours() + "\r\nConnection: close\r\n\r\n";
    const LoopbackAddress server = loopbackAddress("127.0.0.1", port_);
    ChildAsUser child(NOBODY_UID, [&] { return rawHttpStatus(server, request.data(), request.size()); });
    EXPECT_EQ(child.wait(), 0) << "closed on accept, before anything is read or answered";
    EXPECT_TRUE(ui().events().empty());
    EXPECT_TRUE(log.contains("the caller runs as user id 65534"));
    EXPECT_FALSE(log.contains(kSecret));

    // The same bytes from the client's own user are served.
    EXPECT_EQ(rawHttpStatus(server, request.data(), request.size()), 200);
    EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SHOW_QUICKSHARE_DIALOG, kSecret, 1}}));
}

TEST_F(LocalServerRefusals, SingleSignOnAnswersOnlyWhileOneIsAwaited) {
    const std::string cookie = std::string("morvix-login-hash=h,morvix-login-user=") + kSecret;
    const std::string answer = "/ssologin?cookie=morvix-login-hash%3Dh%2Cmorvix-login-user%3D" + std::string(kSecret);
    const std::string notWaiting = "no single sign-on of this client waits for an answer";
    {
        SCOPED_TRACE("unsolicited");
        LogCapture log;
        expectRefused(get(answer), log, notWaiting);
    }
    {
        SCOPED_TRACE("awaited, then withdrawn");
        worker_->setExpectingSsoAnswer(true);
        worker_->setExpectingSsoAnswer(false);
        LogCapture log;
        expectRefused(get(answer), log, notWaiting);
    }
    worker_->setExpectingSsoAnswer(true);
    {
        SCOPED_TRACE("awaited, but without a cookie: no reply, and the wait goes on");
        const LocalReply reply = get("/ssologin?other=1");
        EXPECT_FALSE(reply.replied);
        EXPECT_TRUE(ui().events().empty());
    }
    {
        SCOPED_TRACE("awaited");
        LogCapture log;
        const LocalReply reply = get(answer);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "text/html");
        EXPECT_EQ(reply.body, "SSO Login cookie: *********");
        EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SSO_LOGIN_OK, cookie, 1}}));
        EXPECT_FALSE(log.contains(kSecret)) << "the cookie reached the log";
    }
    ui().clear();
    {
        SCOPED_TRACE("a second answer to the same sign-on");
        LogCapture log;
        expectRefused(get(answer), log, notWaiting);
    }
}

}  // namespace
