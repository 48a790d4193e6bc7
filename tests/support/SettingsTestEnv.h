#pragma once

// Throw-away surroundings for tests of the settings code: a temporary home with its XDG folders,
// a temporary deployment folder for "config.xml" and "custom.xml", and a way to run one test of
// the current binary in a child process with a changed environment.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/StaticUtils.h"
#include "support/FileTestHelpers.h"

extern char** environ;

namespace zvtest {

/// Sets the process's umask for its lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

/// The permission bits of a file or folder, -1 when it cannot be read.
inline int permissions(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

/// Sets an environment variable (or unsets it with nullopt) for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

/// A temporary home (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME) and deployment folder, so no test
/// ever reads or writes the real user's files.
class SettingsEnv {
public:
    SettingsEnv()
        : homeVar_("HOME", home_.path()),
          dataVar_("XDG_DATA_HOME", home_ / ".local/share"),
          configVar_("XDG_CONFIG_HOME", home_ / ".config") {
        std::filesystem::create_directories(home_ / ".config");
        Zarvex::StaticUtils::setDeploymentFolder(deploy_.path());
    }
    ~SettingsEnv() { Zarvex::StaticUtils::setDeploymentFolder(""); }

    const TempDir& home() const { return home_; }
    const TempDir& deployment() const { return deploy_; }

private:
    TempDir home_;
    TempDir deploy_;
    ScopedEnv homeVar_;
    ScopedEnv dataVar_;
    ScopedEnv configVar_;
};

/// "config.xml"-style document with one record per map.
inline std::string configXml(const std::vector<std::map<std::string, std::string>>& records,
                             const std::string& recordName = "config") {
    std::string xml = "<?xml version=\"1.0\"?>\n<root>\n";
    for (const auto& rec : records) {
        xml += "<" + recordName + ">";
        for (const auto& [k, v] : rec) xml += "<" + k + ">" + v + "</" + k + ">";
        xml += "</" + recordName + ">\n";
    }
    return xml + "</root>\n";
}

/// Rows of a query run on the database file through its own connection ("|" between columns).
inline std::vector<std::string> queryFile(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    auto collect = [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
    };
    sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

/// Whether this binary has a test of that full name ("Suite.Name"), disabled ones included.
inline bool hasTest(const std::string& testName) {
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j)
            if (std::string(suite->name()) + "." + suite->GetTestInfo(j)->name() == testName) return true;
    }
    return false;
}

/// Tells a child process started by runSelfTest which test it was started for.
inline constexpr const char* kChildTestVar = "ZVTEST_CHILD_TEST";

/// The full name ("Suite.Name") of the running test, "" outside a test.
inline std::string currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

/// Whether this process is the child that runInChild started for the running test: the test then
/// does its child part instead of starting another child.
inline bool inChildRun() {
    const char* wanted = std::getenv(kChildTestVar);
    return wanted != nullptr && currentTestName() == wanted;
}

/// Runs the named test of this binary in a child process with `env` changed (nullopt unsets) and
/// returns its exit status (-1 when it did not exit normally, -2 when there is no such test: a
/// filter that matches nothing would otherwise pass). The child sees kChildTestVar set to the name.
inline int runSelfTest(const std::string& testName, const std::map<std::string, std::optional<std::string>>& env) {
    if (!hasTest(testName)) return -2;
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        const auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    vars[kChildTestVar] = testName;
    std::vector<std::string> envText;
    for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {exe.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs the running test again in a child process with `env` changed, where inChildRun() is true;
/// the child's exit status as runSelfTest gives it. One test holds both parts, so nothing waits
/// disabled in the test list:
///   if (zvtest::inChildRun()) { ...child part...; return; }
///   EXPECT_EQ(zvtest::runInChild({{"VAR", std::nullopt}}), 0);
inline int runInChild(const std::map<std::string, std::optional<std::string>>& env) {
    return runSelfTest(currentTestName(), env);
}

/// The environment changes of a child that can reach no session bus; runtimeDir stands in for
/// the user's runtime folder, where a bus socket would be looked for.
inline std::map<std::string, std::optional<std::string>> noSessionBus(const std::string& runtimeDir) {
    return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtimeDir}};
}

/// Whether a session bus is reachable, so the real Secret Service can be tried.
inline bool haveSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && *bus != '\0';
}

}  // namespace zvtest
