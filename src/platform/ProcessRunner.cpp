#include "platform/ProcessRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace Zarvex::Platform {

namespace {

std::mutex launcherMutex;
Launcher& testLauncher() {
    static Launcher launcher;
    return launcher;
}

// The opener may run as long as what it opens (with no desktop it can start a browser itself):
// never wait for it on the caller's thread, but reap it so it leaves no zombie.
bool startDetached(const std::vector<std::string>& argv) {
    const pid_t pid = startProcess(argv);
    if (pid < 0) return false;
    std::thread([pid] { waitForProcess(pid); }).detach();
    return true;
}

}  // namespace

pid_t startProcess(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int waitForProcess(pid_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runAndWait(const std::vector<std::string>& argv) { return waitForProcess(startProcess(argv)); }

bool openWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    // "--" is not understood by xdg-open; a target starting with "-" is made a path instead.
    const std::string safeTarget = target[0] == '-' ? "./" + target : target;
    const std::vector<std::string> argv = {"xdg-open", safeTarget};
    {
        std::lock_guard<std::mutex> lock(launcherMutex);
        if (testLauncher()) return testLauncher()(argv);
    }
    return startDetached(argv);
}

void setLauncherForTests(Launcher launcher) {
    std::lock_guard<std::mutex> lock(launcherMutex);
    testLauncher() = std::move(launcher);
}

}  // namespace Zarvex::Platform
