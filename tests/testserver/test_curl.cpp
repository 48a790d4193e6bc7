// The stand-in server driven by an independent client, curl, over loopback: sign-in with a cookie
// jar, listings, a range, a three-chunk upload, folder operations, locks, a refused escape and 32
// downloads at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

class Curl : public TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        work_ = tempDir().path() / "curl";
        fs::create_directories(work_);
        data_ = randomBytes(50000, 3);
        testServerWriteFile(server(), "/user1/docs/data.bin", data_);
        testServerWriteFile(server(), "/SHARED/shared.txt", "shared");
        ASSERT_EQ(curl("-c " + jar("1") + " -d 'userid=user1&password=pw1' " + url("/core/loginguest"))
                      .find("<result>1</result>") != std::string::npos,
                  true);
        ASSERT_NE(curl("-c " + jar("2") + " -d 'userid=user2&password=pw2' " + url("/core/loginguest")).find("<result>1</result>"),
                  std::string::npos);
    }
    std::string jar(const std::string& n) const { return (work_ / ("jar" + n)).string(); }
    std::string url(const std::string& target) const { return "'" + baseUrl() + target + "'"; }
    /// Runs curl with `args` (never anything but 127.0.0.1) and returns its standard output.
    std::string curl(const std::string& args, int* rc = nullptr) {
        return runCommand("curl -s -S --max-time 30 " + args + " 2>&1", rc);
    }
    std::string as1(const std::string& args) { return curl("-b " + jar("1") + " " + args); }
    std::string as2(const std::string& args) { return curl("-b " + jar("2") + " " + args); }
    fs::path work_;
    std::string data_;
};

}  // namespace

TEST_F(Curl, SignInStoresTheCookiesAndTheyAreReused) {
    std::string jarText = readWholeFile(jar("1"));
    for (const char* c : {"morvix-login-user\tuser1", "morvix-login-hash\t", "morvix-login-seed\t"})
        EXPECT_NE(jarText.find(c), std::string::npos) << c;
    std::string status = as1(url("/core/getsystemstatus?nousage=0"));
    EXPECT_NE(status.find("<currentprofile>user1</currentprofile>"), std::string::npos) << status;
    auto log = server().requests("/core/getsystemstatus");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].header("Cookie").find("morvix-login-hash="), std::string::npos);
    EXPECT_EQ(log[0].header("User-Agent").rfind("curl/", 0), 0u);
}

TEST_F(Curl, ListsTheRootAndAFolderPlainAndGzip) {
    std::string root = as1("-d 'path=&showhidden=0' " + url("/core/getfilelist"));
    EXPECT_NE(root.find("<name>My Files</name>"), std::string::npos) << root;
    EXPECT_NE(root.find("<name>Shared with Me</name>"), std::string::npos);

    std::string plain = as1("-D " + (work_ / "h1").string() + " -d 'path=%2Fuser1%2Fdocs&showhidden=0' " + url("/core/getfilelist"));
    EXPECT_NE(plain.find("<fullsize>50000</fullsize>"), std::string::npos) << plain;
    EXPECT_EQ(readWholeFile(work_ / "h1").find("Content-Encoding"), std::string::npos);

    std::string zipped = as1("--compressed -D " + (work_ / "h2").string() + " -d 'path=%2Fuser1%2Fdocs&showhidden=0' " +
                             url("/core/getfilelist"));
    EXPECT_NE(readWholeFile(work_ / "h2").find("Content-Encoding: gzip"), std::string::npos);
    EXPECT_EQ(zipped, plain);
}

TEST_F(Curl, DownloadsARange) {
    std::string part = as1("-H 'Range: bytes=100-199' -D " + (work_ / "h").string() + " " +
                           url("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fdata.bin&filename=data.bin&redirect=1"));
    EXPECT_TRUE(part == data_.substr(100, 100));
    std::string headers = readWholeFile(work_ / "h");
    EXPECT_NE(headers.find("206"), std::string::npos);
    EXPECT_NE(headers.find("Content-Range: bytes 100-199/50000"), std::string::npos) << headers;
}

// curl reads the chunked switch's replies whole and calls each cut a partial file (exit code 18).
TEST_F(Curl, ChunkedRepliesAndTheirCuts) {
    const std::string download = url("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fdata.bin&filename=data.bin&redirect=1");
    const fs::path headers = work_ / "h";
    server().setChunkedReplies(true);
    int rc = -1;
    std::string body = as1("-D " + headers.string() + " " + download);
    EXPECT_TRUE(body == data_);
    std::string head = readWholeFile(headers);
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    std::string listing = as1("--compressed -d 'path=%2Fuser1%2Fdocs&showhidden=0' " + url("/core/getfilelist"));
    EXPECT_NE(listing.find("<fullsize>50000</fullsize>"), std::string::npos) << listing;

    struct Case {
        const char* what;
        Fault fault;
        std::size_t received;
    };
    const Case cases[] = {
        {"one chunk, no last chunk", Fault::chunkedWithoutLastChunk("/core/downloadfile", 20000), 20000},
        {"every byte, no last chunk", Fault::chunkedWithoutLastChunk("/core/downloadfile"), 50000},
        {"cut inside the second chunk", Fault::chunkedCutInChunk("/core/downloadfile", 20000), 35000},
    };
    for (const Case& c : cases) {
        const int id = server().addFault(c.fault);
        const fs::path out = work_ / "cut.bin";
        curl("-b " + jar("1") + " -D " + headers.string() + " -o " + out.string() + " " + download, &rc);
        EXPECT_EQ(rc, 18) << c.what;
        EXPECT_NE(readWholeFile(headers).find("Transfer-Encoding: chunked"), std::string::npos) << c.what;
        EXPECT_TRUE(readWholeFile(out) == data_.substr(0, c.received)) << c.what;
        server().removeFault(id);
    }
}

TEST_F(Curl, UploadsInThreeChunksAndReadsBackByteExact) {
    const std::string bytes = randomBytes(30000, 5);
    const std::string q = "/upload?appname=explorer&path=%2Fuser1%2Fdocs%2F&expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    for (int i = 0; i < 3; ++i) {
        fs::path chunk = work_ / ("chunk" + std::to_string(i));
        writeWholeFile(chunk, bytes.substr(static_cast<std::size_t>(i) * 10000, 10000));
        std::string reply = as1("-F 'filedata=@" + chunk.string() + ";filename=three.bin;type=application/octet-stream' " +
                                url(q + "&offset=" + std::to_string(i * 10000) + "&complete=" + (i == 2 ? "1" : "0")));
        EXPECT_NE(reply.find("OK"), std::string::npos) << reply;
    }
    EXPECT_TRUE(readWholeFile(server().localPath("/user1/docs/three.bin")) == bytes);
    fs::path back = work_ / "back.bin";
    as1("-o " + back.string() + " " + url("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fthree.bin&filename=three.bin&redirect=1"));
    EXPECT_TRUE(readWholeFile(back) == bytes);
}

TEST_F(Curl, CreatesRenamesDeletes) {
    EXPECT_NE(as1("-d 'path=%2Fuser1%2F&name=made' " + url("/app/explorer/createfolder")).find("<result>1</result>"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(server().localPath("/user1/made")));
    EXPECT_NE(as1("-d 'fromname=%2Fuser1%2Fdocs%2Fdata.bin&toname=%2Fuser1%2Fmade%2Frenamed.bin&overwrite=1' " +
                  url("/app/explorer/renameormove"))
                  .find("<result>1</result>"),
              std::string::npos);
    EXPECT_TRUE(readWholeFile(server().localPath("/user1/made/renamed.bin")) == data_);
    EXPECT_NE(as1("-d 'path=%2Fuser1%2F&name=made' " + url("/app/explorer/deletefile")).find("<result>1</result>"), std::string::npos);
    EXPECT_FALSE(fs::exists(server().localPath("/user1/made")));
}

TEST_F(Curl, LockOfOneSessionRefusesTheSecondAccount) {
    EXPECT_NE(as1("-d 'path=%2FSHARED%2Fshared.txt&readlock=0' " + url("/core/lock")).find("<result>1</result>"), std::string::npos);
    std::string refused = as2("-d 'path=%2FSHARED%2Fshared.txt&readlock=0' " + url("/core/lock"));
    EXPECT_NE(refused.find("<result>0</result>"), std::string::npos) << refused;
    EXPECT_NE(refused.find("locked by user1"), std::string::npos);
    EXPECT_NE(as2(url("/core/getfilelockinfo?path=%2FSHARED%2Fshared.txt")).find("<lockedby>user1</lockedby>"), std::string::npos);
}

TEST_F(Curl, DotDotPathIsRefused) {
    // --path-as-is keeps curl from folding the dots itself.
    std::string list = as1("-d 'path=%2Fuser1%2F..%2F..' " + url("/core/getfilelist"));
    EXPECT_NE(list.find("<result>0</result>"), std::string::npos) << list;
    std::string dl = as1("--path-as-is -w '%{http_code}' " +
                         url("/core/downloadfile?filepath=%2Fuser1%2F..%2F..%2F..%2Fetc%2Fpasswd&filename=passwd"));
    EXPECT_NE(dl.find("<result>0</result>"), std::string::npos) << dl;
    EXPECT_EQ(dl.substr(dl.size() - 3), "403");
}

TEST_F(Curl, ThirtyTwoConcurrentDownloadsAreByteExact) {
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(randomBytes(300000 + static_cast<std::size_t>(i), 40 + static_cast<unsigned>(i)));
        testServerWriteFile(server(), "/user1/p/f" + std::to_string(i) + ".bin", contents.back());
    }
    // 32 separate curl processes at once.
    std::string script;
    for (int t = 0; t < 32; ++t) {
        const std::string i = std::to_string(t % 4);
        script += "curl -s -S --max-time 30 -b " + jar("1") + " -o " + (work_ / ("out" + std::to_string(t))).string() + " " +
                  url("/core/downloadfile?filepath=%2Fuser1%2Fp%2Ff" + i + ".bin&filename=f" + i + ".bin&redirect=1") + " & ";
    }
    int rc = -1;
    runCommand("(" + script + "wait) 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    int good = 0;
    for (int t = 0; t < 32; ++t) good += readWholeFile(work_ / ("out" + std::to_string(t))) == contents[static_cast<std::size_t>(t % 4)];
    EXPECT_EQ(good, 32);
    EXPECT_EQ(server().requests("/core/downloadfile").size(), 32u);
}

TEST_F(Curl, FaultsShowOnTheCurlSide) {
    // A short body under the full length: curl reports the transfer as cut short (exit 18).
    server().addFault(Fault::dropAfterBytes("/core/downloadfile", 100));
    int rc = 0;
    curl("-b " + jar("1") + " -o /dev/null " + url("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fdata.bin&filename=data.bin"), &rc);
    EXPECT_EQ(rc, 18);
    server().clearFaults();
    // A connection closed before the status line: empty reply (exit 52).
    server().addFault(Fault::dropBeforeStatus("/core/getfilelist"));
    curl("-b " + jar("1") + " -d 'path=' " + url("/core/getfilelist"), &rc);
    EXPECT_EQ(rc, 52);
    server().clearFaults();
    // A scripted status.
    server().addFault(Fault::statusOverride("/core/getfilelist", 503));
    EXPECT_EQ(as1("-o /dev/null -w '%{http_code}' -d 'path=' " + url("/core/getfilelist")), "503");
}
