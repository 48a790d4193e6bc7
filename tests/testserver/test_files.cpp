// Listings, file information, locks, folder operations and path confinement of the stand-in
// server over its backing folder.

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/NodeList.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class Files : public TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        cookie1_ = signIn(server(), "user1", "pw1");
        cookie2_ = signIn(server(), "user2", "pw2");
        ASSERT_FALSE(cookie1_.empty());
        testServerWriteFile(server(), "/user1/docs/a b.txt", "hello");
        testServerWriteFile(server(), "/user1/docs/z&y.bin", std::string(1000, 'x'));
        fs::create_directories(server().localPath("/user1/docs/sub"));
        testServerWriteFile(server(), "/SHARED/team.txt", "shared");
    }
    HttpAnswer post(const std::string& path, const std::string& body, bool second = false,
                    const Headers& extra = {}) {
        Headers h = {{"Cookie", second ? cookie2_ : cookie1_}};
        h.insert(h.end(), extra.begin(), extra.end());
        return http(server().port(), "POST", path, body, h);
    }
    HttpAnswer get(const std::string& target, bool second = false) {
        return http(server().port(), "GET", target, "", {{"Cookie", second ? cookie2_ : cookie1_}});
    }
    std::string cookie1_, cookie2_;
};

}  // namespace

TEST_F(Files, RootListingHasOneEntryPerAreaWithDisplayNames) {
    for (const char* root : {"path=", "path=%2F"}) {
        HttpAnswer a = post("/core/getfilelist", std::string(root) + "&showhidden=0");
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(count(a.body, "<entry>"), 3u) << a.body;
        for (const char* needle :
             {"<name>My Files</name>\n<path>/user1</path>\n<dirpath>/</dirpath>\n<fullfilename>/user1</fullfilename>",
              "<name>Shared with Me</name>\n<path>/SHARED</path>", "<name>Network Shares</name>\n<path>/EXTERNAL</path>",
              "<type>dir</type>"})
            EXPECT_NE(a.body.find(needle), std::string::npos) << needle;
    }
    // The second account sees its own home as "My Files".
    EXPECT_NE(post("/core/getfilelist", "path=", true).body.find("<path>/user2</path>"), std::string::npos);
}

TEST_F(Files, FolderListingHasTheFullKeySetPlainAndGzip) {
    HttpAnswer plain = post("/core/getfilelist", "path=%2Fuser1%2Fdocs&showhidden=0");
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(count(plain.body, "<entry>"), 3u);
    const char* keys[] = {"<name>a b.txt</name>", "<path>/user1/docs/a b.txt</path>", "<dirpath>/user1/docs/</dirpath>",
                          "<fullfilename>/user1/docs/a b.txt</fullfilename>", "<type>file</type>", "<fullsize>5</fullsize>",
                          "<size>5 B</size>", "<modified>", "<modifiedepochutc>", "<modifiedepoch>", "<ext>txt</ext>",
                          "<canupload>1</canupload>", "<name>z&amp;y.bin</name>", "<fullsize>1000</fullsize>",
                          "<name>sub</name>"};
    for (const char* k : keys) EXPECT_NE(plain.body.find(k), std::string::npos) << k;

    HttpAnswer zipped = post("/core/getfilelist", "path=%2Fuser1%2Fdocs&showhidden=0", false, {{"Accept-Encoding", "gzip"}});
    ASSERT_EQ(zipped.header("Content-Encoding"), "gzip");
    EXPECT_EQ(gunzip(zipped.body), plain.body);

    server().setGzipListings(false);
    EXPECT_EQ(post("/core/getfilelist", "path=%2Fuser1%2Fdocs", false, {{"Accept-Encoding", "gzip"}}).body, plain.body);

    // A trailing separator, doubled slashes and "." name the same folder.
    EXPECT_EQ(post("/core/getfilelist", "path=%2F%2Fuser1%2F.%2Fdocs%2F").body, plain.body);
    // The modification time is the backing file's, in UTC.
    std::time_t t = 1600000000;  // 2020-09-13 12:26:40 UTC
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, server().localPath("/user1/docs/a b.txt").c_str(), ts, 0);
    HttpAnswer info = get("/core/fileinfo?file=%2Fuser1%2Fdocs%2Fa%20b.txt");
    EXPECT_NE(info.body.find("<modified>2020-09-13 12:26:40</modified>"), std::string::npos) << info.body;
    EXPECT_NE(info.body.find("<modifiedepochutc>1600000000</modifiedepochutc>"), std::string::npos);
}

TEST_F(Files, ListedNamesParseBackToTheStoredNames) {
    // Names as the upload can store them (a form encoder's %0D and %0A become the characters).
    const std::string names[] = {"cr\rname.txt", "lf\nname.txt", "crlf\r\n.txt", "<&>\"'.txt", "tab\tname.txt"};
    for (const auto& n : names) testServerWriteFile(server(), "/user1/odd/" + n, "x");
    HttpAnswer a = post("/core/getfilelist", "path=%2Fuser1%2Fodd");
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> doc = parser.parseString(a.body);
    std::set<std::string> listed;
    Poco::AutoPtr<Poco::XML::NodeList> found = doc->getElementsByTagName("name");
    for (unsigned long i = 0; i < found->length(); ++i) listed.insert(found->item(i)->innerText());
    for (const auto& n : names) EXPECT_EQ(listed.count(n), 1u) << n;
}

TEST_F(Files, FileInfoHasExactlyOneEntryOrNone) {
    HttpAnswer a = get("/core/fileinfo?file=%2Fuser1%2Fdocs%2Fa%20b.txt");
    EXPECT_EQ(count(a.body, "<entry>"), 1u);
    EXPECT_NE(a.body.find("<fullsize>5</fullsize>"), std::string::npos);
    HttpAnswer dir = get("/core/fileinfo?file=%2Fuser1%2Fdocs");
    EXPECT_NE(dir.body.find("<type>dir</type>"), std::string::npos);
    HttpAnswer missing = get("/core/fileinfo?file=%2Fuser1%2Fnothing");
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(count(missing.body, "<entry>"), 0u);
    EXPECT_NE(missing.body.find("<entries>"), std::string::npos);  // well-formed and empty

    // A file changed behind the client's back shows its new size at once.
    testServerWriteFile(server(), "/user1/docs/a b.txt", "hello world");
    EXPECT_NE(get("/core/fileinfo?file=%2Fuser1%2Fdocs%2Fa%20b.txt").body.find("<fullsize>11</fullsize>"),
              std::string::npos);
}

TEST_F(Files, LockBelongsToOneAccount) {
    const std::string file = "path=%2FSHARED%2Fteam.txt";
    EXPECT_EQ(resultOf(post("/core/lock", file + "&readlock=0").body), "1");
    EXPECT_EQ(resultOf(post("/core/lock", file + "&readlock=0").body), "1");  // the owner again
    HttpAnswer refused = post("/core/lock", file + "&readlock=0", true);
    EXPECT_EQ(resultOf(refused.body), "0");
    EXPECT_NE(refused.body.find("locked by user1"), std::string::npos) << refused.body;
    EXPECT_EQ(server().locks().at("/SHARED/team.txt"), "user1");

    HttpAnswer info = get("/core/getfilelockinfo?path=%2FSHARED%2Fteam.txt", true);
    EXPECT_NE(info.body.find("<filelockinfo>"), std::string::npos);
    EXPECT_NE(info.body.find("<locked>1</locked>"), std::string::npos);
    EXPECT_NE(info.body.find("<lockedby>user1</lockedby>"), std::string::npos);

    // The other account can neither unlock nor change the locked file.
    EXPECT_EQ(resultOf(post("/core/unlock", file, true).body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2FSHARED%2F&name=team.txt", true).body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove", "fromname=%2FSHARED%2Fteam.txt&toname=%2FSHARED%2Fx.txt&overwrite=1", true).body), "0");
    EXPECT_TRUE(fs::exists(server().localPath("/SHARED/team.txt")));

    EXPECT_EQ(resultOf(post("/core/unlock", file).body), "1");
    EXPECT_NE(get("/core/getfilelockinfo?path=%2FSHARED%2Fteam.txt").body.find("<locked>0</locked>"), std::string::npos);
    EXPECT_EQ(resultOf(post("/core/lock", file, true).body), "1");

    server().setLocksDisabled(true);
    HttpAnswer disabled = post("/core/lock", "path=%2FSHARED%2Fother.txt&readlock=0");
    EXPECT_EQ(resultOf(disabled.body), "0");
    EXPECT_NE(disabled.body.find("<message>Lock has been disabled by admin</message>"), std::string::npos);
    server().setLocksDisabled(false);

    // A refused unlock keeps the lock until the refusal is lifted.
    server().setUnlockRefusal("Unlock refused by policy");
    HttpAnswer refusedUnlock = post("/core/unlock", file, true);
    EXPECT_EQ(resultOf(refusedUnlock.body), "0");
    EXPECT_NE(refusedUnlock.body.find("<message>Unlock refused by policy</message>"), std::string::npos);
    EXPECT_EQ(server().locks().count("/SHARED/team.txt"), 1u);
    server().setUnlockRefusal("");
    EXPECT_EQ(resultOf(post("/core/unlock", file, true).body), "1");
    EXPECT_EQ(server().locks().count("/SHARED/team.txt"), 0u);
}

TEST_F(Files, CreateRenameDelete) {
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2Fuser1%2Fdocs%2F&name=New%20Folder").body), "1");
    EXPECT_TRUE(fs::is_directory(server().localPath("/user1/docs/New Folder")));
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2Fuser1%2Fmissing%2F&name=x").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2F&name=top").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2Fuser1%2Fdocs%2F&name=a%20b.txt").body), "0");

    // Rename a file, then move it into the new folder over an existing file.
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove",
                            "fromname=%2Fuser1%2Fdocs%2Fa%20b.txt&toname=%2Fuser1%2Fdocs%2Fc.txt&overwrite=1").body),
              "1");
    EXPECT_FALSE(fs::exists(server().localPath("/user1/docs/a b.txt")));
    testServerWriteFile(server(), "/user1/docs/New Folder/c.txt", "old");
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove",
                            "fromname=%2Fuser1%2Fdocs%2Fc.txt&toname=%2Fuser1%2Fdocs%2FNew%20Folder%2Fc.txt").body),
              "0");  // no overwrite asked
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove",
                            "fromname=%2Fuser1%2Fdocs%2Fc.txt&toname=%2Fuser1%2Fdocs%2FNew%20Folder%2Fc.txt&overwrite=1").body),
              "1");
    std::ifstream in(server().localPath("/user1/docs/New Folder/c.txt"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "hello");
    // Folders move with their contents; a folder cannot go into itself; a missing source is refused.
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove",
                            "fromname=%2Fuser1%2Fdocs%2FNew%20Folder&toname=%2Fuser1%2Fmoved&overwrite=1").body),
              "1");
    EXPECT_TRUE(fs::exists(server().localPath("/user1/moved/c.txt")));
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove", "fromname=%2Fuser1%2Fdocs&toname=%2Fuser1%2Fdocs%2Fsub%2Fin").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove", "fromname=%2Fuser1%2Fnone&toname=%2Fuser1%2Fx&overwrite=1").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove", "fromname=%2Fuser1&toname=%2Fuser9&overwrite=1").body), "0");

    // Delete a file and a folder with its contents.
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2Fuser1%2Fdocs%2F&name=z%26y.bin").body), "1");
    EXPECT_FALSE(fs::exists(server().localPath("/user1/docs/z&y.bin")));
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2Fuser1%2F&name=moved").body), "1");
    EXPECT_FALSE(fs::exists(server().localPath("/user1/moved")));
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2Fuser1%2F&name=moved").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2F&name=user1").body), "0");
    EXPECT_TRUE(fs::exists(server().localPath("/user1")));
}

TEST_F(Files, ReadOnlyFolderRefusesWritesAndSaysSo) {
    server().setReadOnly("/SHARED", true);
    EXPECT_NE(get("/core/fileinfo?file=%2FSHARED%2Fteam.txt").body.find("<canupload>0</canupload>"), std::string::npos);
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2FSHARED%2F&name=x").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2FSHARED%2F&name=team.txt").body), "0");
    EXPECT_NE(post("/core/getaccessdetailsforpath", "fullpath=%2FSHARED%2Fteam.txt").body.find("<write>0</write>"),
              std::string::npos);
}

// A ".." that stays inside the served folder names the normalised path, and read-only folders and
// locks are checked on that path, however the request writes it.
TEST_F(Files, InAreaDotDotMeetsReadOnlyFoldersAndLocks) {
    EXPECT_NE(get("/core/fileinfo?file=%2Fuser1%2Fsub%2F..%2Fdocs%2F.%2F%2Fa%20b.txt").body.find(
                  "<path>/user1/docs/a b.txt</path>"),
              std::string::npos);

    server().setReadOnly("/SHARED", true);
    struct Case {
        const char* what;
        std::function<HttpAnswer()> request;
    };
    const std::string upload = "/upload?appname=explorer&expandzip=0&overwrite=1&path=";
    const Case readOnly[] = {
        {"delete", [&] { return post("/app/explorer/deletefile", "path=%2Fuser1%2F..%2FSHARED%2F&name=team.txt"); }},
        {"rename out", [&] {
             return post("/app/explorer/renameormove", "fromname=%2Fuser1%2F..%2FSHARED%2Fteam.txt&toname=%2Fuser1%2Ft");
         }},
        {"rename in", [&] {
             return post("/app/explorer/renameormove",
                         "fromname=%2Fuser1%2Fdocs%2Fa%20b.txt&toname=%2Fuser1%2F..%2FSHARED%2Fnew.txt");
         }},
        {"create folder", [&] { return post("/app/explorer/createfolder", "path=%2FSHARED%2Fx%2F..%2F&name=made"); }},
        {"upload", [&] {
             return http(server().port(), "POST", upload + "%2Fuser1%2F..%2FSHARED", multipartBody("team.txt", "x"),
                         {{"Cookie", cookie1_}}, kMultipartType);
         }},
    };
    // Each is refused with a text that names the reason (uploads: without "OK").
    auto expectRefused = [](const auto& cases, const std::string& reason) {
        for (const Case& c : cases) {
            const HttpAnswer a = c.request();
            EXPECT_EQ(a.body.find("OK"), std::string::npos) << c.what << ": " << a.body;
            EXPECT_NE(a.body.find(reason), std::string::npos) << c.what << ": " << a.body;
        }
    };
    expectRefused(readOnly, "read-only");
    EXPECT_EQ(readWholeFile(server().localPath("/SHARED/team.txt")), "shared");
    EXPECT_FALSE(fs::exists(server().localPath("/SHARED/made")));
    EXPECT_FALSE(fs::exists(server().localPath("/SHARED/new.txt")));
    EXPECT_NE(get("/core/fileinfo?file=%2Fuser1%2F..%2FSHARED%2Fteam.txt").body.find("<canupload>0</canupload>"),
              std::string::npos);
    server().setReadOnly("/SHARED", false);

    server().setLock("/user1/docs/a b.txt", "user2");
    const Case locked[] = {
        {"delete", [&] { return post("/app/explorer/deletefile", "path=%2Fuser1%2Fsub%2F..%2Fdocs&name=a%20b.txt"); }},
        {"delete the folder", [&] { return post("/app/explorer/deletefile", "path=%2Fuser1%2Fdocs%2F.&name="); }},
        {"rename", [&] {
             return post("/app/explorer/renameormove", "fromname=%2Fuser1%2F.%2Fdocs%2F%2Fa%20b.txt&toname=%2Fuser1%2Ft");
         }},
        {"lock", [&] { return post("/core/lock", "path=%2Fuser1%2Fdocs%2Fsub%2F..%2Fa%20b.txt&readlock=0"); }},
        {"upload", [&] {
             return http(server().port(), "POST", upload + "%2Fuser1%2Fsub%2F..%2Fdocs", multipartBody("a b.txt", "x"),
                         {{"Cookie", cookie1_}}, kMultipartType);
         }},
    };
    expectRefused(locked, "locked by");
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/a b.txt")), "hello");
    EXPECT_EQ(server().locks(), (std::map<std::string, std::string>{{"/user1/docs/a b.txt", "user2"}}));
}

TEST_F(Files, PathsThatLeaveTheFolderAreRefusedNeverServed) {
    // A folder outside the served tree, and symlinks inside it that lead there.
    TempDir outside;
    std::ofstream(outside.path() / "secret.txt") << "secret";
    fs::create_symlink(outside.path(), server().localPath("/user1/out"));
    fs::create_symlink(outside.path() / "secret.txt", server().localPath("/user1/docs/link.txt"));
    fs::create_symlink(server().localPath("/user1/docs/a b.txt"), server().localPath("/user1/inside.txt"));

    const char* escapes[] = {
        "%2Fuser1%2F..%2F..%2F..%2Fetc%2Fpasswd", "%2F..%2Fetc", "..", "%2Fuser1%2Fdocs%2F..%2F..%2Fuser2",
        "%2Fuser1%2Fout%2Fsecret.txt",           "%2Fuser1%2Fdocs%2Flink.txt", "%2Fetc%2Fpasswd",
        "%2Fuser2",  // another account's home
        "%252E%252E",  // decoded once only: names a file "%2E%2E", which does not exist
    };
    for (const char* p : escapes) {
        std::string q(p);
        HttpAnswer list = post("/core/getfilelist", "path=" + q);
        HttpAnswer info = get("/core/fileinfo?file=" + q);
        HttpAnswer dl = get("/core/downloadfile?filepath=" + q + "&filename=&redirect=1");
        EXPECT_EQ(list.body.find("<entry>"), std::string::npos) << p;
        EXPECT_EQ(info.body.find("<entry>"), std::string::npos) << p;
        EXPECT_NE(dl.status, 200) << p;
        EXPECT_EQ(dl.body.find("secret"), std::string::npos) << p;
        if (q != "%252E%252E") {
            EXPECT_EQ(resultOf(list.body), "0") << p;
            EXPECT_NE(list.body.find("<message>"), std::string::npos) << p;
            EXPECT_EQ(resultOf(dl.body), "0") << p;
        }
    }
    // Writes through an escape are refused too and leave the outside untouched.
    EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2Fuser1%2Fout%2F&name=secret.txt").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2Fuser1%2F..%2F..%2F&name=x").body), "0");
    EXPECT_EQ(resultOf(post("/app/explorer/renameormove", "fromname=%2Fuser1%2Fdocs%2Fa%20b.txt&toname=%2Fuser1%2Fout%2Fx").body), "0");
    EXPECT_TRUE(fs::exists(outside.path() / "secret.txt"));
    EXPECT_FALSE(fs::exists(outside.path() / "x"));
    // The symlink leading out is not listed; one that stays inside is.
    HttpAnswer home = post("/core/getfilelist", "path=%2Fuser1");
    EXPECT_EQ(home.body.find("<name>out</name>"), std::string::npos);
    EXPECT_NE(home.body.find("<name>inside.txt</name>"), std::string::npos);
    EXPECT_THROW(server().localPath("/user1/../../x"), std::invalid_argument);
}

// Every request that takes a path or a name, against every way out of the caller's folders: each
// is refused with a result "0" and a message (uploads: a body without "OK"), serves nothing from
// outside and changes nothing anywhere.
TEST_F(Files, HostilePathsAreRefusedByEveryRequest) {
    TempDir outside;
    std::ofstream(outside.path() / "secret.txt") << "secret outside";
    testServerWriteFile(server(), "/user2/s.txt", "secret of user2");
    fs::create_symlink(outside.path(), server().localPath("/user1/out"));
    fs::create_symlink("../user2", server().localPath("/user1/peek"));  // into another account's home
    fs::create_symlink("..", server().localPath("/user1/top"));         // the backing folder itself
    fs::create_symlink("../../user2", server().localPath("/user1/docs/peek2"));

    const char* paths[] = {
        "%2Fuser1%2F..%2F..%2F..%2Fetc%2Fpasswd",
        "%2F..%2Fetc",
        "..",
        "%2Fuser1%2Fdocs%2F..%2F..%2Fuser2%2Fs.txt",
        "%2Fetc%2Fpasswd",
        "%2Fuser2%2Fs.txt",
        "%2Fuser1%2Fout%2Fsecret.txt",
        "%2Fuser1%2Fpeek%2Fs.txt",
        "%2Fuser1%2Fdocs%2Fpeek2%2Fs.txt",
        "%2Fuser1%2Ftop%2Fuser2%2Fs.txt",
        "%2Fuser1%2Ftop",
        "%2Fuser1%2Fdocs%2Fa%20b.txt%00.x",  // a NUL byte
    };
    const std::string safe = "%2Fuser1%2Fdocs%2Fa%20b.txt";
    using Request = std::function<HttpAnswer(const std::string&)>;
    const std::vector<std::pair<const char*, Request>> requests = {
        {"getfilelist", [&](const std::string& p) { return post("/core/getfilelist", "path=" + p); }},
        {"fileinfo", [&](const std::string& p) { return get("/core/fileinfo?file=" + p); }},
        {"getfilelockinfo", [&](const std::string& p) { return get("/core/getfilelockinfo?path=" + p); }},
        {"getaccessdetailsforpath", [&](const std::string& p) { return post("/core/getaccessdetailsforpath", "fullpath=" + p); }},
        {"lock", [&](const std::string& p) { return post("/core/lock", "path=" + p + "&readlock=0"); }},
        {"unlock", [&](const std::string& p) { return post("/core/unlock", "path=" + p); }},
        {"downloadfile", [&](const std::string& p) { return get("/core/downloadfile?filepath=" + p + "&filename=&redirect=1"); }},
        {"createfolder", [&](const std::string& p) { return post("/app/explorer/createfolder", "path=" + p + "%2F&name=made"); }},
        {"deletefile", [&](const std::string& p) { return post("/app/explorer/deletefile", "path=" + p + "&name="); }},
        {"renameormove from", [&](const std::string& p) {
             return post("/app/explorer/renameormove", "fromname=" + p + "&toname=%2Fuser1%2Fgot&overwrite=1"); }},
        {"renameormove to", [&](const std::string& p) {
             return post("/app/explorer/renameormove", "fromname=" + safe + "&toname=" + p + "&overwrite=1"); }},
        {"quickshare", [&](const std::string& p) { return post("/app/relaydeck/quickshare", "sharelocation=" + p); }},
        {"getversions", [&](const std::string& p) { return post("/core/getversions", "filepath=" + p + "&filename=x"); }},
        {"downloadversionedfile", [&](const std::string& p) {
             return post("/core/downloadversionedfile", "filepath=" + p + "&filename=&fileid=live"); }},
        {"upload", [&](const std::string& p) {
             return http(server().port(), "POST", "/upload?appname=explorer&path=" + p + "&expandzip=0&overwrite=1",
                         multipartBody("up.txt", "x"), {{"Cookie", cookie1_}}, kMultipartType); }},
    };
    for (const auto& [what, request] : requests) {
        for (const char* p : paths) {
            HttpAnswer a = request(p);
            EXPECT_EQ(a.body.find("secret"), std::string::npos) << what << " " << p;
            EXPECT_EQ(a.body.find("<entry>"), std::string::npos) << what << " " << p;
            EXPECT_EQ(a.body.find("<fileid>"), std::string::npos) << what << " " << p;
            if (std::string(what) == "upload") {
                EXPECT_EQ(a.body.find("OK"), std::string::npos) << p << ": " << a.body;
                EXPECT_FALSE(a.body.empty()) << p;
            } else {
                EXPECT_EQ(resultOf(a.body), "0") << what << " " << p << ": " << a.body;
                EXPECT_NE(a.body.find("<message>"), std::string::npos) << what << " " << p;
            }
        }
    }
    // Names that are not one plain component are refused wherever a name is taken on its own.
    for (const char* name : {"..", ".", "..%2F..%2Fx", "a%2Fb", "x%00y"}) {
        EXPECT_EQ(resultOf(post("/app/explorer/createfolder", "path=%2Fuser1%2Fdocs%2F&name=" + std::string(name)).body), "0")
            << name;
        EXPECT_EQ(resultOf(post("/app/explorer/deletefile", "path=%2Fuser1%2Fdocs%2F&name=" + std::string(name)).body), "0")
            << name;
    }
    for (const std::string& name : std::vector<std::string>{"..", "../x", "a/b", std::string("x\0y", 3)}) {
        HttpAnswer a = http(server().port(), "POST", "/upload?appname=explorer&path=%2Fuser1%2Fdocs%2F&expandzip=0&overwrite=1",
                            multipartBody(name, "x"), {{"Cookie", cookie1_}}, kMultipartType);
        EXPECT_EQ(a.body.find("OK"), std::string::npos) << name << ": " << a.body;
    }
    // Nothing changed, inside or outside.
    std::ifstream s1(outside.path() / "secret.txt"), s2(server().localPath("/user2/s.txt"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(s1)), std::istreambuf_iterator<char>()), "secret outside");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(s2)), std::istreambuf_iterator<char>()), "secret of user2");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(server().localPath("/user2")), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(server().localPath("/user1/docs/a b.txt")));
    EXPECT_FALSE(fs::exists(server().localPath("/user1/got")));
    EXPECT_FALSE(fs::exists(server().root() + "/made"));
    EXPECT_TRUE(server().locks().empty());
    // Links that stay in the caller's own folders still work.
    fs::create_symlink("docs", server().localPath("/user1/mine"));
    EXPECT_EQ(resultOf(post("/core/lock", "path=%2Fuser1%2Fmine%2Fa%20b.txt").body), "1");
    EXPECT_EQ(get("/core/downloadfile?filepath=%2Fuser1%2Fmine%2Fa%20b.txt&filename=").body, "hello");
}

namespace {
class TeamFolders : public TestServerFixture {
protected:
    Options options() override {
        Options o = TestServerFixture::options();
        o.settings.teamFolderEnabled = true;
        o.settings.teamFolderName = "Company";
        o.settings.teamFolderAccount = "teamacc";
        o.settings.networkFolderName = "NAS";
        return o;
    }
};
}  // namespace

TEST_F(TeamFolders, RootListingAndStatusShowTheTeamArea) {
    std::string cookie = signIn(server(), "user1", "pw1");
    HttpAnswer root = http(server().port(), "POST", "/core/getfilelist", "path=", {{"Cookie", cookie}});
    EXPECT_EQ(count(root.body, "<entry>"), 4u);
    EXPECT_NE(root.body.find("<name>Company</name>\n<path>/SHARED/teamacc</path>"), std::string::npos) << root.body;
    EXPECT_NE(root.body.find("<name>NAS</name>\n<path>/EXTERNAL</path>"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(server().localPath("/SHARED/teamacc")));
    // Its folder is not listed again under "Shared with Me"; its contents are reachable.
    testServerWriteFile(server(), "/SHARED/teamacc/plan.txt", "p");
    testServerWriteFile(server(), "/SHARED/other.txt", "o");
    HttpAnswer shared = http(server().port(), "POST", "/core/getfilelist", "path=%2FSHARED", {{"Cookie", cookie}});
    EXPECT_EQ(shared.body.find("teamacc"), std::string::npos) << shared.body;
    EXPECT_NE(shared.body.find("<name>other.txt</name>"), std::string::npos);
    EXPECT_NE(http(server().port(), "POST", "/core/getfilelist", "path=%2FSHARED%2Fteamacc", {{"Cookie", cookie}})
                  .body.find("<path>/SHARED/teamacc/plan.txt</path>"),
              std::string::npos);
    // Like every area, it can be neither deleted nor renamed, nor replaced by a move.
    auto op = [&](const std::string& path, const std::string& body) {
        return resultOf(http(server().port(), "POST", path, body, {{"Cookie", cookie}}).body);
    };
    EXPECT_EQ(op("/app/explorer/deletefile", "path=%2FSHARED%2F&name=teamacc"), "0");
    EXPECT_EQ(op("/app/explorer/renameormove", "fromname=%2FSHARED%2Fteamacc&toname=%2FSHARED%2Fx&overwrite=1"), "0");
    EXPECT_EQ(op("/app/explorer/renameormove", "fromname=%2FSHARED%2Fother.txt&toname=%2FSHARED%2Fteamacc&overwrite=1"), "0");
    EXPECT_EQ(op("/app/explorer/deletefile", "path=%2FSHARED%2Fteamacc%2F&name=plan.txt"), "1");  // its contents can go
    EXPECT_TRUE(fs::is_directory(server().localPath("/SHARED/teamacc")));
    EXPECT_TRUE(fs::exists(server().localPath("/SHARED/other.txt")));

    HttpAnswer status = http(server().port(), "GET", "/core/getsystemstatus?nousage=0", "", {{"Cookie", cookie}});
    for (const char* k : {"<teamfolderenabled>1</teamfolderenabled>", "<teamfoldername>Company</teamfoldername>",
                          "<teamfolderaccount>teamacc</teamfolderaccount>", "<networkfoldername>NAS</networkfoldername>"})
        EXPECT_NE(status.body.find(k), std::string::npos) << k;
}
