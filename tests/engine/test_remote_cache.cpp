// The listing tree: staleness, lookups through missing ancestors, the network flag, changed items
// taken over, and the folder operations that go to the server first.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "engine/ZVFacade.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;

namespace {

class RemoteCacheTest : public zvtest::EngineTest {
protected:
    void TearDown() override {
        ZVFSDirectory::setClockForTests(nullptr);
        EngineTest::TearDown();
    }
    std::size_t listings() { return server().requests("/core/getfilelist").size(); }
    std::string recordValue(const ZVFSEntryPtr& e, const std::string& key) {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        return e ? e->value(key) : "<none>";
    }
};

TEST_F(RemoteCacheTest, AListingIsFreshForThirtySecondsAndNotAMicrosecondMore) {
    Poco::Timestamp::TimeVal now = Poco::Timestamp().epochMicroseconds();
    ZVFSDirectory::setClockForTests([&now] { return Poco::Timestamp(now); });
    serverWrite("/user1/f/a.txt", "a");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_EQ(fs.getRemoteFileList("/My Files/f", true).size(), 1u);
    const std::size_t before = listings();
    now += 30000000;
    fs.getRemoteFileList("/My Files/f", true);
    EXPECT_EQ(listings(), before);
    now += 1;
    fs.getRemoteFileList("/My Files/f", false);  // stale, but not forced: served as it is
    EXPECT_EQ(listings(), before);
    fs.getRemoteFileList("/My Files/f", true);
    EXPECT_EQ(listings(), before + 1);
    // The root is stale by definition: every forced listing of it asks the server.
    fs.getRemoteFileList("/", true);
    fs.getRemoteFileList("/", true);
    EXPECT_EQ(listings(), before + 3);
}

TEST_F(RemoteCacheTest, LookupsFetchOnlyTheMissingAncestors) {
    serverWrite("/user1/a/b/c.txt", "c");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    // Straight after sign-in nothing is listed, the root included: a deep path works at once.
    server().clearRequests();
    ASSERT_TRUE(fs.getFileInfo("/My Files/a/b/c.txt"));
    std::vector<std::string> paths;
    for (const auto& r : server().requests("/core/getfilelist")) paths.push_back(r.formValue("path"));
    EXPECT_EQ(paths, (std::vector<std::string>{"", "/user1", "/user1/a", "/user1/a/b"}));
    // /a is listed; a new item in /a/b/ needs only /a/b fetched again once it was dropped.
    fs.dropCachedFolderData("/user1/a/b");
    serverWrite("/user1/a/b/d.txt", "d");
    server().clearRequests();
    ASSERT_TRUE(fs.getFileInfo("/My Files/a/b/d.txt"));
    paths.clear();
    for (const auto& r : server().requests("/core/getfilelist")) paths.push_back(r.formValue("path"));
    EXPECT_EQ(paths, (std::vector<std::string>{"/user1/a/b"}));
    // Names beginning with a dot never cause a request.
    server().clearRequests();
    EXPECT_FALSE(fs.getFileInfo("/My Files/a/.hidden"));
    EXPECT_FALSE(fs.getFileInfo("/My Files/new/.DS_Store"));
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(RemoteCacheTest, DroppingTheRootForgetsTheWholeTree) {
    serverWrite("/user1/x/y.txt", "y");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_TRUE(fs.getFileInfo("/My Files/x/y.txt"));
    fs.dropCachedFolderData("");
    EXPECT_FALSE(fs.findCachedNode("/user1/x"));
    server().clearRequests();
    EXPECT_TRUE(fs.getFileInfo("/My Files/x/y.txt"));
    EXPECT_EQ(server().requests("/core/getfilelist").size(), 3u);
}

TEST_F(RemoteCacheTest, AFailedFetchRaisesTheNetworkFlagAndASuccessClearsIt) {
    ZVNotifier& notifier = ZVNotifier::instance();
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    serverWrite("/user1/n/f", "x");
    fs.getRemoteFileList("/My Files", true);
    const int fault = server().addFault(zvtest::Fault::dropBeforeStatus("/core/getfilelist"));
    bool listed = true;
    EXPECT_TRUE(fs.getRemoteFileList("/My Files/n", true, &listed).empty());
    EXPECT_FALSE(listed);  // unknown, not empty
    server().removeFault(fault);
    EXPECT_EQ(fs.getRemoteFileList("/My Files/n", true, &listed).size(), 1u);
    EXPECT_TRUE(listed);
    ui().clear();
    notifier.processNetworkStep();
    EXPECT_TRUE(ui().notifications().empty());  // the success came first

    server().addFault(zvtest::Fault::dropBeforeStatus("/core/getfilelist"));
    fs.dropCachedFolderData("/user1/n");
    fs.getRemoteFileList("/My Files/n", true);
    notifier.processNetworkStep();
    EXPECT_EQ(ui().notifications(), std::vector<std::string>{ZVNotifier::NETWORK_WARNING});
}

TEST_F(RemoteCacheTest, AnItemChangedOnTheServerShowsItsNewSizeAndTime) {
    Poco::Timestamp::TimeVal now = Poco::Timestamp().epochMicroseconds();
    ZVFSDirectory::setClockForTests([&now] { return Poco::Timestamp(now); });
    const std::string local = serverWrite("/user1/e/doc.txt", "12345");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_EQ(recordValue(fs.getFileInfo("/My Files/e/doc.txt"), FULL_SIZE_KEY), "5");
    const std::string before = recordValue(fs.getFileInfo("/My Files/e/doc.txt"), MODIFIED_EPOCH_KEY_UTC);
    // Same size, new time; then a new size.
    std::filesystem::last_write_time(local, std::filesystem::last_write_time(local) - std::chrono::hours(5));
    now += 30000001;
    fs.getRemoteFileList("/My Files/e", true);
    EXPECT_NE(recordValue(fs.getFileInfo("/My Files/e/doc.txt"), MODIFIED_EPOCH_KEY_UTC), before);
    serverWrite("/user1/e/doc.txt", "1234567");
    now += 30000001;
    fs.getRemoteFileList("/My Files/e", true);
    EXPECT_EQ(recordValue(fs.getFileInfo("/My Files/e/doc.txt"), FULL_SIZE_KEY), "7");
}

TEST_F(RemoteCacheTest, FileRenamesAndDeletesWaitForTheJournalFoldersGoNow) {
    serverWrite("/user1/r/a.txt", "a");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_TRUE(fs.getFileInfo("/My Files/r/a.txt"));
    server().clearRequests();
    bool folder = true;
    EXPECT_TRUE(fs.rename("/My Files/r/a.txt", "/My Files/r/b.txt", &folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(fs.deleteItem("/My Files/r/a.txt", &folder));
    EXPECT_FALSE(folder);
    EXPECT_TRUE(server().requests().empty());  // the tree knew a.txt is a file

    EXPECT_TRUE(fs.rename("/My Files/r", "/My Files/s", &folder));
    EXPECT_TRUE(folder);
    EXPECT_TRUE(serverHas("/user1/s/a.txt"));
    // The parent was listed again: the renamed folder is found under its new name.
    EXPECT_TRUE(fs.getFileInfo("/My Files/s"));
    EXPECT_FALSE(fs.getFileInfo("/My Files/r"));
    EXPECT_TRUE(fs.createFolder("/My Files/t"));
    EXPECT_TRUE(fs.getFileInfo("/My Files/t"));
    EXPECT_TRUE(fs.deleteItem("/My Files/t", &folder));
    EXPECT_FALSE(serverHas("/user1/t"));
    // An office safe-save folder is never sent.
    server().clearRequests();
    serverWrite("/user1/Report.docx.sb-12ab/x", "x");
    EXPECT_TRUE(fs.deleteItem("/My Files/Report.docx.sb-12ab", &folder));
    EXPECT_TRUE(server().requests("/app/explorer/deletefile").empty());
}

TEST_F(RemoteCacheTest, RemovingAFolderRefusesOneThatIsNotEmpty) {
    serverWrite("/user1/full/f.txt", "f");
    std::filesystem::create_directories(server().localPath("/user1/empty"));
    auto& facade = ZVFacade::instance();
    OutPayloadPtr out = facade.deleteFile("/My Files/full");
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->error, ZVError::NotEmpty);
    EXPECT_TRUE(serverHas("/user1/full/f.txt"));
    // Emptied through the drive it goes; something new on the server behind the cached empty
    // listing is seen by the fresh listing and stops the delete.
    ASSERT_TRUE(facade.getFileList("/My Files/empty", true)->success);
    serverWrite("/user1/empty/late.txt", "late");
    out = facade.deleteFile("/My Files/empty");
    EXPECT_EQ(out->error, ZVError::NotEmpty);
    EXPECT_TRUE(serverHas("/user1/empty/late.txt"));

    ASSERT_TRUE(facade.deleteFile("/My Files/full/f.txt")->success);
    EXPECT_TRUE(facade.deleteFile("/My Files/full")->success);
    EXPECT_FALSE(serverHas("/user1/full"));
}

// The journal drops a listing whenever a replay changed the server; the listing of that folder
// then on the wire may show the server as it was, and is fetched again instead of being kept.
class ListingRaceTest : public RemoteCacheTest {
protected:
    zvtest::Options serverOptions() override {
        zvtest::Options o = RemoteCacheTest::serverOptions();
        o.observer = [this](const zvtest::LoggedRequest& r) {
            if (r.path == "/core/getfilelist" && r.formValue("path") == "/user1/a" && dropDuringListing_.exchange(false))
                ZVRemoteFS::instance().dropCachedFolderData("/user1/a");
        };
        return o;
    }
    std::atomic<bool> dropDuringListing_{false};
};

TEST_F(ListingRaceTest, AListingFetchedWhileTheJournalDroppedItIsFetchedAgain) {
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    std::filesystem::create_directories(server().localPath("/user1/a"));
    ASSERT_TRUE(fs.getFileInfo("/My Files/a"));
    // The replay has just replaced old.txt by new.txt; the listing answered is from before it.
    serverWrite("/user1/a/new.txt", "new");
    const zvtest::ScriptedReply before{200,
                                       {{"Content-Type", "text/xml; charset=utf-8"}},
                                       zvtest::recordsXml("entries", "entry",
                                                          {{{"name", "old.txt"},
                                                            {"path", "/user1/a/old.txt"},
                                                            {"dirpath", "/user1/a/"},
                                                            {"fullfilename", "/user1/a/old.txt"},
                                                            {"type", "file"},
                                                            {"fullsize", "5"},
                                                            {"size", "5 B"},
                                                            {"modifiedepochutc", "1500000000"},
                                                            {"modifiedepoch", "1500000000"},
                                                            {"canupload", "1"}}},
                                                          {{{"total", "1"}}})};
    server().scriptSequence("/core/getfilelist", {before});
    dropDuringListing_ = true;
    server().clearRequests();
    EXPECT_EQ(zvtest::entrySizes(fs.getRemoteFileList("/My Files/a", false)),
              (std::map<std::string, std::string>{{"new.txt", "3"}}));
    EXPECT_EQ(listings(), 2u);
    EXPECT_FALSE(fs.findCachedNode("/user1/a/old.txt"));
    // Without a drop on the way, one listing is kept as it came.
    server().clearRequests();
    fs.dropCachedFolderData("/user1/a");
    EXPECT_EQ(fs.getRemoteFileList("/My Files/a", false).size(), 1u);
    EXPECT_EQ(listings(), 1u);
}

// Listings nobody has used since they went stale are let go and fetched again when needed.
class SweepTest : public RemoteCacheTest {
protected:
    void SetUp() override {
        RemoteCacheTest::SetUp();
        ZVFSDirectory::setClockForTests([this] { return Poco::Timestamp(now_.load()); });
    }
    void TearDown() override {
        ZVRemoteFS::instance().setSweepPeriodForTests(std::chrono::hours(24));
        RemoteCacheTest::TearDown();
    }
    void later() { now_ += 31000000; }
    std::vector<std::string> names(const ZVFSEntryList& list) {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e->value(NAME_KEY));
        std::sort(out.begin(), out.end());
        return out;
    }
    bool listedNow(const std::string& serverPath) {
        auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(ZVRemoteFS::instance().findCachedNode(serverPath));
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        return folder && folder->populated;
    }
    std::atomic<Poco::Timestamp::TimeVal> now_{Poco::Timestamp().epochMicroseconds()};
};

TEST_F(SweepTest, AnIdleListingGoesAndIsFetchedAgainAsItWas) {
    serverWrite("/user1/s/a.txt", "a");
    serverWrite("/user1/s/b.txt", "bb");
    serverWrite("/user1/s/sub/c.txt", "c");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    const std::vector<std::string> before = names(fs.getRemoteFileList("/My Files/s", false));
    ASSERT_EQ(before, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    ASSERT_TRUE(fs.getFileInfo("/My Files/s/sub/c.txt"));
    // Fresh, or used within the limit: kept.
    EXPECT_EQ(fs.sweepIdleListings(), 0u);
    later();
    ASSERT_TRUE(fs.getFileInfo("/My Files/s/a.txt"));  // s used again, sub not
    fs.sweepIdleListings();
    EXPECT_TRUE(listedNow("/user1/s"));
    EXPECT_FALSE(listedNow("/user1/s/sub"));
    later();
    EXPECT_GT(fs.sweepIdleListings(), 0u);
    EXPECT_FALSE(fs.findCachedNode("/user1/s/a.txt"));
    // Asked again, the server is asked again and shows the same.
    server().clearRequests();
    EXPECT_EQ(names(fs.getRemoteFileList("/My Files/s", false)), before);
    EXPECT_EQ(recordValue(fs.getFileInfo("/My Files/s/b.txt"), FULL_SIZE_KEY), "2");
    {
        // Every field the engine and the drive read of a listed entry is kept.
        ZVFSEntryPtr b = fs.getFileInfo("/My Files/s/b.txt");
        ASSERT_TRUE(b);
        std::lock_guard<std::mutex> lock(fs.cacheMutex());
        for (const std::string& key : {NAME_KEY, PATH_KEY, DIRPATH_KEY, FULLFILENAME_KEY, TYPE_KEY, SIZE_KEY,
                                       FULL_SIZE_KEY, MODIFIED_EPOCH_KEY, MODIFIED_EPOCH_KEY_UTC, CANUPLOAD_KEY})
            EXPECT_EQ(b->record->count(key), 1u) << key;
    }
    EXPECT_EQ(recordValue(fs.getFileInfo("/My Files/s/sub/c.txt"), NAME_KEY), "c.txt");
    EXPECT_GE(listings(), 2u);
}

struct KeptRow {
    std::string name;
    std::function<void(SweepTest&, ZVFSEntryList& answer)> hold;
    friend std::ostream& operator<<(std::ostream& out, const KeptRow& r) { return out << r.name; }
};

class SweepKeepsTest : public SweepTest, public ::testing::WithParamInterface<KeptRow> {};

TEST_P(SweepKeepsTest, AListingThatIsStillNeededStays) {
    serverWrite("/user1/k/a.txt", "a");
    serverWrite("/user1/k/d/b.txt", "b");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_TRUE(fs.getFileInfo("/My Files/k/d/b.txt"));
    ZVFSEntryList answer;
    GetParam().hold(*this, answer);
    later();
    fs.sweepIdleListings();
    // What is needed stays, and with it every folder above it.
    EXPECT_TRUE(fs.findCachedNode("/user1/k/d"));
    EXPECT_TRUE(listedNow("/user1/k"));
    EXPECT_TRUE(listedNow("/user1"));
    // Once nothing needs it (a dropped listing is listed again), it goes like any other.
    ZVJournal::instance().setEntriesForTests({});
    answer.clear();
    fs.getRemoteFileList("/My Files/k/d", false);
    later();
    EXPECT_GT(fs.sweepIdleListings(), 0u);
    EXPECT_FALSE(fs.findCachedNode("/user1/k/d"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SweepKeepsTest,
    ::testing::Values(
        KeptRow{"pending journal entry below",
                [](SweepTest&, ZVFSEntryList&) {
                    // A worker with an hour for a second: the entry stays pending.
                    ZVJournal& journal = ZVJournal::instance();
                    journal.setExiting(true);
                    ZVJournal::setSecondForTests(std::chrono::hours(1));
                    journal.initialize();
                    auto write = std::make_shared<InPayload>();
                    write->op = ZVOP_WRITE_FILE;
                    write->path = "/My Files/k/d/b.txt";
                    ZVJournal::instance().setEntriesForTests({write});
                }},
        KeptRow{"records held for a dropped listing",
                [](SweepTest&, ZVFSEntryList&) { ZVRemoteFS::instance().dropCachedFolderData("/user1/k/d"); }},
        KeptRow{"a node an answer holds",
                [](SweepTest&, ZVFSEntryList& answer) {
                    answer = ZVRemoteFS::instance().getRemoteFileList("/My Files/k/d", false);
                }}),
    [](const ::testing::TestParamInfo<KeptRow>& info) {
        std::string n;
        for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST_F(SweepTest, TheSweeperRunsOnItsOwn) {
    serverWrite("/user1/t/a.txt", "a");
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_TRUE(fs.getFileInfo("/My Files/t/a.txt"));
    later();
    fs.setSweepPeriodForTests(std::chrono::milliseconds(20));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Asked of the folder, not of its file: a lookup of the file would be a use of the listing.
    while (listedNow("/user1/t") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs.findCachedNode("/user1/t/a.txt"));
}

TEST_F(SweepTest, LookupsAndSweepsAtOnceStayWhole) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "lookups and sweeps");
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 5; ++i) serverWrite("/user1/c" + std::to_string(f) + "/f" + std::to_string(i), "x");
    // Every reading of the clock is a little over the limit later: every listing is idle at once.
    ZVFSDirectory::setClockForTests([this] { return Poco::Timestamp(now_.fetch_add(31000000)); });
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    std::atomic<bool> done{false};
    std::atomic<int> found{0}, wrong{0};
    std::size_t swept = 0;
    std::thread sweeper([&] {
        while (!done) swept += fs.sweepIdleListings();
    });
    std::vector<std::thread> readers;
    for (int f = 0; f < 4; ++f)
        readers.emplace_back([&, f] {
            const std::string folder = "/My Files/c" + std::to_string(f);
            for (int round = 0; round < 40; ++round) {
                const std::string name = "f" + std::to_string(round % 5);
                ZVFSEntryList list = fs.getRemoteFileList(folder, round % 2 == 0);
                ZVFSEntryPtr node = fs.getFileInfo(folder + "/" + name);
                std::lock_guard<std::mutex> lock(fs.cacheMutex());
                for (const auto& e : list)
                    if (e->value(TYPE_KEY) != "file") ++wrong;
                if (node) (node->value(NAME_KEY) == name ? found : wrong)++;
            }
        });
    for (auto& t : readers) t.join();
    done = true;
    sweeper.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(swept, 0u);
}

// A folder's children are found by name; the index follows every change of the listing.
struct IndexRow {
    std::string name;
    std::function<void(ZVRemoteFS&)> change;
    std::vector<std::string> order;             // the listing's names after it, in order
    std::map<std::string, std::string> sizes;  // server path -> "fullsize" found, "" for none
    friend std::ostream& operator<<(std::ostream& out, const IndexRow& r) { return out << r.name; }
};

Record fileRecord(const std::string& name, const std::string& size) {
    return std::make_shared<RecordMap>(RecordMap{{NAME_KEY, name},
                                                 {PATH_KEY, "/user1/i/" + name},
                                                 {TYPE_KEY, "file"},
                                                 {FULL_SIZE_KEY, size}});
}

class NameIndexTest : public RemoteCacheTest, public ::testing::WithParamInterface<IndexRow> {};

TEST_P(NameIndexTest, ChildrenAreFoundByNameAfterEachChange) {
    std::filesystem::create_directories(server().localPath("/user1/i"));
    ZVRemoteFS& fs = ZVRemoteFS::instance();
    ASSERT_TRUE(fs.getFileInfo("/My Files/i"));  // the folder, listed in its parent
    fs.addToCache("/user1/i", {fileRecord("a.txt", "1"), fileRecord("b.txt", "22"), fileRecord("c.txt", "333")});
    GetParam().change(fs);
    std::vector<std::string> order;
    {
        auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(fs.findCachedNode("/user1/i"));
        ASSERT_TRUE(folder);
        std::lock_guard<std::mutex> lock(fs.cacheMutex());
        for (const auto& e : folder->children()) order.push_back(e->value(NAME_KEY));
    }
    EXPECT_EQ(order, GetParam().order);
    for (const auto& [path, size] : GetParam().sizes) {
        ZVFSEntryPtr node = fs.findCachedNode(path);
        EXPECT_EQ(node ? recordValue(node, FULL_SIZE_KEY) : "", size) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NameIndexTest,
    ::testing::Values(
        IndexRow{"as listed", [](ZVRemoteFS&) {}, {"a.txt", "b.txt", "c.txt"},
                 {{"/user1/i/a.txt", "1"}, {"/user1/i/c.txt", "333"}, {"/user1/i/d.txt", ""}}},
        IndexRow{"a file sent",
                 [](ZVRemoteFS& fs) { ASSERT_TRUE(fs.updateCachedFile("/user1/i/d.txt", fileRecord("d.txt", "4"))); },
                 {"a.txt", "b.txt", "c.txt", "d.txt"},
                 {{"/user1/i/d.txt", "4"}, {"/user1/i/a.txt", "1"}}},
        IndexRow{"a file updated in its place",
                 [](ZVRemoteFS& fs) { ASSERT_TRUE(fs.updateCachedFile("/user1/i/b.txt", fileRecord("b.txt", "55"))); },
                 {"a.txt", "b.txt", "c.txt"},
                 {{"/user1/i/b.txt", "55"}, {"/user1/i/c.txt", "333"}}},
        IndexRow{"the first file deleted",
                 [](ZVRemoteFS& fs) { ASSERT_TRUE(fs.updateCachedFile("/user1/i/a.txt", nullptr)); },
                 {"b.txt", "c.txt"},
                 {{"/user1/i/a.txt", ""}, {"/user1/i/b.txt", "22"}, {"/user1/i/c.txt", "333"}}},
        IndexRow{"deleted, then sent again",
                 [](ZVRemoteFS& fs) {
                     ASSERT_TRUE(fs.updateCachedFile("/user1/i/b.txt", nullptr));
                     ASSERT_TRUE(fs.updateCachedFile("/user1/i/b.txt", fileRecord("b.txt", "6")));
                     ASSERT_TRUE(fs.updateCachedFile("/user1/i/c.txt", fileRecord("c.txt", "7")));
                 },
                 {"a.txt", "c.txt", "b.txt"},
                 {{"/user1/i/b.txt", "6"}, {"/user1/i/c.txt", "7"}, {"/user1/i/a.txt", "1"}}},
        IndexRow{"renamed: a listing with other names",
                 [](ZVRemoteFS& fs) { fs.addToCache("/user1/i", {fileRecord("z.txt", "1"), fileRecord("c.txt", "9")}); },
                 {"z.txt", "c.txt"},
                 {{"/user1/i/a.txt", ""}, {"/user1/i/z.txt", "1"}, {"/user1/i/c.txt", "9"}}},
        IndexRow{"dropped and listed again",
                 [](ZVRemoteFS& fs) {
                     fs.dropCachedFolderData("/user1/i");
                     fs.addToCache("/user1/i", {fileRecord("c.txt", "3")});
                 },
                 {"c.txt"},
                 {{"/user1/i/a.txt", ""}, {"/user1/i/c.txt", "3"}}},
        IndexRow{"an entry listed under another folder's path",
                 [](ZVRemoteFS& fs) {
                     Record odd = fileRecord("o.txt", "8");
                     (*odd)[PATH_KEY] = "/user1/elsewhere/o.txt";
                     fs.addToCache("/user1/i", {fileRecord("a.txt", "1"), odd});
                 },
                 {"a.txt", "o.txt"},
                 {{"/user1/elsewhere/o.txt", "8"}, {"/user1/i/o.txt", ""}, {"/user1/i/a.txt", "1"}}}),
    [](const ::testing::TestParamInfo<IndexRow>& info) {
        std::string n;
        for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

}  // namespace
