// The content cache: downloads (whole or not at all, with the server's time, private modes),
// validation against the server's size and time, conflicts with pending writes, the file
// operations on cached copies (reads and writes past the end, set size, lock on edit, read-only
// folders, crossing renames) and the behaviour without a session.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/FsDB.h"
#include "engine/ZVFacade.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVLocker.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::EngineTest;
using zvtest::eventually;
using zvtest::readWholeFile;

namespace fs = std::filesystem;

namespace {

// Access and modification time both get the given whole second with no fraction, so fileTime can
// later compare for equality. A caller writes the file first and sets the time last, since the
// write itself moves the time. The ASSERT leaves only this helper, not the calling test.
void setServerTime(const std::string& file, long long seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

// Gives -1 when stat fails, which no time used by these tests equals, so a missing copy fails the
// comparison instead of passing as an old one.
long long fileTime(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

// The mask 07777 keeps the set-id and sticky bits as well as the permissions, so a stray one also
// breaks an exact check such as 0600. A missing path gives 0, which cannot pass for 0600 or 0700.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

/// Every regular file below a folder (none when it is missing).
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> out;
    // The error_code overloads keep a missing or unreadable folder from throwing. The error ends
    // the loop, and what was gathered so far is returned, which is an empty list when the root
    // itself cannot be opened.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path().string());
    return out;
}

/// Restores the process umask at the end of a scope.
class UmaskScope {
public:
    // umask() sets the new mask and returns the old one in a single call, so the initializer does
    // both. The mask belongs to the whole process, so threads running during the scope create
    // their files under it too.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// Shared fixture for the cache tests. Its SetUp reads period_ and lockOnEdit_, so a derived
// fixture has to change them before it calls ContentCacheTest::SetUp; changing them afterwards
// would leave the settings at their old values.
class ContentCacheTest : public EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override { return {{"cachevalidationseconds", period_}}; }

    void SetUp() override {
        EngineTest::SetUp();  // first: it opens the settings database in the test home
        // Written in both cases, not just when locking is wanted, so the test starts from a known
        // value whatever the settings held before.
        FsDB::instance().setConfigValue("config", "lockonupdate", lockOnEdit_ ? "1" : "0");
        // Texts queued by earlier tests of this program.
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        // Comes after the drain, because delivering the queued texts may itself show them in the
        // test's user interface, and they would then count as this test's own.
        ui().clear();
    }

    void TearDown() override {
        EngineTest::TearDown();
        // Puts the setting back even after a test that turned it on by itself, as
        // NoStreamOrNoSessionFailsCleanly does.
        FsDB::instance().setConfigValue("config", "lockonupdate", "0");
    }

    /// Reads through the facade; ok tells whether the read succeeded.
    std::string read(const std::string& drivePath, std::int64_t offset = 0, int size = 1 << 20, bool* ok = nullptr,
                     ZVError* error = nullptr) {
        // The buffer has the full requested size and is cut to the byte count the facade reports.
        // A failed read returns "", exactly as a successful read at the end of a file does, so a
        // test that must tell them apart passes ok.
        std::string buffer(static_cast<std::size_t>(size), '\0');
        OutPayloadPtr out = ZVFacade::instance().readFile(drivePath, offset, size, buffer.data());
        if (ok) *ok = out->success;
        if (error) *error = out->error;
        if (!out->success) return "";
        buffer.resize(static_cast<std::size_t>(out->result));
        return buffer;
    }
    OutPayloadPtr write(const std::string& drivePath, std::int64_t offset, const std::string& bytes) {
        // Length and data are passed separately, so zero bytes inside the text are written like
        // any others.
        return ZVFacade::instance().writeFile(drivePath, offset, static_cast<int>(bytes.size()), bytes.data());
    }
    std::size_t count(const std::string& path) { return server().requests(path).size(); }
    /// The listing of My Files fetched afresh, as the drive sees files written behind its back.
    bool relist() { return ZVRemoteFS::instance().cacheFromServer("/user1"); }
    /// Keeps journal entries pending: the worker waits an hour per second.
    void holdJournal() { ZVJournal::setSecondForTests(std::chrono::hours(1)); }
    /// Lets held entries go: the sleeping worker is ended and a new one with a short second
    /// takes them over.
    void releaseJournal() {
        ZVJournal& journal = ZVJournal::instance();
        // The entries are copied out before the old worker is told to exit and put back once the
        // new one is running. The short second is set ahead of initialize() so that the new worker
        // starts with it. It stays in force afterwards, which is why a table row that needs
        // pending entries calls holdJournal() again.
        const JournalSnapshot held = journal.entriesForTests();
        journal.setExiting(true);
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        journal.initialize();
        journal.setEntriesForTests(held);
    }

    // Seconds during which a cached copy is used without asking the server. An hour outlasts a
    // test, so nothing is validated unless the test lowers the period; "0" makes each open
    // validate.
    std::string period_ = "3600";
    bool lockOnEdit_ = false;
};

// Every open asks the server.
class ValidatingCacheTest : public ContentCacheTest {
protected:
    void SetUp() override {
        // Must precede the base SetUp, which is where the settings are put in place.
        period_ = "0";
        ContentCacheTest::SetUp();
    }
};

TEST_F(ContentCacheTest, FirstReadDownloadsWithTheServerTimeIntoPrivateFilesWhateverTheUmask) {
    // With a mask of 0 nothing is taken away from the mode a file is created with, so the 0600 and
    // 0700 found below must come from the cache code and not from a strict umask.
    const UmaskScope open(0);
    const std::string backing = serverWrite("/user1/docs/deep/a.txt", "hello world");
    setServerTime(backing, 1500000000);
    // The folder is listed first and the requests are cleared afterwards, so the counts below
    // belong to the read alone.
    ASSERT_TRUE(ZVFacade::instance().getFileList("/My Files/docs/deep", false)->success);
    server().clearRequests();

    EXPECT_EQ(read("/My Files/docs/deep/a.txt"), "hello world");
    EXPECT_EQ(count("/core/downloadfile"), 1u);
    EXPECT_EQ(count("/core/getfilelist"), 0u) << "a first download refreshes no listing";

    const std::string file = cacheFile("/My Files/docs/deep/a.txt");
    EXPECT_EQ(readWholeFile(file), "hello world");
    EXPECT_EQ(fileTime(file), 1500000000);
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string root = ZVLocalFS::instance().cacheRoot();
    // Climbs from the file's folder to the cache root and checks each level. The parents get
    // shorter with every step, so the loop ends at the first one whose text is shorter than the
    // root's; folders above the cache are not checked.
    for (fs::path p = fs::path(file).parent_path(); p.string().size() >= root.size(); p = p.parent_path())
        EXPECT_EQ(modeOf(p.string()), 0700u) << p;
    EXPECT_EQ(modeOf(ZVUtil::instance().getTransferFolder()), 0700u);
    EXPECT_EQ(modeOf(recovered()), 0700u);
    // 11 is the length of "hello world". A file that was never cached gives -1 and not 0, because
    // 0 is the size of a cached empty file.
    EXPECT_EQ(ZVLocalFS::instance().getCachedFileSize("/user1/docs/deep/a.txt"), 11);
    EXPECT_EQ(ZVLocalFS::instance().getCachedFileSize("/user1/docs/deep/never.txt"), -1);
}

TEST_F(ContentCacheTest, ReadInsideThePeriodAsksNothingAndAfterItOneInformationRequest) {
    serverWrite("/user1/a.txt", "unchanged");
    ASSERT_EQ(read("/My Files/a.txt"), "unchanged");
    ZVLocalFS::DownloadRecord first;
    ASSERT_TRUE(ZVLocalFS::instance().getDownloadRecord("/user1/a.txt", first));

    server().clearRequests();
    // Offset 2 and size 3 of "unchanged" skip "un" and give "cha". A partial read is served from
    // the copy without a request, just as a whole one is.
    EXPECT_EQ(read("/My Files/a.txt", 2, 3), "cha");
    EXPECT_TRUE(server().requests().empty()) << server().requests().front().path;

    // Lowering the period in the middle of the test makes the existing copy due for validation at
    // the next open, without waiting an hour.
    writeConfig({{"cachevalidationseconds", "0"}});
    server().clearRequests();
    EXPECT_EQ(read("/My Files/a.txt"), "unchanged");
    EXPECT_EQ(count("/core/fileinfo"), 1u);
    EXPECT_EQ(server().requests().size(), 1u) << "an unchanged file is not downloaded or listed again";
    ZVLocalFS::DownloadRecord renewed;
    ASSERT_TRUE(ZVLocalFS::instance().getDownloadRecord("/user1/a.txt", renewed));
    // Finding the file unchanged still renews the record, so a new period starts from this check.
    // Without the renewal, each open after the first period would ask the server again.
    EXPECT_GT(renewed.established, first.established);
    EXPECT_EQ(renewed.size, first.size);
}

// One change made on the server: the text before and after, and the modification time given to the
// new version. The pending-write test leaves before empty and starts each row from "hello world".
struct ServerChange {
    const char* name;
    std::string before;
    std::string after;
    long long time;
};

// Each row isolates one reason to download again. "size" goes from 11 to 20 bytes; "time" keeps 11
// bytes, so only the modification time gives it away; "empty" starts with a copy of 0 bytes, which
// must count as a cached file and not as a missing one.
TEST_F(ValidatingCacheTest, ChangedSizeOrSameSizeWithNewTimeDownloadsAgainAndRelists) {
    for (const ServerChange& c : {ServerChange{"size", "hello world", "a longer server text", 1600000000},
                                  ServerChange{"time", "hello world", "HELLO WORLD", 1600000500},
                                  ServerChange{"empty", "", "no longer empty", 1600000900}}) {
        SCOPED_TRACE(c.name);
        const std::string serverPath = std::string("/user1/") + c.name + ".txt";
        const std::string drivePath = std::string("/My Files/") + c.name + ".txt";
        setServerTime(serverWrite(serverPath, c.before), 1500000000);
        ASSERT_TRUE(relist());
        ASSERT_EQ(read(drivePath), c.before);
        ASSERT_EQ(ZVLocalFS::instance().getCachedFileSize(serverPath), static_cast<std::int64_t>(c.before.size()));

        setServerTime(serverWrite(serverPath, c.after), c.time);
        server().clearRequests();
        EXPECT_EQ(read(drivePath), c.after);
        EXPECT_EQ(count("/core/fileinfo"), 1u);
        EXPECT_EQ(count("/core/downloadfile"), 1u);
        // Unlike a first download, a detected change also fetches the listing again, since the
        // listing held by the drive still describes the old version.
        EXPECT_EQ(count("/core/getfilelist"), 1u);
        EXPECT_EQ(fileTime(cacheFile(drivePath)), c.time) << "the copy carries the new version's time";

        // The new version is the one on record: the next open finds it unchanged.
        server().clearRequests();
        // Reading once more proves that the size and time on record were replaced along with the
        // bytes. If the old ones had stayed, this open would see a change again and download a
        // second time.
        EXPECT_EQ(read(drivePath), c.after);
        EXPECT_EQ(count("/core/downloadfile"), 0u);
        EXPECT_EQ(count("/core/fileinfo"), 1u);
    }
    EXPECT_TRUE(recoveredFiles().empty());
}

TEST_F(ValidatingCacheTest, ServerChangeWhileAWriteIsPendingKeepsTheLocalCopyAndSavesItInRecovered) {
    // In the "time" row the server's text is 11 bytes long, the same as "hello world" and as the
    // edited copy "LOCAL world", so only the time reveals the conflict.
    for (const ServerChange& c : {ServerChange{"size", "", "the server's own longer edit", 1600000000},
                                  ServerChange{"time", "", "SERVER-SIDE", 1600000500}}) {
        SCOPED_TRACE(c.name);
        const std::string serverPath = std::string("/user1/p") + c.name + ".txt";
        const std::string drivePath = std::string("/My Files/p") + c.name + ".txt";
        setServerTime(serverWrite(serverPath, "hello world"), 1500000000);
        ASSERT_EQ(read(drivePath), "hello world");
        // Has to come before the write. Otherwise the worker could send the edit before the server
        // file changes, and there would be no conflict to meet.
        holdJournal();
        ASSERT_TRUE(write(drivePath, 0, "LOCAL")->success);
        ASSERT_TRUE(ZVJournal::instance().isPendingUpload(serverPath));

        setServerTime(serverWrite(serverPath, c.after), c.time);
        ui().clear();
        server().clearRequests();
        EXPECT_EQ(read(drivePath), "LOCAL world");
        // A download here would replace the only copy of an edit that has not been sent, so the
        // read goes on with the local bytes and the edit is also saved in Recovered.
        EXPECT_EQ(count("/core/downloadfile"), 0u);
        const std::vector<std::string> saved = recoveredFiles();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0], drivePath);
        // The saved names are relative to the Recovered folder and begin with a slash, since they
        // repeat the drive path. They can therefore be appended to recovered() directly.
        EXPECT_EQ(readWholeFile(recovered() + saved[0]), "LOCAL world");
        const std::vector<std::string> told = ui().notifications();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Copied to ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find("/Recovered" + drivePath), std::string::npos) << told[0];
        EXPECT_EQ(serverRead(serverPath), c.after);

        // Drops the held entry and empties Recovered, since the next row again expects exactly one
        // saved file. The folder itself is made again so that the row starts with it in place.
        ZVJournal::instance().setEntriesForTests({});
        fs::remove_all(recovered());
        fs::create_directories(recovered());
    }
}

// One conflict met first by validation and then by the replay. The size of kept is also the number
// of "Copied to" texts expected, as each version kept is told once.
struct ConflictThenReplay {
    const char* name;
    std::string laterWrite;  // written after the validation saved the copy ("" for none)
    std::vector<std::pair<std::string, std::string>> kept;  // Recovered copies and their bytes
    std::size_t replayNotices;  // the replay's own "has changed in server" texts
};

// The validation and then the journal's replay both meet one server change: the local version is
// kept once and told once; a version written after the first copy is kept too.
TEST_F(ValidatingCacheTest, AConflictMetByValidationAndReplayIsKeptAndToldOncePerVersion) {
    const zvtest::Watchdog watchdog(std::chrono::seconds(120));
    const std::string drivePath = "/My Files/twice.txt";
    const std::string serverPath = "/user1/twice.txt";
    // In the first row both opens and the replay meet "LOCAL world", so one copy and one text
    // remain. In the second, "AGAIN" is written over the first five bytes after that copy was
    // saved; "AGAIN world" is a new version, so the replay keeps it under a numbered name and adds
    // its own notice.
    for (const ConflictThenReplay& c :
         {ConflictThenReplay{"same bytes", "", {{drivePath, "LOCAL world"}}, 0},
          ConflictThenReplay{"newer bytes",
                             "AGAIN",
                             {{drivePath, "LOCAL world"}, {"/My Files/twice (recovered 1).txt", "AGAIN world"}},
                             1}}) {
        SCOPED_TRACE(c.name);
        setServerTime(serverWrite(serverPath, "hello world"), 1500000000);
        ASSERT_TRUE(relist());
        ASSERT_EQ(read(drivePath), "hello world");
        holdJournal();
        ASSERT_TRUE(write(drivePath, 0, "LOCAL")->success);
        // The server changes while the edit is still held, so the two opens below and the later
        // replay all compare against the same newer version.
        setServerTime(serverWrite(serverPath, "the server's own edit"), 1600000000);
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        ui().clear();

        EXPECT_EQ(read(drivePath), "LOCAL world");
        EXPECT_EQ(read(drivePath), "LOCAL world") << "a second open meets the same conflict";
        if (!c.laterWrite.empty()) {
            ASSERT_TRUE(write(drivePath, 0, c.laterWrite)->success);
        }
        releaseJournal();
        ASSERT_TRUE(replayed());

        std::vector<std::string> expectedFiles;
        for (const auto& [file, bytes] : c.kept) {
            expectedFiles.push_back(file);
            EXPECT_EQ(readWholeFile(recovered() + file), bytes) << file;
        }
        std::vector<std::string> saved = recoveredFiles();
        // Both lists are sorted because a folder walk gives its files in no fixed order.
        std::sort(saved.begin(), saved.end());
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(saved, expectedFiles);
        const std::vector<std::string> told = ui().notifications();
        EXPECT_EQ(told.size(), c.kept.size()) << ::testing::PrintToString(told);
        for (const std::string& text : told) EXPECT_EQ(text.rfind("Copied to ", 0), 0u) << text;
        // These texts are still waiting in the notifier, apart from the "Copied to" ones read from
        // the user interface above. The queue was drained at the start of the row, so the count
        // covers this row alone.
        const std::vector<std::string> pending = ZVNotifier::instance().pendingForTests();
        EXPECT_EQ(std::count_if(pending.begin(), pending.end(),
                                [](const std::string& t) { return t.find("has changed in server") != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(c.replayNotices))
            << ::testing::PrintToString(pending);
        EXPECT_EQ(serverRead(serverPath), "the server's own edit");

        ZVJournal::instance().setEntriesForTests({});
        fs::remove_all(recovered());
        fs::create_directories(recovered());
        // Without the cached copy the next row starts from a fresh download of "hello world", not
        // from bytes this row edited.
        fs::remove(cacheFile(drivePath));
    }
}

struct DroppedDownload {
    const char* name;
    bool cachedBefore;  // the drop hits a download of a changed file whose old copy is cached
};

// A body that breaks off after 5000 of 200000 bytes must not become visible anywhere: not as the
// cached file, not in the local listing and not as a leftover in the transfer folder. The old
// copy, where there is one, stays as it was.
TEST_F(ValidatingCacheTest, DownloadDroppedMidBodyFailsTheReadLeavesNoFileAndTheNextReadDelivers) {
    std::string big(200000, '\0');
    // The letters repeat every 26 bytes, so a body that was cut short or joined at the wrong place
    // would in general differ from the original, which a block of one repeated byte would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    for (const DroppedDownload& d : {DroppedDownload{"first", false}, DroppedDownload{"again", true}}) {
        SCOPED_TRACE(d.name);
        const std::string serverPath = std::string("/user1/big-") + d.name + ".bin";
        const std::string drivePath = std::string("/My Files/big-") + d.name + ".bin";
        if (d.cachedBefore) {
            serverWrite(serverPath, "old version");
            ASSERT_TRUE(relist());
            ASSERT_EQ(read(drivePath), "old version");
        }
        // When a copy is already cached, no listing is fetched after this write, so the read has
        // to notice the new version through its own validation. In the first-download row the
        // listing is fetched next, so that the drive knows the file.
        serverWrite(serverPath, big);
        if (!d.cachedBefore) {
            ASSERT_TRUE(relist());
        }
        const int fault = server().addFault(zvtest::Fault::dropAfterBytes("/core/downloadfile", 5000));
        bool ok = true;
        ZVError error = ZVError::None;
        read(drivePath, 0, 1 << 20, &ok, &error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error, ZVError::None);
        // At least one and not exactly one: the test leaves open how often a broken download is
        // tried.
        EXPECT_GE(count("/core/downloadfile"), 1u);

        const std::string file = cacheFile(drivePath);
        if (d.cachedBefore) {
            EXPECT_EQ(readWholeFile(file), "old version") << "the old copy stays whole";
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        std::vector<std::string> cached = filesBelow(ZVLocalFS::instance().cacheRoot());
        // The whole cache is counted, not just the expected path, so a partial file under another
        // name would show up. This relies on each row removing its own copy at the end.
        EXPECT_EQ(cached.size(), d.cachedBefore ? 1u : 0u);
        ZVFSEntryList listed;
        ZVLocalFS::instance().getLocalFileList("/My Files", listed);
        EXPECT_EQ(listed.size(), d.cachedBefore ? 1u : 0u);
        EXPECT_TRUE(filesBelow(ZVUtil::instance().getTransferFolder()).empty());

        server().removeFault(fault);
        EXPECT_EQ(read(drivePath), big);
        EXPECT_EQ(readWholeFile(file), big);
        EXPECT_TRUE(filesBelow(ZVUtil::instance().getTransferFolder()).empty());
        fs::remove(file);
    }
}

TEST_F(ContentCacheTest, AWriteWhoseCopyCannotBeFetchedFailsAndTellsWhyWhenItKnows) {
    struct Row {
        const char* name;
        bool dropDownload;  // else the file is missing from the cached listing: nothing is fetched
    };
    for (const Row& r : {Row{"unknown", false}, Row{"dropped", true}}) {
        SCOPED_TRACE(r.name);
        const std::string serverPath = std::string("/user1/w-") + r.name + ".bin";
        const std::string drivePath = std::string("/My Files/w-") + r.name + ".bin";
        if (!r.dropDownload) {
            // Listed before the server file is written, so the listing does not contain it and the
            // write fails without a download. In the other row the listing comes after the write,
            // and the failure lies in the transfer.
            ASSERT_TRUE(relist());
        }
        serverWrite(serverPath, std::string(100000, 'q'));
        int fault = -1;
        if (r.dropDownload) {
            ASSERT_TRUE(relist());
            fault = server().addFault(zvtest::Fault::dropAfterBytes("/core/downloadfile", 1000));
        }
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
        EXPECT_FALSE(write(drivePath, 0, "x")->success);
        EXPECT_FALSE(fs::exists(cacheFile(drivePath)));
        // A write that failed must leave no journal entry, because there is no local copy for a
        // later replay to send.
        EXPECT_TRUE(ZVJournal::instance().getJournalEntries().empty());
        const std::vector<std::string> told = ZVNotifier::instance().pendingForTests();
        // The "unknown" row may tell nothing at all, but a text that is shown must say something.
        // The dropped download has a known reason and must give exactly that one text.
        for (const std::string& t : told) EXPECT_FALSE(t.empty()) << "an empty notification";
        if (r.dropDownload) {
            EXPECT_EQ(told, std::vector<std::string>{ZVLocalFS::instance().downloadError()});
            server().removeFault(fault);
        }
        EXPECT_EQ(serverRead(serverPath), std::string(100000, 'q'));
    }
}

TEST_F(ContentCacheTest, WritesPastTheEndZeroFillReadsPastTheEndGiveNothingAndFailedSeeksFail) {
    serverWrite("/user1/e.txt", "abc");
    ASSERT_EQ(read("/My Files/e.txt"), "abc");
    ASSERT_TRUE(write("/My Files/e.txt", 10, "XY")->success);
    // The copy had 3 bytes and the write starts at offset 10, so offsets 3 to 9 become seven zero
    // bytes and "XY" takes 10 and 11, which makes 12 bytes in all.
    const std::string grown = std::string("abc") + std::string(7, '\0') + "XY";
    EXPECT_EQ(read("/My Files/e.txt"), grown);

    struct Past {
        std::int64_t offset;
        int size;
        std::string bytes;
    };
    // Offset 12 is the end itself and 1000 lies far beyond it; both succeed with no bytes. Offset
    // 11 has one byte left, so 10 requested bytes give just "Y". Offset 3 reads into the gap and
    // gets real zeros.
    for (const Past& p : {Past{12, 10, ""}, Past{1000, 10, ""}, Past{11, 10, "Y"}, Past{3, 3, std::string(3, '\0')}}) {
        bool ok = false;
        EXPECT_EQ(read("/My Files/e.txt", p.offset, p.size, &ok), p.bytes) << p.offset;
        EXPECT_TRUE(ok) << p.offset;
    }

    ZVLocalFS& local = ZVLocalFS::instance();
    char buffer[8] = {};
    // Starts at a value no 4-byte read can report, so the check for 0 proves that the failed read
    // sets the count itself.
    int got = 99;
    StreamSlot slot;
    EXPECT_FALSE(local.readFile("/My Files/e.txt", -1, 4, buffer, got, slot));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(slot);
    EXPECT_FALSE(local.writeFile("/My Files/e.txt", -5, 2, "zz", slot));
    EXPECT_FALSE(slot);
    EXPECT_EQ(readWholeFile(cacheFile("/My Files/e.txt")), grown) << "a failed write changes nothing";
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/e.txt"), grown);
}

// One size change on a file that has no cached copy yet. downloads is the number of body requests
// that setSize itself may cause; the counter is read before the follow-up write.
struct SizeCase {
    const char* name;
    bool renamedFirst;     // the file was renamed (still pending) before the size change
    std::int64_t size;
    std::string then;      // written at offset 0 after the size change
    std::string expected;  // on the server after the replay
    std::size_t downloads;
};

TEST_F(ContentCacheTest, SetSizeOfANeverReadFileKeepsTheServersHeadAndReachesTheServer) {
    // A size of 0 keeps none of the old bytes, so nothing is fetched. Size 4 needs the head
    // "0123", and size 12 needs all ten digits followed by two zero bytes; each costs one
    // download.
    const std::vector<SizeCase> cases = {
        {"truncate -s 0", false, 0, "", "", 0},
        {"echo x > existing", false, 0, "x\n", "x\n", 0},
        {"truncate -s 4", false, 4, "", "0123", 1},
        {"truncate -s 12", false, 12, "", std::string("0123456789") + std::string(2, '\0'), 1},
        {"mv; truncate -s 0", true, 0, "", "", 0},
        {"mv; echo x >", true, 0, "x\n", "x\n", 0},
        {"mv; truncate -s 4", true, 4, "", "0123", 1},
    };
    int n = 0;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new number for each row gives it its own file, so no row finds a cached copy or a
        // server file left by an earlier one.
        const std::string name = "s" + std::to_string(n++) + ".txt";
        const std::string serverPath = "/user1/" + name;
        const std::string drivePath = "/My Files/" + name;
        const std::string original = c.renamedFirst ? "/user1/old-" + name : serverPath;
        serverWrite(original, "0123456789");
        ASSERT_TRUE(relist());
        if (c.renamedFirst) {
            // While the rename is held, the server still knows the file by its old name. The "mv;
            // truncate -s 4" row therefore has to fetch its bytes from there although the drive
            // already uses the new name.
            holdJournal();
            ASSERT_TRUE(ZVFacade::instance().rename("/My Files/old-" + name, drivePath)->success);
        }
        server().clearRequests();
        OutPayloadPtr sized = ZVFacade::instance().setSize(drivePath, c.size);
        ASSERT_TRUE(sized->success) << static_cast<int>(sized->error);
        EXPECT_EQ(count("/core/downloadfile"), c.downloads);
        if (!c.then.empty()) {
            ASSERT_TRUE(write(drivePath, 0, c.then)->success);
        }
        if (c.renamedFirst) releaseJournal();
        ASSERT_TRUE(replayed());
        EXPECT_EQ(serverRead(serverPath), c.expected);
        // For the renamed rows the old name must be gone after the replay, so the rename reached
        // the server as well as the new size.
        EXPECT_FALSE(c.renamedFirst && serverHas(original));
        EXPECT_EQ(read(drivePath), c.expected);
    }
    EXPECT_TRUE(recoveredFiles().empty()) << ::testing::PrintToString(recoveredFiles());
}

TEST_F(ContentCacheTest, ASecondSignInSavesAPendingChangeOnce) {
    serverWrite("/user1/r.txt", "server");
    ASSERT_EQ(read("/My Files/r.txt"), "server");
    holdJournal();
    // The 12 new bytes cover all 6 bytes of "server", so the saved copy must read exactly
    // "LOCAL-CHANGE" with nothing left of the old text.
    ASSERT_TRUE(write("/My Files/r.txt", 0, "LOCAL-CHANGE")->success);
    ui().clear();
    signIn();
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{"/My Files/r.txt"});
    EXPECT_EQ(readWholeFile(recovered() + "/My Files/r.txt"), "LOCAL-CHANGE");
    EXPECT_EQ(ui().notifications().size(), 1u) << ::testing::PrintToString(ui().notifications());
    EXPECT_TRUE(filesBelow(ZVLocalFS::instance().cacheRoot()).empty()) << "the cache starts empty";
    // The pending edit is kept in Recovered and not sent by the new sign-in, so the server's
    // version stays as it was.
    EXPECT_EQ(serverRead("/user1/r.txt"), "server");
}

TEST_F(ContentCacheTest, NoStreamOrNoSessionFailsCleanly) {
    ASSERT_TRUE(ZVFacade::instance().create("/My Files/d", true)->success);
    ZVLocalFS& local = ZVLocalFS::instance();
    StreamSlot slot;
    char buffer[4] = {};
    int got = 0;
    // The copy is a folder: opening it yields no stream, so neither may go on.
    EXPECT_FALSE(local.writeFile("/My Files/d", 0, 2, "ab", slot));
    EXPECT_FALSE(local.readFile("/My Files/d", 0, 4, buffer, got, slot));
    EXPECT_FALSE(slot);

    serverWrite("/user1/later.txt", "never read");
    // The file is made known to the drive while there is still a session, so the failures below
    // come from the lost session and not from an unknown path.
    ASSERT_TRUE(relist());
    // With lock on edit turned on, the write also goes through the locking path without a session.
    // The fixture's TearDown turns the setting off again.
    FsDB::instance().setConfigValue("config", "lockonupdate", "1");
    ZVUtil::instance().processExiting(true);
    ASSERT_FALSE(ZVUtil::instance().connector());

    bool ok = true;
    ZVError error = ZVError::None;
    read("/My Files/later.txt", 0, 16, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ZVError::NoSession);
    OutPayloadPtr wrote = write("/My Files/later.txt", 0, "x");
    EXPECT_FALSE(wrote->success);
    EXPECT_EQ(wrote->error, ZVError::NoSession);
    // Setting the size to 0 needs no download, yet it must still be refused: without a session it
    // cannot be accepted just because nothing has to be fetched.
    OutPayloadPtr sized = ZVFacade::instance().setSize("/My Files/later.txt", 0);
    EXPECT_FALSE(sized->success);
    EXPECT_EQ(sized->error, ZVError::NoSession);
    EXPECT_FALSE(local.lockFile("/user1/later.txt"));
    EXPECT_FALSE(local.downloadFromServer("/user1/later.txt", cacheFile("/My Files/later.txt")));
    EXPECT_FALSE(fs::exists(cacheFile("/My Files/later.txt")));
}

TEST_F(ContentCacheTest, DotDSStoreMayBeCreatedInAReadOnlyFolderAndNothingElse) {
    serverWrite("/user1/ro/inside.txt", "x");
    server().setReadOnly("/user1/ro", true);
    struct Row {
        std::string path;
        bool ok;
    };
    // The exception holds for the exact name. "a.DS_Store" merely ends the same way and is refused
    // like any other file, while the last row shows that a writable folder takes an ordinary file.
    for (const Row& r : {Row{"/My Files/ro/.DS_Store", true}, Row{"/My Files/ro/new.txt", false},
                         Row{"/My Files/ro/a.DS_Store", false}, Row{"/My Files/rw.txt", true}}) {
        OutPayloadPtr out = ZVFacade::instance().create(r.path, false);
        EXPECT_EQ(out->success, r.ok) << r.path;
        EXPECT_EQ(out->error, r.ok ? ZVError::None : ZVError::ReadOnly) << r.path;
        EXPECT_EQ(fs::exists(cacheFile(r.path)), r.ok) << r.path;
    }
    // Moving a file out takes it away from the read-only folder, so this is refused even though
    // the target folder is writable.
    OutPayloadPtr moved = ZVFacade::instance().rename("/My Files/ro/inside.txt", "/My Files/out.txt");
    EXPECT_FALSE(moved->success);
    EXPECT_EQ(moved->error, ZVError::ReadOnly);
    ASSERT_TRUE(replayed());
    // The file that was allowed exists in the cache alone; the replay does not carry it to the
    // server's read-only folder.
    EXPECT_FALSE(serverHas("/user1/ro/.DS_Store"));
    EXPECT_TRUE(serverHas("/user1/ro/inside.txt"));
}

TEST_F(ContentCacheTest, CrossingRenamesBothFinish) {
    // Takes 20 s under the thread checker and several times that on a loaded machine; a deadlock
    // still ends it.
    const zvtest::Watchdog watchdog(std::chrono::seconds(300), "crossing renames");
    ZVLocalFS& local = ZVLocalFS::instance();
    // The cache alone, many times over: the two exclusive accesses of each rename are taken in
    // one order, so A->B and B->A never hold one each while waiting for the other.
    ASSERT_TRUE(ZVFacade::instance().create("/My Files/A.bin", false)->success);
    ASSERT_TRUE(ZVFacade::instance().create("/My Files/B.bin", false)->success);
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    // Both threads spin on go so that their loops overlap instead of running one after the other.
    // The results of rename are not checked, because either thread can find its source already
    // moved; finishing all 3000 rounds is what counts.
    auto crossing = [&](const std::string& from, const std::string& to) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 3000; ++i) local.rename(from, to);
        ++done;
    };
    std::thread ab(crossing, "/My Files/A.bin", "/My Files/B.bin");
    std::thread ba(crossing, "/My Files/B.bin", "/My Files/A.bin");
    go = true;
    ab.join();
    ba.join();
    EXPECT_EQ(done, 2);

    // Whole requests, with downloaded copies on both sides.
    ASSERT_TRUE(replayed());
    for (int round = 0; round < 5; ++round) {
        const std::string a = "/My Files/x" + std::to_string(round) + ".txt";
        const std::string b = "/My Files/y" + std::to_string(round) + ".txt";
        serverWrite(ZVUtil::instance().x2Remote(a), "content of x");
        serverWrite(ZVUtil::instance().x2Remote(b), "content of y");
        ASSERT_TRUE(relist());
        ASSERT_EQ(read(a), "content of x");
        ASSERT_EQ(read(b), "content of y");
        // The gate is closed again before the new threads exist; still open from the previous run,
        // it would let the first thread start before the second was created.
        go = false;
        OutPayloadPtr first, second;
        std::thread t1([&] {
            while (!go) std::this_thread::yield();
            first = ZVFacade::instance().rename(a, b);
        });
        std::thread t2([&] {
            while (!go) std::this_thread::yield();
            second = ZVFacade::instance().rename(b, a);
        });
        go = true;
        t1.join();
        t2.join();
        // Both requests must have returned an answer. Whether each one succeeded depends on which
        // ran first, so success is not asserted. The joins above make the two pointers readable
        // here.
        EXPECT_TRUE(first && second);
        ASSERT_TRUE(replayed());
    }
}

class AutolockTest : public ContentCacheTest {
protected:
    std::map<std::string, std::string> extraSettings() override {
        auto s = ContentCacheTest::extraSettings();
        s["autounlockseconds"] = "1";
        s["officehelperdisabled"] = "1";
        return s;
    }
    // Both values are set ahead of the base SetUp: it reads lockOnEdit_ when it writes the
    // setting. The 20 ms cycle lets the locker notice a lock past its one-second life without a
    // long wait.
    void SetUp() override {
        lockOnEdit_ = true;
        ZVLocker::setCycleForTests(std::chrono::milliseconds(20));
        ContentCacheTest::SetUp();
    }
    void TearDown() override {
        ContentCacheTest::TearDown();
        ZVLocker::setCycleForTests(std::chrono::milliseconds(0));
    }
    std::vector<std::string> pendingNotices() { return ZVNotifier::instance().pendingForTests(); }
    // Compares whole texts and not parts of them, so a notice with any extra word does not count
    // as found.
    bool notified(const std::string& text) {
        const auto p = pendingNotices();
        return std::find(p.begin(), p.end(), text) != p.end();
    }
};

TEST_F(AutolockTest, OneLockRequestPerLockPeriod) {
    serverWrite("/user1/doc.txt", "0123456789");
    ASSERT_TRUE(write("/My Files/doc.txt", 0, "a")->success);
    ASSERT_TRUE(write("/My Files/doc.txt", 1, "b")->success);
    EXPECT_EQ(count("/core/lock"), 1u);
    EXPECT_EQ(server().locks()["/user1/doc.txt"], "user1");
    EXPECT_TRUE(ZVLocker::instance().isLocked("/user1/doc.txt"));
    EXPECT_TRUE(notified("Locked /user1/doc.txt"));

    // Once sent and past its life, the lock goes back; the next edit takes a new one.
    ASSERT_TRUE(replayed());
    // Waits for both sides, since the server dropping the lock and the locker forgetting it need
    // not happen at the same moment. If the locker still held its entry, the next write would not
    // ask for a new lock.
    ASSERT_TRUE(eventually([&] { return server().locks().empty() && !ZVLocker::instance().isLocked("/user1/doc.txt"); }));
    ASSERT_TRUE(write("/My Files/doc.txt", 2, "c")->success);
    EXPECT_EQ(count("/core/lock"), 2u);
    // A file outside the lock-on-edit types never asks.
    serverWrite("/user1/img.bin", "0123");
    ASSERT_TRUE(write("/My Files/img.bin", 0, "z")->success);
    EXPECT_EQ(count("/core/lock"), 2u);
    ASSERT_TRUE(replayed());
    // Three one-byte writes at offsets 0, 1 and 2 turn "0123456789" into "abc3456789", so the
    // edits made under two different locks all arrived.
    EXPECT_EQ(serverRead("/user1/doc.txt"), "abc3456789");
}

TEST_F(AutolockTest, LocksDisabledByAdminLetTheWriteGoOnWithoutALock) {
    server().setLocksDisabled(true);
    serverWrite("/user1/free.txt", "0123");
    ASSERT_TRUE(write("/My Files/free.txt", 0, "ab")->success);
    EXPECT_TRUE(notified("Lock has been disabled by admin"));
    // The write went through, but no lock was obtained, so the locker must not record one that it
    // would later try to give back.
    EXPECT_FALSE(ZVLocker::instance().isLocked("/user1/free.txt"));
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/free.txt"), "ab23");
}

TEST_F(AutolockTest, LockHeldByAnotherUserRefusesTheWrite) {
    serverWrite("/user1/held.txt", "0123");
    server().setLock("/user1/held.txt", "user2");
    OutPayloadPtr out = write("/My Files/held.txt", 0, "ab");
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->error, ZVError::ReadOnly);
    EXPECT_FALSE(ZVLocker::instance().isLocked("/user1/held.txt"));
    EXPECT_TRUE(notified("File is locked by user2")) << ::testing::PrintToString(pendingNotices());
    EXPECT_TRUE(notified("/My Files/held.txt is locked by user2")) << ::testing::PrintToString(pendingNotices());
    // The refusal comes before anything is fetched or queued: no cached copy, no journal entry,
    // and the server's bytes unchanged. A queued entry would later send an edit the user was told
    // had failed.
    EXPECT_FALSE(fs::exists(cacheFile("/My Files/held.txt")));
    EXPECT_EQ(ZVJournal::instance().getJournalEntries().size(), 0u);
    EXPECT_EQ(serverRead("/user1/held.txt"), "0123");
}

}  // namespace
