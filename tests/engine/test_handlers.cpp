// The operation handlers through the facade against zvtestserver: the folder filter of listings,
// a second gather when the journal changed meanwhile, office safe-save folders, refused folder
// renames, folders that cannot be listed, folder deletes, and file information of the target of
// pending renames.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVFacade.h"
#include "engine/ZVJournal.h"
#include "engine/ZVRemoteFS.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::Fault;
using zvtest::Fields;

namespace fs = std::filesystem;

namespace {

// Each test acts through the facade and checks both sides: what the drive shows, and what the test
// server holds or was asked. With the journal worker stopped a test can read the pending entries;
// one that needs them sent must start the worker again before it waits for replayed().
class HandlerTest : public zvtest::EngineTest {
protected:
    // Maps each entry's name to its size as text, so one comparison checks both which entries are
    // shown and how long they are: y.txt holding "y" gives {"y.txt", "1"}.
    static std::map<std::string, std::string> names(const OutPayloadPtr& out) { return zvtest::entrySizes(out->entries); }
    /// Stops the journal worker: entries added from now on stay pending.
    void holdJournal() { ZVJournal::instance().setExiting(true); }
    /// A fresh worker replays what is pending.
    void releaseJournal() { ZVJournal::instance().initialize(); }
    // One line per journal entry in queue order. The target is appended only when there is one, so
    // entries without it carry no trailing space.
    std::vector<std::string> pending() {
        std::vector<std::string> out;
        for (const auto& e : ZVJournal::instance().getJournalEntries())
            out.push_back(ZVUtil::getOpString(e->op) + " " + e->path + (e->toPath.empty() ? "" : " " + e->toPath));
        return out;
    }
    // Counts the recorded requests for one command. Clear the record first when only later
    // requests should count.
    std::size_t count(const std::string& path) { return server().requests(path).size(); }
    OutPayloadPtr list(const std::string& drivePath) { return ZVFacade::instance().getFileList(drivePath, false); }
    /// The listing of My Files fetched afresh, as after a change on the server.
    void relist() { ASSERT_TRUE(ZVRemoteFS::instance().cacheFromServer("/user1")); }
};

// The name, path and full file name always place the record in /user1/a, whatever dirpath says, so
// dirpath alone can explain why the folder filter keeps or drops it. With withDirpath false the
// field is left out altogether, not sent empty.
Fields listed(const std::string& name, const std::string& dirpath, bool withDirpath = true) {
    Fields f = {{"name", name}, {"path", "/user1/a/" + name}, {"fullfilename", "/user1/a/" + name},
                {"type", "file"}, {"fullsize", "3"},           {"size", "3 B"}};
    if (withDirpath) f.emplace_back("dirpath", dirpath);
    return f;
}

TEST_F(HandlerTest, ListingsKeepOnlyEntriesOfTheAskedFolderAndTheDriveRootKeepsAll) {
    struct Row {
        const char* name;
        std::string dirpath;
        bool withDirpath;
        bool keptInFolder;
    };
    // Only the folder's own path passes, with or without the closing slash. Case counts, and
    // sharing the leading text is not enough: /user1/ab/ begins with /user1/a but is another
    // folder.
    const std::vector<Row> rows = {
        {"slash", "/user1/a/", true, true},
        {"bare", "/user1/a", true, true},
        {"upper", "/user1/A/", true, false},
        {"deeper", "/user1/a/b/", true, false},
        {"parent", "/user1/", true, false},
        {"prefix", "/user1/ab/", true, false},
        {"none", "", false, false},
    };
    std::vector<Fields> records;
    for (const Row& r : rows) records.push_back(listed(r.name, r.dirpath, r.withDirpath));
    const std::string body = zvtest::recordsXml("entries", "entry", records, {{{"total", std::to_string(rows.size())}}});

    // The first listing of My Files is answered before the script is set, so the folder has to
    // exist on the server by then.
    fs::create_directories(server().localPath("/user1/a"));
    ASSERT_TRUE(list("/My Files")->success);  // a is known, its listing not yet fetched
    server().script(MORVIX_GETFILELIST_COMMAND, {200, {{"Content-Type", "text/xml"}}, body});
    const auto folder = names(list("/My Files/a"));
    for (const Row& r : rows) EXPECT_EQ(folder.count(r.name), r.keptInFolder ? 1u : 0u) << r.name;

    // Without dropping the cached data the root could be answered from earlier listings instead of
    // the scripted records.
    ZVRemoteFS::instance().dropCachedFolderData("");
    const auto root = names(list("/"));
    for (const Row& r : rows) EXPECT_EQ(root.count(r.name), 1u) << r.name << ": the drive root keeps every entry";
    server().clearScripts();
}

TEST_F(HandlerTest, AJournalEntryAddedWhileTheListingIsFetchedIsLaidOverTheResult) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "second gather");
    serverWrite("/user1/g/x.txt", "x");
    serverWrite("/user1/g/y.txt", "y");
    ASSERT_TRUE(list("/My Files")->success);
    // The delete must stay pending. Were it replayed, x.txt could be absent because the server had
    // lost it, and the result would not show that the journal was laid over the listing.
    holdJournal();
    // The listing of My Files above used the same command; clearing the record makes the wait
    // below see only the request for g.
    server().clearRequests();
    const int slow = server().addFault(Fault::delay(MORVIX_GETFILELIST_COMMAND, 1500));
    auto listing = std::async(std::launch::async, [this] { return list("/My Files/g"); });
    // Once the request has arrived the fetch is under way, and its answer is held back for 1500
    // ms. The delete therefore enters the journal after the listing began and before it can
    // finish.
    ASSERT_TRUE(server().waitForRequests(MORVIX_GETFILELIST_COMMAND, 1, 10000));
    auto remove = std::make_shared<InPayload>();
    remove->op = ZVOP_DELETE_FILE;
    remove->path = "/My Files/g/x.txt";
    ZVJournal::instance().addJournalEntry(remove);
    const OutPayloadPtr out = listing.get();
    server().removeFault(slow);
    ASSERT_TRUE(out->success);
    EXPECT_EQ(names(out), (std::map<std::string, std::string>{{"y.txt", "1"}}));
    ZVJournal::instance().setEntriesForTests({});
}

TEST_F(HandlerTest, AnOfficeSafeSaveFolderIsMadeLocallyAndJournalledWithoutAServerRequest) {
    holdJournal();
    server().clearRequests();
    const std::string folder = "/My Files/Report.docx.sb-12ab";
    ASSERT_TRUE(ZVFacade::instance().create(folder, true)->success);
    EXPECT_TRUE(fs::is_directory(cacheFile(folder)));
    EXPECT_EQ(pending(), std::vector<std::string>{"Creating folder " + folder});
    EXPECT_EQ(count(MORVIX_CREATEFOLDER_COMMAND), 0u);
    EXPECT_EQ(names(list("/My Files")).count("Report.docx.sb-12ab"), 1u);

    releaseJournal();
    // The queue has to drain before the requests are counted again; a zero read earlier would say
    // nothing about the replay.
    ASSERT_TRUE(replayed());
    EXPECT_EQ(count(MORVIX_CREATEFOLDER_COMMAND), 0u) << "nor when the journal replays it";
    EXPECT_FALSE(serverHas("/user1/Report.docx.sb-12ab"));
}

TEST_F(HandlerTest, AFolderRenameTheServerRefusesChangesNothingLocally) {
    struct Row {
        const char* name;
        std::string target;
    };
    serverWrite("/user1/src/f.txt", "content");
    fs::create_directories(server().localPath("/user1/ro"));
    server().setReadOnly("/user1/ro", true);
    ASSERT_TRUE(list("/My Files")->success);
    ASSERT_TRUE(list("/My Files/src")->success);
    std::string buffer(16, '\0');
    // Reading the file puts its content in the local cache, which gives the loop a copy to check
    // after each refusal.
    ASSERT_TRUE(ZVFacade::instance().readFile("/My Files/src/f.txt", 0, 16, buffer.data())->success);
    holdJournal();
    // Both rows rename the same source, so the first refusal must leave src whole for the second
    // to start from.
    for (const Row& r : {Row{"into a read-only folder", "/My Files/ro/src"},
                         Row{"into a folder the server lacks", "/My Files/nowhere/src"}}) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(ZVFacade::instance().rename("/My Files/src", r.target)->success);
        EXPECT_TRUE(pending().empty());
        EXPECT_EQ(zvtest::readWholeFile(cacheFile("/My Files/src/f.txt")), "content");
        EXPECT_FALSE(fs::exists(cacheFile(r.target)));
        EXPECT_EQ(names(list("/My Files")).count("src"), 1u);
        EXPECT_EQ(names(list("/My Files/src")), (std::map<std::string, std::string>{{"f.txt", "7"}}));
        EXPECT_TRUE(serverHas("/user1/src/f.txt"));
    }
}

TEST_F(HandlerTest, AFolderThatCannotBeListedFailsUnlessSomethingOfItIsKnown) {
    serverWrite("/user1/h/kept.txt", "kept");
    serverWrite("/user1/n/never.txt", "never");
    ASSERT_TRUE(list("/My Files")->success);
    ASSERT_TRUE(list("/My Files/h")->success);
    std::string buffer(16, '\0');
    // This leaves the content of kept.txt in the cache. The next step drops only the listing of h,
    // named by its server path, so the cached content is all that is left to answer from.
    ASSERT_TRUE(ZVFacade::instance().readFile("/My Files/h/kept.txt", 0, 16, buffer.data())->success);
    ZVRemoteFS::instance().dropCachedFolderData("/user1/h");
    // Set after the listings above, which must succeed. From here each folder is in a different
    // state: n was never listed, h has only cached content, and My Files still has its listing.
    server().addFault(Fault::statusOverride(MORVIX_GETFILELIST_COMMAND, 500));

    OutPayloadPtr out = list("/My Files/n");
    EXPECT_FALSE(out->success) << "a folder never listed is unknown, not empty";
    EXPECT_EQ(out->error, ZVError::Io);
    out = list("/My Files/h");
    EXPECT_TRUE(out->success) << "the content cache holds some of it";
    EXPECT_EQ(names(out), (std::map<std::string, std::string>{{"kept.txt", "4"}}));
    EXPECT_TRUE(list("/My Files")->success) << "a listing cached before is served";
    server().clearFaults();
}

TEST_F(HandlerTest, AFolderIsDeletedOnlyWhenTheDriveShowsItEmpty) {
    // The path is relative to the row's folder, while the rename target is a full drive path.
    struct Step {
        ZVOP op;
        std::string path, to;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;  // through the facade, before the folder's delete
        bool deleted;
    };
    // Every folder starts with old.txt on the server, so a row without steps is refused. Deleting
    // or moving that file through the facade is enough to let the folder go.
    const std::vector<Row> rows = {
        {"a server file", {}, false},
        {"a new local file not yet sent", {{ZVOP_CREATE_FILE, "new.txt", ""}}, false},
        {"every file deleted locally", {{ZVOP_DELETE_FILE, "old.txt", ""}}, true},
        {"a file moved out", {{ZVOP_RENAME, "old.txt", "/My Files/moved.txt"}}, true},
    };
    auto& facade = ZVFacade::instance();
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A folder of its own per row: what the content cache holds of one stays shown.
        const std::string name = "d" + std::to_string(++n), folder = "/My Files/" + name;
        serverWrite("/user1/" + name + "/old.txt", "old");
        // The cached listing of My Files may predate this row's folder, so it is fetched again
        // before the folder is listed.
        relist();
        ASSERT_TRUE(list(folder)->success);
        for (const Step& s : r.steps) {
            const std::string path = folder + "/" + s.path;
            // Stays null for an operation not handled below, so a new kind of step fails the
            // assertion instead of being skipped unnoticed.
            OutPayloadPtr done;
            if (s.op == ZVOP_CREATE_FILE) done = facade.create(path, false);
            if (s.op == ZVOP_DELETE_FILE) done = facade.deleteFile(path);
            if (s.op == ZVOP_RENAME) done = facade.rename(path, s.to);
            ASSERT_TRUE(done && done->success) << path;
        }
        const OutPayloadPtr out = facade.deleteFile(folder);
        EXPECT_EQ(out->success, r.deleted);
        EXPECT_EQ(out->error, r.deleted ? ZVError::None : ZVError::NotEmpty);
        // Checked before the replay is awaited: an accepted folder delete must have reached the
        // server by the time the call returns.
        EXPECT_EQ(serverHas("/user1/" + name), !r.deleted);
        EXPECT_EQ(names(list("/My Files")).count(name), r.deleted ? 0u : 1u);
        // Drains this row's changes so that none are pending when the next row starts.
        ASSERT_TRUE(replayed());
    }
}

TEST_F(HandlerTest, InformationOnTheEndOfAChainOfPendingRenamesFindsTheServerFile) {
    const std::string bytes = "the bytes of a, never read";
    serverWrite("/user1/a", bytes);
    ASSERT_TRUE(list("/My Files")->success);
    // Both renames stay pending, so the server knows the file only as /user1/a while the drive
    // shows it as c.
    holdJournal();
    auto& facade = ZVFacade::instance();
    ASSERT_TRUE(facade.rename("/My Files/a", "/My Files/b")->success);
    ASSERT_TRUE(facade.rename("/My Files/b", "/My Files/c")->success);

    OutPayloadPtr info = facade.getFileInfo("/My Files/c");
    ASSERT_EQ(info->entries.size(), 1u);
    EXPECT_EQ(names(info), (std::map<std::string, std::string>{{"c", std::to_string(bytes.size())}}));
    {
        // The block releases the lock before the next facade calls; std::mutex is not recursive,
        // so a call taking it again on this thread would deadlock.
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        EXPECT_EQ(info->entries[0]->value(PATH_KEY), "/user1/c");
    }
    EXPECT_TRUE(facade.getFileInfo("/My Files/a")->entries.empty());
    // The middle name existed only in the journal, and it must be as unknown as the first.
    EXPECT_TRUE(facade.getFileInfo("/My Files/b")->entries.empty());
    EXPECT_EQ(names(list("/My Files")), (std::map<std::string, std::string>{{"c", std::to_string(bytes.size())}}));

    std::string buffer(100, '\0');
    const OutPayloadPtr read = facade.readFile("/My Files/c", 0, 100, buffer.data());
    ASSERT_TRUE(read->success);
    // The result is the number of bytes read. The buffer is longer than the 26 bytes of the file,
    // so the zeros after them are cut off before comparing.
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(read->result)), bytes);
    EXPECT_TRUE(serverHas("/user1/a")) << "nothing was replayed yet";

    // Replaying both renames in order must leave the content under c alone, with neither earlier
    // name remaining.
    releaseJournal();
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/c"), bytes);
    EXPECT_FALSE(serverHas("/user1/a"));
    EXPECT_FALSE(serverHas("/user1/b"));
}

}  // namespace
