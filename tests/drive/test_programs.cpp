// The drive among other programs of this machine: locks between processes (fcntl, flock, two
// sqlite writers, a database in WAL mode), fsync, and the sizes and times du and ls show.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/DriveTestEnv.h"
#include "support/Watchdog.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

/// Runs args (looked up on PATH, no shell) with stdin from the file input; standard output and
/// error go to output. The exit status, -1 when it did not run or died.
int runProgram(const std::vector<std::string>& args, const std::string& input, const std::string& output) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct flock lockOf(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    return l;
}

/// A child process that answers one question about a file's locks and ends; its exit code is
/// the answer. Only system calls run in it, as befits a child of a threaded process.
enum ChildQuestion { GetLockType, TrySetWriteLock, TryFlockExclusive };
int askChild(const std::string& file, ChildQuestion question, pid_t* holder = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const int fd = ::open(file.c_str(), O_RDWR);
        if (fd < 0) ::_exit(100);
        int answer = 0;
        if (question == GetLockType) {
            struct flock l = lockOf(F_WRLCK);
            if (::fcntl(fd, F_GETLK, &l) != 0) ::_exit(101);
            pid_t who = l.l_type == F_UNLCK ? 0 : l.l_pid;
            if (::write(pipeFds[1], &who, sizeof(who)) != sizeof(who)) ::_exit(102);
            answer = l.l_type == F_UNLCK ? 0 : l.l_type == F_WRLCK ? 1 : 2;
        } else if (question == TrySetWriteLock) {
            struct flock l = lockOf(F_WRLCK);
            answer = ::fcntl(fd, F_SETLK, &l) == 0 ? 0 : (errno == EAGAIN || errno == EACCES) ? 1 : 103;
        } else {
            answer = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno == EWOULDBLOCK ? 1 : 103;
        }
        ::_exit(answer);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    pid_t who = 0;
    if (question == GetLockType && ::read(pipeFds[0], &who, sizeof(who)) == sizeof(who) && holder) *holder = who;
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramsTest : public zvtest::DriveTest {
protected:
    /// Runs the sqlite3 program on the database with the SQL text; its exit status.
    int sqlite(const std::string& database, const std::string& sql, const std::string& name) {
        const std::string script = dir_.str() + "/" + name + ".sql";
        zvtest::writeWholeFile(script, sql);
        return runProgram({"sqlite3", "-bail", database}, script, dir_.str() + "/" + name + ".out");
    }
    std::string sqliteOutput(const std::string& name) { return zvtest::readWholeFile(dir_.str() + "/" + name + ".out"); }

    /// Two sqlite3 programs at once, each adding rows in many small transactions to one table of
    /// the database; both must succeed and every row must be there.
    void twoWritersAtOnce(const std::string& database, const std::string& mode) {
        ASSERT_EQ(sqlite(database, ".timeout 30000\nPRAGMA journal_mode=" + mode + ";\nCREATE TABLE t(w TEXT, i INT);\n",
                         "create"),
                  0)
            << sqliteOutput("create");
        constexpr int kRows = 150;
        // sqlite's busy wait polls, so a writer can lose the lock to the other one's next
        // transaction again and again: on a slow machine it may wait for most of the other's whole
        // run. A lock never given back still ends the test, by its watchdog.
        auto script = [](const std::string& writer) {
            std::string sql = ".timeout 180000\n";
            for (int i = 0; i < kRows; ++i)
                sql += "BEGIN IMMEDIATE; INSERT INTO t VALUES('" + writer + "'," + std::to_string(i) + "); COMMIT;\n";
            return sql;
        };
        zvtest::writeWholeFile(dir_.str() + "/a.sql", script("a"));
        zvtest::writeWholeFile(dir_.str() + "/b.sql", script("b"));
        int statusA = -1, statusB = -1;
        std::thread a([&] { statusA = runProgram({"sqlite3", "-bail", database}, dir_.str() + "/a.sql", dir_.str() + "/a.out"); });
        std::thread b([&] { statusB = runProgram({"sqlite3", "-bail", database}, dir_.str() + "/b.sql", dir_.str() + "/b.out"); });
        a.join();
        b.join();
        EXPECT_EQ(statusA, 0) << sqliteOutput("a");
        EXPECT_EQ(statusB, 0) << sqliteOutput("b");
        ASSERT_EQ(sqlite(database, ".timeout 30000\nPRAGMA integrity_check;\nSELECT w, count(*) FROM t GROUP BY w;\n", "check"),
                  0)
            << sqliteOutput("check");
        EXPECT_EQ(sqliteOutput("check"), "ok\na|150\nb|150\n");
    }
};

TEST_F(ProgramsTest, FcntlLocksExcludeOtherProcessesAndGoAtClose) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "fcntl locks");
    const std::string file = at("/My Files/locked.txt");
    zvtest::writeWholeFile(file, "shared");

    pid_t holder = -1;
    EXPECT_EQ(askChild(file, GetLockType, &holder), 0) << "an unlocked file shows a lock";
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(askChild(file, TrySetWriteLock), 0) << "a free file could not be locked";

    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct flock mine = lockOf(F_WRLCK);
    ASSERT_EQ(::fcntl(fd, F_SETLK, &mine), 0) << std::strerror(errno);
    EXPECT_EQ(askChild(file, GetLockType, &holder), 1) << "another process does not see the write lock";
    EXPECT_EQ(holder, ::getpid());
    EXPECT_EQ(askChild(file, TrySetWriteLock), 1) << "two processes both hold the write lock";

    // a read lock still keeps writers out
    struct flock reading = lockOf(F_RDLCK);
    ASSERT_EQ(::fcntl(fd, F_SETLK, &reading), 0) << std::strerror(errno);
    EXPECT_EQ(askChild(file, GetLockType, &holder), 2);
    EXPECT_EQ(askChild(file, TrySetWriteLock), 1);

    ::close(fd);  // closing releases the process's locks
    EXPECT_EQ(askChild(file, GetLockType, &holder), 0) << "the lock outlived the close";
    EXPECT_EQ(askChild(file, TrySetWriteLock), 0);
    EXPECT_EQ(zvtest::readWholeFile(file), "shared");
}

TEST_F(ProgramsTest, FlockIsExclusiveBetweenProcesses) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "flock");
    const std::string file = at("/My Files/flocked.txt");
    zvtest::writeWholeFile(file, "x");
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    EXPECT_EQ(askChild(file, TryFlockExclusive), 1) << "two processes both hold the exclusive flock";
    ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    EXPECT_EQ(askChild(file, TryFlockExclusive), 0);
    ::close(fd);
}

TEST_F(ProgramsTest, TwoSqliteWritersAtOnceBothSucceed) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "two sqlite writers");
    twoWritersAtOnce(at("/My Files/rollback.db"), "DELETE");
}

TEST_F(ProgramsTest, ADatabaseInWalModeTakesTwoWritersAndOpensAgain) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "sqlite in WAL mode");
    const std::string database = at("/My Files/wal.db");
    twoWritersAtOnce(database, "WAL");
    if (HasFatalFailure()) return;
    // opened again afterwards (where a broken lock protocol fails every open)
    ASSERT_EQ(sqlite(database, ".timeout 30000\nPRAGMA journal_mode;\nSELECT count(*) FROM t;\n", "again"), 0)
        << sqliteOutput("again");
    EXPECT_EQ(sqliteOutput("again"), "wal\n300\n");
}

TEST_F(ProgramsTest, FsyncAndFdatasyncFlushTheCacheCopy) {
    const std::string file = at("/My Files/synced.txt");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, "durable", 7), 7);
    EXPECT_EQ(::fdatasync(fd), 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, " bytes", 6), 6);
    EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno);
    // what fsync answered for is in the cache copy a killed drive's next start rescues
    EXPECT_EQ(zvtest::readWholeFile(cacheFile("/My Files/synced.txt")), "durable bytes");
    ::close(fd);
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead("/user1/synced.txt"), "durable bytes");
}

TEST_F(ProgramsTest, SizesOnDiskAndTimesAreThoseOfTheServerCopy) {
    const std::string local = serverWrite("/user1/sized.bin", std::string(5000, 'z'));
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(local, then);
    struct stat onServer {}, onDrive {};
    ASSERT_EQ(::stat(local.c_str(), &onServer), 0);
    ASSERT_EQ(::stat(at("/My Files/sized.bin").c_str(), &onDrive), 0) << std::strerror(errno);
    EXPECT_EQ(onDrive.st_blocks, (5000 + 511) / 512) << "du would show 0";
    EXPECT_EQ(onDrive.st_mtime, onServer.st_mtime);
    EXPECT_EQ(onDrive.st_atime, onServer.st_mtime) << "access time left at 1970";
    EXPECT_EQ(onDrive.st_ctime, onServer.st_mtime) << "change time left at 1970";
}

}  // namespace
