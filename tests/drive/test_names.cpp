// One name changing hands through a real mount: a file and a folder taking turns under one name,
// and folders renamed onto folders. The journal must drain, every call must answer within
// seconds, and the server must end as the volume showed it, with nothing lost or in Recovered.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "support/DriveTestEnv.h"
#include "support/Watchdog.h"

using namespace Zarvex;
namespace fs = std::filesystem;
using zvtest::Fault;
using zvtest::names;

namespace {

// Truncates to whole milliseconds. The steady clock keeps a change of the system time from bending
// the bounds checked with it.
long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Tests change names through the mounted volume with the small call helpers, which return 0 or an
// errno, then compare the server and the volume with one expected map. Between hold() and
// release() the changes pile up in the journal, so a comparison with the server must come after
// release() and a successful replayed().
class NameReuseTest : public zvtest::DriveTest {
protected:
    // A failed ASSERT between hold() and release() leaves the test with the sixty-second setting
    // still on. It is put back before the base class tears down, so neither that nor the next test
    // runs with it.
    void TearDown() override {
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        DriveTest::TearDown();
    }

    /// The journal sends nothing of its own accord: changes stay pending until release(), unless
    /// a request makes it send them now.
    void hold() { ZVJournal::setSecondForTests(std::chrono::seconds(60)); }
    // The short second is set before the wake, so the journal finds the new value when it looks
    // again instead of settling into another long wait.
    void release() {
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        ZVJournal::instance().wakeForTests();
    }

    std::string vol(const std::string& name) { return at("/My Files/" + name); }

    /// 0, or the errno of the call.
    static int call(int result) { return result == 0 ? 0 : errno; }
    // Without O_TRUNC or O_EXCL a file that already exists keeps its bytes and the call succeeds.
    // A failing close counts as a failure too.
    int touch(const std::string& name) {
        const int fd = ::open(vol(name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return errno;
        return call(::close(fd));
    }
    int put(const std::string& name, const std::string& bytes) {
        const int fd = ::open(vol(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return errno;
        int failure = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : errno;
        // The descriptor is closed even after a failed write, and a close error is reported only
        // when the write went well, so the first error is the one returned.
        if (::close(fd) != 0 && failure == 0) failure = errno;
        return failure;
    }
    int mkdir(const std::string& name) { return call(::mkdir(vol(name).c_str(), 0755)); }
    // Inside the class this name hides the system call. Without the leading :: the path would
    // convert to a string and the method would call itself without end.
    int rmdir(const std::string& name) { return call(::rmdir(vol(name).c_str())); }
    int rm(const std::string& name) { return call(::unlink(vol(name).c_str())); }
    int mv(const std::string& from, const std::string& to) {
        return call(::rename(vol(from).c_str(), vol(to).c_str()));
    }

    /// Relative path -> bytes ("<dir>" for a folder) of everything below root.
    static std::map<std::string, std::string> tree(const std::string& root) {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // The error_code forms are used because the plain iterator throws. An error ends the walk
        // and what was gathered so far is returned; a root that cannot be opened gives an empty
        // map.
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            out[it->path().string().substr(root.size())] =
                it->is_directory() ? "<dir>" : zvtest::readWholeFile(it->path().string());
        return out;
    }
    // Reads the server's own directory on disk, past the drive, while volumeTree() goes through
    // the mount.
    std::map<std::string, std::string> serverTree() { return tree(server().localPath("/user1")); }
    std::map<std::string, std::string> volumeTree() { return tree(at("/My Files")); }
};

// ---- a file and a folder of one name

TEST_F(NameReuseTest, AFileGoneBeforeItWasSentLeavesTheFolderOfItsNameAndTheJournalDrains) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "a file and a folder of one name");
    struct Case {
        std::string what;
        std::function<void()> steps;
        std::map<std::string, std::string> server;
    };
    // In both cases the file comes and goes while the journal is held, and a folder ends up under
    // its name: made there in the first, renamed there in the second.
    const std::vector<Case> cases = {
        {"touch n0; rm n0; mkdir n0",
         [&] {
             EXPECT_EQ(touch("n0"), 0);
             EXPECT_EQ(rm("n0"), 0);
             EXPECT_EQ(mkdir("n0"), 0);
         },
         {{"/n0", "<dir>"}}},
        {"touch f; rm f; mkdir d; mv d f",
         [&] {
             EXPECT_EQ(touch("f"), 0);
             EXPECT_EQ(rm("f"), 0);
             EXPECT_EQ(mkdir("d"), 0);
             EXPECT_EQ(mv("d", "f"), 0);
         },
         {{"/f", "<dir>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hold();  // all within the quiet time
        c.steps();
        release();
        ASSERT_TRUE(replayed(std::chrono::seconds(30))) << "the journal did not drain";
        EXPECT_EQ(serverTree(), c.server);
        EXPECT_EQ(volumeTree(), c.server);
        // Nothing holds the folder: it goes at once.
        const auto start = std::chrono::steady_clock::now();
        // Each expected map holds a single entry, so its first key without the slash is the folder
        // to delete: "/n0" gives "n0".
        const std::string folder = c.server.begin()->first.substr(1);
        EXPECT_EQ(rmdir(folder), 0) << std::strerror(errno);
        EXPECT_LT(msSince(start), 10000);
        ASSERT_TRUE(replayed(std::chrono::seconds(30)));
        // The next case needs an empty volume to start from. The outer parentheses keep the comma
        // of the template arguments from splitting the macro's arguments.
        EXPECT_EQ(serverTree(), (std::map<std::string, std::string>{}));
    }
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(recoveredFiles().empty()) << recoveredFiles().front();
}

TEST_F(NameReuseTest, AFolderMadeWhereAFileWasDeletedSendsTheDeleteFirst) {
    ASSERT_EQ(touch("n0"), 0);
    // Draining here puts the file on the server, so the later delete has something to remove
    // there, unlike a file that was never sent.
    ASSERT_TRUE(replayed());
    ASSERT_TRUE(serverHas("/user1/n0"));
    hold();
    EXPECT_EQ(rm("n0"), 0);
    EXPECT_EQ(mkdir("n0"), 0) << std::strerror(errno);
    release();
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverTree(), (std::map<std::string, std::string>{{"/n0", "<dir>"}}));
    EXPECT_EQ(volumeTree(), serverTree());
}

TEST_F(NameReuseTest, APendingFileRenameIsNotReplayedOntoANewFolderOfItsSourceName) {
    hold();
    ASSERT_EQ(put("n0", "data\n"), 0);
    ASSERT_EQ(mv("n0", "n1"), 0);
    // The rename is still pending when its source name is taken again. Replayed after the folder
    // was made, it would move the folder to n1 instead of the file.
    EXPECT_EQ(mkdir("n0"), 0) << std::strerror(errno);
    release();
    ASSERT_TRUE(replayed());
    const std::map<std::string, std::string> want = {{"/n0", "<dir>"}, {"/n1", "data\n"}};
    EXPECT_EQ(serverTree(), want);
    EXPECT_EQ(volumeTree(), want);
    EXPECT_TRUE(recoveredFiles().empty()) << recoveredFiles().front();
}

// For a minute, a file, a folder and a file renamed away take turns under one name, with the
// journal sometimes drained between turns and sometimes not.
TEST_F(NameReuseTest, AFileAFolderAndAFileRenamedAwayTakingTurnsUnderOneNameForAMinute) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "one name taking turns");
    // The fixed seed gives the same sequence of choices in every run; how many turns fit into the
    // minute still depends on the machine.
    std::mt19937 rng(30);
    std::map<std::string, std::string> want;  // relative path -> bytes or "<dir>"
    std::vector<std::string> steps;
    auto slowest = std::chrono::steady_clock::duration::zero();
    // Runs one call, notes its time and name even when it fails, and returns whether it succeeded.
    // The model in want is changed only after a true answer.
    auto timed = [&](const std::string& what, const std::function<int()>& f) {
        const auto start = std::chrono::steady_clock::now();
        const int e = f();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        steps.push_back(what);
        EXPECT_EQ(e, 0) << what << ": " << std::strerror(e);
        return e == 0;
    };
    auto history = [&] {
        std::string out;
        // Keeps the last twelve steps: with 30 recorded it starts at index 18, with twelve or
        // fewer at 0.
        for (std::size_t i = steps.size() > 12 ? steps.size() - 12 : 0; i < steps.size(); ++i) out += steps[i] + "; ";
        return out;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int turn = 0; turn < 5000 && std::chrono::steady_clock::now() < end; ++turn) {
        // What stands under the name goes first.
        auto it = want.find("/n");
        if (it != want.end()) {
            const bool folder = it->second == "<dir>";
            if (!timed(folder ? "rmdir n" : "rm n", [&] { return folder ? rmdir("n") : rm("n"); })) break;
            want.erase(it);
        }
        // The turn number makes the contents of each turn different, so bytes left over from an
        // earlier turn show up in the comparison.
        const std::string bytes = "turn " + std::to_string(turn) + std::string(rng() % 3000, 'x');
        switch (rng() % 3) {
            case 0:
                if (!timed("put n", [&] { return put("n", bytes); })) break;
                want["/n"] = bytes;
                break;
            case 1:
                if (!timed("mkdir n", [&] { return mkdir("n"); })) break;
                want["/n"] = "<dir>";
                break;
            default: {
                // With just three target names, a rename often lands on a file moved there earlier
                // and must replace it; want then holds the newer bytes.
                const std::string away = "away" + std::to_string(rng() % 3);
                if (!timed("put n", [&] { return put("n", bytes); })) break;
                if (!timed("mv n " + away, [&] { return mv("n", away); })) break;
                want["/" + away] = bytes;
            }
        }
        // A break inside the switch leaves only the switch. The failure that timed() recorded is
        // what ends the loop here.
        if (HasFailure()) break;
        // About one turn in five waits for the journal; after the others the next turn may meet
        // changes that are still pending.
        if (rng() % 5 == 0) {
            ASSERT_TRUE(replayed(std::chrono::seconds(60))) << history();
        }
    }
    ASSERT_FALSE(HasFailure()) << history();
    ASSERT_TRUE(replayed(std::chrono::seconds(60))) << "the journal did not drain: " << history();
    EXPECT_EQ(volumeTree(), want) << history();
    EXPECT_EQ(serverTree(), want) << history();
    const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    EXPECT_LT(slowestMs, 15000) << "a request waited too long";
    EXPECT_TRUE(recoveredFiles().empty()) << recoveredFiles().front();
    std::cerr << steps.size() << " calls, the slowest " << slowestMs << " ms\n";
}

// A folder delete waits while the file inside it is still being sent; interrupted, its caller is
// answered at once (the kernel holds an interrupted caller until the drive answers), and nothing
// is deleted.
TEST_F(NameReuseTest, AnInterruptedFolderDeleteWaitingOnTheJournalIsAnsweredAtOnce) {
    zvtest::Watchdog watchdog(std::chrono::seconds(180), "an interrupted folder delete");
    ASSERT_EQ(mkdir("dir"), 0);
    ASSERT_TRUE(replayed());
    hold();
    ASSERT_EQ(put("dir/new.txt", "inside"), 0);
    server().clearRequests();
    server().addFault(Fault::delay("/upload", 30000).onNth(1));
    // The path is built before the fork, so the child allocates no memory; a lock held by another
    // thread at the fork would stay locked in it.
    const std::string folder = vol("dir");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the test program's exit handlers and destructors.
    if (child == 0) _exit(::rmdir(folder.c_str()) == 0 ? 0 : errno);
    // The journal is held, so an upload starting now shows that the folder delete has asked for it
    // and is waiting.
    ASSERT_TRUE(server().waitForRequests("/upload", 1, 60000)) << "the upload never started";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The bound is half of the 30-second upload delay, so an answer that waited for the upload
    // would miss it.
    EXPECT_LT(msSince(start), 15000) << "the caller was held";
    // The child must die of the signal; an ordinary exit would mean rmdir returned and the child
    // ran on.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    release();
    ASSERT_TRUE(replayed(std::chrono::seconds(90)));
    EXPECT_EQ(serverTree(), (std::map<std::string, std::string>{{"/dir", "<dir>"}, {"/dir/new.txt", "inside"}}));
}

// ---- a folder renamed onto a folder

TEST_F(NameReuseTest, AFolderRenamedOntoAFolderReplacesOnlyAnEmptyOne) {
    ASSERT_EQ(mkdir("a"), 0);
    ASSERT_EQ(mkdir("b"), 0);
    ASSERT_EQ(mkdir("c"), 0);
    ASSERT_EQ(put("a/x", "A\n"), 0);
    ASSERT_EQ(put("b/f", "B\n"), 0);
    ASSERT_TRUE(replayed());
    const int refused = mv("a", "b");
    // POSIX allows either errno for a target folder that is not empty.
    EXPECT_TRUE(refused == ENOTEMPTY || refused == EEXIST) << std::strerror(refused);
    std::map<std::string, std::string> want = {
        {"/a", "<dir>"}, {"/a/x", "A\n"}, {"/b", "<dir>"}, {"/b/f", "B\n"}, {"/c", "<dir>"}};
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverTree(), want) << "nothing was sent";
    EXPECT_EQ(volumeTree(), want);
    // An empty one is replaced, on the server and on the volume alike.
    EXPECT_EQ(mv("a", "c"), 0) << std::strerror(errno);
    ASSERT_TRUE(replayed());
    // Folder a takes the place of the empty c and brings its file along: /a/x is now /c/x, and b
    // is as before.
    want = {{"/b", "<dir>"}, {"/b/f", "B\n"}, {"/c", "<dir>"}, {"/c/x", "A\n"}};
    EXPECT_EQ(serverTree(), want);
    EXPECT_EQ(volumeTree(), want);
    EXPECT_TRUE(recoveredFiles().empty()) << recoveredFiles().front();
}

}  // namespace
