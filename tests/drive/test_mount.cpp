// The drive through a real mount: listing, reading, writing, renaming and deleting with ordinary
// file calls, and the volume's life (an unmount from outside, no mount left behind).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "drive/ZVFuse.h"
#include "support/DriveTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
namespace fs = std::filesystem;
using zvtest::names;
using zvtest::randomBytes;

namespace {

// Runs a program found through PATH and waits for it to end. The result is its exit code, 127 when
// the program cannot be started, or -1 when a signal ended it, so comparing with 0 catches each of
// these failures.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // execvp takes pointers to non-const characters, so the arguments are copied first. The
    // pointers in argv point into this copy, which must stay alive and unchanged until the exec.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and the buffered output the child inherited from the test
        // process; a plain exit would run them a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MountTest : public zvtest::DriveTest {};

TEST_F(MountTest, TheRootAndEveryAreaList) {
    // Each area is filled from its own server root: /user1 shows up as My Files, /SHARED as Shared
    // with Me and /EXTERNAL as Network Shares.
    serverWrite("/user1/mine.txt", "m");
    serverWrite("/SHARED/user2/theirs.txt", "t");
    serverWrite("/EXTERNAL/nas/file.txt", "n");
    EXPECT_EQ(names(mountPoint()), (std::set<std::string>{"My Files", "Shared with Me", "Network Shares"}));
    EXPECT_EQ(names(at("/My Files")), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(names(at("/Shared with Me")), std::set<std::string>{"user2"});
    EXPECT_EQ(names(at("/Network Shares")), std::set<std::string>{"nas"});
    struct stat st {};
    ASSERT_EQ(::stat(at("/My Files/mine.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 1);
}

TEST_F(MountTest, ATopLevelItemIsThereStraightAfterMounting) {
    serverWrite("/user1/deep/x.txt", "x");
    struct stat st {};
    // The test lists no folder beforehand, so this one stat has to resolve both deep and x.txt by
    // itself.
    EXPECT_EQ(::stat(at("/My Files/deep/x.txt").c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(::stat(at("/My Files/nothing.txt").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(MountTest, ReadsAreByteExactAndCarryTheServerTime) {
    const std::string bytes = randomBytes(3 << 20, 7);
    const std::string local = serverWrite("/user1/big.bin", bytes);
    // The server file is dated two days back, so a drive that reported the time of the download
    // instead would fail the comparison below.
    fs::last_write_time(local, fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/big.bin")), bytes);
    struct stat onServer {}, onDrive {};
    ::stat(local.c_str(), &onServer);
    ::stat(at("/My Files/big.bin").c_str(), &onDrive);
    EXPECT_EQ(onDrive.st_mtime, onServer.st_mtime);  // no time-zone shift
}

// The limit is set to 1 MB: the file of 2 << 20 = 2097152 bytes is above it, the one of a single
// byte is below. Opening the large file still succeeds; the refusal comes with the first read.
TEST_F(MountTest, AFileAboveTheDownloadLimitIsRefusedAsTooLarge) {
    // The limit is set on an object the whole process shares, so the configured value is kept here
    // and put back at the end for the tests that follow.
    const std::string before = Zarvex::FsDB::instance().getConfigValue("config", "maxdownloadsizeinmb", "30");
    Zarvex::ZVFuse::instance().setMaxDownloadSize(1);
    serverWrite("/user1/big.bin", std::string(2 << 20, 'b'));
    serverWrite("/user1/small.bin", "s");
    const int fd = ::open(at("/My Files/big.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char c = 0;
    // Cleared so that a value left by an earlier call cannot pass for the EFBIG expected from the
    // read.
    errno = 0;
    EXPECT_EQ(::read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EFBIG);
    ::close(fd);
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/small.bin")), "s");
    Zarvex::ZVFuse::instance().setMaxDownloadSize(std::stoi(before));
}

TEST_F(MountTest, AFileCopiedInReachesTheServer) {
    const std::string source = dir_.str() + "/source.bin";
    const std::string bytes = randomBytes(300000, 3);
    zvtest::writeWholeFile(source, bytes);
    ASSERT_EQ(run({"cp", source, at("/My Files/copied.bin")}), 0);
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/copied.bin")), bytes);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/copied.bin"), bytes);
}

TEST_F(MountTest, RenamesDeletesAndFolders) {
    serverWrite("/user1/a.txt", "alpha");
    serverWrite("/user1/dir/inside.txt", "in");
    fs::create_directory(at("/My Files/new"));
    // This needs the folder made one line above. Finding /user1/new/b.txt on the server at the end
    // shows that both changes arrived there.
    fs::rename(at("/My Files/a.txt"), at("/My Files/new/b.txt"));
    fs::rename(at("/My Files/dir"), at("/My Files/dir2"));
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/new/b.txt")), "alpha");
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"new", "dir2"}));
    // A folder that is not empty stays, on the drive and on the server.
    EXPECT_EQ(::rmdir(at("/My Files/dir2").c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    // Removing the only file in the folder is what lets the second rmdir succeed where the first
    // gave ENOTEMPTY.
    fs::remove(at("/My Files/dir2/inside.txt"));
    EXPECT_EQ(::rmdir(at("/My Files/dir2").c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/new/b.txt"), "alpha");
    EXPECT_FALSE(serverHas("/user1/a.txt"));
    EXPECT_FALSE(serverHas("/user1/dir"));
    EXPECT_FALSE(serverHas("/user1/dir2"));
}

TEST_F(MountTest, OverwritingAndTruncatingFilesNeverRead) {
    serverWrite("/user1/over.txt", "old old old");
    serverWrite("/user1/empty.txt", "to be emptied");
    {
        std::ofstream out(at("/My Files/over.txt"), std::ios::trunc);  // echo x > existing
        // Two bytes replace eleven, so any tail of the old text left behind would show in the
        // comparison. The closing brace ends the stream and flushes it before the file is read
        // back.
        out << "x\n";
    }
    ASSERT_EQ(::truncate(at("/My Files/empty.txt").c_str(), 0), 0) << std::strerror(errno);
    EXPECT_EQ(zvtest::readWholeFile(at("/My Files/over.txt")), "x\n");
    EXPECT_EQ(fs::file_size(at("/My Files/empty.txt")), 0u);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/over.txt"), "x\n");
    EXPECT_EQ(serverRead("/user1/empty.txt"), "");
}

TEST_F(MountTest, DecomposedNamesArriveComposed) {
    // CC 81 is U+0301 in UTF-8, and C3 A9 below is U+00E9. The dot also ends the hex escape; a
    // letter from a to f in its place would be read as part of it.
    const std::string decomposed = "Cafe\xCC\x81.txt";  // e + combining acute
    const std::string composed = "Caf\xC3\xA9.txt";
    zvtest::writeWholeFile(at("/My Files/" + decomposed), "accent");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/" + composed), "accent");
    // The set holds one name, so the decomposed spelling must not be listed beside the composed
    // one.
    EXPECT_EQ(names(at("/My Files")), std::set<std::string>{composed});
}

TEST_F(MountTest, CreatingInAReadOnlyFolderIsRefusedAndTold) {
    fs::create_directories(server().localPath("/user1/ro"));
    server().setReadOnly("/user1/ro", true);
    // Makes sure the drive shows the folder first, so the failed open is about permission and not
    // about a missing path.
    ASSERT_TRUE(fs::is_directory(at("/My Files/ro")));
    const int fd = ::open(at("/My Files/ro/new.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(ui().waitFor([](const zvtest::UiEvent& e) {
        return e.code == SHOW_NOTIFICATION && e.text.find(" - file creation failed ") != std::string::npos;
    }));
}

TEST_F(MountTest, AnUnmountFromOutsideEndsTheLoop) {
    // The unmount goes through the system tool instead of ZVFuse, which has to notice it; its
    // state is therefore polled, not checked once.
    ASSERT_EQ(run({"fusermount", "-u", mountPoint()}), 0);
    EXPECT_TRUE(zvtest::eventually([] { return !ZVFuse::instance().isMounted(); }));
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
}

// The rows show -f staying a separate argument, debug turning into -d, and daemon_timeout,
// kill_on_unmount and volname being left out, while big_writes is added even to empty options. A
// comma ends a value: fsname=a\b,c@h comes out as fsname=a\b.
TEST(FuseOptions, TheDrivesOptionsBecomeThisLibrarysCommandLine) {
    struct Row {
        std::string options;
        std::vector<std::string> argv;
    };
    for (const Row& r : std::vector<Row>{
             {"-odefault_permissions,-f,daemon_timeout=300,kill_on_unmount,fsname=u@h,volname=u@h",
              {"zarvexdrive", "/m", "-f", "-o", "default_permissions,fsname=u@h,big_writes"}},
             {"-odefault_permissions,-f,daemon_timeout=300,kill_on_unmount,debug,fsname=a\\b,c@h,volname=x",
              {"zarvexdrive", "/m", "-f", "-d", "-o", "default_permissions,fsname=a\\b,big_writes"}},
             {"", {"zarvexdrive", "/m", "-o", "big_writes"}},
         })
        EXPECT_EQ(FuseLayer::buildArguments("/m", r.options), r.argv) << r.options;
}

TEST(FuseOptions, FsNameDropsTheScheme) {
    auto settings = [](const std::string& url, const std::string& profile) {
        return RecordList{std::make_shared<RecordMap>(
            RecordMap{{"url", url}, {"profile", profile}})};
    };
    EXPECT_EQ(OSXStaticUtils::getFsName(settings("https://h:8443", "u1")), "u1@h:8443");
    EXPECT_EQ(OSXStaticUtils::getFsName(settings("http://h", "u1")), "u1@h");
    // An address without a scheme is kept whole, and an empty profile still leaves the @ in front.
    EXPECT_EQ(OSXStaticUtils::getFsName(settings("h:80", "")), "@h:80");
}

}  // namespace

namespace {

TEST_F(MountTest, ABusyVolumeIsDetachedLazilyAndTheLoopEndsWhenItIsFree) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "busy unmount");
    serverWrite("/user1/held.txt", "held");
    const int fd = ::open(at("/My Files/held.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The unmount runs on its own thread because this one holds the file that keeps the volume
    // busy. The file must be closed before the join, as the loop ends only when the volume is
    // free.
    std::thread stopper([] { ZVFuse::instance().unMount(); });
    // Busy: the plain unmount fails, the lazy one detaches the volume while the file stays open.
    EXPECT_TRUE(zvtest::eventually([this] { return !FuseLayer::isMounted(mountPoint()); }, std::chrono::seconds(30)));
    char c = 0;
    EXPECT_EQ(::read(fd, &c, 1), 1);  // the open file still reads
    ::close(fd);
    stopper.join();
    EXPECT_FALSE(ZVFuse::instance().isMounted());
}

}  // namespace
