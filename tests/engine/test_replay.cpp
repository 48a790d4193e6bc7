// The journal replay against zvtestserver: conflicts with the server's copy, the names and kinds
// of uploads, temporary names, renames of files the server never had, a cache file deleted or
// renamed during its upload, failed and interrupted uploads.

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "engine/UIEvents.h"
#include "engine/ZVFS.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVFacade.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::eventually;
using zvtest::Fault;
using zvtest::readWholeFile;

namespace fs = std::filesystem;

namespace {

const std::string kUpload = "/upload";
const std::size_t kChunk = 20971520;

std::string changedText(const std::string& drivePath) {
    return "File " + drivePath +
           " has changed in server. Local updates cannot be uploaded. Please close and reopen the file to reload "
           "server copy";
}

void setServerTime(const std::string& file, long long seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

/// Every file below root whose name holds part.
std::vector<std::string> filesNamed(const std::string& root, const std::string& part) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(part) != std::string::npos) out.push_back(it->path().string());
    return out;
}

class ReplayTest : public zvtest::EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override { return {{"cachevalidationseconds", "3600"}}; }

    void SetUp() override {
        EngineTest::SetUp();
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        ui().clear();
        ASSERT_TRUE(ZVFacade::instance().getFileList("/My Files", false)->success);
    }

    OutPayloadPtr write(const std::string& drivePath, std::int64_t offset, const std::string& bytes) {
        return ZVFacade::instance().writeFile(drivePath, offset, static_cast<int>(bytes.size()), bytes.data());
    }
    std::string read(const std::string& drivePath) {
        std::string buffer(1 << 16, '\0');
        OutPayloadPtr out = ZVFacade::instance().readFile(drivePath, 0, static_cast<int>(buffer.size()), buffer.data());
        if (!out->success) {
            return "<read failed>";
        }
        buffer.resize(static_cast<std::size_t>(out->result));
        return buffer;
    }
    /// A new local file with these bytes.
    void createWith(const std::string& drivePath, const std::string& bytes) {
        ASSERT_TRUE(ZVFacade::instance().create(drivePath, false)->success);
        if (bytes.empty()) return;
        ASSERT_TRUE(write(drivePath, 0, bytes)->success);
    }
    /// The listing of My Files fetched afresh, as after a change on the server.
    void relist() { ASSERT_TRUE(ZVRemoteFS::instance().cacheFromServer("/user1")); }
    /// Stops the journal worker: what is journalled from now on waits for releaseJournal.
    void holdJournal() { ZVJournal::instance().setExiting(true); }
    void releaseJournal() { ZVJournal::instance().initialize(); }
    std::size_t count(const std::string& path) { return server().requests(path).size(); }

    bool activityHas(const std::string& text) {
        std::map<int, std::string> rows;
        ZVNotifier::instance().getActivityMessages(rows);
        for (const auto& [id, row] : rows)
            if (row.find(" : " + text + " # ") != std::string::npos) return true;
        return false;
    }
    bool notificationQueued(const std::string& text) {
        for (const auto& t : ZVNotifier::instance().pendingForTests())
            if (t == text) return true;
        return false;
    }
    bool told(const std::string& text) { return activityHas(text) && notificationQueued(text); }
    bool recoveredHolds(const std::string& drivePath, const std::string& bytes) {
        int copies = 0;
        for (const auto& f : recoveredFiles()) copies += f == drivePath;
        return copies == 1 && readWholeFile(recovered() + drivePath) == bytes;
    }
};

struct ConflictCase {
    const char* name;
    /// Brings the file to a pending local change while the server's copy moved on; returns the
    /// local bytes. The journal is held.
    std::function<std::string(const std::string& serverPath, const std::string& drivePath)> prepare;
};

TEST_F(ReplayTest, AServerCopyThatChangedSinceTheDownloadIsNotOverwrittenAndTheLocalOneIsKept) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "conflicts");
    const std::vector<ConflictCase> cases = {
        {"size differs from the download record",
         [this](const std::string& sp, const std::string& dp) {
             serverWrite(sp, std::string(1200, 'S'));
             relist();
             EXPECT_EQ(read(dp).size(), 1200u);
             ZVLocalFS::DownloadRecord record;
             EXPECT_TRUE(ZVLocalFS::instance().getDownloadRecord(sp, record));
             holdJournal();
             EXPECT_TRUE(write(dp, 0, "LOCAL")->success);
             ZVLocalFS::instance().updateCachedRecord(sp, 1000, record.serverModified);
             return "LOCAL" + std::string(1195, 'S');
         }},
        {"same size, new time",
         [this](const std::string& sp, const std::string& dp) {
             setServerTime(serverWrite(sp, "hello world"), 1500000000);
             relist();
             EXPECT_EQ(read(dp), "hello world");
             holdJournal();
             EXPECT_TRUE(write(dp, 0, "LOCAL")->success);
             setServerTime(serverWrite(sp, "HELLO WORLD"), 1600000000);
             return std::string("LOCAL world");
         }},
        {"downloaded empty, filled on the server since",
         [this](const std::string& sp, const std::string& dp) {
             serverWrite(sp, "");
             relist();
             EXPECT_EQ(read(dp), "");
             holdJournal();
             EXPECT_TRUE(write(dp, 0, "LOCAL")->success);
             serverWrite(sp, "filled on the server");
             return std::string("LOCAL");
         }},
        {"new local file, the name appeared on the server",
         [this](const std::string& sp, const std::string& dp) {
             holdJournal();
             createWith(dp, "LOCAL");
             serverWrite(sp, "theirs");
             return std::string("LOCAL");
         }},
    };
    int n = 0;
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "conflict" + std::to_string(++n) + ".txt";
        const std::string serverPath = "/user1/" + name, drivePath = "/My Files/" + name;
        const std::string local = c.prepare(serverPath, drivePath);
        if (HasFatalFailure()) return;
        const std::string theirs = serverRead(serverPath);
        server().clearRequests();
        releaseJournal();
        ASSERT_TRUE(replayed());
        EXPECT_EQ(count(kUpload), 0u);
        EXPECT_EQ(serverRead(serverPath), theirs);
        EXPECT_TRUE(recoveredHolds(drivePath, local));
        EXPECT_TRUE(told(changedText(drivePath)));
        EXPECT_FALSE(activityHas("File " + name + " uploaded successfully."));
    }
}

TEST_F(ReplayTest, UploadsArriveUnderTheDriveNameAndAnEmptyFileGoesInOneRequest) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "upload names");
    struct Row {
        const char* name;
        std::string file;
        std::string bytes;
        bool chunked;
    };
    for (const Row& r : {Row{"content in chunks", "report.txt", "the report's text", true},
                         Row{"empty file in one request", "empty.txt", "", false}}) {
        SCOPED_TRACE(r.name);
        const std::string drivePath = "/My Files/" + r.file;
        holdJournal();
        createWith(drivePath, r.bytes);
        server().clearRequests();
        // The upload waits on the server a moment, so the drive can be looked at while it runs.
        const int slow = server().addFault(Fault::delay(kUpload, 1500));
        releaseJournal();
        ASSERT_TRUE(server().waitForRequests(kUpload, 1, 20000));
        EXPECT_TRUE(filesNamed(ZVLocalFS::instance().cacheRoot(), ".uploadtmp").empty());
        EXPECT_EQ(filesNamed(ZVUtil::instance().getTransferFolder(), ".uploadtmp").size(), 1u)
            << "the copy lies outside the cache tree";
        {
            const OutPayloadPtr listing = ZVFacade::instance().getFileList("/My Files", false);
            std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
            for (const auto& e : listing->entries) EXPECT_EQ(e->value(NAME_KEY).find(".uploadtmp"), std::string::npos);
        }
        ASSERT_TRUE(replayed());
        server().removeFault(slow);

        const auto uploads = server().requests(kUpload);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_NE(uploads[0].body.find("filename=\"" + r.file + "\""), std::string::npos);
        EXPECT_EQ(uploads[0].body.find(".uploadtmp"), std::string::npos);
        EXPECT_EQ(uploads[0].queryValue("path"), "/user1/");
        EXPECT_EQ(uploads[0].queryValue("complete"), r.chunked ? "1" : "");
        EXPECT_EQ(uploads[0].queryValue("offset"), r.chunked ? "0" : "");
        EXPECT_TRUE(serverHas("/user1/" + r.file));
        EXPECT_EQ(serverRead("/user1/" + r.file), r.bytes);
        EXPECT_TRUE(filesNamed(server().root(), ".uploadtmp").empty());
        EXPECT_TRUE(filesNamed(ZVUtil::instance().getTransferFolder(), ".uploadtmp").empty());
        EXPECT_TRUE(activityHas("File " + r.file + " uploaded successfully."));
    }
    // The download record names what the server now holds.
    EXPECT_EQ(ZVLocalFS::instance().getCachedFileSize("/user1/report.txt"), 17);
}

TEST_F(ReplayTest, ARenameToTheHiddenNameOfAFileDeletedWhileOpenDeletesItOnTheServer) {
    struct Row {
        const char* name;
        bool onServer;  // else a new local file, never sent
        std::size_t deletes;
    };
    // A new file has nothing on the server to delete, and no failure to tell.
    for (const Row& r : {Row{"a server file", true, 1}, Row{"a new file never sent", false, 0}}) {
        SCOPED_TRACE(r.name);
        const std::string file = r.onServer ? "open.txt" : "fresh.txt";
        const std::string drivePath = "/My Files/" + file, hidden = "/My Files/.fuse_hidden000" + file.substr(0, 1);
        if (r.onServer) {
            serverWrite("/user1/" + file, "open");
            relist();
        } else {
            holdJournal();
            createWith(drivePath, "written while open");
        }
        server().clearRequests();
        ASSERT_TRUE(ZVFacade::instance().rename(drivePath, hidden)->success);
        releaseJournal();
        ASSERT_TRUE(replayed());
        EXPECT_EQ(count(MORVIX_DELETE_COMMAND), r.deletes);
        EXPECT_EQ(count(MORVIX_RENAME_COMMAND), 0u);
        EXPECT_EQ(count(kUpload), 0u);
        EXPECT_FALSE(serverHas("/user1/" + file));
        EXPECT_FALSE(serverHas("/user1/" + hidden.substr(10)));
        EXPECT_EQ(activityHas("Deleting " + drivePath), r.onServer);
        for (const auto& text : ZVNotifier::instance().pendingForTests())
            EXPECT_EQ(text.find("failed"), std::string::npos) << text;
        EXPECT_TRUE(recoveredFiles().empty());
    }
}

TEST_F(ReplayTest, ARenameOfAFileTheServerNeverHadUploadsTheTarget) {
    holdJournal();
    createWith("/My Files/final.txt", "saved content");
    auto rename = std::make_shared<InPayload>();
    rename->op = ZVOP_RENAME;
    rename->path = "/My Files/scratch.txt";
    rename->toPath = "/My Files/final.txt";
    ZVJournal::instance().setEntriesForTests({rename});
    server().clearRequests();
    releaseJournal();
    ASSERT_TRUE(replayed());
    EXPECT_EQ(count(MORVIX_RENAME_COMMAND), 0u);
    ASSERT_EQ(count(kUpload), 1u);
    EXPECT_NE(server().requests(kUpload)[0].body.find("filename=\"final.txt\""), std::string::npos);
    EXPECT_EQ(serverRead("/user1/final.txt"), "saved content");
    EXPECT_FALSE(serverHas("/user1/scratch.txt"));
    EXPECT_TRUE(told("Sending /My Files/final.txt"));
}

TEST_F(ReplayTest, ACacheFileDeletedDuringItsUploadEndsTheUploadWithANoticeAndNoRecoveredCopy) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "upload of a deleted file");
    const std::string drivePath = "/My Files/big.bin";
    holdJournal();
    createWith(drivePath, zvtest::patternBytes(kChunk + 4096));
    server().clearRequests();
    server().addFault(Fault::delay(kUpload, 3000).onNth(1));
    releaseJournal();
    ASSERT_TRUE(server().waitForRequests(kUpload, 1, 60000));
    ASSERT_TRUE(ZVFacade::instance().deleteFile(drivePath)->success);
    EXPECT_FALSE(fs::exists(cacheFile(drivePath)));
    EXPECT_TRUE(ui().waitFor(
        [](const zvtest::UiEvent& e) {
            return e.code == SHOW_NOTIFICATION && e.text == "File upload aborted because original file has been deleted!" &&
                   e.value == 1;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(replayed());
    EXPECT_EQ(count(kUpload), 1u) << "the second chunk is never sent";
    EXPECT_TRUE(recoveredFiles().empty());
    EXPECT_FALSE(serverHas("/user1/big.bin"));
    EXPECT_FALSE(activityHas("File big.bin uploaded successfully."));
    EXPECT_TRUE(filesNamed(ZVUtil::instance().getTransferFolder(), ".uploadtmp").empty());
}

// The upload is under way (its conflict check waits on a slow server) when the file is renamed:
// the content follows the file and reaches the server under the new name, without a Recovered
// copy and without the server's old content moved there in its place.
TEST_F(ReplayTest, AFileRenamedWhileItsUploadIsUnderWayArrivesUnderTheNewName) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "upload of a renamed file");
    createWith("/My Files/draft.txt", "first");
    ASSERT_TRUE(replayed());
    ASSERT_EQ(serverRead("/user1/draft.txt"), "first");
    holdJournal();
    ASSERT_TRUE(write("/My Files/draft.txt", 0, "second version")->success);
    server().clearRequests();
    server().addFault(Fault::delay("/core/fileinfo", 1500).onNth(1));
    releaseJournal();
    ASSERT_TRUE(server().waitForRequests("/core/fileinfo", 1, 60000));
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/draft.txt", "/My Files/final.txt")->success);
    ASSERT_TRUE(replayed(std::chrono::seconds(60)));
    EXPECT_EQ(serverRead("/user1/final.txt"), "second version");
    EXPECT_FALSE(serverHas("/user1/draft.txt"));
    EXPECT_TRUE(recoveredFiles().empty());
    EXPECT_EQ(read("/My Files/final.txt"), "second version");
}

// Files sent and deleted by the replay are written into the folder's held listing from the
// server's own answers: filling a folder does not list it again for every file, and the listing
// still shows exactly what the server holds.
TEST_F(ReplayTest, SentAndDeletedFilesUpdateTheHeldListingWithoutListingAgain) {
    createWith("/My Files/keep.txt", "kept");
    createWith("/My Files/gone.txt", "short-lived");
    ASSERT_TRUE(replayed());
    ASSERT_TRUE(ZVFacade::instance().deleteFile("/My Files/gone.txt")->success);
    ASSERT_TRUE(write("/My Files/keep.txt", 4, " and grown")->success);
    server().clearRequests();
    ASSERT_TRUE(replayed());
    ASSERT_EQ(serverRead("/user1/keep.txt"), "kept and grown");
    ASSERT_FALSE(serverHas("/user1/gone.txt"));

    EXPECT_EQ(count(MORVIX_GETFILELIST_COMMAND), 0u);
    ZVFSEntryPtr kept = ZVRemoteFS::instance().findCachedNode("/user1/keep.txt");
    ASSERT_TRUE(kept);
    {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        EXPECT_EQ(kept->value(FULL_SIZE_KEY), "14");
    }
    EXPECT_FALSE(ZVRemoteFS::instance().findCachedNode("/user1/gone.txt"));
    std::vector<std::string> names;
    for (const auto& e : ZVRemoteFS::instance().getRemoteFileList("/My Files", false)) names.push_back(e->value(NAME_KEY));
    EXPECT_EQ(std::count(names.begin(), names.end(), "keep.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "gone.txt"), 0);
    EXPECT_EQ(count(MORVIX_GETFILELIST_COMMAND), 0u);
}

TEST_F(ReplayTest, AFailedUploadIsToldAndKeptInRecoveredNeverReportedAsSent) {
    struct Row {
        const char* name;
        std::string file;
        std::string bytes;
        Fault fault;
        std::size_t tries;  // uploads sent: a server that cannot be reached gets three more
    };
    const std::vector<Row> rows = {
        {"chunk refused", "refused.txt", "refused content", Fault::failUploadChunk(1), 1},
        {"single request refused", "refused-empty.txt", "", Fault::failUploadChunk(1), 1},
        {"uploads never answered", "unreachable.txt", "unsent content", Fault::dropBeforeStatus(kUpload), 4},
        // Nothing can be checked, so nothing is sent: the server copy is never overwritten blind.
        {"server unreachable for good", "unchecked.txt", "unsent content", Fault::dropBeforeStatus(""), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string drivePath = "/My Files/" + r.file;
        holdJournal();
        createWith(drivePath, r.bytes);
        server().clearRequests();
        const int fault = server().addFault(r.fault);
        releaseJournal();
        ASSERT_TRUE(replayed());
        server().removeFault(fault);
        EXPECT_EQ(count(kUpload), r.tries);
        EXPECT_FALSE(serverHas("/user1/" + r.file));
        EXPECT_TRUE(recoveredHolds(drivePath, r.bytes));
        if (r.tries == 0) {
            EXPECT_TRUE(told("File " + drivePath +
                             " could not be checked against the server copy. Local updates were copied to the "
                             "recovered folder"));
            while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
            continue;
        }
        // The connector's reason reaches the user after the upload's own line, in the activity
        // list and as a notification.
        const std::vector<std::string> queued = ZVNotifier::instance().pendingForTests();
        auto uploading = std::find(queued.begin(), queued.end(), "Uploading " + drivePath);
        ASSERT_NE(uploading, queued.end());
        const std::vector<std::string> reasons(std::next(uploading), queued.end());
        ASSERT_EQ(reasons.size(), 1u) << ::testing::PrintToString(reasons);
        EXPECT_TRUE(activityHas(reasons[0]));
        if (r.fault.kind == zvtest::FaultKind::FailUploadChunk) {
            EXPECT_EQ(reasons[0], r.fault.body);
        }
        EXPECT_FALSE(activityHas("File " + r.file + " uploaded successfully."));
        EXPECT_EQ(ZVLocalFS::instance().getCachedFileSize("/user1/" + r.file), -1);
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
    }
}

TEST_F(ReplayTest, ChangesReplayedWhileTheServerCannotBeReachedAreSentOnceItIsBack) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "changes during an outage");
    // Back-off waits of 200 ms and more: the test brings the server back before the next try.
    ZVJournal::setSecondForTests(std::chrono::milliseconds(100));
    struct Row {
        const char* name;
        std::string from, to;  // to empty: a delete
        std::vector<std::string> serverAfter, goneAfter;
    };
    const std::vector<Row> rows = {
        {"delete", "gone.txt", "", {}, {"gone.txt"}},
        {"rename of a file never read", "old.txt", "new.txt", {"new.txt"}, {"old.txt"}},
        {"deleted while open", "open.txt", ".fuse_hidden0002", {}, {"open.txt", ".fuse_hidden0002"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        serverWrite("/user1/" + r.from, "server bytes");
        relist();
        holdJournal();
        auto& facade = ZVFacade::instance();
        if (r.to.empty()) {
            ASSERT_TRUE(facade.deleteFile("/My Files/" + r.from)->success);
        } else {
            ASSERT_TRUE(facade.rename("/My Files/" + r.from, "/My Files/" + r.to)->success);
        }
        server().clearRequests();
        const int down = server().addFault(Fault::dropBeforeStatus(""));
        releaseJournal();
        // Until the journal's first try met the closed server (or it gave up on the entry).
        ASSERT_TRUE(eventually([&] {
            return !server().requests().empty() || ZVJournal::instance().getJournalEntries().empty();
        }));
        server().removeFault(down);
        ASSERT_TRUE(replayed());
        for (const auto& name : r.serverAfter) EXPECT_EQ(serverRead("/user1/" + name), "server bytes") << name;
        for (const auto& name : r.goneAfter) EXPECT_FALSE(serverHas("/user1/" + name)) << name;
        for (const auto& text : ZVNotifier::instance().pendingForTests())
            EXPECT_EQ(text.find("failed"), std::string::npos) << text;
        EXPECT_TRUE(recoveredFiles().empty());
    }
}

TEST_F(ReplayTest, AnUploadCutOffByAnUnreachableServerIsSentAgainWhenItIsBack) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "interrupted upload");
    // Back-off waits of 200 ms and more: the test brings the server back before the next try.
    ZVJournal::setSecondForTests(std::chrono::milliseconds(100));
    const std::string drivePath = "/My Files/long.bin";
    serverWrite("/user1/long.bin", "the old version");
    relist();
    ASSERT_EQ(read(drivePath), "the old version");
    const std::string bytes = zvtest::patternBytes(kChunk + 4096, 7);
    holdJournal();
    ASSERT_TRUE(write(drivePath, 0, bytes)->success);
    server().clearRequests();
    server().addFault(Fault::delay(kUpload, 1500).onNth(1));
    releaseJournal();
    ASSERT_TRUE(server().waitForRequests(kUpload, 1, 60000));
    // The server goes away while the first chunk is on it: every later request is cut off.
    const std::size_t seen = server().requests().size();
    const int down = server().addFault(Fault::dropBeforeStatus(""));
    ASSERT_TRUE(eventually([&] { return server().requests().size() > seen; }, std::chrono::seconds(60)))
        << "the upload meets the closed server";
    EXPECT_EQ(serverRead("/user1/long.bin"), "the old version") << "never half-written";
    server().removeFault(down);

    ASSERT_TRUE(replayed(std::chrono::seconds(120)));
    EXPECT_EQ(serverRead("/user1/long.bin"), bytes);
    EXPECT_TRUE(recoveredFiles().empty());
    EXPECT_TRUE(activityHas("File long.bin uploaded successfully."));
    EXPECT_FALSE(notificationQueued(changedText(drivePath)));
    EXPECT_GE(count(kUpload), 3u) << "the cut-off try, then the whole file again";
}

TEST_F(ReplayTest, ContentReadUnderAPendingRenamesOldNameIsNeverAnotherFilesWhenTheReplayMovesIt) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "read during a rename's replay");
    // a is renamed to c, then b to a: until the replay, c's bytes lie on the server under "a".
    serverWrite("/user1/a.txt", "the bytes of a");
    serverWrite("/user1/b.txt", "the bytes of b");
    relist();
    holdJournal();
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/a.txt", "/My Files/c.txt")->success);
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/b.txt", "/My Files/a.txt")->success);
    // The download of c, from "a", is held at the server while the journal replays both renames.
    server().addFault(Fault::delay(MORVIX_DOWNLOADFILE_COMMAND, 1000).onNth(1));
    std::string got;
    std::thread reader([&] { got = read("/My Files/c.txt"); });
    ASSERT_TRUE(server().waitForRequests(MORVIX_DOWNLOADFILE_COMMAND, 1, 20000));
    releaseJournal();
    reader.join();
    EXPECT_EQ(got, "the bytes of a");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/c.txt"), "the bytes of a");
    EXPECT_EQ(serverRead("/user1/a.txt"), "the bytes of b");
    EXPECT_EQ(read("/My Files/c.txt"), "the bytes of a");
}

TEST_F(ReplayTest, AFolderRenamedWhileAMoveIntoItIsReplayedTakesTheMovedFileAlong) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "folder rename during a replay");
    serverWrite("/user1/d.txt", "moved in");
    serverWrite("/user1/G/x.txt", "x");
    relist();
    ASSERT_TRUE(ZVFacade::instance().getFileList("/My Files/G", false)->success);
    holdJournal();
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/d.txt", "/My Files/G/b.txt")->success);
    // The move is on its way to the server when the folder is renamed, which the server does at once.
    server().addFault(Fault::delay(MORVIX_RENAME_COMMAND, 1000).onNth(1));
    releaseJournal();
    ASSERT_TRUE(server().waitForRequests(MORVIX_RENAME_COMMAND, 1, 20000));
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/G", "/My Files/F")->success);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/F/b.txt"), "moved in");
    EXPECT_EQ(serverRead("/user1/F/x.txt"), "x");
    EXPECT_FALSE(serverHas("/user1/d.txt"));
    EXPECT_FALSE(serverHas("/user1/G"));
    EXPECT_EQ(read("/My Files/F/b.txt"), "moved in");
}

TEST_F(ReplayTest, ServerErrorsAreTriedAgainAndACheckWithoutAnswerNeverOverwritesTheServerCopy) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "server errors during replay");
    const zvtest::ScriptedReply serverError{500, {{"Content-Type", "text/html"}}, "<html>Internal error</html>"};
    struct Row {
        const char* name;
        std::string file;
        std::string path;    // answered with a server error...
        bool always;         // ...every time, else once
        bool deleteIt;       // else: a local edit of the downloaded file
        bool reachesServer;  // else: the server keeps its copy and the edit is in Recovered
    };
    const std::vector<Row> rows = {
        {"file information fails once", "info-once.txt", MORVIX_FILEINFO_COMMAND, false, false, true},
        {"file information fails every time", "info-always.txt", MORVIX_FILEINFO_COMMAND, true, false, false},
        {"delete fails once", "delete-once.txt", MORVIX_DELETE_COMMAND, false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string serverPath = "/user1/" + r.file, drivePath = "/My Files/" + r.file;
        serverWrite(serverPath, "server bytes");
        relist();
        ASSERT_EQ(read(drivePath), "server bytes");
        holdJournal();
        if (r.deleteIt) {
            ASSERT_TRUE(ZVFacade::instance().deleteFile(drivePath)->success);
        } else {
            ASSERT_TRUE(write(drivePath, 0, "LOCAL")->success);
        }
        if (r.always) {
            server().script(r.path, serverError);
        } else {
            server().scriptSequence(r.path, {serverError});
        }
        releaseJournal();
        ASSERT_TRUE(replayed());
        server().clearScript(r.path);
        if (r.deleteIt) {
            EXPECT_EQ(serverHas(serverPath), !r.reachesServer);
        } else if (r.reachesServer) {
            EXPECT_EQ(serverRead(serverPath), "LOCALr bytes");
            EXPECT_TRUE(recoveredFiles().empty());
        } else {
            EXPECT_EQ(serverRead(serverPath), "server bytes");
            EXPECT_TRUE(recoveredHolds(drivePath, "LOCALr bytes"));
            EXPECT_TRUE(told("File " + drivePath +
                             " could not be checked against the server copy. Local updates were copied to the "
                             "recovered folder"));
        }
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
    }
}

// A new file renamed over a server file and then renamed on: what the server held under the
// replaced name is deleted, never moved along to the new name by the later rename.
TEST_F(ReplayTest, AServerFileReplacedByANewOneThatMovedOnIsDeletedNotRenamedAlong) {
    serverWrite("/user1/p.txt", "the server's p, replaced");
    relist();
    ASSERT_EQ(read("/My Files/p.txt"), "the server's p, replaced");
    holdJournal();
    createWith("/My Files/n.txt", "new");
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/n.txt", "/My Files/p.txt")->success);
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/p.txt", "/My Files/q.txt")->success);
    server().clearRequests();
    releaseJournal();
    ASSERT_TRUE(replayed());
    EXPECT_FALSE(serverHas("/user1/p.txt"));
    EXPECT_FALSE(serverHas("/user1/n.txt"));
    EXPECT_EQ(serverRead("/user1/q.txt"), "new");
    EXPECT_EQ(count(MORVIX_RENAME_COMMAND), 0u) << "the replaced version went to q.txt first";
    EXPECT_EQ(count(MORVIX_DELETE_COMMAND), 1u);
    EXPECT_TRUE(recoveredFiles().empty());
}

// The version a file was renamed to, or renamed over, stays the one its upload may replace: a
// change made on the server since is a conflict, and no change is none.
TEST_F(ReplayTest, AFileMovedOrRenamedOverKeepsTheServerVersionItRestsOn) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "records of moved files");
    struct Row {
        const char* name;
        // Leaves a pending local change of the target with the journal held; returns its path.
        std::function<std::string(const std::string& tag)> prepare;
    };
    const auto mv = [](const std::string& from, const std::string& to) {
        ASSERT_TRUE(ZVFacade::instance().rename(from, to)->success);
    };
    const std::vector<Row> rows = {
        {"renamed, sent, then written",
         [&](const std::string& tag) {
             serverWrite("/user1/a" + tag, "version one");
             relist();
             EXPECT_EQ(read("/My Files/a" + tag), "version one");
             mv("/My Files/a" + tag, "/My Files/b" + tag);
             EXPECT_TRUE(replayed());
             holdJournal();
             EXPECT_TRUE(write("/My Files/b" + tag, 0, "LOCAL")->success);
             return std::string("b") + tag;
         }},
        {"renamed over a downloaded file of another size",
         [&](const std::string& tag) {
             serverWrite("/user1/c" + tag, "short");
             serverWrite("/user1/d" + tag, "a much longer version");
             relist();
             EXPECT_EQ(read("/My Files/c" + tag), "short");
             EXPECT_EQ(read("/My Files/d" + tag), "a much longer version");
             mv("/My Files/c" + tag, "/My Files/d" + tag);
             EXPECT_TRUE(replayed());
             holdJournal();
             EXPECT_TRUE(write("/My Files/d" + tag, 0, "LOCAL")->success);
             return std::string("d") + tag;
         }},
        {"a new file renamed over one only listed",
         [&](const std::string& tag) {
             serverWrite("/user1/p" + tag, "listed, never read");
             relist();
             holdJournal();
             createWith("/My Files/n" + tag, "NEW");
             mv("/My Files/n" + tag, "/My Files/p" + tag);
             return std::string("p") + tag;
         }},
    };
    int n = 0;
    for (const Row& r : rows) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (changed ? ", emptied on the server" : ", unchanged on the server"));
            const std::string tag = std::to_string(++n) + ".txt";
            const std::string name = r.prepare(tag);
            if (HasFatalFailure()) return;
            const std::string serverPath = "/user1/" + name, drivePath = "/My Files/" + name;
            const std::string local = read(drivePath);
            // Emptied, not rewritten: only the base record tells an emptied server copy from nothing to lose.
            if (changed) serverWrite(serverPath, "");
            releaseJournal();
            ASSERT_TRUE(replayed());
            if (changed) {
                EXPECT_EQ(serverRead(serverPath), "");
                EXPECT_TRUE(recoveredHolds(drivePath, local));
                EXPECT_TRUE(told(changedText(drivePath)));
            } else {
                EXPECT_EQ(serverRead(serverPath), local);
                EXPECT_FALSE(notificationQueued(changedText(drivePath)));
            }
            while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        }
    }
    EXPECT_EQ(recoveredFiles().size(), 3u);
}

}  // namespace

// A file entry whose name is a folder by the time it is replayed (the file was deleted before it
// was sent and a folder made in its place): settled at once, nothing sent, the queue drains.
TEST_F(ReplayTest, AFileEntryWhoseNameIsNowAFolderIsSettledAtOnce) {
    ASSERT_TRUE(ZVFacade::instance().create("/My Files/n0", true)->success);
    ASSERT_TRUE(replayed());
    holdJournal();
    std::vector<InPayloadPtr> entries;
    for (const ZVOP op : {ZVOP_CREATE_FILE, ZVOP_WRITE_FILE, ZVOP_RENAME}) {
        auto e = std::make_shared<InPayload>();
        e->op = op;
        e->path = op == ZVOP_RENAME ? "/My Files/gone" : "/My Files/n0";
        if (op == ZVOP_RENAME) e->toPath = "/My Files/n0";
        entries.push_back(e);
    }
    ZVJournal::instance().setEntriesForTests(entries);
    server().clearRequests();
    releaseJournal();
    ASSERT_TRUE(replayed(std::chrono::seconds(30)));
    EXPECT_EQ(count(kUpload), 0u);
    EXPECT_EQ(count(MORVIX_RENAME_COMMAND), 0u);
    EXPECT_TRUE(fs::is_directory(server().localPath("/user1/n0")));
    EXPECT_TRUE(recoveredFiles().empty());
}

// A folder delete waits for the changes inside it only while the journal can send them: without
// a worker it answers at once, and nothing is deleted.
TEST_F(ReplayTest, AFolderDeleteThatCannotSendWhatIsPendingInsideAnswersAtOnce) {
    ASSERT_TRUE(ZVFacade::instance().create("/My Files/dir", true)->success);
    ASSERT_TRUE(replayed());
    holdJournal();
    createWith("/My Files/dir/new.txt", "x");
    ASSERT_TRUE(ZVFacade::instance().deleteFile("/My Files/dir/new.txt")->success);
    const auto start = std::chrono::steady_clock::now();
    OutPayloadPtr out = ZVFacade::instance().deleteFile("/My Files/dir");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->error, ZVError::Io);
    EXPECT_TRUE(fs::is_directory(server().localPath("/user1/dir")));
    releaseJournal();
    ASSERT_TRUE(replayed());
    EXPECT_TRUE(ZVFacade::instance().deleteFile("/My Files/dir")->success);
    EXPECT_FALSE(serverHas("/user1/dir"));
}

// The file is renamed just after its entry was taken for replay, before anything was sent (the
// rename's entry comes after the one being replayed): the content follows the file and reaches
// the server under the new name, never lost while the server's older copy is renamed there.
TEST_F(ReplayTest, AFileRenamedJustAfterItsEntryWasTakenArrivesUnderTheNewName) {
    createWith("/My Files/draft.txt", "first");
    ASSERT_TRUE(replayed());
    holdJournal();
    ASSERT_TRUE(write("/My Files/draft.txt", 0, "second version")->success);
    std::atomic<bool> renamed{false};
    ZVJournal::instance().setReplayHookForTests([&](const InPayload& e, bool sent) {
        if (!sent && e.op == ZVOP_WRITE_FILE && e.path == "/My Files/draft.txt" && !renamed.exchange(true)) {
            EXPECT_TRUE(ZVFacade::instance().rename("/My Files/draft.txt", "/My Files/final.txt")->success);
        }
    });
    releaseJournal();
    const bool drained = replayed(std::chrono::seconds(60));
    ZVJournal::instance().setReplayHookForTests(nullptr);
    ASSERT_TRUE(drained);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(serverRead("/user1/final.txt"), "second version");
    EXPECT_FALSE(serverHas("/user1/draft.txt"));
    EXPECT_TRUE(recoveredFiles().empty());
}

// A new file deleted before it was sent, and a second file of its name then renamed away: the
// first one's entry has nothing to send and is settled at once. The later rename takes the second
// file, not the first: following it would never move the first entry, which would be given up
// with a false notice (and a copy in Recovered of whatever file has the name by then).
TEST_F(ReplayTest, ARenameAfterTheDeleteOfANewFileIsNotFollowedByTheDeletedFilesEntry) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "a deleted file's entry and a later rename");
    holdJournal();
    createWith("/My Files/n", "first");
    ASSERT_TRUE(ZVFacade::instance().deleteFile("/My Files/n")->success);
    createWith("/My Files/n", "second");
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/n", "/My Files/away")->success);
    std::atomic<int> takes{0};
    ZVJournal::instance().setReplayHookForTests([&](const InPayload& e, bool sent) {
        if (!sent && e.op == ZVOP_CREATE_FILE && e.path == "/My Files/n") ++takes;
    });
    server().clearRequests();
    releaseJournal();
    const bool drained = replayed(std::chrono::seconds(60));
    ZVJournal::instance().setReplayHookForTests(nullptr);
    ASSERT_TRUE(drained);
    EXPECT_EQ(takes.load(), 1) << "the deleted file's entry followed a rename of another file";
    EXPECT_FALSE(activityHas("The change of /My Files/n could not be sent to the server"));
    EXPECT_EQ(serverRead("/user1/away"), "second");
    EXPECT_FALSE(serverHas("/user1/n"));
    EXPECT_EQ(count(kUpload), 1u);
    EXPECT_TRUE(recoveredFiles().empty());
}

// A new file renamed away just after its entry was taken, and a new file made under its old
// name: the entry follows the renamed file, and the new one never goes up in its place (the
// pending rename would then move the new bytes onto the renamed file's name).
TEST_F(ReplayTest, AFileRenamedAwayAfterItsEntryWasTakenIsNotReplacedByANewFileOfItsName) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "a new file under a name taken for replay");
    holdJournal();
    createWith("/My Files/n", "first");
    std::atomic<bool> moved{false};
    ZVJournal::instance().setReplayHookForTests([&](const InPayload& e, bool sent) {
        if (sent || e.op != ZVOP_CREATE_FILE || e.path != "/My Files/n" || moved.exchange(true)) return;
        EXPECT_TRUE(ZVFacade::instance().rename("/My Files/n", "/My Files/away")->success);
        ASSERT_TRUE(ZVFacade::instance().create("/My Files/n", false)->success);
        EXPECT_TRUE(write("/My Files/n", 0, "second")->success);
    });
    releaseJournal();
    const bool drained = replayed(std::chrono::seconds(60));
    ZVJournal::instance().setReplayHookForTests(nullptr);
    ASSERT_TRUE(drained);
    ASSERT_TRUE(moved);
    EXPECT_EQ(serverRead("/user1/away"), "first");
    EXPECT_EQ(serverRead("/user1/n"), "second");
    EXPECT_TRUE(recoveredFiles().empty());
}

// A listing made while a rename is on its way to the server (sent, not yet out of the queue) sees
// either side of it, never a mix: a file never read here (shown only through the pending rename)
// shows under its new name throughout.
TEST_F(ReplayTest, AListingDuringTheReplayOfARenameShowsTheFileUnderItsNewName) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "a listing during a rename's replay");
    serverWrite("/user1/old.txt", "content");
    relist();
    holdJournal();
    ASSERT_TRUE(ZVFacade::instance().rename("/My Files/old.txt", "/My Files/new.txt")->success);
    std::future<OutPayloadPtr> listing;
    ZVJournal::instance().setReplayHookForTests([&](const InPayload& e, bool sent) {
        if (!sent || e.op != ZVOP_RENAME || listing.valid()) return;
        // The server has the new name now; its listing is fetched afresh.
        ZVRemoteFS::instance().dropCachedFolderData("/user1");
        listing = std::async(std::launch::async, [] { return ZVFacade::instance().getFileList("/My Files", true); });
        listing.wait_for(std::chrono::seconds(2));
    });
    releaseJournal();
    const bool drained = replayed(std::chrono::seconds(60));
    ZVJournal::instance().setReplayHookForTests(nullptr);
    ASSERT_TRUE(drained);
    ASSERT_TRUE(listing.valid());
    OutPayloadPtr out = listing.get();
    ASSERT_TRUE(out->success);
    EXPECT_EQ(zvtest::entrySizes(out->entries), (std::map<std::string, std::string>{{"new.txt", "7"}}));
}

// The replay takes a file's upload just as a rename has moved the cache copy, before the rename's
// entry is queued: the upload waits for that entry and follows the file. Taken for a deleted
// file, the change would be dropped and the rename would carry the server's older copy to the
// new name, with nothing in Recovered and nobody told.
TEST_F(ReplayTest, AnUploadTakenWhileARenameMovesItsFileBeforeQueuingItFollowsTheFile) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "an upload taken in the middle of a rename");
    createWith("/My Files/draft.txt", "first");
    ASSERT_TRUE(replayed());
    holdJournal();
    ASSERT_TRUE(write("/My Files/draft.txt", 0, "second version")->success);
    std::atomic<int> uploadsDone{0};
    ZVJournal::instance().setReplayHookForTests([&](const InPayload& e, bool sent) {
        if (sent && e.op == ZVOP_WRITE_FILE && e.path == "/My Files/draft.txt") ++uploadsDone;
    });
    const int waitsBefore = ZVJournal::instance().localRenameWaitsForTests();
    std::atomic<bool> held{false};
    std::atomic<bool> taken{false};
    ZVFS::setRenameHookForTests([&](const InPayload& r) {
        if (r.path != "/My Files/draft.txt" || held.exchange(true)) return;
        // The cache copy is at the new name; the worker now takes the upload of the old one.
        releaseJournal();
        ZVJournal::instance().wakeForTests();
        taken = eventually(
            [&] { return uploadsDone > 0 || ZVJournal::instance().localRenameWaitsForTests() > waitsBefore; },
            std::chrono::seconds(60));
    });
    const bool renamed = ZVFacade::instance().rename("/My Files/draft.txt", "/My Files/final.txt")->success;
    ZVFS::setRenameHookForTests(nullptr);
    const bool drained = replayed(std::chrono::seconds(60));
    ZVJournal::instance().setReplayHookForTests(nullptr);
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(held);
    ASSERT_TRUE(taken) << "the replay never took the upload during the rename";
    ASSERT_TRUE(drained);
    EXPECT_EQ(serverRead("/user1/final.txt"), "second version");
    EXPECT_FALSE(serverHas("/user1/draft.txt"));
    EXPECT_TRUE(recoveredFiles().empty());
}
