#pragma once

// A signed-in engine against an in-process zvtestserver, for tests of the engine and the drive.
//
// The settings database is a process-wide singleton opened in the first home folder it sees, so
// one throw-away home serves the whole test program; each test gets its own server (its own port,
// so its own cache folder) and signs in afresh. The journal's second is 10 ms, so replays happen
// moments after a request instead of seconds.

#include <gtest/gtest.h>

#include <Poco/ConsoleChannel.h>
#include <Poco/Logger.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/FsDB.h"
#include "common/ZVConnectorDefs.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVLocker.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "support/FileTestHelpers.h"
#include "support/SettingsTestEnv.h"
#include "support/TestServerFixture.h"
#include "support/UiEventRecorder.h"

namespace zvtest {

/// Nothing of /proc/mounts lies at or below folder.
inline bool nothingMountedBelow(const std::string& folder) {
    std::ifstream mounts("/proc/mounts");
    std::string device, where, rest;
    while (mounts >> device >> where && std::getline(mounts, rest))
        if (where == folder || where.compare(0, folder.size() + 1, folder + "/") == 0) return false;
    return true;
}

/// The one settings home of the test program.
inline SettingsEnv& engineSettingsHome() {
    static SettingsEnv* env = [] {
        auto* e = new SettingsEnv();  // lives as long as the singletons that use it
        // Removed at exit, after the singletons made since have gone, so a test's cache and
        // Recovered copies do not fill the disk under the tests still running. Only by this process
        // (a forked child that exits must not take its parent's home along), and never through a
        // volume a failed test left mounted.
        static const pid_t owner = ::getpid();
        static const std::string home = e->home().str(), deployment = e->deployment().str();
        std::atexit([] {
            if (::getpid() != owner) return;
            std::error_code ec;
            for (const std::string* folder : {&home, &deployment})
                if (nothingMountedBelow(*folder)) std::filesystem::remove_all(*folder, ec);
        });
        // ZV_TEST_LOG=1 shows every log line on standard error while debugging a test (=information:
        // from information level up, which changes the timing less).
        if (std::getenv("ZV_TEST_LOG")) {
            Poco::Logger::root().setChannel(new Poco::ConsoleChannel(std::cerr));
            Poco::Logger::setLevel("", std::string(std::getenv("ZV_TEST_LOG")) == "information"
                                           ? Poco::Message::PRIO_INFORMATION
                                           : Poco::Message::PRIO_TRACE);
        }
        return e;
    }();
    return *env;
}

/// Waits until cond() holds, checking every 5 ms; false after timeout.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}


/// name -> "fullsize" ("d" for a folder) of listed entries, read under the listing cache's mutex;
/// a name listed twice also shows as "<name> <twice>".
inline std::map<std::string, std::string> entrySizes(const Zarvex::ZVFSEntryList& entries) {
    std::map<std::string, std::string> got;
    std::lock_guard<std::mutex> lock(Zarvex::ZVRemoteFS::instance().cacheMutex());
    for (const auto& e : entries) {
        const std::string name = e->value(Zarvex::NAME_KEY);
        if (got.count(name)) got[name + " <twice>"] = "";
        got[name] = e->isFolder() ? "d" : e->value(Zarvex::FULL_SIZE_KEY);
    }
    return got;
}

class EngineTest : public ::testing::Test {
protected:
    /// Settings written to config.xml besides url, profile and password.
    virtual std::map<std::string, std::string> extraSettings() { return {}; }
    virtual Options serverOptions() {
        Options o;
        o.root = (dir_.path() / "root").string();
        o.stagingDir = (dir_.path() / "staging").string();
        o.accounts = testServerDefaultAccounts();
        return o;
    }
    /// Whether SetUp signs in.
    virtual bool signInAtSetUp() { return true; }

    void SetUp() override {
        engineSettingsHome();
        Zarvex::ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        Zarvex::ZVNotifier::instance().pauseForTests(true);
        // The sweeper lets idle listings go by the listing clock, which tests move: only the
        // tests of the sweeper meet it.
        Zarvex::ZVRemoteFS::instance().setSweepPeriodForTests(std::chrono::hours(24));
        server_ = std::make_unique<TestServer>(serverOptions());
        server_->start();
        writeConfig({});
        if (signInAtSetUp()) signIn();
    }

    void TearDown() override {
        Zarvex::ZVUtil::instance().processExiting(true);
        Zarvex::ZVLocalFS::instance().clearRecordsForTests();
        if (server_) server_->stop();
        server_.reset();
    }

    void writeConfig(const std::map<std::string, std::string>& overrides) {
        std::map<std::string, std::string> config = {{"url", server_->baseUrl()},
                                                     {"profile", "user1"},
                                                     {"password", "pw1"},
                                                     {"loginmode", "0"},
                                                     {"lockonupdate", "0"}};
        for (const auto& [k, v] : extraSettings()) config[k] = v;
        for (const auto& [k, v] : overrides) config[k] = v;
        writeWholeFile(engineSettingsHome().deployment() / "config.xml", configXml({config}));
        Zarvex::ZVUtil::instance().getCachedSettings(true);
    }

    void signIn() {
        std::string message, errorClass;
        Zarvex::ZVUtil::instance().resetConnection();
        Zarvex::ZVUtil::instance().initialize(message, errorClass, {});
        ASSERT_TRUE(Zarvex::ZVUtil::instance().isConnectionInitialized()) << message;
    }

    /// Writes bytes behind the client's back.
    std::string serverWrite(const std::string& serverPath, const std::string& bytes) {
        return testServerWriteFile(*server_, serverPath, bytes);
    }
    std::string serverRead(const std::string& serverPath) { return readWholeFile(server_->localPath(serverPath)); }
    bool serverHas(const std::string& serverPath) { return std::filesystem::exists(server_->localPath(serverPath)); }
    /// Waits until the journal has sent everything.
    bool replayed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return Zarvex::ZVJournal::instance().waitUntilEmpty(timeout);
    }
    std::string cacheFile(const std::string& drivePath) {
        return Zarvex::ZVLocalFS::instance().cacheFilePath(drivePath);
    }
    std::string recovered() { return Zarvex::ZVUtil::instance().getRecoveredFolder(); }
    /// Every regular file below the Recovered folder, relative to it.
    std::vector<std::string> recoveredFiles() {
        std::vector<std::string> out;
        std::error_code ec;
        const std::string root = recovered();
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path().string().substr(root.size()));
        std::sort(out.begin(), out.end());
        return out;
    }

    TestServer& server() { return *server_; }
    UiEventRecorder& ui() { return ui_; }

    TestServerTempDir dir_;
    std::unique_ptr<TestServer> server_;
    UiEventRecorder ui_;
};

}  // namespace zvtest
