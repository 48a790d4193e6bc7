// The listing tree: staleness, lookups through missing ancestors, the network flag, changed items
// taken over, and the folder operations that go to the server first.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "common/ZVConnectorDefs.h"
#include "engine/ZVFacade.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"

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

}  // namespace
