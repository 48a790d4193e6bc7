// Listing, file information, lock information, access details and locks against the stand-in.

#include "support/ConnectorTestSupport.h"

#include <Poco/DeflatingStream.h>

#include <sstream>

using namespace Zarvex;
using zvconn::ConnectorFixture;

namespace {

std::string gzipped(const std::string& text) {
    std::ostringstream out;
    {
        Poco::DeflatingOutputStream deflate(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
        deflate << text;
        deflate.close();
    }
    return out.str();
}

const std::string TWO_ENTRIES = zvtest::recordsXml("entries", "entry", {{{"name", "a.txt"}}, {{"name", "b.txt"}}},
                                                   {{{"total", "2"}}});

RecordList sentinel() { return RecordList{std::make_shared<RecordMap>()}; }

}  // namespace

class Listing : public ConnectorFixture {};

TEST_F(Listing, SendsTheExactFormAndHandsBackEntriesAndMeta) {
    zvtest::testServerWriteFile(server(), "/user1/a b&c/one.txt", "1");
    zvtest::testServerWriteFile(server(), "/user1/a b&c/two.txt", "22");
    auto c = signedIn();
    struct Case {
        int showHidden;
        bool zv, fileState;
        const char* body;
    };
    const Case cases[] = {
        {0, false, false, "path=%2Fuser1%2Fa%20b%26c&showhidden=0"},
        {1, true, true, "path=%2Fuser1%2Fa%20b%26c&showhidden=1&zv=1&filestate=1"},
        {0, false, true, "path=%2Fuser1%2Fa%20b%26c&showhidden=0&filestate=1"},
    };
    for (const Case& k : cases) {
        server().clearRequests();
        RecordList entries, meta;
        std::string error;
        ASSERT_TRUE(c->getFileList("/user1/a b&c", entries, meta, error, k.showHidden, k.zv, k.fileState)) << error;
        const auto sent = onlyRequest("/core/getfilelist");
        EXPECT_EQ(sent.body, k.body);
        EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(recordValue(entries[0], "name"), "one.txt");
        EXPECT_EQ(meta.size(), 1u);
        EXPECT_TRUE(error.empty());
    }
}

TEST_F(Listing, InflatesOnlyExactlyGzip) {
    auto c = signedIn();
    struct Case {
        const char* encoding;  // nullptr: no header
        bool compress;
    };
    const Case cases[] = {{"gzip", true}, {"GZIP", false}, {"x-gzip", false}, {"deflate", false}, {nullptr, false}};
    for (const Case& k : cases) {
        zvtest::ScriptedReply reply;
        reply.body = k.compress ? gzipped(TWO_ENTRIES) : TWO_ENTRIES;
        if (k.encoding) reply.headers.emplace_back("Content-Encoding", k.encoding);
        server().script("/core/getfilelist", reply);
        RecordList entries, meta;
        std::string error;
        EXPECT_TRUE(c->getFileList("/user1", entries, meta, error)) << (k.encoding ? k.encoding : "none") << error;
        EXPECT_EQ(entries.size(), 2u) << (k.encoding ? k.encoding : "none");
    }
}

TEST_F(Listing, EmptyFolderIsAnEmptyListing) {
    std::filesystem::create_directories(server().localPath("/user1/empty"));
    auto c = signedIn();
    RecordList entries = sentinel(), meta;
    std::string error;
    ASSERT_TRUE(c->getFileList("/user1/empty", entries, meta, error)) << error;
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(recordValue(meta[0], "total"), "0");
}

// A refused listing must never read as an empty folder: the caller's lists stay as they were.
TEST_F(Listing, ErrorRepliesAreFailures) {
    auto c = signedIn();
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"refusal under 200", 200, zvtest::commandXml("0", "Access denied"), "Trouble retrieving file list. Access denied"},
        {"refusal without message", 200, zvtest::commandXml("0"), "Trouble retrieving file list."},
        {"401 with refusal", 401, zvtest::commandXml("0", "Session expired"), "Trouble retrieving file list. Session expired"},
        {"500 with entries", 500, TWO_ENTRIES, "Trouble retrieving file list."},
        {"not XML", 200, "<html><body>Server error</body></html", "Trouble retrieving file list."},
    };
    for (const Case& k : cases) {
        zvtest::ScriptedReply reply;
        reply.status = k.status;
        reply.body = k.body;
        server().script("/core/getfilelist", reply);
        RecordList entries = sentinel(), meta = sentinel();
        std::string error;
        EXPECT_FALSE(c->getFileList("/user1", entries, meta, error)) << k.what;
        EXPECT_EQ(error, k.error) << k.what;
        EXPECT_EQ(entries.size(), 1u) << k.what;
        EXPECT_EQ(meta.size(), 1u) << k.what;
    }
}

// A chunked listing is whole only with its last chunk, even when the XML in it is complete.
TEST_F(Listing, ChunkedListingCountsOnlyWithItsLastChunk) {
    for (int i = 0; i < 300; ++i)
        zvtest::testServerWriteFile(server(), "/user1/many/file" + std::to_string(i) + ".txt", "x");
    server().setChunkedReplies(true);
    auto c = signedIn();
    for (bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        server().setGzipListings(gzip);
        RecordList entries, meta;
        std::string error;
        ASSERT_TRUE(c->getFileList("/user1/many", entries, meta, error)) << error;
        EXPECT_EQ(entries.size(), 300u);
        for (const auto& [what, fault] : zvconn::chunkedCuts("/core/getfilelist", 2000)) {
            SCOPED_TRACE(what);
            const int id = server().addFault(fault);
            RecordList kept = sentinel(), keptMeta = sentinel();
            error.clear();
            EXPECT_FALSE(c->getFileList("/user1/many", kept, keptMeta, error));
            EXPECT_EQ(error, "Trouble retrieving file list.");
            EXPECT_EQ(kept.size(), 1u);
            EXPECT_EQ(keptMeta.size(), 1u);
            server().removeFault(id);
        }
    }
}

TEST_F(Listing, MissingFolderAndExpiredSessionFail) {
    auto c = signedIn();
    RecordList entries, meta;
    std::string error;
    EXPECT_FALSE(c->getFileList("/user1/nowhere", entries, meta, error));
    EXPECT_EQ(error, "Trouble retrieving file list. Folder not found");

    server().expireSessions("user1");
    error.clear();
    EXPECT_FALSE(c->getFileList("/user1", entries, meta, error));
    EXPECT_EQ(error, "Trouble retrieving file list. Session expired");
}

TEST_F(Listing, NotSignedInSendsNothing) {
    zvconn::LogCapture log;
    auto c = connector(settings());
    RecordList entries, meta, permissions;
    std::string error;
    EXPECT_FALSE(c->getFileList("/user1", entries, meta, error));
    EXPECT_EQ(error, "Failed: No Authentication to get filelist");
    Record info;
    EXPECT_FALSE(c->getFileInfo("/user1/a", info));
    EXPECT_FALSE(c->getFileLockInfo("/user1/a", info));
    EXPECT_FALSE(c->getAccessDetailsForPath("/user1/a", permissions));
    EXPECT_FALSE(c->lockFile("/user1/a", 0));
    EXPECT_FALSE(c->unlockFile("/user1/a"));
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(log.contains("Not authenticated. Cannot get File list"));
    EXPECT_TRUE(log.contains("Not authenticated. Cannot get File info"));
    EXPECT_TRUE(log.contains("Not authenticated. Cannot lock file"));
}

TEST_F(Listing, SingleRecordRequestsNeedExactlyOne) {
    zvtest::testServerWriteFile(server(), "/user1/a b&c.txt", "hello");
    auto c = signedIn();
    using Getter = bool (ZVConnector::*)(const std::string&, Record&);
    struct Op {
        const char* path;
        Getter get;
        const char* query;
        const char* record;
    };
    const Op ops[] = {
        {"/core/fileinfo", &ZVConnector::getFileInfo, "file=%2Fuser1%2Fa%20b%26c.txt", "entry"},
        {"/core/getfilelockinfo", &ZVConnector::getFileLockInfo, "path=%2Fuser1%2Fa%20b%26c.txt", "filelockinfo"},
    };
    for (const Op& op : ops) {
        server().clearRequests();
        Record got;
        ASSERT_TRUE(((*c).*op.get)("/user1/a b&c.txt", got)) << op.path;
        ASSERT_TRUE(got);
        const auto sent = onlyRequest(op.path);
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, std::string(op.path) + "?" + op.query);

        for (std::size_t count : {0u, 2u}) {
            std::vector<zvtest::Fields> records(count, zvtest::Fields{{"name", "x"}});
            zvtest::ScriptedReply reply;
            reply.body = zvtest::recordsXml("items", op.record, records);
            server().script(op.path, reply);
            Record kept = std::make_shared<RecordMap>();
            const Record before = kept;
            EXPECT_FALSE(((*c).*op.get)("/user1/a b&c.txt", kept)) << op.path << " " << count;
            EXPECT_EQ(kept, before) << op.path << " " << count;
        }
        server().clearScript(op.path);
    }
}

TEST_F(Listing, AccessDetailsAreHandedBack) {
    zvtest::testServerWriteFile(server(), "/user1/doc.txt", "x");
    auto c = signedIn();
    zvconn::LogCapture log;
    RecordList permissions;
    ASSERT_TRUE(c->getAccessDetailsForPath("/user1/doc.txt", permissions));
    EXPECT_EQ(onlyRequest("/core/getaccessdetailsforpath").body, "fullpath=%2Fuser1%2Fdoc.txt");
    ASSERT_EQ(permissions.size(), 1u);
    EXPECT_EQ(recordValue(permissions[0], "write"), "1");
    EXPECT_TRUE(log.contains(" === RECORD DATA  ===", Poco::Message::PRIO_DEBUG)) << log.all();
    EXPECT_TRUE(log.contains("write : 1", Poco::Message::PRIO_DEBUG)) << log.all();

    zvtest::ScriptedReply none;
    none.body = zvtest::recordsXml("permissions", "permission", {});
    server().script("/core/getaccessdetailsforpath", none);
    EXPECT_TRUE(c->getAccessDetailsForPath("/user1/doc.txt", permissions));
    EXPECT_TRUE(permissions.empty());
}

TEST_F(Listing, LockAndUnlockTakeAndReleaseTheServerLock) {
    zvtest::testServerWriteFile(server(), "/user1/edit me.txt", "x");
    auto c = signedIn();
    ASSERT_TRUE(c->lockFile("/user1/edit me.txt", 0)) << c->getLastError();
    EXPECT_EQ(onlyRequest("/core/lock").body, "path=%2Fuser1%2Fedit%20me.txt&readlock=0");
    EXPECT_EQ(server().locks().at("/user1/edit me.txt"), "user1");
    ASSERT_TRUE(c->unlockFile("/user1/edit me.txt")) << c->getLastError();
    EXPECT_EQ(onlyRequest("/core/unlock").body, "path=%2Fuser1%2Fedit%20me.txt");
    EXPECT_TRUE(server().locks().empty());
}

TEST_F(Listing, RefusedLockLeavesTheServersMessageOnce) {
    zvtest::testServerWriteFile(server(), "/user1/x.txt", "x");
    server().setLock("/user1/x.txt", "user2");
    auto c = signedIn();
    EXPECT_FALSE(c->lockFile("/user1/x.txt", 0));
    EXPECT_EQ(c->getLastError(), "File is locked by user2");
    EXPECT_EQ(c->getLastError(), "");

    server().setLocksDisabled(true);
    EXPECT_FALSE(c->unlockFile("/user1/x.txt"));
    EXPECT_EQ(c->getLastError(), "Lock has been disabled by admin");

    // Two records: no verdict, and the last error is not touched.
    zvtest::ScriptedReply two;
    two.body = "<commands><command><result>1</result></command><command><result>0</result>"
               "<message>m</message></command></commands>";
    server().script("/core/lock", two);
    c->setLastError("earlier");
    EXPECT_FALSE(c->lockFile("/user1/x.txt", 0));
    EXPECT_EQ(c->getLastError(), "earlier");

    // A reply that is not XML fails through the exception line; its text is still in the log.
    zvconn::LogCapture log;
    zvtest::ScriptedReply page;
    page.body = "<html>maintenance";
    server().script("/core/unlock", page);
    EXPECT_FALSE(c->unlockFile("/user1/x.txt"));
    EXPECT_TRUE(log.contains("unlockFile : DATA = <html>maintenance", Poco::Message::PRIO_TRACE)) << log.all();
    EXPECT_TRUE(log.contains("unlockFile [", Poco::Message::PRIO_ERROR)) << log.all();
}

TEST_F(Listing, FolderNamesTravelEncodedInBodyAndQuery) {
    auto c = signedIn();
    zvtest::ScriptedReply listing;
    listing.body = TWO_ENTRIES;
    server().script("/core/getfilelist", listing);
    server().script("/core/fileinfo", listing);
    RecordList entries, meta;
    std::string error;
    ASSERT_TRUE(c->getFileList("/My Files/a b&c", entries, meta, error)) << error;
    EXPECT_EQ(onlyRequest("/core/getfilelist").body, "path=%2FMy%20Files%2Fa%20b%26c&showhidden=0");
    Record info;
    EXPECT_FALSE(c->getFileInfo("/My Files/a b&c", info));  // two records
    EXPECT_EQ(onlyRequest("/core/fileinfo").target, "/core/fileinfo?file=%2FMy%20Files%2Fa%20b%26c");
}
