// The drive under local faults, through a real mount: a full cache disk, the session ended or the
// cache cleared while changes are pending, many threads changing one folder at once, and the drive
// process killed with changes not yet sent. Every change ends on the server or in Recovered.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "support/DriveTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
namespace fs = std::filesystem;
using zvtest::names;

namespace {

std::string bytesOf(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
}

/// Writes bytes to path in 64 KiB calls (created or emptied first); the first errno a write or the
/// close reported, 0 when all went through.
int saveThroughVolume(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return errno;
    int failure = 0;
    for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(65536, bytes.size() - done));
        if (n < 0) failure = errno;
        else done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

/// Equal bytes; a difference shows as sizes and the first differing offset, not as the bytes.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were expected, first difference at "
                                         << at;
}

/// name -> bytes of the regular files directly in folder.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out[e.path().filename().string()] = zvtest::readWholeFile(e.path().string());
    return out;
}

// ---- a full cache disk

/// The cache folder on its own small disk (a tmpfs), so saves run out of room there.
class DiskFullTest : public zvtest::DriveTest {
protected:
    std::string disk() { return dir_.str() + "/cachedisk"; }
    std::map<std::string, std::string> extraSettings() override {
        auto s = DriveTest::extraSettings();
        s["cachelocation"] = disk();
        return s;
    }
    void SetUp() override {
        fs::create_directories(disk());
        ASSERT_EQ(::mount("tmpfs", disk().c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
            << "a small tmpfs for the cache could not be mounted: " << std::strerror(errno);
        mounted_ = true;
        DriveTest::SetUp();
    }
    void TearDown() override {
        DriveTest::TearDown();
        if (mounted_) {
            EXPECT_EQ(::umount2(disk().c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    /// Fills the cache disk behind the drive's back until about `left` bytes are free.
    void leaveFree(std::size_t left) {
        struct statvfs st {};
        ASSERT_EQ(::statvfs(disk().c_str(), &st), 0);
        const std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
        ASSERT_GT(free, left);
        zvtest::writeWholeFile(disk() + "/filler", std::string(free - left, 'f'));
    }
    bool told(const std::string& what) {
        return ui().waitFor([&](const zvtest::UiEvent& e) {
            return e.code == SHOW_NOTIFICATION && e.text.find(what) != std::string::npos;
        });
    }
    bool mounted_ = false;
};

TEST_F(DiskFullTest, ASaveThatDoesNotFitFailsAndNoPartFileReachesTheServer) {
    const std::string old = bytesOf(1000, 1);
    serverWrite("/user1/old.txt", old);
    ASSERT_TRUE(sameBytes(zvtest::readWholeFile(at("/My Files/old.txt")), old));
    leaveFree(400 << 10);
    struct Row {
        std::string drivePath;
        bool onServer;
    };
    const std::vector<Row> rows = {{"/My Files/new.bin", false}, {"/My Files/old.txt", true}};
    // Nothing is sent between the emptying and the writes of a save, however slow the machine: a
    // copy of a half-written file sent meanwhile would also take the room the save needs.
    ZVJournal::setSecondForTests(std::chrono::seconds(1));
    for (const Row& r : rows) {
        EXPECT_EQ(saveThroughVolume(at(r.drivePath), bytesOf(800 << 10, 2)), ENOSPC) << r.drivePath;
    }
    ASSERT_TRUE(replayed());
    for (const Row& r : rows) {
        EXPECT_TRUE(told(r.drivePath + " could not be saved")) << r.drivePath;
    }
    // The server keeps what it had; the volume shows the server's version again, never a fragment.
    EXPECT_FALSE(serverHas("/user1/new.bin"));
    EXPECT_TRUE(sameBytes(serverRead("/user1/old.txt"), old));
    struct stat st {};
    EXPECT_EQ(::stat(at("/My Files/new.bin").c_str(), &st), -1);
    EXPECT_TRUE(sameBytes(zvtest::readWholeFile(at("/My Files/old.txt")), old));
    // Once there is room again, the same save goes through whole.
    fs::remove(disk() + "/filler");
    const std::string fresh = bytesOf(700 << 10, 3);
    EXPECT_EQ(saveThroughVolume(at("/My Files/old.txt"), fresh), 0);
    ASSERT_TRUE(replayed());
    EXPECT_TRUE(sameBytes(serverRead("/user1/old.txt"), fresh));
}

TEST_F(DiskFullTest, WritesAfterLostBytesAreRefusedEvenOnceThereIsRoomAgain) {
    leaveFree(400 << 10);
    const int fd = ::open(at("/My Files/cut.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string bytes = bytesOf(800 << 10, 5);
    int failure = 0;
    for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(65536, bytes.size() - done));
        if (n < 0) failure = errno;
        else done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(failure, ENOSPC);
    // The replay drops the partial copy meanwhile (the server's version is served again).
    ASSERT_TRUE(replayed());
    fs::remove(disk() + "/filler");
    // Room again, but bytes after the lost ones would make a file the program never saved.
    errno = 0;
    EXPECT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(bytes.size())), -1);
    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
    ::close(fd);
    ASSERT_TRUE(replayed());
    // What the server may hold (a copy sent before the disk filled up) is a start of the save,
    // never one with the tail written after the lost bytes.
    const std::string held = serverHas("/user1/cut.bin") ? serverRead("/user1/cut.bin") : std::string();
    EXPECT_LE(held.size(), bytes.size());
    EXPECT_TRUE(sameBytes(held, bytes.substr(0, held.size())));
}

TEST_F(DiskFullTest, AFileThatFitsButLeavesNoRoomForItsUploadCopyStillGoesUp) {
    leaveFree(450 << 10);
    // A copy of the half-written file sent meanwhile (a slow machine) would take the room the
    // save needs: nothing is sent until the save is done.
    ZVJournal::setSecondForTests(std::chrono::seconds(1));
    const std::string bytes = bytesOf(300 << 10, 4);
    // As above: an upload copy of the half-written file, sent in a pause of a slow machine, would
    // take the room the rest of the save needs.
    ZVJournal::setSecondForTests(std::chrono::seconds(1));
    ASSERT_EQ(saveThroughVolume(at("/My Files/fits.bin"), bytes), 0);
    ASSERT_TRUE(replayed());
    EXPECT_TRUE(sameBytes(serverRead("/user1/fits.bin"), bytes));
    EXPECT_TRUE(sameBytes(zvtest::readWholeFile(at("/My Files/fits.bin")), bytes));
}

TEST_F(DiskFullTest, ASaveCutShortIsNotKeptAsAVersionWhenTheSessionEndsBeforeItsReplay) {
    serverWrite("/user1/doc.txt", "the server's");
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/doc.txt")), "the server's");
    leaveFree(400 << 10);
    ZVJournal::setSecondForTests(std::chrono::seconds(30));
    EXPECT_EQ(saveThroughVolume(at("/My Files/doc.txt"), bytesOf(800 << 10, 6)), ENOSPC);
    ZVFuse::instance().unMount();
    ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
    EXPECT_TRUE(told("/My Files/doc.txt could not be saved"));
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{});
    EXPECT_EQ(serverRead("/user1/doc.txt"), "the server's");
}

TEST_F(DiskFullTest, PendingChangesOnAFullDiskAreStillKeptInRecoveredAtSignOut) {
    ZVJournal::setSecondForTests(std::chrono::seconds(30));  // nothing is sent: the change stays pending
    const std::string bytes = bytesOf(200 << 10, 5);
    ASSERT_EQ(saveThroughVolume(at("/My Files/pending.bin"), bytes), 0);
    leaveFree(16 << 10);  // no room left for a copy of it
    ui().clear();
    ZVFuse::instance().unMount();
    ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
    EXPECT_EQ(recoveredFiles(), std::vector<std::string>{"/My Files/pending.bin"});
    EXPECT_TRUE(sameBytes(zvtest::readWholeFile(recovered() + "/My Files/pending.bin"), bytes));
    EXPECT_TRUE(told("1 change not yet sent to the server saved in"));
    EXPECT_FALSE(serverHas("/user1/pending.bin"));
}

// ---- the session ends or the cache is cleared while changes are pending

class PendingChangesTest : public zvtest::DriveTest {
public:
    using DriveTest::signIn;

protected:
    void SetUp() override {
        DriveTest::SetUp();
        // The drive never falls quiet long enough to send: every change stays pending.
        ZVJournal::setSecondForTests(std::chrono::seconds(30));
    }
    void TearDown() override {
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        DriveTest::TearDown();
    }
};

TEST_F(PendingChangesTest, EveryPendingFileIsInRecoveredBeforeTheCacheGoesWithOneNotice) {
    struct Way {
        const char* name;
        std::function<void(PendingChangesTest&)> end;
    };
    const std::vector<Way> ways = {
        {"sign out", [](PendingChangesTest&) { ZVFuse::instance().unMount(); }},
        {"sign in again", [](PendingChangesTest& t) { t.signIn(); }},
        {"clear the cache", [](PendingChangesTest&) { ZVFuse::instance().deleteCache(); }},
    };
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ++round;
        if (!ZVFuse::instance().isMounted()) {
            signIn();
            std::string chosen;
            ZVFuse::instance().setupFUSE(chosen);
            ASSERT_TRUE(zvtest::eventually([] { return ZVFuse::instance().isMounted(); }));
        }
        ZVFuse::instance().clearRecoveredFolder();
        const std::string r = std::to_string(round);
        serverWrite("/user1/edited" + r + ".txt", "server version");
        serverWrite("/user1/moved" + r + ".txt", "moved content");
        serverWrite("/user1/unread" + r + ".txt", "never read here");
        serverWrite("/user1/deleted" + r + ".txt", "deleted here");
        // pending: a new file in a new folder, an edit of a server file, a rename of a server
        // file, and a file made and deleted again (nothing to keep)
        fs::create_directory(at("/My Files/dir" + r));
        const std::string fresh = bytesOf(5000, round);
        ASSERT_EQ(saveThroughVolume(at("/My Files/dir" + r + "/new.txt"), fresh), 0);
        ASSERT_EQ(saveThroughVolume(at("/My Files/edited" + r + ".txt"), "local edit"), 0);
        ASSERT_EQ(zvtest::readWholeFile(at("/My Files/moved" + r + ".txt")), "moved content");
        fs::rename(at("/My Files/moved" + r + ".txt"), at("/My Files/renamed" + r + ".txt"));
        // and a rename and a deletion that only the server could carry out (no content to keep)
        fs::rename(at("/My Files/unread" + r + ".txt"), at("/My Files/unread" + r + "b.txt"));
        fs::remove(at("/My Files/deleted" + r + ".txt"));
        ASSERT_EQ(saveThroughVolume(at("/My Files/gone" + r + ".txt"), "short-lived"), 0);
        fs::remove(at("/My Files/gone" + r + ".txt"));
        // Removed while the kernel still held it open, the file is parked under a hidden name and
        // deleted once the kernel lets it go: that deletion belongs to this round.
        ASSERT_TRUE(zvtest::eventually([&] {
            for (const auto& e : fs::directory_iterator(at("/My Files")))
                if (e.path().filename().string().rfind(".fuse_hidden", 0) == 0) return false;
            return true;
        }));
        ASSERT_FALSE(ZVJournal::instance().getJournalEntries().empty());
        ui().clear();

        way.end(*this);

        EXPECT_EQ(recoveredFiles(),
                  (std::vector<std::string>{"/My Files/dir" + r + "/new.txt", "/My Files/edited" + r + ".txt",
                                            "/My Files/renamed" + r + ".txt"}));
        EXPECT_TRUE(sameBytes(zvtest::readWholeFile(recovered() + "/My Files/dir" + r + "/new.txt"), fresh));
        EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/edited" + r + ".txt"), "local edit");
        EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/renamed" + r + ".txt"), "moved content");
        EXPECT_TRUE(ZVJournal::instance().getJournalEntries().empty());
        // Reconnected and cleared on top: no second copy, no second notice, an empty cache.
        if (!ZVUtil::instance().isConnectionInitialized()) signIn();
        ZVFuse::instance().deleteCache();
        EXPECT_EQ(recoveredFiles().size(), 3u);
        const auto notices = ui().notifications();
        EXPECT_EQ(notices.size(), 1u) << (notices.empty() ? "" : notices.front());
        if (!notices.empty()) {
            EXPECT_NE(notices.front().find("3 changes not yet sent"), std::string::npos) << notices.front();
            EXPECT_NE(notices.front().find("2 renames or deletions not sent"), std::string::npos) << notices.front();
        }
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(ZVUtil::instance().getCachePath(false), ec) ||
                    fs::is_empty(ZVUtil::instance().getCachePath(false), ec));
        // the server was never touched by what was pending
        EXPECT_EQ(serverRead("/user1/edited" + r + ".txt"), "server version");
        EXPECT_FALSE(serverHas("/user1/dir" + r + "/new.txt"));
        EXPECT_EQ(serverRead("/user1/unread" + r + ".txt"), "never read here");
        EXPECT_EQ(serverRead("/user1/deleted" + r + ".txt"), "deleted here");
    }
}

// ---- many threads in one folder

/// name -> "size:hash" of the regular files directly in folder (short enough to print).
std::map<std::string, std::string> digestsIn(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : filesIn(folder))
        out[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    return out;
}

class BusyFolderTest : public zvtest::DriveTest {};

TEST_F(BusyFolderTest, SixteenThreadsWritingRenamingAndDeletingEndWithTheServerAsTheVolumeShows) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "16 threads in one folder");
    for (int k = 0; k < 6; ++k) serverWrite("/user1/busy/seed" + std::to_string(k), "seed " + std::to_string(k));
    const std::string folder = at("/My Files/busy");
    ASSERT_TRUE(fs::is_directory(folder));
    // Each thread keeps its own few names, so every call has one right outcome, and all of them
    // change the same folder at the same time; two threads also rename and delete the seeds.
    std::mutex mutex;
    std::map<std::string, std::string> expected;  // name -> bytes, as the calls left them
    std::vector<std::string> failures;
    for (int k = 0; k < 6; ++k) expected["seed" + std::to_string(k)] = "seed " + std::to_string(k);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(1000 + t);
            std::map<std::string, std::string> mine;
            if (t < 2)
                for (int k = t; k < 6; k += 2) mine["seed" + std::to_string(k)] = "seed " + std::to_string(k);
            auto fail = [&](const std::string& what) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(what + ": " + std::strerror(errno));
            };
            for (int j = 0; j < 30; ++j) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(rng() % 4);
                const unsigned op = mine.empty() ? 0 : rng() % 4;
                if (op <= 1) {
                    const std::string bytes = name + " j" + std::to_string(j) + " " + bytesOf(rng() % 40000, rng());
                    if (const int e = saveThroughVolume(folder + "/" + name, bytes)) {
                        errno = e;
                        fail("save " + name);
                    } else {
                        mine[name] = bytes;
                    }
                    continue;
                }
                auto from = std::next(mine.begin(), static_cast<long>(rng() % mine.size()));
                if (op == 2) {
                    if (from->first == name) continue;
                    if (::rename((folder + "/" + from->first).c_str(), (folder + "/" + name).c_str()) != 0) {
                        fail("rename " + from->first + " " + name);
                        continue;
                    }
                    const std::string bytes = from->second;
                    mine.erase(from);
                    mine[name] = bytes;
                } else {
                    if (::unlink((folder + "/" + from->first).c_str()) != 0) {
                        fail("delete " + from->first);
                        continue;
                    }
                    mine.erase(from);
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (t < 2)
                for (int k = t; k < 6; k += 2) expected.erase("seed" + std::to_string(k));
            for (auto& [name, bytes] : mine) expected[name] = bytes;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed calls, the first: " << failures.front();
    ASSERT_TRUE(replayed(std::chrono::seconds(60)));
    std::map<std::string, std::string> want;
    for (const auto& [name, bytes] : expected)
        want[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    EXPECT_EQ(digestsIn(folder), want) << "the volume";
    EXPECT_EQ(digestsIn(server().localPath("/user1/busy")), want) << "the server";
    EXPECT_EQ(names(folder).size(), want.size()) << "only files were made in the folder";
    EXPECT_TRUE(recoveredFiles().empty()) << recoveredFiles().front();
}

// ---- the drive process killed with changes pending

/// The zvdrive program as a child process against this test's server, with its own settings
/// folder, mount point and cache location.
class KilledDriveTest : public zvtest::TestServerFixture {
protected:
    std::string root() { return tempDir().str(); }
    std::string settings() { return root() + "/settings"; }
    std::string mnt() { return root() + "/mnt"; }
    std::string cacheBase() { return root() + "/cache"; }
    std::string at(const std::string& drivePath) { return mnt() + drivePath; }

    /// The cache location on a small tmpfs of its own.
    virtual bool smallDisk() { return false; }

    void SetUp() override {
        TestServerFixture::SetUp();
        fs::create_directories(settings());
        fs::create_directories(mnt());
        fs::create_directories(cacheBase());
        if (smallDisk()) {
            ASSERT_EQ(::mount("tmpfs", cacheBase().c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
            diskMounted_ = true;
        }
        zvtest::writeWholeFile(settings() + "/config.xml", zvtest::configXml({config()}));
    }
    /// The settings of the program's config.xml.
    std::map<std::string, std::string> config() {
        return {{"url", baseUrl()},           {"profile", "user1"}, {"password", "pw1"},
                {"loginmode", "0"},           {"lockonupdate", "0"}, {"mountpoint", mnt()},
                {"cachelocation", cacheBase()}};
    }
    void TearDown() override {
        stopDrive(SIGTERM);
        if (FuseLayer::isMounted(mnt())) {
            ADD_FAILURE() << "a mount was left behind";
            FuseLayer::unmount(mnt(), true);
        }
        if (diskMounted_) {
            EXPECT_EQ(::umount2(cacheBase().c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        TestServerFixture::TearDown();
    }

    /// Starts the program with args in the folder cwd ("": this process's), its standard output
    /// and error going to log; its pid.
    static pid_t launch(const std::vector<std::string>& args, const std::string& log, const std::string& cwd = "") {
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), "zvdrive");
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execv(ZVDRIVE_PROGRAM, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    /// Runs the program with args to its end; its exit status (-1 when killed) and output.
    int runToEnd(const std::vector<std::string>& args, std::string& output, const std::string& cwd = "") {
        const std::string log = root() + "/run" + std::to_string(++starts_) + ".log";
        const pid_t pid = launch(args, log, cwd);
        if (pid < 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        output = zvtest::readWholeFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// Starts the program and waits until its volume lists the account's folder.
    void startDrive(const std::string& cwd = "") {
        log_ = root() + "/drive" + std::to_string(++starts_) + ".log";
        pid_ = launch({"--settings", settings()}, log_, cwd);
        ASSERT_GE(pid_, 0);
        ASSERT_TRUE(zvtest::eventually([this] { return FuseLayer::isMounted(mnt()) && fs::is_directory(at("/My Files")); },
                                       std::chrono::seconds(30)))
            << "the drive did not mount: " << zvtest::readWholeFile(log_);
    }
    /// What the running (or last) program wrote so far.
    std::string driveOutput() { return zvtest::readWholeFile(log_); }
    /// Ends the program with the signal; its exit status (-signal when killed, -1 when none ran).
    int stopDrive(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    /// The session's folder below the cache location (<server>.<profile>).
    std::string sessionFolder() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cacheBase(), ec))
            if (e.is_directory() && e.path().filename().string().find(".user1") != std::string::npos)
                return e.path().string();
        return "";
    }
    /// Regular files below folder, relative to it.
    static std::vector<std::string> filesBelow(const std::string& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path().string().substr(folder.size()));
        std::sort(out.begin(), out.end());
        return out;
    }
    /// The activity messages the program stored.
    std::vector<std::string> activities() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(settings(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "zvd2.sq") return zvtest::queryFile(it->path().string(), "SELECT MESSAGE FROM ACTIVITY");
        return {};
    }

    /// Writes through a first drive, kills it with the changes pending, detaches its volume,
    /// runs fill (the moment between the two runs), starts a second drive and checks that every
    /// unsent change is in Recovered, told once, and that the cache no longer holds it.
    void killPendingAndStartAgain(const std::function<void()>& fill);

    pid_t pid_ = -1;
    int starts_ = 0;
    std::string log_;
    bool diskMounted_ = false;
};

void KilledDriveTest::killPendingAndStartAgain(const std::function<void()>& fill) {
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"edited.txt", "server text"},
                                                          {"samesize.txt", "aaaa"},
                                                          {"untouched.txt", "only read"}})
        fs::last_write_time(zvtest::testServerWriteFile(server(), "/user1/" + name, bytes), longAgo);

    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/untouched.txt")), "only read");
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/edited.txt")), "server text");
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/samesize.txt")), "aaaa");
    // Written, then killed before the drive fell quiet long enough to send anything.
    ASSERT_EQ(saveThroughVolume(at("/My Files/new.txt"), "brand new"), 0);
    ASSERT_EQ(saveThroughVolume(at("/My Files/edited.txt"), "edited locally"), 0);
    ASSERT_EQ(saveThroughVolume(at("/My Files/samesize.txt"), "bbbb"), 0);
    EXPECT_EQ(stopDrive(SIGKILL), -SIGKILL);
    ASSERT_FALSE(fs::exists(server().localPath("/user1/new.txt"))) << "sent before the kill: nothing was pending";
    ASSERT_EQ(zvtest::readWholeFile(server().localPath("/user1/edited.txt")), "server text");

    // The dead process's volume stays until it is detached.
    if (FuseLayer::isMounted(mnt())) FuseLayer::unmount(mnt(), true);
    ASSERT_FALSE(FuseLayer::isMounted(mnt()));
    const std::string session = sessionFolder();
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(fs::exists(session + "/Cache/My Files/new.txt")) << "the killed drive left no cache behind";
    fill();

    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    const std::string recovered = session + "/Recovered";
    EXPECT_EQ(filesBelow(recovered),
              (std::vector<std::string>{"/My Files/edited.txt", "/My Files/new.txt", "/My Files/samesize.txt"}));
    EXPECT_EQ(zvtest::readWholeFile(recovered + "/My Files/new.txt"), "brand new");
    EXPECT_EQ(zvtest::readWholeFile(recovered + "/My Files/edited.txt"), "edited locally");
    EXPECT_EQ(zvtest::readWholeFile(recovered + "/My Files/samesize.txt"), "bbbb");
    std::error_code ec;
    fs::remove(cacheBase() + "/filler", ec);  // room again for the downloads below
    // the leftovers are gone from the cache; the volume shows the server's versions
    for (const char* name : {"new.txt", "edited.txt", "samesize.txt", "untouched.txt"})
        EXPECT_FALSE(fs::exists(session + "/Cache/My Files/" + std::string(name))) << name;
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"edited.txt", "samesize.txt", "untouched.txt"}));
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/edited.txt")), "server text");
    EXPECT_EQ(stopDrive(SIGTERM), 0);
    EXPECT_FALSE(FuseLayer::isMounted(mnt()));
    std::vector<std::string> told;
    for (const std::string& m : activities())
        if (m.find("not sent to the server before the drive stopped") != std::string::npos) told.push_back(m);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("3 files"), std::string::npos) << told.front();
    // stopped normally, nothing is found a second time
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(filesBelow(recovered).size(), 3u);
    EXPECT_EQ(stopDrive(SIGTERM), 0);
}

TEST_F(KilledDriveTest, WhatTheKilledDriveHadNotSentIsInRecoveredAtTheNextStartAndTheCacheIsWiped) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "killed drive");
    killPendingAndStartAgain([] {});
}

class KilledDriveOnAFullDiskTest : public KilledDriveTest {
protected:
    bool smallDisk() override { return true; }
};

TEST_F(KilledDriveOnAFullDiskTest, TheLeftoversAreKeptEvenWhenTheCacheDiskHasNoRoomForCopies) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "killed drive, full disk");
    killPendingAndStartAgain([this] {
        struct statvfs st {};
        ASSERT_EQ(::statvfs(cacheBase().c_str(), &st), 0);
        const std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
        zvtest::writeWholeFile(cacheBase() + "/filler", std::string(free, 'f'));
    });
}

// ---- the zvdrive program among others and as a newcomer meets it

class DriveProgramTest : public KilledDriveTest {};

TEST_F(DriveProgramTest, ASecondDriveOnTheSameSettingsOrMountPointIsRefusedAndTheFirstKeepsServing) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "second drive");
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(saveThroughVolume(at("/My Files/first.txt"), "from the first drive"), 0);

    std::string output;
    EXPECT_EQ(runToEnd({"--settings", settings()}, output), 1);
    EXPECT_NE(output.find("already running"), std::string::npos) << output;
    EXPECT_NE(output.find("pid " + std::to_string(pid_)), std::string::npos) << output;

    // another settings folder, the same mount point: the live volume is not taken for a leftover
    const std::string other = root() + "/other-settings";
    fs::create_directories(other);
    std::map<std::string, std::string> config = this->config();
    config["cachelocation"] = root() + "/other-cache";
    zvtest::writeWholeFile(other + "/config.xml", zvtest::configXml({config}));
    EXPECT_EQ(runToEnd({"--settings", other}, output), 1);
    EXPECT_NE(output.find("another volume is mounted on " + mnt()), std::string::npos) << output;

    ASSERT_TRUE(FuseLayer::isMounted(mnt()));
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/first.txt")), "from the first drive");
    ASSERT_TRUE(zvtest::eventually([this] { return fs::exists(server().localPath("/user1/first.txt")); },
                                   std::chrono::seconds(60)))
        << "the first drive's change did not reach the server";
    EXPECT_EQ(zvtest::readWholeFile(server().localPath("/user1/first.txt")), "from the first drive");
    EXPECT_EQ(filesBelow(sessionFolder() + "/Recovered"), std::vector<std::string>{});
    EXPECT_EQ(stopDrive(SIGTERM), 0);
}

TEST_F(DriveProgramTest, HelpAndBadSettingsAreAnsweredAtOnceAndClearly) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "bad settings");
    std::string output;
    ASSERT_EQ(runToEnd({"--help"}, output), 0);
    for (const char* key : {"url", "profile", "password", "loginmode", "mountpoint", "cachelocation", "lockonupdate",
                            "cachevalidationseconds", "maxdownloadsizeinmb", "sslverify", "loglevel", "<config>"})
        EXPECT_NE(output.find(key), std::string::npos) << key;

    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> make;
        const char* says;
    };
    const std::string busyMount = root() + "/full-mnt";
    fs::create_directories(busyMount);
    zvtest::writeWholeFile(busyMount + "/already-here.txt", "x");
    auto withConfig = [this](std::map<std::string, std::string> overrides, std::vector<std::string> drop = {}) {
        std::map<std::string, std::string> c = config();
        for (const auto& [k, v] : overrides) c[k] = v;
        for (const auto& k : drop) c.erase(k);
        return [c](const std::string& folder) { zvtest::writeWholeFile(folder + "/config.xml", zvtest::configXml({c})); };
    };
    const std::vector<Case> cases = {
        {"no config.xml", [](const std::string&) {}, "no config.xml in"},
        {"malformed", [](const std::string& f) { zvtest::writeWholeFile(f + "/config.xml", "<root><config><url>x</con"); },
         "is malformed"},
        {"no mount point", withConfig({}, {"mountpoint"}), "names no <mountpoint>"},
        {"mount point not empty", withConfig({{"mountpoint", busyMount}}), "is not empty"},
    };
    for (const Case& c : cases) {
        const std::string folder = root() + "/case-" + std::to_string(&c - cases.data());
        fs::create_directories(folder);
        c.make(folder);
        EXPECT_EQ(runToEnd({"--settings", folder}, output), 1) << c.name;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.name << ": " << output;
        EXPECT_FALSE(FuseLayer::isMounted(busyMount)) << c.name;
    }
    EXPECT_TRUE(fs::exists(busyMount + "/already-here.txt"));
}

TEST_F(DriveProgramTest, ARelativeMountPointIsTakenFromTheCallersFolder) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "relative mount point");
    std::map<std::string, std::string> c = config();
    c["mountpoint"] = "mnt";
    zvtest::writeWholeFile(settings() + "/config.xml", zvtest::configXml({c}));
    startDrive(root());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(zvtest::eventually([this] { return driveOutput().find("mounted on " + mnt() + "\n") != std::string::npos; }))
        << driveOutput();
    EXPECT_EQ(stopDrive(SIGTERM), 0);
}

TEST_F(DriveProgramTest, AfterTheServerRestartsTheDriveSignsInAgainAndSaysWhatWentToRecovered) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "signed in again");
    zvtest::testServerWriteFile(server(), "/user1/doc.txt", "server text");
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(zvtest::readWholeFile(at("/My Files/doc.txt")), "server text");
    // the server restarts on the same port, its sessions gone
    server().stop();
    server().expireSessions("user1");
    server().start();
    ASSERT_EQ(saveThroughVolume(at("/My Files/doc.txt"), "edited while signed out"), 0);
    ASSERT_TRUE(zvtest::eventually([this] { return driveOutput().find("signed in again") != std::string::npos; },
                                   std::chrono::seconds(60)))
        << driveOutput();
    EXPECT_NE(driveOutput().find("the server ended the session"), std::string::npos) << driveOutput();
    EXPECT_NE(driveOutput().find("1 file(s) not yet sent went to Recovered: " + sessionFolder() + "/Recovered"),
              std::string::npos)
        << driveOutput();
    EXPECT_EQ(zvtest::readWholeFile(sessionFolder() + "/Recovered/My Files/doc.txt"), "edited while signed out");
    // the new session carries the next change to the server
    ASSERT_EQ(saveThroughVolume(at("/My Files/doc.txt"), "after the new sign-in"), 0);
    EXPECT_TRUE(zvtest::eventually(
        [this] { return zvtest::readWholeFile(server().localPath("/user1/doc.txt")) == "after the new sign-in"; },
        std::chrono::seconds(60)))
        << driveOutput();
    EXPECT_EQ(stopDrive(SIGTERM), 0);
}

TEST_F(DriveProgramTest, StoppingSendsThePendingChangesFirstAndTellsTheCount) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "stop with changes pending");
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(saveThroughVolume(at("/My Files/late.txt"), "written just before the stop"), 0);
    EXPECT_EQ(stopDrive(SIGINT), 0);
    EXPECT_FALSE(FuseLayer::isMounted(mnt()));
    EXPECT_EQ(zvtest::readWholeFile(server().localPath("/user1/late.txt")), "written just before the stop");
    EXPECT_EQ(filesBelow(sessionFolder() + "/Recovered"), std::vector<std::string>{});
    const std::string out = driveOutput();
    EXPECT_NE(out.find("change(s) sent to the server, 0 file(s) kept in Recovered"), std::string::npos) << out;
    EXPECT_EQ(out.find("zvdrive: stopped; 0 change(s)"), std::string::npos) << out;
}

TEST_F(DriveProgramTest, StoppingWithTheServerGoneKeepsThePendingChangeInRecoveredAndSaysWhere) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "stop with the server gone");
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(saveThroughVolume(at("/My Files/unsent.txt"), "no server to take it"), 0);
    server().stop();
    EXPECT_EQ(stopDrive(SIGTERM), 0);
    EXPECT_FALSE(FuseLayer::isMounted(mnt()));
    const std::string recovered = sessionFolder() + "/Recovered";
    EXPECT_EQ(filesBelow(recovered), std::vector<std::string>{"/My Files/unsent.txt"});
    EXPECT_EQ(zvtest::readWholeFile(recovered + "/My Files/unsent.txt"), "no server to take it");
    const std::string out = driveOutput();
    EXPECT_NE(out.find("1 file(s) kept in Recovered: " + recovered), std::string::npos) << out;
}

TEST_F(DriveProgramTest, AChangeKeptInRecoveredWhenSignedOutIsFoundOnceByTheNextDriveAndToldOnce) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "the next drive after a sign-out");
    // What a drive said it saved in Recovered (each process keeps its own activity list).
    auto toldOfUnsent = [this] {
        std::vector<std::string> told;
        for (const std::string& m : activities())
            if (m.find("saved in") != std::string::npos) told.push_back(m);
        return told;
    };
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    // The server ends the session at the upload, and goes away at the next sign-in: the pending
    // change is kept in Recovered as the drive tries to sign in again, and the cache stays.
    server().addFault(zvtest::Fault::expireSession("/upload"));
    server().addFault(zvtest::Fault::goAway("/core/loginguest"));
    ASSERT_EQ(saveThroughVolume(at("/My Files/unsent.txt"), "kept at the sign-out"), 0);
    ASSERT_TRUE(zvtest::eventually([this] { return driveOutput().find("signing in again failed") != std::string::npos; },
                                   std::chrono::seconds(20)))
        << driveOutput();
    const std::string recovered = sessionFolder() + "/Recovered";
    ASSERT_EQ(filesBelow(recovered), std::vector<std::string>{"/My Files/unsent.txt"}) << driveOutput();
    EXPECT_TRUE(zvtest::eventually([&] { return !toldOfUnsent().empty(); })) << "the change kept was not told";
    EXPECT_EQ(toldOfUnsent(), std::vector<std::string>{"1 change not yet sent to the server saved in " + recovered});
    // Then the drive dies without a word, its cache left behind.
    EXPECT_EQ(stopDrive(SIGKILL), -SIGKILL);
    if (FuseLayer::isMounted(mnt())) FuseLayer::unmount(mnt(), true);
    ASSERT_FALSE(FuseLayer::isMounted(mnt()));

    // The same settings in a new process, the server back: the change kept
    // before is not taken for a leftover of the dead drive, kept a second time or told again.
    server().clearFaults();
    server().stop();
    server().start();
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(filesBelow(recovered), std::vector<std::string>{"/My Files/unsent.txt"});
    EXPECT_EQ(zvtest::readWholeFile(recovered + "/My Files/unsent.txt"), "kept at the sign-out");
    EXPECT_EQ(names(at("/My Files")), std::set<std::string>{});
    EXPECT_EQ(stopDrive(SIGTERM), 0);
    EXPECT_EQ(toldOfUnsent(), std::vector<std::string>{});
    EXPECT_NE(driveOutput().find("0 file(s) kept in Recovered"), std::string::npos) << driveOutput();
    EXPECT_EQ(filesBelow(recovered), std::vector<std::string>{"/My Files/unsent.txt"});
    EXPECT_FALSE(fs::exists(server().localPath("/user1/unsent.txt")));
}

TEST_F(DriveProgramTest, StoppingWhileAProgramSitsInTheVolumeSaysSoAtOnce) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "busy volume at stop");
    startDrive();
    ASSERT_FALSE(HasFatalFailure());
    const std::string inside = at("/My Files");
    const pid_t sitter = ::fork();
    ASSERT_GE(sitter, 0);
    if (sitter == 0) {
        if (::chdir(inside.c_str()) != 0) ::_exit(1);
        for (;;) ::pause();
    }
    ASSERT_TRUE(zvtest::eventually([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(sitter) + "/cwd", ec).string() == inside;
    }));
    ::kill(pid_, SIGTERM);
    const bool told = zvtest::eventually([this] { return driveOutput().find("is busy") != std::string::npos; },
                                         std::chrono::seconds(25));
    ::kill(sitter, SIGKILL);
    ::waitpid(sitter, nullptr, 0);
    EXPECT_TRUE(told) << "not told that the volume is busy: " << driveOutput();
    EXPECT_EQ(stopDrive(0), 0) << driveOutput();
    EXPECT_FALSE(FuseLayer::isMounted(mnt()));
}

}  // namespace
