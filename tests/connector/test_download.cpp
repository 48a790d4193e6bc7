// Downloads against the stand-in: ranges, the one redirect, status texts, bodies that break off,
// an offset past 4 GiB, and the login picture.

#include "support/ConnectorTestSupport.h"
#include "support/FileTestHelpers.h"

#include <Poco/File.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace Zarvex;
using zvconn::ConnectorFixture;
namespace fs = std::filesystem;

using zvtest::readWholeFile;
using zvtest::writeWholeFile;

class Download : public ConnectorFixture {
protected:
    void SetUp() override {
        ConnectorFixture::SetUp();
        remote_ = zvtest::patternBytes(1000);
        zvtest::testServerWriteFile(server(), "/user1/a b/c&d.txt", remote_);
        local_ = tempDir().str() + "/cache/file.bin";
        fs::create_directories(tempDir().path() / "cache");
    }
    /// Files in the cache folder besides the local file (a leftover temporary would show here).
    std::size_t strayFiles() const {
        std::size_t n = 0;
        for (const auto& item : fs::directory_iterator(tempDir().path() / "cache"))
            if (item.path().string() != local_) ++n;
        return n;
    }
    std::string remote_;
    std::string local_;
};

TEST_F(Download, RangesAndWhereTheBytesLand) {
    auto c = signedIn();
    const std::string old(1200, 'z');
    struct Case {
        std::int64_t start, end;
        const char* range;  // "" = no header
        std::string expected;
    };
    const Case cases[] = {
        {-1, -1, "", remote_},
        {100, -1, "bytes=100-", old.substr(0, 100) + remote_.substr(100) + old.substr(1000)},
        {-1, 50, "bytes=-50", remote_.substr(950)},
        {0, 99, "bytes=0-99", remote_.substr(0, 100) + old.substr(100)},
    };
    for (const Case& k : cases) {
        writeWholeFile(local_, old);
        server().clearRequests();
        std::string error;
        ASSERT_TRUE(c->downloadFile("/user1/a b", "c&d.txt", local_, error, "", k.start, k.end))
            << k.start << "/" << k.end << " " << error;
        const auto sent = onlyRequest("/core/downloadfile");
        EXPECT_EQ(sent.target, "/core/downloadfile?filepath=%2Fuser1%2Fa%20b&filename=c%26d.txt&redirect=1");
        EXPECT_EQ(sent.hasHeader("Range"), *k.range != '\0');
        EXPECT_EQ(sent.header("Range"), k.range);
        EXPECT_EQ(readWholeFile(local_), k.expected) << k.start << "/" << k.end;
        EXPECT_EQ(strayFiles(), 0u);
    }
}

TEST_F(Download, ApplicationNameGoesBeforeRedirect) {
    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/a b/c&d.txt", "", local_, error, "explorer")) << error;
    EXPECT_EQ(onlyRequest("/core/downloadfile").target,
              "/core/downloadfile?filepath=%2Fuser1%2Fa%20b%2Fc%26d.txt&filename=&app=explorer&redirect=1");
}

// The second listener is another origin (another port): the session cookies stay at home. It
// answers from a script, as a storage node would serve a pre-authorised address.
TEST_F(Download, RedirectToAnotherOriginGoesWithoutCookies) {
    zvtest::ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", server().redirectBaseUrl() + "/node/blob?ticket=t1"}};
    server().scriptSequence("/core/downloadfile", {moved});
    zvtest::ScriptedReply blob;
    blob.status = 206;
    blob.body = remote_.substr(100);
    blob.headers = {{"Content-Range", "bytes 100-999/1000"}};
    server().script("/node/blob", blob);
    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/a b", "c&d.txt", local_, error, "", 100, -1)) << error;
    EXPECT_EQ(readWholeFile(local_), std::string(100, '\0') + remote_.substr(100));

    const auto first = onlyRequest("/core/downloadfile");
    EXPECT_EQ(first.listener, "main");
    EXPECT_TRUE(first.hasHeader("Cookie"));
    const auto second = onlyRequest("/node/blob");
    EXPECT_EQ(second.listener, "redirect");
    EXPECT_FALSE(second.hasHeader("Cookie")) << second.header("Cookie");
    EXPECT_EQ(second.header("Range"), "bytes=100-");
    EXPECT_EQ(second.target, server().redirectBaseUrl() + "/node/blob?ticket=t1");  // the Location as sent
}

// The stand-in's own redirect: a storage address on another port holding a single-use ticket.
TEST_F(Download, BuiltInRedirectServesTheFileWithoutCookies) {
    server().setRedirectDownloads(true);
    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/a b", "c&d.txt", local_, error)) << error;
    EXPECT_EQ(readWholeFile(local_), remote_);
    const auto all = server().requests("/core/downloadfile");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].listener, "main");
    EXPECT_EQ(all[1].listener, "redirect");
    EXPECT_FALSE(all[1].hasHeader("Cookie"));
}

// A relative Location resolves against the redirected request's address (not the server's root).
TEST_F(Download, RelativeRedirectStaysWithTheServerAndItsCookies) {
    auto c = signedIn();
    for (const char* location : {"/core/downloadfile?filepath=%2Fuser1%2Fa%20b%2Fc%26d.txt&filename=",
                                 "downloadfile?filepath=%2Fuser1%2Fa%20b%2Fc%26d.txt&filename=",
                                 "?filepath=%2Fuser1%2Fa%20b%2Fc%26d.txt&filename="}) {
        server().clearRequests();
        zvtest::ScriptedReply moved;
        moved.status = 302;
        moved.headers = {{"Location", location}};
        server().scriptSequence("/core/downloadfile", {moved});
        std::string error;
        ASSERT_TRUE(c->downloadFile("/user1/elsewhere", "x", local_, error)) << location << " " << error;
        EXPECT_EQ(readWholeFile(local_), remote_) << location;
        const auto all = server().requests("/core/downloadfile");
        ASSERT_EQ(all.size(), 2u) << location;
        EXPECT_EQ(all[1].listener, "main");
        EXPECT_TRUE(all[1].hasHeader("Cookie"));
    }
}

// Every failure leaves the local file as it was: an error body never stands in for contents.
TEST_F(Download, StatusTexts) {
    auto c = signedIn();
    zvtest::ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/again"}};
    struct Case {
        const char* what;
        std::vector<zvtest::ScriptedReply> replies;
        std::string error;
    };
    auto reply = [](int status, std::string body, zvtest::Headers headers = {}) {
        zvtest::ScriptedReply r;
        r.status = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    };
    const Case cases[] = {
        {"401", {reply(401, "denied")}, "Failed: Got Server Unauthorized Error. No Authentication to Download File"},
        {"403 with text", {reply(403, "Access denied")}, "Access denied"},
        {"403 empty", {reply(403, "")}, "Failed: File Access Forbidden."},
        {"403 body capped", {reply(403, std::string(100 * 1024, 'x'))}, std::string(64 * 1024, 'x')},
        {"500", {reply(500, "boom")}, "Failed: Bad HTTP Status for Download File"},
        {"302 without Location", {reply(302, "")}, "Failed: Bad HTTP Status for Download File"},
        {"second redirect", {moved, moved}, "Failed: Bad HTTP Status for Download File"},
        {"redirect to 403", {moved, reply(403, "No access there")}, "No access there"},
        {"redirect to 500", {moved, reply(500, "")}, "Failed: Bad HTTP Status for Download File"},
        {"redirect to ftp", {reply(302, "", {{"Location", "ftp://127.0.0.1/x"}})},
         "Failed: Bad redirect location for Download File"},
        {"206 part for a whole download", {reply(206, "part", {{"Content-Range", "bytes 0-3/1000"}})},
         "Failed: Download reply does not match the request"},
        {"redirect to a 206 part", {moved, reply(206, "part")}, "Failed: Download reply does not match the request"},
    };
    for (const Case& k : cases) {
        writeWholeFile(local_, "previous contents");
        server().scriptSequence("/core/downloadfile", k.replies);
        server().scriptSequence("/again", {k.replies.size() > 1 ? k.replies[1] : reply(200, "")});
        std::string error;
        EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error)) << k.what;
        EXPECT_EQ(error, k.error) << k.what;
        EXPECT_EQ(readWholeFile(local_), "previous contents") << k.what;
        EXPECT_EQ(strayFiles(), 0u) << k.what;
        server().clearScripts();
    }
}

// A chunked body is whole only with its last chunk: a cut one must neither replace the file nor
// pass for the range.
TEST_F(Download, ChunkedBodyCountsOnlyWithItsLastChunk) {
    const std::string big = zvtest::patternBytes(70001, 3);
    zvtest::testServerWriteFile(server(), "/user1/big.bin", big);
    server().setChunkedReplies(true);
    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/big.bin", "", local_, error)) << error;
    EXPECT_EQ(readWholeFile(local_), big);
    ASSERT_TRUE(c->getCustomImage(local_, error)) << error;
    EXPECT_EQ(readWholeFile(local_).size(), 70u);

    for (const auto& [what, fault] : zvconn::chunkedCuts("/core/downloadfile", 35000)) {
        SCOPED_TRACE(what);
        const int id = server().addFault(fault);
        writeWholeFile(local_, "previous contents");
        error.clear();
        EXPECT_FALSE(c->downloadFile("/user1/big.bin", "", local_, error));
        EXPECT_EQ(error.rfind("Failed: Download interrupted", 0), 0u) << error;
        EXPECT_EQ(readWholeFile(local_), "previous contents");
        EXPECT_EQ(strayFiles(), 0u);
        server().removeFault(id);
    }
    // A part sent chunked has no length of its own to check against its range.
    error.clear();
    EXPECT_FALSE(c->downloadFile("/user1/big.bin", "", local_, error, "", 100, -1));
    EXPECT_EQ(error, "Failed: Download reply does not match the request");
}

TEST_F(Download, ShortBodyIsNeverSavedAsWhole) {
    auto c = signedIn();
    writeWholeFile(local_, "previous contents");
    const int fault = server().addFault(zvtest::Fault::dropAfterBytes("/core/downloadfile", 300));
    std::string error;
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error));
    EXPECT_EQ(error, "Failed: Download incomplete, received 300 of 1000 bytes");
    EXPECT_EQ(readWholeFile(local_), "previous contents");
    EXPECT_EQ(strayFiles(), 0u);

    // A range that breaks off reports itself incomplete; what arrived stays in place.
    error.clear();
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error, "", 100, -1));
    EXPECT_EQ(error, "Failed: Download incomplete, received 300 of 900 bytes");
    server().removeFault(fault);

    server().addFault(zvtest::Fault::dropBeforeStatus("/core/downloadfile"));
    error.clear();
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error));
    EXPECT_EQ(error.rfind("Failed:", 0), 0u) << error;
    EXPECT_NE(error.rfind("Failed: Download", 0), 0u) << error;  // the library's text follows directly
}

// A part must land where it was asked for: bytes of another offset would corrupt the file.
TEST_F(Download, RangedReplyMustBeginWhereAsked) {
    auto c = signedIn();
    zvtest::ScriptedReply shifted;
    shifted.status = 206;
    shifted.body = remote_.substr(0, 900);
    shifted.headers = {{"Content-Range", "bytes 0-899/1000"}};
    server().script("/core/downloadfile", shifted);
    writeWholeFile(local_, "previous contents");
    std::string error;
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error, "", 100, -1));
    EXPECT_EQ(error, "Failed: Download reply does not match the request");
    EXPECT_EQ(readWholeFile(local_), "previous contents");

    shifted.headers = {{"Content-Range", "bytes 100-999/1000"}};
    shifted.body = remote_.substr(100);
    server().script("/core/downloadfile", shifted);
    error.clear();
    ASSERT_TRUE(c->downloadFile("/user1/a b", "c&d.txt", local_, error, "", 100, -1)) << error;
    EXPECT_EQ(readWholeFile(local_), std::string("previous contents") + std::string(83, '\0') +
                                    remote_.substr(100));
}

TEST_F(Download, MissingFolderOrNoServer) {
    auto c = signedIn();
    std::string error;
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", tempDir().str() + "/no/such/folder/f", error));
    EXPECT_EQ(error, "Failed: Unable to create local file for writing");

    zvconn::Settings dead = settings();
    dead[URL_KEY] = "http://127.0.0.1:1";
    auto cookies = c->getCookies();
    ZVConnector offline(zvconn::settingsList(dead), false, "ZarvexDrive", cookies);
    error.clear();
    EXPECT_FALSE(offline.downloadFile("/user1/a b", "c&d.txt", local_, error));
    EXPECT_EQ(error.rfind("Failed:", 0), 0u);
    EXPECT_NE(error.rfind("Failed: ", 0), 0u) << error;  // no blank before the library's text
}

// One connector serves the engine's request threads at once. Several threads saving into the same
// local file each replace it whole, so it ends as one complete copy, with no temporary left over.
TEST_F(Download, ConcurrentDownloadsOnOneConnector) {
    constexpr int kFiles = 4;
    constexpr int kThreads = 12;
    for (int f = 0; f < kFiles; ++f)
        zvtest::testServerWriteFile(server(), "/user1/many/f" + std::to_string(f), zvtest::patternBytes(300 * 1024, f));
    auto c = signedIn();
    auto localFor = [&](int t) {
        // Threads from kFiles on share one local file per remote file.
        return tempDir().str() + "/cache/" + (t < kFiles ? "own" : "shared") + std::to_string(t % kFiles);
    };
    std::vector<std::future<std::string>> results;
    for (int t = 0; t < kThreads; ++t) {
        results.push_back(std::async(std::launch::async, [&, t] {
            std::string error;
            return c->downloadFile("/user1/many", "f" + std::to_string(t % kFiles), localFor(t), error) ? std::string()
                                                                                                         : error;
        }));
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t].get(), "") << "thread " << t;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(readWholeFile(localFor(t)), zvtest::patternBytes(300 * 1024, t % kFiles)) << localFor(t);
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(tempDir().path() / "cache")) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, static_cast<std::size_t>(2 * kFiles));  // own0..3 and shared0..3, nothing else
}

TEST_F(Download, NotSignedInSendsNothing) {
    auto c = connector(settings());
    std::string error;
    EXPECT_FALSE(c->downloadFile("/user1/a b", "c&d.txt", local_, error));
    EXPECT_EQ(error, "Failed: No Authentication to Download File");
    EXPECT_FALSE(c->getCustomImage(local_, error));
    EXPECT_EQ(error, "Failed: No Authentication to get custom image file");
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(Download, OffsetBeyondFourGiBLandsInPlace) {
    const std::int64_t offset = 5LL * 1024 * 1024 * 1024 + 17;
    const std::string tail = "the tail of a big file";
    // Both files are sparse: only the tail takes disk space.
    const std::string remotePath = server().localPath("/user1/big.bin");
    Poco::File(remotePath).createFile();
    Poco::File(remotePath).setSize(static_cast<Poco::File::FileSize>(offset));
    {
        std::ofstream out(remotePath, std::ios::binary | std::ios::app);
        out << tail;
    }
    Poco::File(local_).createFile();
    Poco::File(local_).setSize(static_cast<Poco::File::FileSize>(offset));

    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/big.bin", "", local_, error, "", offset, -1)) << error;
    EXPECT_EQ(onlyRequest("/core/downloadfile").header("Range"), "bytes=" + std::to_string(offset) + "-");
    EXPECT_EQ(Poco::File(local_).getSize(), static_cast<Poco::File::FileSize>(offset + tail.size()));
    std::ifstream in(local_, std::ios::binary);
    in.seekg(offset - 1);
    std::string got(tail.size() + 1, '?');
    in.read(&got[0], static_cast<std::streamsize>(got.size()));
    EXPECT_EQ(got, std::string(1, '\0') + tail);
}

TEST_F(Download, CustomImage) {
    auto c = signedIn();
    zvtest::ScriptedReply picture;
    picture.body = "\x89PNG picture bytes";
    server().script("/core/getcustomimage", picture);
    std::string error;
    ASSERT_TRUE(c->getCustomImage(local_, error)) << error;
    EXPECT_EQ(readWholeFile(local_), picture.body);
    EXPECT_EQ(onlyRequest("/core/getcustomimage").target, "/core/getcustomimage?type=login");

    struct Case {
        int status;
        const char* error;
    };
    const Case cases[] = {
        {401, "Failed: Got Server Unauthorized Error. No Authentication to get custom image file"},
        {403, "Failed: Bad HTTP Status for Download File"},
        {404, "Failed: Bad HTTP Status for Download File"},
    };
    for (const Case& k : cases) {
        zvtest::ScriptedReply refused;
        refused.status = k.status;
        refused.body = "no picture";
        server().script("/core/getcustomimage", refused);
        EXPECT_FALSE(c->getCustomImage(local_, error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(readWholeFile(local_), picture.body);
    }
}
