// The stand-in server's test controls: request log, scripted replies, every fault switch as the
// client side sees it, proxy traffic, remote commands and the default replies.

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

bool parsesAsXml(const std::string& text) {
    try {
        Poco::XML::DOMParser parser;
        Poco::AutoPtr<Poco::XML::Document> doc = parser.parseString(text);
        return doc->documentElement() != nullptr;
    } catch (...) {
        return false;
    }
}

class Harness : public TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        cookie_ = signIn(server(), "user1", "pw1");
        ASSERT_FALSE(cookie_.empty());
        testServerWriteFile(server(), "/user1/data.bin", std::string(100000, 'd'));
        server().clearRequests();
    }
    HttpAnswer post(const std::string& path, const std::string& body) {
        return http(server().port(), "POST", path, body, {{"Cookie", cookie_}});
    }
    HttpAnswer get(const std::string& target) { return http(server().port(), "GET", target, "", {{"Cookie", cookie_}}); }
    std::string cookie_;
    const std::string download_ = "/core/downloadfile?filepath=%2Fuser1%2Fdata.bin&filename=data.bin&redirect=1";
};

}  // namespace

TEST_F(Harness, RequestLogKeepsTargetHeadersAndBodyExactly) {
    // Raw blanks, parentheses and '#' in the body, as the client leaves some values unencoded.
    const std::string body = "path=%2Fuser1&showhidden=0&remote_client_disp_name=Drive (host #1)&command_rids=7#8";
    http(server().port(), "POST", "/core/getfilelist", body,
         {{"Cookie", cookie_}, {"Device-Info", "Zarvex%20Drive%28host%29%0A"}, {"Accept-Encoding", "gzip"}});
    get("/core/fileinfo?file=%2Fuser1%2Fa%20b");
    ASSERT_TRUE(server().waitForRequests("/core/fileinfo", 1, 2000));
    auto log = server().requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/core/getfilelist");
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[0].header("device-info"), "Zarvex%20Drive%28host%29%0A");
    EXPECT_EQ(log[0].header("Accept-Encoding"), "gzip");
    EXPECT_EQ(log[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(log[0].formValue("path"), "/user1");
    EXPECT_EQ(log[0].formValue("remote_client_disp_name"), "Drive (host #1)");
    EXPECT_EQ(log[0].formValue("command_rids"), "7#8");
    EXPECT_EQ(log[1].target, "/core/fileinfo?file=%2Fuser1%2Fa%20b");
    EXPECT_EQ(log[1].path, "/core/fileinfo");
    EXPECT_EQ(log[1].query, "file=%2Fuser1%2Fa%20b");
    EXPECT_EQ(log[1].queryValue("file"), "/user1/a b");
    EXPECT_TRUE(log[1].body.empty());
    server().clearRequests();
    EXPECT_TRUE(server().requests().empty());
    EXPECT_FALSE(server().waitForRequests("/core/fileinfo", 1, 50));
}

TEST(ParseForm, EveryAmpersandSplitsAndEveryPlusIsABlank) {
    const Fields f = parseForm("a=1&b=x%20y+z%2B&c=&d=p=q&e=A & B (c)&=v&f=%zz%4&g+h=%26");
    const Fields expected = {{"a", "1"},      {"b", "x y z+"}, {"c", ""}, {"d", "p=q"},      {"e", "A "},
                             {" B (c)", ""}, {"", "v"},        {"f", "%zz%4"}, {"g h", "&"}};
    EXPECT_EQ(f, expected);
    EXPECT_TRUE(parseForm("").empty());
    EXPECT_EQ(parseForm("&&a=1&"), (Fields{{"a", "1"}}));
    EXPECT_EQ(percentDecode("%2Fa%2fb%252F+"), "/a/b%2F+");  // paths: '+' stays '+'
}

TEST_F(Harness, ScriptedRepliesOverrideAndSequencesRunOut) {
    server().script("/core/getfilelist", {500, {{"X-Test", "1"}, {"Content-Encoding", "GZIP"}}, "<a><entry><name>n</name></entry></a>"});
    HttpAnswer a = post("/core/getfilelist", "path=%2Fuser1");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.header("X-Test"), "1");
    EXPECT_EQ(a.header("Content-Encoding"), "GZIP");
    EXPECT_EQ(a.body, "<a><entry><name>n</name></entry></a>");
    EXPECT_EQ(post("/core/getfilelist", "path=%2Fuser1").status, 500);  // stays until cleared
    server().clearScript("/core/getfilelist");
    EXPECT_NE(post("/core/getfilelist", "path=%2Fuser1").body.find("data.bin"), std::string::npos);

    server().scriptSequence("/core/lock", {{200, {}, commandXml("0", "first")}, {200, {}, commandXml("0", "second")}});
    EXPECT_NE(post("/core/lock", "path=%2Fuser1%2Fdata.bin").body.find("first"), std::string::npos);
    EXPECT_NE(post("/core/lock", "path=%2Fuser1%2Fdata.bin").body.find("second"), std::string::npos);
    EXPECT_NE(post("/core/lock", "path=%2Fuser1%2Fdata.bin").body.find("<message>File locked</message>"),
              std::string::npos);
    // Scripts answer even without a session (the sign-in itself can be scripted).
    server().script("/core/loginguest", {200, {{"Set-Cookie", "extra=1"}}, commandXml("3", "tok")});
    HttpAnswer login = http(server().port(), "POST", "/core/loginguest", "userid=user1&password=pw1");
    EXPECT_NE(login.body.find("<result>3</result>"), std::string::npos);
    ASSERT_EQ(login.cookies.size(), 1u);
    server().clearScripts();
}

TEST_F(Harness, DelayHoldsTheReply) {
    server().addFault(Fault::delay("/core/fileinfo", 300));
    auto t0 = std::chrono::steady_clock::now();
    HttpAnswer a = get("/core/fileinfo?file=%2Fuser1%2Fdata.bin");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(a.status, 200);
    EXPECT_GE(ms, 300);
    server().clearFaults();
    t0 = std::chrono::steady_clock::now();
    get("/core/fileinfo?file=%2Fuser1%2Fdata.bin");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), 300);
}

TEST_F(Harness, DropAfterBytesGivesAShortBodyUnderTheFullLength) {
    server().addFault(Fault::dropAfterBytes("/core/downloadfile", 1000));
    HttpAnswer a = get(download_);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Length"), "100000");
    EXPECT_EQ(a.body.size(), 1000u);
    // XML replies can be cut the same way.
    server().addFault(Fault::dropAfterBytes("/core/getfilelist", 30));
    HttpAnswer list = post("/core/getfilelist", "path=%2Fuser1");
    EXPECT_EQ(list.body.size(), 30u);
    EXPECT_FALSE(parsesAsXml(list.body));
}

TEST_F(Harness, DropBeforeStatusIsAConnectionError) {
    int id = server().addFault(Fault::dropBeforeStatus("/core/loginguest"));
    HttpAnswer a = http(server().port(), "POST", "/core/loginguest", "userid=user1&password=pw1");
    EXPECT_FALSE(a.error.empty());
    EXPECT_EQ(a.status, 0);
    server().removeFault(id);
    EXPECT_TRUE(http(server().port(), "POST", "/core/loginguest", "userid=user1&password=pw1").error.empty());
}

TEST_F(Harness, FailingUploadChunkIsRefusedAndKeepsNothing) {
    server().addFault(Fault::failUploadChunk(2));
    const std::string q = "/upload?appname=explorer&path=%2Fuser1%2F&expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    auto chunk = [&](const std::string& tail, const std::string& bytes) {
        return http(server().port(), "POST", q + tail, multipartBody("c.bin", bytes), {{"Cookie", cookie_}},
                    kMultipartType);
    };
    EXPECT_NE(chunk("&offset=0&complete=0", "aaaa").body.find("OK"), std::string::npos);
    HttpAnswer failed = chunk("&offset=4&complete=1", "bbbb");
    EXPECT_EQ(failed.body.find("OK"), std::string::npos);
    EXPECT_EQ(failed.body.find("Succeeded"), std::string::npos);
    EXPECT_FALSE(fs::exists(server().localPath("/user1/c.bin")));
    // Only the second upload request was hit: the retry goes through.
    EXPECT_NE(chunk("&offset=4&complete=1", "bbbb").body.find("OK"), std::string::npos);
    std::ifstream in(server().localPath("/user1/c.bin"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "aaaabbbb");
}

TEST_F(Harness, GoAwayAnswersThenTheServerIsDownUntilItStartsAgainOnTheSamePorts) {
    const std::uint16_t port = server().port(), redirectPort = server().redirectPort();
    server().addFault(Fault::goAway("/upload").onNth(1));
    const std::string q = "/upload?appname=explorer&path=%2Fuser1%2F&expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    auto chunk = [&](const std::string& tail, const std::string& bytes) {
        return http(port, "POST", q + tail, multipartBody("g.bin", bytes), {{"Cookie", cookie_}}, kMultipartType);
    };
    EXPECT_NE(chunk("&offset=0&complete=0", "aaaa").body.find("OK"), std::string::npos);
    // Whatever comes after the hit request is never handled, while stopping and once stopped.
    EXPECT_FALSE(chunk("&offset=4&complete=1", "bbbb").error.empty());
    ASSERT_TRUE(server().waitForRequests("/upload", 1, 1000));
    for (int i = 0; i < 500 && server().running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(server().running());
    EXPECT_FALSE(http(port, "POST", "/core/loginguest", "userid=user1&password=pw1").error.empty());
    EXPECT_FALSE(fs::exists(server().localPath("/user1/g.bin")));
    server().start();
    EXPECT_EQ(server().port(), port);
    EXPECT_EQ(server().redirectPort(), redirectPort);
    // The session and the staged chunk are kept: the upload goes on where it stopped.
    EXPECT_NE(chunk("&offset=4&complete=1", "bbbb").body.find("OK"), std::string::npos);
    std::ifstream in(server().localPath("/user1/g.bin"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "aaaabbbb");
}

TEST_F(Harness, StatusOverrideKeepsTheBody) {
    server().addFault(Fault::statusOverride("/upload", 500));
    HttpAnswer a = http(server().port(), "POST", "/upload?appname=explorer&path=%2Fuser1%2F&expandzip=0&overwrite=1",
                        multipartBody("s.txt", "x"), {{"Cookie", cookie_}}, kMultipartType);
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("OK"), std::string::npos);
    EXPECT_TRUE(fs::exists(server().localPath("/user1/s.txt")));

    server().addFault(Fault::statusOverride("/core/downloadfile", 403).onNth(2));
    EXPECT_EQ(get(download_).status, 200);
    EXPECT_EQ(get(download_).status, 403);
    EXPECT_EQ(get(download_).status, 200);
}

TEST_F(Harness, TruncatedAndMalformedXml) {
    server().addFault(Fault::truncateXml("/core/getfilelist", 60));
    HttpAnswer cut = post("/core/getfilelist", "path=%2Fuser1");
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body.size(), 60u);
    EXPECT_EQ(cut.header("Content-Length"), "60");
    EXPECT_FALSE(parsesAsXml(cut.body));
    server().clearFaults();
    EXPECT_TRUE(parsesAsXml(post("/core/getfilelist", "path=%2Fuser1").body));

    server().addFault(Fault::malformedXml("/core/loginguest"));
    HttpAnswer bad = http(server().port(), "POST", "/core/loginguest", "userid=user1&password=pw1");
    EXPECT_EQ(bad.status, 200);
    EXPECT_FALSE(parsesAsXml(bad.body));
}

TEST_F(Harness, ExpireSessionFaultDropsTheCallersSession) {
    std::string other = signIn(server(), "user1", "pw1");
    ASSERT_EQ(server().sessionCount("user1"), 2u);
    server().addFault(Fault::expireSession("/core/getfilelist").onNth(1));
    HttpAnswer a = post("/core/getfilelist", "path=%2Fuser1");
    EXPECT_EQ(a.status, 401);
    EXPECT_NE(a.body.find("Session expired"), std::string::npos);
    EXPECT_EQ(server().sessionCount("user1"), 1u);
    EXPECT_EQ(http(server().port(), "POST", "/core/getfilelist", "path=%2Fuser1", {{"Cookie", other}}).status, 200);
}

TEST_F(Harness, ProxyRequestsInAbsoluteFormAndTheirCredentials) {
    server().setProxyCredentials("proxyuser", "proxypw");
    const std::string absolute = "http://127.0.0.1:" + std::to_string(server().port()) + "/core/getfilelist";
    HttpAnswer refused = http(server().port(), "POST", absolute, "path=%2Fuser1", {{"Cookie", cookie_}});
    EXPECT_EQ(refused.status, 407);

    // Poco's own proxy support, as the client uses it.
    Poco::Net::HTTPClientSession session("127.0.0.1", server().port());
    session.setProxy("127.0.0.1", server().port());
    session.setProxyCredentials("proxyuser", "proxypw");
    HttpAnswer ok = httpOn(session, "POST", "/core/getfilelist", "path=%2Fuser1", {{"Cookie", cookie_}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("data.bin"), std::string::npos);
    auto log = server().requests("/core/getfilelist");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].absoluteForm);
    EXPECT_EQ(log[1].target, absolute);
    Poco::Net::HTTPBasicCredentials creds;
    std::string scheme, info;
    Poco::Net::HTTPRequest probe;
    probe.set("Proxy-Authorization", log[1].header("Proxy-Authorization"));
    probe.getProxyCredentials(scheme, info);
    EXPECT_EQ(scheme, "Basic");
    Poco::Net::HTTPBasicCredentials decoded(info);
    EXPECT_EQ(decoded.getUsername(), "proxyuser");
    EXPECT_EQ(decoded.getPassword(), "proxypw");
}

TEST_F(Harness, RemoteCommandsAreServedUntilAcknowledged) {
    RmcCommand message{"", "10000", "Hello <admin> & co", ""};
    RmcCommand config{"", "10013", "", "<winostrel><checkupdates>0</checkupdates></winostrel>"};
    const std::string r1 = server().queueRmcCommand("client-1", message);
    const std::string r2 = server().queueRmcCommand("client-1", config);
    EXPECT_NE(r1, r2);

    HttpAnswer a = post("/core/getrmccommands", "remote_client_id=client-1&remote_client_status=0&remote_client_status_message=x");
    EXPECT_TRUE(parsesAsXml(a.body));
    EXPECT_NE(a.body.find("<rid>" + r1 + "</rid>\n<remote_command_id>10000</remote_command_id>\n<message>Hello &lt;admin&gt; &amp; co</message>"),
              std::string::npos) << a.body;
    EXPECT_NE(a.body.find("<payload>&lt;winostrel&gt;&lt;checkupdates&gt;0"), std::string::npos);
    EXPECT_LT(a.body.find("<rid>" + r1 + "</rid>"), a.body.find("<rid>" + r2 + "</rid>"));
    EXPECT_EQ(post("/core/getrmccommands", "remote_client_id=client-2").body.find("<rmc_command>"), std::string::npos);

    HttpAnswer ack = post("/core/ackrmccommands", "command_rids=" + r1 + "#" + r2 + "&remote_client_id=client-1");
    EXPECT_NE(ack.body.find("<result>1</result>"), std::string::npos);
    EXPECT_EQ(server().acknowledgedRmc("client-1"), (std::vector<std::string>{r1, r2}));
    EXPECT_TRUE(server().pendingRmc("client-1").empty());
    EXPECT_EQ(post("/core/getrmccommands", "remote_client_id=client-1").body.find("<rmc_command>"), std::string::npos);
    EXPECT_NE(post("/core/ackrmccommands", "command_rids=&remote_client_id=client-1").body.find("<result>0</result>"),
              std::string::npos);
}

TEST_F(Harness, EveryOtherRequestHasAWellFormedDefault) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* expect;  // text the reply must hold
    } cases[] = {
        // The share rows work on the share the first one creates (id 1), which the last removes.
        {"POST", "/app/relaydeck/quickshare", "sharelocation=%2Fuser1%2Fdata.bin", "<share>"},
        {"POST", "/app/relaydeck/updateshare", "shareid=1&sharename=x", "<meta>"},
        {"POST", "/core/getshareforid", "shareid=1", "<shares>"},
        {"POST", "/core/getshareforpath", "path=%2Fuser1%2Fdata.bin", "<shares>"},
        {"GET", "/core/getsharedlink?sharelocation=%2Fuser1%2Fdata.bin", "", "/url/"},
        {"POST", "/core/setallowpublicaccess", "shareid=1&allowpublicaccess=1", "<result>1</result>"},
        {"POST", "/core/updatesharelink", "shareid=1&oldsharelink=url1&newsharelink=urlb", "<result>1</result>"},
        {"GET", "/core/getrandompassword", "", "<result>1</result>"},
        {"POST", "/core/getsharepassword", "shareid=1", "<result>1</result>"},
        {"POST", "/core/getuseraccessforshare", "shareid=1", "<ispublic>"},
        {"POST", "/core/getgroupaccessforshare", "shareid=1", "<groups>"},
        {"POST", "/core/searchgroups", "", "<groups>"},
        {"POST", "/core/searchprofiles", "filter=user", "<emailid>user1@example.com</emailid>"},
        {"POST", "/core/addusertoshare", "userid=a%40b.c&shareid=1", "<result>1</result>"},
        {"POST", "/core/addgrouptoshare", "groupid=1&shareid=1", "<result>1</result>"},
        {"POST", "/core/setuseraccessforshare", "shareid=1&userid=a%40b.c&download=true", "<result>1</result>"},
        {"POST", "/core/setgroupaccessforshare", "shareid=1&groupid=1&download=true", "<result>1</result>"},
        {"POST", "/core/deleteuserfromshare", "userid=a%40b.c&shareid=1", "<result>1</result>"},
        {"POST", "/core/deletegroupfromshare", "groupid=1&shareid=1", "<result>1</result>"},
        {"POST", "/core/deleteshare", "shareid=1", "<result>1</result>"},
        {"POST", "/core/getprofilesettings", "", "<displayname>User One</displayname>"},
        {"POST", "/core/dosearch", "searchstring=x&searchloc=&start=0&size=50", "<total>0</total>"},
        {"POST", "/core/getavailablemetadatasets", "fullpath=%2Fuser1", "<total>1</total>"},
        {"POST", "/core/getmetadatavalues", "fullpath=%2Fuser1", "<total>0</total>"},
        // The metadata rows work on the set defined below: attached, saved, detached.
        {"POST", "/core/addsettofileobject", "fullpath=%2Fuser1&setid=1", "<result>1</result>"},
        {"POST", "/core/saveattributevalues", "fullpath=%2Fuser1&setid=1", "<result>1</result>"},
        {"POST", "/core/removesetfromfileobject", "fullpath=%2Fuser1&setid=1", "<result>1</result>"},
        {"POST", "/core/getmetadatasetsforsearch", "fullpath=", "<meta>"},
        {"POST", "/core/sendemail", "from=a&toemailid=b", "<status>1</status>"},
        {"POST", "/core/sendsharetoemail", "from=a&toemailid=b", "<status>1</status>"},
        {"POST", "/core/createprofileoninvite", "email=a%40b.c", "<command>"},  // refused: creation is off
        {"POST", "/core/getversions", "filepath=%2Fuser1&filename=data.bin", "<fileid>live</fileid>"},
        {"POST", "/core/deleteversion", "filepath=%2Fuser1&filename=data.bin&fileid=1", "<result>1</result>"},
        {"POST", "/core/makeversionlive", "filepath=%2Fuser1&filename=data.bin&fileid=2", "<result>1</result>"},
    };
    for (const char* id : {"1", "2"}) server().addVersion("/user1/data.bin", {id, "data.bin", "user1", "", std::string(100000, 'd')});
    server().setGroups({{{"groupid", "1"}, {"groupname", "Staff"}}});
    server().addMetadataSet({"1", "Set", "", "1", "1", "1", {}});
    for (const auto& c : cases) {
        HttpAnswer a = http(server().port(), c.method, c.target, c.body, {{"Cookie", cookie_}});
        EXPECT_EQ(a.status, 200) << c.target;
        EXPECT_TRUE(parsesAsXml(a.body)) << c.target << ": " << a.body;
        EXPECT_NE(a.body.find(c.expect), std::string::npos) << c.target << ": " << a.body;
        // And each is gated by the session.
        EXPECT_EQ(http(server().port(), c.method, c.target, c.body).status, 401) << c.target;
    }
    HttpAnswer version = post("/core/downloadversionedfile", "filepath=%2Fuser1&filename=data.bin&fileid=live");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, std::string(100000, 'd'));
    HttpAnswer unknown = post("/core/nosuchthing", "");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(parsesAsXml(unknown.body));
}

// Sixteen requests are inside the server at the same time: each handler holds its request until all
// sixteen have arrived, which a smaller pool can never reach.
TEST(Concurrency, SixteenRequestsAreServedAtOnce) {
    constexpr int kRequests = 16;
    std::mutex m;
    std::condition_variable cv;
    int inside = 0, most = 0;
    bool allInside = false;
    TempDir dir;
    Options o;
    o.root = dir.str();
    o.accounts = testServerDefaultAccounts();
    o.observer = [&](const LoggedRequest& r) {
        if (r.path != "/core/fileinfo") return;
        std::unique_lock<std::mutex> lock(m);
        most = std::max(most, ++inside);
        if (inside == kRequests) allInside = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return allInside; });
        --inside;
    };
    TestServer s(o);
    s.start();
    const std::string cookie = signIn(s, "user1", "pw1");
    ASSERT_FALSE(cookie.empty());
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i)
        clients.emplace_back([&] {
            if (http(s.port(), "GET", "/core/fileinfo?file=%2Fuser1", "", {{"Cookie", cookie}}).status == 200) ++answered;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(answered.load(), kRequests);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(allInside) << "at most " << most << " requests were served at once";
}

TEST(Limits, OversizedBodiesAreRefusedWith413) {
    TempDir dir;
    Options o;
    o.root = dir.str();
    o.accounts = testServerDefaultAccounts();
    o.maxBodyBytes = 1000;
    TestServer s(o);
    s.start();
    HttpAnswer big = http(s.port(), "POST", "/core/loginguest", "userid=user1&password=pw1&pad=" + std::string(2000, 'x'));
    EXPECT_EQ(big.status, 413);
    EXPECT_NE(big.body.find("<result>0</result>"), std::string::npos);
    EXPECT_TRUE(s.requests().empty());
    EXPECT_NE(http(s.port(), "POST", "/core/loginguest", "userid=user1&password=pw1").body.find("<result>1</result>"),
              std::string::npos);
}
