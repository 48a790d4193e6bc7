// The drive when the server misbehaves: it goes away mid-upload, cuts a download short, changes a
// file behind an edit, ends the session, or sends a listing that does not parse. Every change the
// volume took ends on the server or in Recovered with a notice; nothing half-made is served or
// stored.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include "connector/ZVConnector.h"
#include "drive/ZVFuse.h"
#include "engine/ZVFSEntry.h"
#include "support/DriveTestEnv.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::Fault;
namespace fs = std::filesystem;
using zvtest::names;

namespace {

/// Reads a whole file through the volume with plain calls: the bytes, or errno of the failing call.
struct ReadResult {
    std::string bytes;
    int error = 0;
};
ReadResult readVolumeFile(const std::string& path) {
    ReadResult r;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            r.error = errno;
            break;
        }
        if (n == 0) break;
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

void setServerTime(const std::string& localFile, std::chrono::seconds ago) {
    fs::last_write_time(localFile, fs::file_time_type::clock::now() - ago);
}

class ServerFaultsTest : public zvtest::DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        if (HasFatalFailure()) return;
        drainNotices();
        ui().clear();
    }
    void TearDown() override {
        ZVFSDirectory::setClockForTests(nullptr);
        DriveTest::TearDown();
    }

    void drainNotices() {
        while (!ZVNotifier::instance().pendingForTests().empty()) ZVNotifier::instance().notify();
    }
    /// A notice holding `text` is queued for the desktop or was posted to the shell.
    bool toldAbout(const std::string& text) {
        for (const auto& t : ZVNotifier::instance().pendingForTests())
            if (t.find(text) != std::string::npos) return true;
        for (const auto& t : ui().notifications())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    /// The single Recovered copy of a drive path, "" when there is none or more than one.
    std::string recoveredCopy(const std::string& drivePath) {
        int copies = 0;
        for (const auto& f : recoveredFiles()) copies += f == drivePath;
        return copies == 1 ? zvtest::readWholeFile(recovered() + drivePath) : std::string();
    }
    /// Files written through the volume: reached the server whole, or sits whole in Recovered.
    int lost(const std::map<std::string, std::string>& written) {
        int count = 0;
        for (const auto& [drivePath, bytes] : written) {
            const std::string serverPath = "/user1" + drivePath.substr(std::string("/My Files").size());
            const bool onServer = serverHas(serverPath) && serverRead(serverPath) == bytes;
            if (!onServer && recoveredCopy(drivePath) != bytes) ++count;
        }
        return count;
    }
};

// ---------------------------------------------------------------- the server goes away mid-upload

struct OutageRow {
    std::string name;
    bool comesBack;  ///< the server is back before the journal's tries are spent
    friend std::ostream& operator<<(std::ostream& out, const OutageRow& r) { return out << r.name; }
};

class UploadOutageTest : public ServerFaultsTest, public ::testing::WithParamInterface<OutageRow> {};

TEST_P(UploadOutageTest, TheChangeReachesTheServerOrRecoveredAndTheServerFileIsNeverHalfWritten) {
    zvtest::Watchdog watchdog(std::chrono::seconds(90), "upload outage");
    const OutageRow row = GetParam();
    // The journal's retries are seconds apart: long enough here for the restart to come first.
    ZVJournal::setSecondForTests(std::chrono::milliseconds(150));
    const std::string old = "the version on the server";
    serverWrite("/user1/big.bin", old);
    const std::string bytes = zvtest::randomBytes((20u << 20) + 300000, 11);  // two chunks
    // The first chunk is staged, then the server goes away before the second one.
    server().addFault(Fault::goAway("/upload").onNth(1));
    zvtest::writeWholeFile(at("/My Files/big.bin"), bytes);
    ASSERT_TRUE(zvtest::eventually([this] { return !server().running(); }, std::chrono::seconds(30)))
        << "the upload never reached the server";
    EXPECT_EQ(serverRead("/user1/big.bin"), old);  // nothing of the staged chunk is served
    server().clearFaults();
    if (row.comesBack) {
        server().start();
        ASSERT_TRUE(replayed(std::chrono::seconds(30)));
        EXPECT_EQ(serverRead("/user1/big.bin").size(), bytes.size());
        EXPECT_TRUE(serverRead("/user1/big.bin") == bytes) << "the server holds another version";
        EXPECT_TRUE(recoveredFiles().empty());
    } else {
        ASSERT_TRUE(zvtest::eventually([&] { return recoveredCopy("/My Files/big.bin") == bytes; },
                                       std::chrono::seconds(30)))
            << "the change is neither sent nor in Recovered";
        EXPECT_TRUE(toldAbout("big.bin"));
        ASSERT_TRUE(replayed());
        server().start();
        EXPECT_EQ(serverRead("/user1/big.bin"), old);
    }
    EXPECT_EQ(lost({{"/My Files/big.bin", bytes}}), 0);
    ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
}

INSTANTIATE_TEST_SUITE_P(ServerFaults, UploadOutageTest,
                         ::testing::Values(OutageRow{"BackBeforeTheTriesAreSpent", true},
                                           OutageRow{"StaysDown", false}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- a download cut short

struct CutRow {
    std::string name;
    Fault fault;
    friend std::ostream& operator<<(std::ostream& out, const CutRow& r) { return out << r.name; }
};

class CutDownloadTest : public ServerFaultsTest, public ::testing::WithParamInterface<CutRow> {};

TEST_P(CutDownloadTest, TheReadFailsWithEioNothingPartialIsServedAndTheRightBytesComeLater) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "cut download");
    const std::string bytes = zvtest::randomBytes(1 << 20, 5);
    serverWrite("/user1/cut.bin", bytes);
    const int id = server().addFault(GetParam().fault);
    for (int i = 0; i < 2; ++i) {  // and again: a failed download leaves nothing behind to serve
        const ReadResult r = readVolumeFile(at("/My Files/cut.bin"));
        EXPECT_EQ(r.error, EIO) << "read " << r.bytes.size() << " bytes";
        EXPECT_TRUE(r.bytes.empty()) << r.bytes.size() << " bytes of a partial download served";
    }
    std::error_code ec;
    EXPECT_FALSE(fs::exists(cacheFile("/My Files/cut.bin"), ec) && fs::file_size(cacheFile("/My Files/cut.bin"), ec) != bytes.size())
        << "a partial download sits in the cache";
    server().removeFault(id);
    const ReadResult r = readVolumeFile(at("/My Files/cut.bin"));
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.bytes == bytes) << r.bytes.size() << " bytes";
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/cut.bin"), bytes);  // the failed reads sent nothing back
}

INSTANTIATE_TEST_SUITE_P(
    ServerFaults, CutDownloadTest,
    ::testing::Values(CutRow{"DroppedAfterPartOfTheBody", Fault::dropAfterBytes("/core/downloadfile", 300000)},
                      CutRow{"ChunkedCutInsideAChunk", Fault::chunkedCutInChunk("/core/downloadfile", 300000)},
                      CutRow{"ChunkedWithoutTheLastChunk", Fault::chunkedWithoutLastChunk("/core/downloadfile")},
                      CutRow{"DroppedBeforeTheStatus", Fault::dropBeforeStatus("/core/downloadfile")}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- changed on the server meanwhile

struct ConflictRow {
    std::string name;
    bool heldOpen;  ///< the editor had the file open before the server copy changed
    std::optional<Fault> check;  ///< set: the replay's first look at the server copy meets it
    friend std::ostream& operator<<(std::ostream& out, const ConflictRow& r) { return out << r.name; }
};

class ServerChangeTest : public ServerFaultsTest, public ::testing::WithParamInterface<ConflictRow> {};

TEST_P(ServerChangeTest, TheServerCopyStaysTheLocalVersionIsInRecoveredAndTheUserIsTold) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "server change");
    const std::string local = serverWrite("/user1/doc.txt", "version A");
    setServerTime(local, std::chrono::hours(2));
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/doc.txt")), "version A");
    int fd = -1;
    if (GetParam().heldOpen) {
        fd = ::open(at("/My Files/doc.txt").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
    }
    // Someone else saves the file: same size, a newer time.
    zvtest::writeWholeFile(local, "version B");
    setServerTime(local, std::chrono::hours(1));
    if (GetParam().check) server().addFault(GetParam().check->onNth(1));
    if (!GetParam().heldOpen) {
        fd = ::open(at("/My Files/doc.txt").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
    }
    ASSERT_EQ(::pwrite(fd, "VERSION C", 9, 0), 9) << std::strerror(errno);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/doc.txt"), "version B");
    EXPECT_EQ(recoveredCopy("/My Files/doc.txt"), "VERSION C");
    EXPECT_TRUE(toldAbout("has changed in server"));
    EXPECT_EQ(lost({{"/My Files/doc.txt", "VERSION C"}}), 0);
}

INSTANTIATE_TEST_SUITE_P(ServerFaults, ServerChangeTest,
                         ::testing::Values(ConflictRow{"EditedInAFileHeldOpen", true, std::nullopt},
                                           ConflictRow{"EditedAfterOpeningAgain", false, std::nullopt},
                                           ConflictRow{"TheFirstLookAtTheServerCopyIsCutOff", true,
                                                       Fault::dropBeforeStatus("/core/fileinfo")},
                                           ConflictRow{"TheFirstLookAtTheServerCopyDoesNotParse", true,
                                                       Fault::malformedXml("/core/fileinfo")}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- the session ends mid-work

struct ExpiryRow {
    std::string name;
    bool byTheUpload;  ///< the session ends with the first upload request; else before the edits
    friend std::ostream& operator<<(std::ostream& out, const ExpiryRow& r) { return out << r.name; }
};

class SessionExpiryTest : public ServerFaultsTest, public ::testing::WithParamInterface<ExpiryRow> {};

TEST_P(SessionExpiryTest, TheUserIsAskedToSignInAndPendingChangesAreKept) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "session expiry");
    serverWrite("/user1/kept.bin", "server bytes");
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/kept.bin")), "server bytes");
    if (GetParam().byTheUpload)
        server().addFault(Fault::expireSession("/upload").onNth(1));
    else
        server().expireSessions("user1");
    const std::map<std::string, std::string> written = {{"/My Files/kept.bin", "edited bytes"},
                                                        {"/My Files/fresh.bin", "a new file"}};
    for (const auto& [path, bytes] : written) zvtest::writeWholeFile(at(path), bytes);
    EXPECT_TRUE(ui().waitFor([](const zvtest::UiEvent& e) { return e.code == LOGOUT_CLIENT; },
                             std::chrono::seconds(20)))
        << "the user was not asked to sign in again";
    // Waiting for the sign-in: nothing is dropped, nothing is half-sent, and it stays so.
    const std::size_t seen = server().requests().size();
    ASSERT_TRUE(zvtest::eventually([&] { return server().requests().size() >= seen + 3; }, std::chrono::seconds(10)))
        << "the journal stopped trying";
    std::set<std::string> pending;
    for (const auto& e : ZVJournal::instance().entriesForTests())
        if (!e->skip) pending.insert(e->path);
    EXPECT_EQ(pending, (std::set<std::string>{"/My Files/kept.bin", "/My Files/fresh.bin"}));
    EXPECT_EQ(serverRead("/user1/kept.bin"), "server bytes");
    EXPECT_FALSE(serverHas("/user1/fresh.bin"));
    EXPECT_TRUE(recoveredFiles().empty());
    // Other notices may come and go (a slow machine raises the network warning); the question
    // to sign in comes once.
    std::string seenEvents;
    std::size_t asked = 0;
    for (const auto& e : ui().events()) {
        seenEvents += std::to_string(e.code) + " \"" + e.text + "\"; ";
        if (e.code == LOGOUT_CLIENT) ++asked;
    }
    EXPECT_EQ(asked, 1u) << "asked more than once: " << seenEvents;
    server().clearFaults();
    ui().clear();
    signIn();
    EXPECT_EQ(recoveredCopy("/My Files/kept.bin"), "edited bytes");
    EXPECT_EQ(recoveredCopy("/My Files/fresh.bin"), "a new file");
    EXPECT_EQ(lost(written), 0);
    EXPECT_TRUE(toldAbout("2 changes not yet sent to the server"));
    EXPECT_EQ(serverRead("/user1/kept.bin"), "server bytes");
    EXPECT_TRUE(ZVJournal::instance().entriesForTests().empty());
}

INSTANTIATE_TEST_SUITE_P(ServerFaults, SessionExpiryTest,
                         ::testing::Values(ExpiryRow{"BeforeTheEdits", false}, ExpiryRow{"ByTheFirstUpload", true}),
                         [](const auto& info) { return info.param.name; });

// While a sign-in waits for the second-factor code the volume stays up: what a program saves
// meanwhile cannot be sent, and the session the code then begins starts on an empty cache.
TEST_F(ServerFaultsTest, AChangeSavedWhileASignInWaitsForTheSecondFactorIsKeptInRecovered) {
    zvtest::Watchdog watchdog(std::chrono::seconds(90), "second factor wait");
    serverWrite("/user1/kept.bin", "server bytes");
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/kept.bin")), "server bytes");
    // The account now wants a second factor, and the session ends.
    zvtest::Account account = zvtest::testServerAccount("user1", "pw1", "user1@example.com", "User One", "DEV-111111");
    account.twoFactorCode = "424242";
    server().addAccount(account);
    server().expireSessions("user1");
    std::string message, errorClass;
    ZVUtil::instance().resetConnection();
    ZVUtil::instance().initialize(message, errorClass, {});
    ASSERT_TRUE(ZVUtil::instance().is2FARequired()) << message;
    ASSERT_FALSE(ZVUtil::instance().isConnectionInitialized());

    // No upload reaches the server before the code is in: the change must wait for the new
    // session, not slip in ahead of its start. Refused as a signed-out session is, it is kept
    // pending with its tries unspent.
    server().addFault(Fault::statusOverride("/upload", 401));
    const std::map<std::string, std::string> written = {{"/My Files/kept.bin", "edited while asked"},
                                                        {"/My Files/fresh.bin", "new while asked"}};
    for (const auto& [path, bytes] : written) zvtest::writeWholeFile(at(path), bytes);
    ui().clear();

    ZVUtil::instance().do2FA("424242", message);
    ASSERT_TRUE(ZVUtil::instance().isConnectionInitialized()) << message;
    server().clearFaults();
    EXPECT_EQ(recoveredCopy("/My Files/kept.bin"), "edited while asked");
    EXPECT_EQ(recoveredCopy("/My Files/fresh.bin"), "new while asked");
    EXPECT_EQ(lost(written), 0);
    EXPECT_TRUE(toldAbout("2 changes not yet sent to the server"));
    EXPECT_EQ(serverRead("/user1/kept.bin"), "server bytes");
    EXPECT_FALSE(serverHas("/user1/fresh.bin"));
    EXPECT_TRUE(ZVJournal::instance().entriesForTests().empty());
}

TEST_F(ServerFaultsTest, ASaveThatNeedsALockAfterTheSessionEndedIsRefusedAndAsksToSignIn) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "lock after session expiry");
    serverWrite("/user1/locked.txt", "server text");  // a type locked on edit
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/locked.txt")), "server text");
    server().expireSessions("user1");
    const int fd = ::open(at("/My Files/locked.txt").c_str(), O_WRONLY);
    const bool saved = fd >= 0 && ::pwrite(fd, "edited text", 11, 0) == 11 && ::close(fd) == 0;
    if (!saved && fd >= 0) ::close(fd);
    EXPECT_FALSE(saved) << "a save without the lock was taken";
    EXPECT_TRUE(ui().waitFor([](const zvtest::UiEvent& e) { return e.code == LOGOUT_CLIENT; },
                             std::chrono::seconds(20)))
        << "the user was not asked to sign in again";
    EXPECT_EQ(serverRead("/user1/locked.txt"), "server text");
}

// ---------------------------------------------------------------- a listing that does not parse

struct ListingRow {
    std::string name;
    Fault fault;
    friend std::ostream& operator<<(std::ostream& out, const ListingRow& r) { return out << r.name; }
};

class BadListingTest : public ServerFaultsTest, public ::testing::WithParamInterface<ListingRow> {};

TEST_P(BadListingTest, AClearErrorThePreviousListingServedAndNothingDroppedFromTheJournal) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "bad listing");
    zvtest::LogCapture log;
    serverWrite("/user1/docs/a.txt", "alpha");
    serverWrite("/user1/docs/b.txt", "beta");
    ASSERT_EQ(names(at("/My Files/docs")), (std::set<std::string>{"a.txt", "b.txt"}));
    server().setGzipListings(false);  // the cut lands inside the XML text
    server().addFault(GetParam().fault);
    // A pending change: the journal holds it through the bad listings.
    zvtest::writeWholeFile(at("/My Files/docs/c.txt"), "gamma");
    // The held listing goes stale: it is asked for again and the answer does not parse.
    const Poco::Timestamp later = Poco::Timestamp() + Poco::Timespan(3 * 3600, 0);
    ZVFSDirectory::setClockForTests([later] { return later; });
    const std::size_t before = server().requests("/core/getfilelist").size();
    EXPECT_EQ(names(at("/My Files/docs")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_GT(server().requests("/core/getfilelist").size(), before) << "the stale listing was not asked for";
    EXPECT_TRUE(log.contains("Failed to retrieve listing for folder /user1/docs")) << "no error told";
    // A folder made here drops the listing; it cannot be fetched again, and what was held answers.
    ASSERT_EQ(::mkdir(at("/My Files/docs/sub").c_str(), 0755), 0) << std::strerror(errno);
    EXPECT_EQ(names(at("/My Files/docs")), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "sub"}));
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/docs/a.txt")), "alpha");
    // What the journal deletes meanwhile does not come back with what was held.
    ASSERT_TRUE(fs::remove(at("/My Files/docs/b.txt")));
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/docs/c.txt"), "gamma");
    EXPECT_FALSE(serverHas("/user1/docs/b.txt"));
    EXPECT_EQ(names(at("/My Files/docs")), (std::set<std::string>{"a.txt", "c.txt", "sub"}));
    server().clearFaults();
    ZVFSDirectory::setClockForTests([later] { return later + Poco::Timespan(3 * 3600, 0); });
    EXPECT_EQ(names(at("/My Files/docs")), (std::set<std::string>{"a.txt", "c.txt", "sub"}));
    EXPECT_TRUE(recoveredFiles().empty());
    EXPECT_EQ(lost({{"/My Files/docs/c.txt", "gamma"}}), 0);
}

INSTANTIATE_TEST_SUITE_P(ServerFaults, BadListingTest,
                         ::testing::Values(ListingRow{"Malformed", Fault::malformedXml("/core/getfilelist")},
                                           ListingRow{"Truncated", Fault::truncateXml("/core/getfilelist", 200)}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// ---------------------------------------------------------------- a folder that cannot be listed

TEST_F(ServerFaultsTest, AnItemWhoseFolderCannotBeListedIsAnIoErrorNeverNotFound) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "unlisted folder");
    serverWrite("/user1/deep/x.txt", "x");
    struct stat st {};
    ASSERT_EQ(::stat(at("/My Files/deep").c_str(), &st), 0) << std::strerror(errno);
    const int down = server().addFault(Fault::dropBeforeStatus("/core/getfilelist"));
    for (const char* name : {"/My Files/deep/x.txt", "/My Files/deep/none.txt"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(::stat(at(name).c_str(), &st), -1);
        EXPECT_EQ(errno, EIO) << "a program would take the file for deleted";
    }
    server().removeFault(down);
    EXPECT_EQ(::stat(at("/My Files/deep/x.txt").c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(::stat(at("/My Files/deep/none.txt").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
