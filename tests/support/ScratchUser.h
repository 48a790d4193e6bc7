#pragma once

// A real local user made for one test (useradd) and removed again (userdel) when the object goes,
// on every way out of the test. Names are unique per process and object, so parallel test
// programs never share one. The test must run as root.

#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zvtest {

class ScratchUser {
public:
    ScratchUser() {
        static std::atomic<int> counter{0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            name_ = "zvt" + std::to_string(::getpid()) + "u" + std::to_string(counter++);
            const int rc = run({"useradd", "--system", "--no-create-home", "--no-user-group", "--gid", "nogroup",
                                "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name_});
            if (rc == 0) break;
            name_.clear();
            // 10: the password files are locked by a parallel useradd; 9: the name is taken.
            if (rc != 10 && rc != 9) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (name_.empty()) {
            ADD_FAILURE() << "useradd failed";
            return;
        }
        passwd entry {};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwnam_r(name_.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
            uid_ = found->pw_uid;
            gid_ = found->pw_gid;
        } else {
            ADD_FAILURE() << "the new user " << name_ << " cannot be found";
        }
    }

    ~ScratchUser() {
        if (name_.empty()) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            const int rc = run({"userdel", name_});
            if (rc == 0 || rc == 6) return;  // 6: already gone
            if (rc != 10 || std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "userdel " << name_ << " failed with " << rc;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ScratchUser(const ScratchUser&) = delete;
    ScratchUser& operator=(const ScratchUser&) = delete;

    bool valid() const { return !name_.empty() && uid_ != static_cast<uid_t>(-1); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string& name() const { return name_; }

private:
    static int run(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string name_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
};

}  // namespace zvtest
