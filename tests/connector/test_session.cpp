// The session object and its request helper against the stand-in server: headers, cookies, form
// encoding, result rules, proxy, failures and the read-once error state.

#include "support/ConnectorTestSupport.h"

#include <Poco/DeflatingStream.h>
#include <Poco/Environment.h>
#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URIStreamOpener.h>

#include <algorithm>
#include <sstream>

using namespace Zarvex;
using namespace zvconn;

namespace {

class SessionTest : public ConnectorFixture {};

RequestSpec probeSpec(const std::string& path) {
    return RequestSpec(path, COMMAND_RECORD, "probe", 10, RequestGate::open());
}

std::string gzipped(const std::string& text) {
    std::ostringstream out;
    Poco::DeflatingOutputStream deflater(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    deflater << text;
    deflater.close();
    return out.str();
}

// A loopback port nobody listens on.
Poco::UInt16 closedPort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const Poco::UInt16 port = socket.address().port();
    socket.close();
    return port;
}

}  // namespace

TEST_F(SessionTest, ConstructionFlagsAndCookies) {
    auto plain = connector(settings());
    EXPECT_FALSE(plain->isAuthenticated());
    EXPECT_FALSE(plain->is2FARequired());
    EXPECT_FALSE(plain->isBadLogin());
    EXPECT_FALSE(plain->isDevAuthCodeRequired());
    EXPECT_FALSE(plain->isDevAuthSessionTimeout());
    EXPECT_FALSE(plain->isDevAuthInvalidCode());
    EXPECT_EQ(plain->loginType.load(), 0);

    // Cookies given at construction sign the session in: the first request carries them.
    std::string user;
    CookieList cookies = tokenizeCookies(server().mintSsoCookie("user1"), user);
    ZVConnector fromCookies(settingsList(settings()), false, "ZarvexDrive", cookies);
    EXPECT_TRUE(fromCookies.isAuthenticated());
    RecordList status;
    ASSERT_TRUE(fromCookies.getServerStatus(status, true));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(recordValue(status.front(), "displayname"), "User One");
    const std::string cookieHeader = onlyRequest("/core/getsystemstatus").header("Cookie");
    EXPECT_NE(cookieHeader.find("morvix-login-user=user1"), std::string::npos) << cookieHeader;
}

TEST_F(SessionTest, StreamFactoriesAreRegisteredOnce) {
    auto& opener = Poco::URIStreamOpener::defaultOpener();
    ASSERT_FALSE(ZVConnector::m_registered);
    connector(settings());
    EXPECT_FALSE(opener.supportsScheme("http"));
    // A second registration of the same scheme would throw inside Poco.
    ZVConnector first(settingsList(settings()), true, "a", CookieList());
    ZVConnector second(settingsList(settings()), true, "a", CookieList());
    EXPECT_TRUE(ZVConnector::m_registered);
    EXPECT_TRUE(opener.supportsScheme("http"));
    EXPECT_TRUE(opener.supportsScheme("ftp"));
    EXPECT_FALSE(opener.supportsScheme("https"));
}

TEST_F(SessionTest, DeviceInfoAndUserAgentHeaders) {
    auto c = connector(settings(), "Zarvex Drive 1.0");
    ASSERT_TRUE(c->Authenticate(true));
    RecordList status;
    ASSERT_TRUE(c->getServerStatus(status, true));

    const std::string node = ZVConnector::encode(Poco::Environment::nodeName());
    const auto post = onlyRequest("/core/loginguest");
    EXPECT_EQ(post.header("User-Agent"), "Zarvex Drive 1.0");
    EXPECT_EQ(post.header("Device-Info"), "Zarvex%20Drive%201.0%28" + node + "%29%0A");
    const auto get = onlyRequest("/core/getsystemstatus");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/core/getsystemstatus?nousage=0");
    EXPECT_EQ(get.header("Device-Info"), "Zarvex%20Drive%201.0%28" + node + "%29");
    EXPECT_EQ(get.header("User-Agent"), "Zarvex Drive 1.0");
}

TEST_F(SessionTest, FormValuesAreEncodedAndSecretsMaskedInTheRequestLine) {
    LogCapture log;
    auto c = connector(settings());
    RequestSpec spec = probeSpec("/core/probe");
    spec.log.requestLine = true;
    spec.fields = {{"path", "/My Files/a b&c=d+e%#"}, {"flag", "1", false}, {"pw", "s3cr&t", true, true}};
    RequestReply reply;
    c->runRequest(spec, reply);

    const auto sent = onlyRequest("/core/probe");
    EXPECT_EQ(sent.body, "path=%2FMy%20Files%2Fa%20b%26c%3Dd%2Be%25%23&flag=1&pw=s3cr%26t");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.formValue("path"), "/My Files/a b&c=d+e%#");
    EXPECT_TRUE(log.contains(baseUrl() + "/core/probe path=%2FMy%20Files%2Fa%20b%26c%3Dd%2Be%25%23&flag=1&pw=*********",
                             Poco::Message::PRIO_TRACE))
        << log.all();
    EXPECT_FALSE(log.contains("s3cr"));

    // GET fields go into the query, after the path's own query when it has one.
    spec.method = HttpMethod::Get;
    spec.path = "/core/fileinfo?x=1";
    spec.fields = {{"file", "/a b&c"}};
    c->runRequest(spec, reply);
    EXPECT_EQ(onlyRequest("/core/fileinfo").target, "/core/fileinfo?x=1&file=%2Fa%20b%26c");
}

TEST_F(SessionTest, ResultRules) {
    struct Case {
        ResultRule rule;
        std::string body;
        RequestReply::Outcome outcome;
        std::string errorText;
    };
    const std::string two = "<commands><command><result>1</result></command><command><result>1</result></command></commands>";
    const Case cases[] = {
        {ResultRule::HandBack, "<commands/>", RequestReply::Outcome::Ok, ""},
        {ResultRule::HandBack, two, RequestReply::Outcome::Ok, ""},
        {ResultRule::ExactlyOne, "<commands/>", RequestReply::Outcome::UnexpectedCount, "refused"},
        {ResultRule::ExactlyOne, zvtest::commandXml("0", "m"), RequestReply::Outcome::Ok, ""},
        {ResultRule::ExactlyOne, two, RequestReply::Outcome::UnexpectedCount, "refused"},
        {ResultRule::CommandSuccess, zvtest::commandXml("1", "m"), RequestReply::Outcome::Ok, ""},
        {ResultRule::CommandSuccess, zvtest::commandXml("0", "no way"), RequestReply::Outcome::Refused, "refused"},
        {ResultRule::CommandSuccess, two, RequestReply::Outcome::UnexpectedCount, "refused"},
        {ResultRule::CommandSuccess, "<html><body>502 Bad Gateway</body></html", RequestReply::Outcome::Failed,
         "broken"},
    };
    auto c = connector(settings());
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.body);
        server().script("/core/probe", {200, {}, tc.body});
        RequestSpec spec = probeSpec("/core/probe");
        spec.result.rule = tc.rule;
        spec.result.refusedError = "refused";
        spec.result.exceptionError = "broken";
        RequestReply reply;
        EXPECT_EQ(c->runRequest(spec, reply), tc.outcome == RequestReply::Outcome::Ok);
        EXPECT_EQ(reply.outcome, tc.outcome);
        EXPECT_EQ(reply.errorText, tc.errorText);
        EXPECT_EQ(reply.httpStatus, 200);  // the reply was read in every case
    }
    // The HTTP status decides nothing unless asked: a 500 with a good body hands the records back.
    server().script("/core/probe", {500, {}, zvtest::commandXml("1")});
    RecordList out;
    std::string error;
    EXPECT_TRUE(c->runRequest(probeSpec("/core/probe"), out, error));
    EXPECT_EQ(out.size(), 1u);
}

// A reply read whole into memory may not grow past the cap (a small one here); streamed replies and
// downloads are not capped.
TEST_F(SessionTest, RepliesReadWholeAreCappedStreamedOnesAreNot) {
    constexpr std::size_t kCap = 4096;
    struct CapForTheTest {
        CapForTheTest() { ZVConnector::setReplyBufferCap(kCap); }
        ~CapForTheTest() { ZVConnector::setReplyBufferCap(0); }
    } cap;
    const std::string record = "<commands><command><result>1</result></command></commands>";
    const std::string atCap = record + std::string(kCap - record.size(), ' ');
    auto c = signedIn();
    LogCapture log;
    RequestSpec spec = probeSpec("/core/probe");
    spec.reading.bufferReply = true;
    RequestReply reply;

    server().script("/core/probe", {200, {}, atCap});
    EXPECT_TRUE(c->runRequest(spec, reply)) << reply.exceptionText;
    EXPECT_EQ(reply.body, atCap);

    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        server().setChunkedReplies(chunked);
        server().script("/core/probe", {200, {}, atCap + " "});
        EXPECT_FALSE(c->runRequest(spec, reply));
        EXPECT_EQ(reply.outcome, RequestReply::Outcome::Failed);
        EXPECT_NE(reply.exceptionText.find("larger than 4096 bytes"), std::string::npos) << reply.exceptionText;
        EXPECT_TRUE(log.contains("probe : Caught Exception ", Poco::Message::PRIO_ERROR)) << log.all();
        EXPECT_LE(reply.body.size(), kCap);

        // The same reply parsed as it streams in is not held, so it is not capped.
        RequestSpec streamed = probeSpec("/core/probe");
        EXPECT_TRUE(c->runRequest(streamed, reply)) << reply.exceptionText;
    }
    server().setChunkedReplies(false);

    // A sign-in reply past the cap fails clearly; a download of many times the cap does not.
    server().script("/core/loginguest", {200, {}, atCap + std::string(kCap, ' ')});
    auto other = connector(settings());
    EXPECT_FALSE(other->Authenticate(true));
    EXPECT_NE(other->getLastError().find("larger than 4096 bytes"), std::string::npos);
    server().clearScript("/core/loginguest");
    const std::string bytes = zvtest::patternBytes(64 * kCap);
    zvtest::testServerWriteFile(server(), "/user1/big.bin", bytes);
    const std::string local = tempDir().str() + "/big.bin";
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/big.bin", "", local, error)) << error;
    EXPECT_EQ(zvtest::readWholeFile(local), bytes);
}

TEST_F(SessionTest, GzipOnlyWhenTheReplySaysExactlyGzip) {
    auto c = connector(settings());
    RequestSpec spec = probeSpec("/core/probe");
    spec.reading.acceptGzip = true;
    const std::string body = zvtest::commandXml("1", "packed");
    RequestReply reply;

    server().script("/core/probe", {200, {{"Content-Encoding", "gzip"}}, gzipped(body)});
    ASSERT_TRUE(c->runRequest(spec, reply)) << reply.exceptionText;
    ASSERT_EQ(reply.records.size(), 1u);
    EXPECT_EQ(recordValue(reply.records.front(), MESSAGE_KEY), "packed");
    EXPECT_EQ(onlyRequest("/core/probe").header("Accept-Encoding"), "gzip");

    server().script("/core/probe", {200, {{"Content-Encoding", "GZIP"}}, body});
    EXPECT_TRUE(c->runRequest(spec, reply));
    EXPECT_EQ(reply.records.size(), 1u);
}

TEST_F(SessionTest, UnauthenticatedRequestsSendNothing) {
    LogCapture log;
    auto c = connector(settings());
    RecordList status{std::make_shared<RecordMap>()};
    EXPECT_FALSE(c->getServerStatus(status, true));
    EXPECT_EQ(status.size(), 1u);
    RecordList commands;
    EXPECT_FALSE(c->getRmcCommands(commands));
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(log.contains("getServerStatus : Not authenticated. Cannot get server status", Poco::Message::PRIO_ERROR));
    EXPECT_TRUE(log.contains("getRmcCommands : Not authenticated. Cannot get rmc status", Poco::Message::PRIO_ERROR));

    RequestSpec spec = probeSpec("/core/probe");
    spec.gate = RequestGate::signedIn("", "Failed: No Authentication to probe");
    RecordList out;
    std::string error;
    EXPECT_FALSE(c->runRequest(spec, out, error));
    EXPECT_EQ(error, "Failed: No Authentication to probe");
}

TEST_F(SessionTest, AnHtmlErrorPageEndsInTheExceptionPath) {
    LogCapture log;
    auto c = signedIn();
    server().script("/core/getsystemstatus", {200, {{"Content-Type", "text/html"}}, "<html><body><p>Oops<br></body></html>"});
    RecordList status;
    EXPECT_FALSE(c->getServerStatus(status, true));
    EXPECT_TRUE(log.contains("getServerStatus : Caught Exception ", Poco::Message::PRIO_ERROR)) << log.all();
    EXPECT_TRUE(log.contains("getServerStatus : Elapsed time = ", Poco::Message::PRIO_INFORMATION));
    EXPECT_TRUE(status.empty());
}

TEST_F(SessionTest, MissingOrBadAddressFailsWithoutTouchingTheSettings) {
    Settings values = settings();
    values.erase(URL_KEY);
    RecordList list = settingsList(values);
    ZVConnector c(list, false, "a", CookieList());
    EXPECT_FALSE(c.Authenticate(true));
    RecordList status;
    EXPECT_FALSE(c.getServerStatus(status, false));
    EXPECT_EQ(list.front()->count(URL_KEY), 0u);

    // An address that does not parse stops the sign-in before its own clean-up: the last error
    // and the flags keep what they held.
    values[URL_KEY] = "http://[::1";
    auto bad = connector(values);
    bad->setLastError("stale");
    EXPECT_FALSE(bad->Authenticate(true));
    EXPECT_FALSE(bad->isBadLogin());
    EXPECT_EQ(bad->getLastError(), "stale");
    EXPECT_EQ(bad->getLastErrorClass(), "");
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(SessionTest, LastErrorAndItsClassAreReadOnce) {
    auto c = connector(settings());
    c->setLastError("upload failed");
    EXPECT_EQ(c->getLastError(), "upload failed");
    EXPECT_EQ(c->getLastError(), "");

    Settings refused = settings();
    refused[URL_KEY] = "http://127.0.0.1:" + std::to_string(closedPort());
    auto r = connector(refused);
    LogCapture log;
    EXPECT_FALSE(r->Authenticate(true));
    EXPECT_EQ(r->getLastErrorClass(), "class Poco::Net::ConnectionRefusedException");
    EXPECT_EQ(r->getLastErrorClass(), "");
    const std::string error = r->getLastError();
    EXPECT_NE(error.find("Connection refused"), std::string::npos);
    EXPECT_EQ(r->getLastError(), "");
    // The sign-in's exception line is the display text alone.
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), error), lines.end()) << log.all();

    Settings unknown = settings();
    unknown[URL_KEY] = "http://no-such-host.invalid";
    auto u = connector(unknown);
    EXPECT_FALSE(u->Authenticate(true));
    EXPECT_EQ(u->getLastErrorClass(), "class Poco::Net::HostNotFoundException");
}

// --- proxy: the stand-in serves absolute-form requests itself, as a forwarding proxy would.

TEST_F(SessionTest, ProxySettingsTable) {
    const std::string port = std::to_string(server().port());
    struct Case {
        const char* name;
        Settings extra;
        bool viaProxy;  // the request reached the server in absolute form
        bool succeeds;
    };
    const Case cases[] = {
        {"host and port", {{HTTP_PROXY_HOST, "127.0.0.1"}, {HTTP_PROXY_PORT, port}}, true, true},
        {"host without port", {{HTTP_PROXY_HOST, "127.0.0.1"}}, false, true},
        {"port followed by letters", {{HTTP_PROXY_HOST, "127.0.0.1"}, {HTTP_PROXY_PORT, port + "xyz"}}, true, true},
        {"port without digits", {{HTTP_PROXY_HOST, "127.0.0.1"}, {HTTP_PROXY_PORT, "abc"}}, false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        server().clearRequests();
        Settings values = settings();
        for (const auto& kv : tc.extra) values[kv.first] = kv.second;
        auto c = connector(values);
        RecordList status;
        EXPECT_EQ(c->Authenticate(true) && c->getServerStatus(status, true), tc.succeeds);
        auto log = server().requests("/core/getsystemstatus");
        ASSERT_EQ(log.size(), tc.succeeds ? 1u : 0u);
        if (tc.succeeds) {
            EXPECT_EQ(log[0].absoluteForm, tc.viaProxy) << log[0].target;
        }
    }
}

TEST_F(SessionTest, ProxyCredentialsNeedBothUserAndPassword) {
    LogCapture log;
    server().setProxyCredentials("puser", "pr0xy-secret");
    Settings values = settings();
    values[HTTP_PROXY_HOST] = "127.0.0.1";
    values[HTTP_PROXY_PORT] = std::to_string(server().port());
    values[HTTP_PROXY_USER] = "puser";
    values[HTTP_PROXY_PASSWORD] = "pr0xy-secret";
    auto withCredentials = connector(values);
    EXPECT_TRUE(withCredentials->Authenticate(true)) << withCredentials->getLastError();
    RecordList status;
    EXPECT_TRUE(withCredentials->getServerStatus(status, true));
    const auto sent = server().requests("/core/getsystemstatus");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].absoluteForm);
    EXPECT_EQ(sent[0].header("Proxy-Authorization").rfind("Basic ", 0), 0u);

    // A user without a password sets no credentials at all: the request goes through the proxy
    // without a "Proxy-Authorization" header (and the proxy answers 407).
    server().clearRequests();
    values[HTTP_PROXY_PASSWORD] = "";
    auto noPassword = connector(values);
    EXPECT_FALSE(noPassword->getServerStatus(status, false));
    const auto bare = onlyRequest("/core/getsystemstatus");
    EXPECT_TRUE(bare.absoluteForm);
    EXPECT_FALSE(bare.hasHeader("Proxy-Authorization")) << bare.header("Proxy-Authorization");

    EXPECT_FALSE(log.contains("pr0xy-secret")) << log.all();
}

// Back-to-back requests of one thread share a connection; a server that closed it meanwhile (here
// restarted on the same port) costs no failed request.
TEST_F(SessionTest, KeptConnectionsAreReusedOnlyWhileSound) {
    auto addressOf = [](zvtest::TestServer& s, const std::string& path) {
        auto log = s.requests(path);
        return log.empty() ? std::string() : log.back().clientAddress;
    };
    zvtest::Options o = options();
    o.root = (tempDir().path() / "kept-root").string();
    o.stagingDir = (tempDir().path() / "kept-staging").string();
    auto first = std::make_unique<zvtest::TestServer>(o);
    first->start();
    auto c = connector(user1Settings(first->baseUrl()));
    ASSERT_TRUE(c->Authenticate(true)) << c->getLastError();
    RecordList status;
    ASSERT_TRUE(c->getServerStatus(status, true));
    const std::string used = addressOf(*first, "/core/getsystemstatus");
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(addressOf(*first, "/core/loginguest"), used);

    o.port = first->port();
    first->stop();
    first.reset();
    zvtest::TestServer second(o);
    second.start();
    ASSERT_TRUE(c->Authenticate(true)) << c->getLastError();
    EXPECT_NE(addressOf(second, "/core/loginguest"), used);
    second.stop();
}
