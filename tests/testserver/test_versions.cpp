// The stand-in's version store over real HTTP: commits keep history, which can be listed,
// downloaded, deleted and made live; access details can be set per path.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;

namespace {

// Drives the server's version history through its HTTP endpoints and its control API together.
// SetUp writes v.txt directly, so the history starts empty, and each upload() then moves the bytes
// it replaces into that history. post() sends form requests with the session cookie, while live()
// reads the current file from disk, so a test can compare what the server answers with what it
// stores.
class Versions : public TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        testServerWriteFile(server(), "/user1/v.txt", "first bytes");
        cookie_ = signIn(server(), "user1", "pw1");
        ASSERT_FALSE(cookie_.empty());
    }
    HttpAnswer post(const std::string& path, const std::string& body) {
        return http(server().port(), "POST", path, body, {{"Cookie", cookie_}});
    }
    HttpAnswer upload(const std::string& bytes) {
        return http(server().port(), "POST", "/upload?appname=explorer&path=%2Fuser1&expandzip=0&overwrite=1",
                    multipartBody("v.txt", bytes), {{"Cookie", cookie_}}, kMultipartType);
    }
    // Reads the disk directly instead of downloading, so it does not depend on the endpoints under
    // test. A missing file gives an empty string.
    std::string live() {
        std::ifstream in(server().localPath("/user1/v.txt"), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string cookie_;
};

}  // namespace

TEST_F(Versions, ACommitKeepsTheReplacedBytesListedAfterTheLiveFile) {
    ASSERT_EQ(upload("second bytes").body, "OK");
    ASSERT_EQ(upload("third bytes").body, "OK");
    const auto kept = server().versions("/user1/v.txt");
    // Two uploads over the initial file keep two versions, newest first; "third bytes" is the live
    // file and is not among them.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].bytes, "second bytes");
    EXPECT_EQ(kept[1].bytes, "first bytes");
    EXPECT_EQ(kept[0].createdby, "user1");
    EXPECT_NE(kept[0].fileid, kept[1].fileid);
    EXPECT_TRUE(std::regex_match(kept[0].createdon, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    const std::string list = post("/core/getversions", "filepath=%2Fuser1&filename=v.txt").body;
    EXPECT_EQ(firstElementText(list, "fileid"), "live");
    // The live file is listed first and counts as a version: two kept ones plus the live one make
    // number 3.
    EXPECT_EQ(firstElementText(list, "versionnumber"), "3");
    // Compares positions in the text: the newer kept version must appear before the older one.
    EXPECT_LT(list.find("<fileid>" + kept[0].fileid + "</fileid>"), list.find("<fileid>" + kept[1].fileid + "</fileid>"));

    EXPECT_EQ(post("/core/downloadversionedfile", "filepath=%2Fuser1&filename=v.txt&fileid=" + kept[1].fileid).body,
              "first bytes");
    EXPECT_EQ(post("/core/downloadversionedfile", "filepath=%2Fuser1&filename=v.txt&fileid=live").body, "third bytes");
}

TEST_F(Versions, DeleteAndMakeLiveChangeTheHistoryAndRefuseTheLiveOrUnknown) {
    // The empty id asks the server to make one up, and addVersion returns it. The empty file name
    // is filled in too, as the check on front() shows.
    const std::string older = server().addVersion("/user1/v.txt", {"", "", "editor", "2021-03-04 10:20:30", "old"});
    // This id contains '&' and '=', which separate fields in a form body. It must be sent as
    // a%26b%3Dc; unescaped, it would fall apart into the fields fileid=a and b=c.
    const std::string oddId = server().addVersion("/user1/v.txt", {"a&b=c", "", "editor", "", "odd"});
    EXPECT_EQ(server().versions("/user1/v.txt").front().filename, "v.txt");

    // Both endpoints must refuse the live version and an unknown id with result 0, and a request
    // without a cookie with 401. The count of 2 after the loop shows that none of the refusals
    // changed the history.
    for (const char* path : {"/core/deleteversion", "/core/makeversionlive"}) {
        EXPECT_EQ(resultOf(post(path, "filepath=%2Fuser1&filename=v.txt&fileid=live").body), "0") << path;
        EXPECT_EQ(resultOf(post(path, "filepath=%2Fuser1&filename=v.txt&fileid=nosuch").body), "0") << path;
        EXPECT_EQ(http(server().port(), "POST", path, "filepath=%2Fuser1&filename=v.txt&fileid=" + older).status, 401);
    }
    EXPECT_EQ(server().versions("/user1/v.txt").size(), 2u);

    EXPECT_EQ(resultOf(post("/core/deleteversion", "filepath=%2Fuser1&filename=v.txt&fileid=a%26b%3Dc").body), "1");
    ASSERT_EQ(server().versions("/user1/v.txt").size(), 1u);
    EXPECT_NE(oddId, older);

    // Making the older one live replaces the live bytes and drops the previous live version.
    EXPECT_EQ(resultOf(post("/core/makeversionlive", "filepath=%2Fuser1&filename=v.txt&fileid=" + older).body), "1");
    EXPECT_EQ(live(), "old");
    EXPECT_TRUE(server().versions("/user1/v.txt").empty());
    // The restored version is now the live one and brings its creator along, so the list has one
    // entry, by "editor".
    const std::string list = post("/core/getversions", "filepath=%2Fuser1&filename=v.txt").body;
    EXPECT_EQ(firstElementText(list, "createdby"), "editor");
    EXPECT_EQ(firstElementText(list, "total"), "1");
}

TEST_F(Versions, AccessDetailsAreSetPerPath) {
    // "01" and an empty string would be lost if the server turned values into numbers or flags.
    // They must come back as the same text, while sync, which was not set, keeps its default of 1.
    server().setAccessDetail("/user1/v.txt", "share", "01");
    server().setAccessDetail("/user1/v.txt", "read", "");
    const std::string set = post("/core/getaccessdetailsforpath", "fullpath=%2Fuser1%2Fv.txt").body;
    EXPECT_NE(set.find("<share>01</share>"), std::string::npos) << set;
    EXPECT_EQ(firstElementText(set, "read"), "");
    EXPECT_EQ(firstElementText(set, "sync"), "1");
    // The parent folder still shows the default, so a detail set on a file does not reach the
    // folder above it.
    const std::string other = post("/core/getaccessdetailsforpath", "fullpath=%2Fuser1").body;
    EXPECT_EQ(firstElementText(other, "share"), "1");
}
