// What other users of the machine and web pages in the user's browser can do to the loopback
// endpoint: requests a browser sends (whatever the page's referrer policy), connections of
// another user held open to starve the owner, a connection whose user cannot be found, and
// another user holding the endpoint's port before the client starts.

#include "support/LocalServerTestEnv.h"
#include "support/LogCapture.h"
#include "support/LoopbackSockets.h"
#include "support/ScratchUser.h"
#include "support/Watchdog.h"

#include "localserver/RequestHandlers.h"

#include <cerrno>

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerStrangers : public LocalServerTest {};

/// The headers a browser adds to a cross-site request of each kind; none carries Origin or
/// Referer (the page asked for "no-referrer" and the request is not CORS).
struct BrowserRequest {
    const char* what;
    Headers headers;
};

const std::vector<BrowserRequest>& browserRequests() {
    static const std::vector<BrowserRequest> requests = {
        {"an image load",
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"},
          {"Accept", "image/avif,image/webp,*/*"}}},
        {"fetch in no-cors mode",
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}}},
        {"a navigation",
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"},
          {"Sec-Fetch-User", "?1"}, {"Upgrade-Insecure-Requests", "1"}}},
        {"a typed address", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}},
        // Each header alone is enough.
        {"Sec-Fetch-Site alone", {{"Sec-Fetch-Site", "same-origin"}}},
        {"Sec-Fetch-Mode alone", {{"Sec-Fetch-Mode", "cors"}}},
        {"Sec-Fetch-Dest alone", {{"Sec-Fetch-Dest", "script"}}},
        {"Sec-Fetch-User alone", {{"Sec-Fetch-User", "?1"}}},
    };
    return requests;
}

TEST_F(LocalServerStrangers, EveryKindOfBrowserRequestIsRefused) {
    for (const char* uri : {"/share?path=/x", "/props?path=/x", "/search?path=/x", "/getdlink?path=/x"}) {
        for (const BrowserRequest& r : browserRequests()) {
            SCOPED_TRACE(std::string(uri) + ": " + r.what);
            LogCapture log;
            const LocalReply reply = get(uri, r.headers);
            EXPECT_EQ(reply.status, 403);
            EXPECT_EQ(reply.body, FORBIDDEN_BODY);
            EXPECT_TRUE(log.contains("sent by a browser (Sec-Fetch-"));
        }
    }
    EXPECT_TRUE(ui().events().empty());
}

TEST_F(LocalServerStrangers, ABrowserCannotAnswerAWaitingSingleSignOn) {
    ASSERT_TRUE(worker_->setExpectingSsoAnswer(true));
    const std::string answer = "/ssologin?cookie=morvix-login-user%3Dintruder";
    for (const BrowserRequest& r : browserRequests()) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(get(answer, r.headers).status, 403);
    }
    EXPECT_TRUE(ui().events().empty());
    // The wait went on: the helper's own answer still counts.
    EXPECT_EQ(get("/ssologin?cookie=morvix-login-user%3Downer").status, 200);
    EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SSO_LOGIN_OK, "morvix-login-user=owner", 1}}));
}

TEST_F(LocalServerStrangers, ConnectionsHeldByAnotherUserDoNotStarveTheOwner) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root to call as another user";
    ScratchUser stranger;
    ASSERT_TRUE(stranger.valid());
    Watchdog watchdog(std::chrono::seconds(120), "held connections");
    LogCapture log;

    constexpr int kHeld = 30;
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    UniqueSocket readyRead(ready[0]), readyWrite(ready[1]), goRead(go[0]), goWrite(go[1]);
    const LoopbackAddress server = loopbackAddress("127.0.0.1", port_);

    // The stranger opens its connections, starts a request on each and keeps them open until the
    // owner has been served; then it counts those the endpoint has closed.
    ChildAsUser child(stranger.uid(), [&] {
        int fds[kHeld];
        for (int& fd : fds) {
            fd = connectRaw(AF_INET, server);
            if (fd >= 0) (void)!::send(fd, "G", 1, MSG_NOSIGNAL);
        }
        const char mark = 'r';
        (void)!::write(readyWrite.get(), &mark, 1);
        char got = 0;
        (void)!::read(goRead.get(), &got, 1);
        int closed = 0;
        for (int fd : fds) {
            if (fd < 0) continue;
            char byte = 0;
            const ssize_t n = ::read(fd, &byte, 1);  // ten-second deadline (connectRaw)
            if (n == 0 || (n < 0 && errno == ECONNRESET)) ++closed;
            ::close(fd);
        }
        return closed;
    });
    readyWrite.reset();  // a child that dies early ends the read below
    goRead.reset();
    char mark = 0;
    ASSERT_EQ(::read(readyRead.get(), &mark, 1), 1);

    const LocalReply reply = get("/share?path=/mine");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(ui().events(), (std::vector<UiEvent>{{SHOW_QUICKSHARE_DIALOG, "/mine", 1}}));
    ASSERT_EQ(::write(goWrite.get(), "g", 1), 1);
    EXPECT_EQ(child.wait(), kHeld) << "every connection of the stranger is closed by the endpoint";
    EXPECT_TRUE(log.contains("Refused a connection from 127.0.0.1:"));
    EXPECT_TRUE(log.contains("the caller runs as user id " + std::to_string(stranger.uid())));
}

TEST_F(LocalServerStrangers, AConnectionWhoseUserCannotBeFoundIsNotServed) {
    worker_->shutdown();
    worker_ = std::make_unique<WebServerWorker>("", "");
    worker_->setPortForTests(0);
    worker_->setOwnerLookupForTests(
        [](const std::string&, std::uint16_t, const std::string&, std::uint16_t) { return std::nullopt; });
    ASSERT_TRUE(worker_->startup());
    LogCapture log;
    const std::string request = "GET /share?path=/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(worker_->port()) +
                                "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(rawHttpStatus(loopbackAddress("127.0.0.1", worker_->port()), request.data(), request.size()), 0)
        << "closed without a reply";
    EXPECT_TRUE(ui().events().empty());
    EXPECT_TRUE(log.contains("the caller's user cannot be found"));
}

TEST_F(LocalServerStrangers, APortHeldByAnotherUserIsKnownAndStopsSingleSignOn) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
    ScratchUser squatter;
    ASSERT_TRUE(squatter.valid());
    Watchdog watchdog(std::chrono::seconds(120), "port squatter");

    int portPipe[2], go[2];
    ASSERT_EQ(::pipe2(portPipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    UniqueSocket portRead(portPipe[0]), portWrite(portPipe[1]), goRead(go[0]), goWrite(go[1]);
    const LoopbackAddress any = loopbackAddress("127.0.0.1", 0);
    ChildAsUser child(squatter.uid(), [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::uint16_t port = 0;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (fd >= 0 && ::bind(fd, any.get(), any.length) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            port = ntohs(bound.sin_port);
        (void)!::write(portWrite.get(), &port, sizeof port);
        char got = 0;
        (void)!::read(goRead.get(), &got, 1);
        return port != 0 ? 0 : 1;
    });
    portWrite.reset();
    goRead.reset();
    std::uint16_t taken = 0;
    ASSERT_EQ(::read(portRead.get(), &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    ASSERT_NE(taken, 0);

    worker_->shutdown();
    ui().clear();
    worker_ = std::make_unique<WebServerWorker>("", "");
    worker_->setPortForTests(taken);
    EXPECT_FALSE(worker_->startup());
    EXPECT_EQ(worker_->port(), 0);
    EXPECT_NE(worker_->unavailableReason().find("127.0.0.1:" + std::to_string(taken)), std::string::npos);

    // The user is told once.
    const std::vector<UiEvent> told = eventsOf(SHOW_NOTIFICATION);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().text, worker_->unavailableReason());

    // Single sign-on would hand the owner's cookies to the squatter: it is not started.
    EXPECT_FALSE(worker_->setExpectingSsoAnswer(true));
    EXPECT_NE(worker_->singleSignOnUnavailableReason().find("Single sign-on cannot run"), std::string::npos);
    EXPECT_FALSE(worker_->setExpectingSsoAnswer(false)) << "nothing was waiting";
    EXPECT_EQ(eventsOf(SHOW_NOTIFICATION).size(), 1u);

    ASSERT_EQ(::write(goWrite.get(), "g", 1), 1);
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
