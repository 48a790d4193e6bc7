// The desktop program itself, run as a user would: a copy of zarvexdrive in a folder of its own
// with its config.xml, an account stored in the settings database as the login dialog stores it,
// started under the test run's X display against an in-process zvtestserver. It signs in by
// itself, mounts, serves a file through the volume, and on SIGTERM unmounts and keeps what it did
// not send. Without /dev/fuse the test fails; it never leaves a mount or a process behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "drive/FuseLayer.h"
#include "support/FileTestHelpers.h"
#include "support/SettingsTestEnv.h"
#include "support/TestServerFixture.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace zvtest;

namespace {

bool waitFor(const std::function<bool()>& cond, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

/// The program as a child process; killed and reaped, and its volume detached, whatever happens.
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool running() {
        if (exited_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }
    /// The exit status once it ended within the limit, -1 otherwise (killed by a signal: -2).
    int waitExit(std::chrono::seconds limit) {
        if (!waitFor([this] { return !running(); }, limit)) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

std::vector<fs::path> filesNamed(const fs::path& root, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename() == name) found.push_back(it->path());
    return found;
}

}  // namespace

TEST(DesktopProgram, SignsInFromStoredSettingsMountsServesAFileAndExitsCleanlyOnSigterm) {
    ASSERT_TRUE(fs::exists("/dev/fuse")) << "/dev/fuse is missing: the drive cannot be mounted here";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the program needs the X display of scripts/test";

    SettingsEnv env;  // a new user's home
    ScopedEnv noAccessibilityBus("NO_AT_BRIDGE", std::string("1"));
    TempDir runtime;
    ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime.str());
    TempDir app, work;
    const std::string mountPoint = work / "mnt";
    fs::create_directories(mountPoint);

    Options options;
    options.root = work / "root";
    options.stagingDir = work / "staging";
    options.accounts = testServerDefaultAccounts();
    TestServer server(options);
    server.start();
    testServerWriteFile(server, "/user1/hello.txt", "hello from the server");

    // The program reads its deployment files beside itself.
    const std::string program = app / "zarvexdrive";
    fs::copy_file(ZARVEXDRIVE_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all);
    writeWholeFile(app / "config.xml",
                   configXml({{{"autocheckforupdates", "0"}, {"cachevalidationseconds", "3600"}, {"loglevel", "debug"}}}));
    // The account as the login dialog stores it.
    Zarvex::StaticUtils::setDeploymentFolder(app.str());
    RecordList account{std::make_shared<RecordMap>()};
    (*account.front())["url"] = server.baseUrl();
    (*account.front())["profile"] = "user1";
    (*account.front())["password"] = "pw1";
    (*account.front())["mountpoint"] = mountPoint;
    (*account.front())["loginmode"] = "0";
    ASSERT_TRUE(Zarvex::StaticUtils::setSettings(account));

    const std::string output = work / "program.out";
    struct Unmounter {
        std::string mountPoint;
        ~Unmounter() {
            if (Zarvex::FuseLayer::isMounted(mountPoint)) Zarvex::FuseLayer::unmount(mountPoint, true);
        }
    } unmounter{mountPoint};
    ProgramProcess child(program, output);
    ASSERT_GT(child.pid(), 0);

    const bool mounted =
        waitFor([&] { return Zarvex::FuseLayer::isMounted(mountPoint) || !child.running(); }, std::chrono::seconds(90)) &&
        Zarvex::FuseLayer::isMounted(mountPoint);
    ASSERT_TRUE(mounted) << "the program did not mount (exit " << child.waitExit(std::chrono::seconds(0))
                         << "); its output:\n"
                         << readWholeFile(output);
    EXPECT_EQ(readWholeFile(mountPoint + "/My Files/hello.txt"), "hello from the server");

    // A change the program has not sent yet must survive the termination.
    writeWholeFile(mountPoint + "/My Files/late.txt", "written just before the end");

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.waitExit(std::chrono::seconds(90)), 0) << readWholeFile(output);
    EXPECT_FALSE(Zarvex::FuseLayer::isMounted(mountPoint)) << "a mount was left behind";
    const bool sent = fs::exists(server.localPath("/user1/late.txt")) &&
                      readWholeFile(server.localPath("/user1/late.txt")) == "written just before the end";
    const auto recovered = filesNamed(env.home().path(), "late.txt");
    std::cerr << readWholeFile(output);
    EXPECT_TRUE(sent || !recovered.empty()) << "the last change reached neither the server nor Recovered";
    for (const auto& copy : recovered) EXPECT_EQ(readWholeFile(copy), "written just before the end");
    server.stop();
}
