// Tricks a local program plays on the helper's peer check: connecting, then exec'ing an allowed
// executable while a forked child keeps the socket and speaks; a huge executable that would keep
// the root helper hashing; and a peer whose pid another process took over.

#include "support/HelperTestSupport.h"
#include "support/Watchdog.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <future>

using namespace zvtest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAllowedProgram = "/usr/bin/sleep";

/// The allowlist entry of a file: its digest and size.
AllowedExecutables entryFor(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    EXPECT_EQ(::fstat(fd.get(), &info), 0) << path;
    return {{sha256Hex(fd.get()), static_cast<std::uint64_t>(info.st_size)}};
}

UniqueFd fileWith(const std::string& path, const std::string& contents) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(DigestAllowlist, PassesOnlyListedDigestsOfTheListedSizeForTheirRequirement) {
    TempDir dir(kHelperDirMode);
    const UniqueFd abc = fileWith(dir / "abc", "abc");
    const UniqueFd other = fileWith(dir / "other", "abd");
    const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(sha256Hex(abc.get()), abcDigest);
    EXPECT_EQ(sha256Hex(-1), "");

    DigestAllowlist allowlist(parseDigestList("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD:3"), {});
    EXPECT_TRUE(allowlist.satisfies(abc.get(), CodeRequirement::AuthorizedClient));
    EXPECT_FALSE(allowlist.satisfies(abc.get(), CodeRequirement::KernelModule)) << "each requirement its own list";
    EXPECT_FALSE(allowlist.satisfies(other.get(), CodeRequirement::AuthorizedClient)) << "same size, other digest";
    EXPECT_FALSE(allowlist.satisfies(-1, CodeRequirement::AuthorizedClient));

    DigestAllowlist wrongSize({{abcDigest, 4}}, {});
    EXPECT_FALSE(wrongSize.satisfies(abc.get(), CodeRequirement::AuthorizedClient));
}

TEST(DigestAllowlist, ParsesDigestsWithTheirSizesAndDropsEntriesWithout) {
    EXPECT_EQ(parseDigestList("AB12:10; cd34:0,\n ef:7;;"),
              (AllowedExecutables{{"ab12", 10}, {"cd34", 0}, {"ef", 7}}));
    EXPECT_EQ(parseDigestList("ab12 cd34: :5 ef:x9 aa:-1 bb:9x cc:12"), (AllowedExecutables{{"cc", 12}}));
    EXPECT_TRUE(parseDigestList("").empty());
}

TEST(DigestAllowlist, AHugeExecutableIsRefusedWithoutBeingRead) {
    // Hashing a terabyte of zeros would take minutes; the watchdog ends a test that tries.
    Watchdog watchdog(std::chrono::seconds(60), "check of a huge executable");
    TempDir dir(kHelperDirMode);
    const std::string path = dir / "huge";
    UniqueFd huge(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0755));
    ASSERT_TRUE(huge.valid());
    ASSERT_EQ(::ftruncate(huge.get(), off_t(1) << 40), 0);
    const AllowedExecutables listed = {{std::string(64, 'a'), 3}, {std::string(64, 'b'), 1234}};
    struct Case {
        const char* what;
        AllowedExecutables clients;
    };
    const Case cases[] = {{"an empty allowlist", {}}, {"no listed size matches", listed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DigestAllowlist allowlist(c.clients, c.clients);
        EXPECT_FALSE(allowlist.satisfies(huge.get(), CodeRequirement::AuthorizedClient));
        EXPECT_FALSE(allowlist.satisfies(huge.get(), CodeRequirement::KernelModule));
    }
}

/// Runs the real allowlist, but holds the first check until released: the helper is busy with
/// another peer meanwhile.
class HeldFirstCheck : public SignatureVerifier {
public:
    explicit HeldFirstCheck(AllowedExecutables clients) : allowlist_(std::move(clients), {}) {}
    bool satisfies(int fd, CodeRequirement requirement) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (calls_++ == 0) {
                entered_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
            }
        }
        return allowlist_.satisfies(fd, requirement);
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return entered_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    DigestAllowlist allowlist_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool entered_ = false;
    bool released_ = false;
};

bool runs(pid_t pid, const struct stat& program) {
    struct stat exe {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    return ::stat(link.c_str(), &exe) == 0 && exe.st_dev == program.st_dev && exe.st_ino == program.st_ino;
}

TEST(PeerTricks, AProgramThatExecsAnAllowedOneAfterConnectingIsNotAnswered) {
    Watchdog watchdog(std::chrono::seconds(90), "exec after connect");
    TempDir dir(kHelperDirMode);
    const std::string socketPath = dir / "helper.socket";
    HelperFakes fakes;
    HeldFirstCheck verifier(entryFor(kAllowedProgram));
    HelperServiceSettings settings;
    settings.socketPath = socketPath;
    settings.idleTimeout = 1500ms;
    settings.log = &fakes.log;
    settings.authorizer = &fakes.authorizer;
    settings.verifier = &verifier;
    auto running = std::async(std::launch::async, [&] {
        const HelperCommandTables tables(fakes.context);
        return BASHelperToolMain(tables.commands(), tables.procs(), settings);
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    struct stat info {};
    while (::lstat(socketPath.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(S_ISSOCK(info.st_mode));

    // Another peer keeps the helper busy in its check.
    UniqueFd busy = connectTo(socketPath);
    ASSERT_TRUE(verifier.waitEntered());

    // Everything the children use is made before they are forked.
    Plist request = requestFor("GetVersion");
    std::string bytes;
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        UniqueFd in(pipeFds[0]), out(pipeFds[1]);
        const AuthorizationExternalForm form = ClientAuthorization().externalForm();
        ASSERT_EQ(BASWrite(out.get(), form.bytes.data(), form.bytes.size()), 0);
        ASSERT_EQ(BASWriteDictionary(request.get(), out.get()), 0);
        out.reset();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(in.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const sockaddr_un address = unixAddress(socketPath);
    int resultPipe[2];
    ASSERT_EQ(::pipe2(resultPipe, O_CLOEXEC), 0);
    UniqueFd resultRead(resultPipe[0]), resultWrite(resultPipe[1]);
    const char* const sleepArgs[] = {"sleep", "60", nullptr};

    const pid_t connecting = ::fork();
    ASSERT_GE(connecting, 0);
    if (connecting == 0) {
        // Kept across exec, as the attack needs.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
        if (::fork() == 0) {
            // The child that keeps the socket speaks and reports how much answer it got.
            timeval limit{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char answer[256];
            ssize_t got = 0, n;
            while ((n = ::read(fd, answer, sizeof answer)) > 0) got += n;
            (void)!::write(resultWrite.get(), &got, sizeof got);
            _exit(0);
        }
        ::execv(kAllowedProgram, const_cast<char* const*>(sleepArgs));
        _exit(127);
    }
    resultWrite.reset();
    struct KillOnExit {
        pid_t pid;
        ~KillOnExit() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } killConnecting{connecting};

    struct stat program {};
    ASSERT_EQ(::stat(kAllowedProgram, &program), 0);
    const auto execDeadline = std::chrono::steady_clock::now() + 30s;
    while (!runs(connecting, program) && std::chrono::steady_clock::now() < execDeadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(runs(connecting, program)) << "the connecting process runs the allowed program now";

    verifier.release();
    ssize_t answered = -1;
    ASSERT_EQ(::read(resultRead.get(), &answered, sizeof answered), static_cast<ssize_t>(sizeof answered));
    EXPECT_EQ(answered, 0) << "the forked child got an answer meant for the allowed program";
    EXPECT_TRUE(fakes.log.waitFor(std::string("Request failed: ") + std::strerror(EPERM)));
    busy.reset();
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(running.get(), 0);
}

/// The next pid the current pid namespace hands out is last + 1.
bool setLastPid(pid_t last) {
    UniqueFd file(::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(last);
    return file.valid() && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

/// A child that waits to be killed.
pid_t idleChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) ::pause();
    }
    return pid;
}

/// In a pid namespace of its own (this process is its first process, so nothing else takes
/// pids): a peer connects and goes, and another process is given its pid, once before the helper
/// reads the peer and once between the read and the confirmation. Exit codes name the step
/// that went wrong.
int pidReuseScenario() {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return 10;
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "zvtest-pid-reuse-" + std::to_string(::getppid()) + "-" + std::to_string(::time(nullptr));
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: no file to clean up
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener.get(), 8) != 0)
        return 11;
    int die[2];
    if (::pipe(die) != 0) return 12;
    // Connects, then waits for the word to end.
    auto peer = [&](bool wait) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
            char byte;
            if (wait) (void)!::read(die[0], &byte, 1);
            _exit(0);
        }
        return pid;
    };

    // Taken over before the read.
    const pid_t early = peer(false);
    UniqueFd earlyConnection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (early <= 0 || !earlyConnection.valid() || ::waitpid(early, nullptr, 0) != early) return 13;
    if (!setLastPid(early - 1)) return 14;
    const pid_t usurper = idleChild();
    if (usurper != early) return 15;
    PeerIdentity reused;
    if (readPeerIdentity(earlyConnection.get(), reused) == 0) return 20;

    // Taken over after the read.
    const pid_t late = peer(true);
    UniqueFd lateConnection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    PeerIdentity identity;
    if (late <= 0 || !lateConnection.valid() || readPeerIdentity(lateConnection.get(), identity) != 0) return 16;
    if (confirmPeerIdentity(lateConnection.get(), identity) != 0) return 17;
    // A word, not the pipe's end: the idle child forked earlier holds the pipe too.
    if (::write(die[1], "x", 1) != 1 || ::waitpid(late, nullptr, 0) != late) return 18;
    if (!setLastPid(late - 1)) return 14;
    const pid_t secondUsurper = idleChild();
    if (secondUsurper != late) return 19;
    if (confirmPeerIdentity(lateConnection.get(), identity) == 0) return 21;
    return 0;  // the namespace's other processes end with this one
}

TEST(PeerTricksDeathTest, APeerWhosePidAnotherProcessTookIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root for a pid namespace";
    auto scenario = [] {
        ::alarm(60);  // a scenario that hangs ends here, and its namespace with it (below)
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) std::_Exit(2);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(3);
        const pid_t first = ::fork();
        if (first < 0) std::_Exit(4);
        if (first == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::_Exit(pidReuseScenario());
        }
        int status = 0;
        if (::waitpid(first, &status, 0) != first || !WIFEXITED(status)) std::_Exit(5);
        std::_Exit(WEXITSTATUS(status));
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
