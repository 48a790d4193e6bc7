// The stand-in server's search over its backing folder, through the client's own request.

#include "support/ConnectorTestSupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

namespace {

// Checks the test server's search by sending queries through the real client connector, signed in
// as user1. Each test writes files into the server's backing folder, calls doSearch through the
// search helper and compares the entries and the meta record that come back. Because both ends
// take part, a test fails when either the request's parameters or the server's filtering goes
// wrong.
class StandInSearch : public zvtest::TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        bool ok = false;
        connector = Zarvex::initializeConnectionToServer(zvconn::settingsList(zvconn::user1Settings(baseUrl())), ok);
        ASSERT_TRUE(ok && connector);
    }
    // The test table fills this struct by position, so the order of the members matters. Most
    // neighbours have the same type, and swapping two of them would still compile while changing
    // what the rows mean. An empty optional leaves that filter out.
    struct Query {
        std::string text, location;
        std::optional<std::string> minSize, maxSize, from, to, type, start, max;
    };
    RecordList search(const Query& q, RecordList* meta = nullptr) {
        RecordList entries, m;
        // doSearch takes start before type, the reverse of their order in Query.
        EXPECT_TRUE(connector->doSearch(q.text, q.location, q.minSize, q.maxSize, q.from, q.to, std::string("1"),
                                        q.start, q.type, {}, 0, std::string("50"), q.max, false, entries, m));
        // The meta list is replaced and not added to, so a caller may reuse one list and read
        // front() for the latest answer.
        if (meta) *meta = m;
        return entries;
    }
    std::vector<std::string> paths(const Query& q) {
        std::vector<std::string> out;
        // An entry without a path becomes "?", which shows up in the comparison instead of
        // throwing from at().
        for (const auto& e : search(q)) out.push_back(e->count("path") ? e->at("path") : "?");
        return out;
    }
    void touch(const std::string& serverPath, const std::string& bytes, std::time_t mtime) {
        // The file is written before its times are set, since writing would move the modified time
        // back to now.
        const std::string local = zvtest::testServerWriteFile(server(), serverPath, bytes);
        struct utimbuf times {mtime, mtime};
        ::utime(local.c_str(), &times);
    }
    Zarvex::ZVConnectorPtr connector;
};

TEST_F(StandInSearch, FiltersByNameFolderTypeSizeAndDay) {
    // Noon keeps the calendar day the same in time zones up to almost twelve hours either side of
    // UTC. Four days of 86400 seconds lead to noon on 5 March.
    const std::time_t march1 = 1614600000;  // 2021-03-01 12:00:00 UTC
    const std::time_t march5 = march1 + 4 * 86400;
    touch("/user1/Report.txt", std::string(3000, 'x'), march1);
    touch("/user1/docs/old report.pdf", std::string(100, 'x'), march5);
    touch("/user1/docs/notes.txt", "n", march5);
    std::filesystem::create_directories(server().localPath("/user1/reports"));
    // The name matches "report" as well, so each search without a folder also shows that user1
    // does not get user2's files.
    touch("/user2/report-of-user2.txt", "x", march1);

    // Results are compared in order, and the expected paths stand in byte order: "R" before "d"
    // before "r". For the size row, 3000 bytes lie above 2 KB and 100 bytes below. In the day rows
    // both ends count: 2021-03-05 to 2021-03-05 finds files from noon that day.
    struct Case {
        const char* what;
        Query query;
        std::vector<std::string> expected;
    } cases[] = {
        {"any case", {"REPORT"}, {"/user1/Report.txt", "/user1/docs/old report.pdf", "/user1/reports"}},
        {"below a folder", {"report", "/user1/docs"}, {"/user1/docs/old report.pdf"}},
        {"files only", {"report", "", {}, {}, {}, {}, std::string("file")},
         {"/user1/Report.txt", "/user1/docs/old report.pdf"}},
        {"folders only", {"report", "", {}, {}, {}, {}, std::string("dir")}, {"/user1/reports"}},
        {"size in KB", {"report", "", std::string("2"), std::string("512")}, {"/user1/Report.txt"}},
        {"from a day", {"", "/user1/docs", {}, {}, std::string("2021-03-05"), std::string("2021-03-05")},
         {"/user1/docs/notes.txt", "/user1/docs/old report.pdf"}},
        {"before a day", {"report", "", {}, {}, std::string("2021-02-01"), std::string("2021-03-01"), std::string("file")},
         {"/user1/Report.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(paths(c.query), c.expected) << c.what;
}

TEST_F(StandInSearch, PagesWithTotalAndEntryKeys) {
    for (int i = 0; i < 60; ++i) {
        char name[32];
        // Two digits make the order by name agree with the order by number, which the paging check
        // relies on.
        std::snprintf(name, sizeof name, "/user1/item%02d.txt", i);
        zvtest::testServerWriteFile(server(), name, "x");
    }
    RecordList meta;
    Query all{"item"};
    all.max = std::string("-1");
    // Start counts from zero: of item00 to item59, positions 49 to 59 remain, which makes 11
    // entries. The total still reports all 60 matches.
    all.start = std::string("49");
    const auto page = search(all, &meta);
    ASSERT_EQ(page.size(), 11u);
    EXPECT_EQ(page.front()->at("path"), "/user1/item49.txt");
    EXPECT_EQ(page.front()->at("dirpath"), "/user1/");
    EXPECT_EQ(page.front()->at("name"), "item49.txt");
    EXPECT_EQ(page.front()->at("type"), "file");
    EXPECT_EQ(page.front()->at("fullfilename"), "/user1/item49.txt");
    // The files were written just now, so the length of the time is checked and not its value.
    EXPECT_EQ(page.front()->at("modified").size(), std::string("YYYY-MM-DD HH:MM:SS").size());
    ASSERT_FALSE(meta.empty());
    EXPECT_EQ(meta.front()->at("total"), "60");
    EXPECT_EQ(meta.front()->at("status"), "COMPLETED");

    Query limited{"item"};  // maxsearchentries defaults to 50
    search(limited, &meta);
    // The total is counted after the limit is applied: 60 files match, but 50 are reported.
    EXPECT_EQ(meta.front()->at("total"), "50");
}

TEST_F(StandInSearch, AnswersInProgressToTheFirstPolls) {
    zvtest::testServerWriteFile(server(), "/user1/a.txt", "x");
    // The first two answers say the search is still running and the third is complete, which lets
    // a client's polling loop be exercised.
    server().setSearchInProgressPolls(2);
    RecordList meta;
    for (const char* expected : {"INPROGRESS", "INPROGRESS", "COMPLETED"}) {
        search({"a.txt"}, &meta);
        EXPECT_EQ(meta.front()->at("status"), expected);
    }
    EXPECT_EQ(meta.front()->at("total"), "1");
}

TEST_F(StandInSearch, NeverReadsThroughLinksOrOutsideTheCaller) {
    zvtest::testServerWriteFile(server(), "/user2/secret-user2.txt", "x");
    const auto outside = tempDir().path() / "outside";
    std::filesystem::create_directories(outside);
    zvtest::writeWholeFile((outside / "secret-outside.txt").string(), "x");
    // The link lies inside user1's folder and leads to a directory outside the server's tree, so a
    // walk that followed links would find secret-outside.txt.
    std::filesystem::create_directory_symlink(outside, server().localPath("/user1/link"));
    EXPECT_TRUE(paths({"secret"}).empty());
    RecordList entries, meta;
    // Called directly because the search helper insists on a true result. Whether the request as a
    // whole is refused is left open here; what counts is that no entry comes back.
    connector->doSearch("secret", "/user2", {}, {}, {}, {}, std::string("1"), {}, {}, {}, 0, {}, {}, false, entries,
                        meta);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
