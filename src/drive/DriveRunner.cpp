// zvdrive: the drive without the desktop shell, for the tests, the benchmarks and the demo.
//
//   zvdrive --settings DIR
//
// DIR holds config.xml (the server address, account, password and "mountpoint"); the settings
// database and the log go to DIR/data. Signs in, mounts, signs in again when the server ends the
// session, and on SIGINT or SIGTERM sends what it can, unmounts and ends the session.

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/UIEvents.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "platform/OwnFolders.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

using namespace Zarvex;

namespace {

const char* const kUsage = R"(usage: zvdrive --settings DIR
       zvdrive --help

Signs in to the server named in DIR/config.xml and mounts the account's files on the mount
point. The settings database and the log go to DIR/data. One drive runs per settings folder.
When the server ends the session, zvdrive signs in again with the stored credentials. Ctrl-C
(SIGINT) or SIGTERM sends the pending changes while the server answers (a second Ctrl-C stops at
once, and so does a server that does not answer), keeps what could not be sent in the Recovered folder, and unmounts.

Settings read from config.xml (inside <root><config>...</config></root>):
  url                     server address, http:// or https:// (required)
  profile                 account name (required)
  password                account password (required for loginmode 0)
  loginmode               0 password (default), 1 device code, 2 single sign-on cookie
  mountpoint              an empty folder to mount on (required; relative to the caller's folder)
  cachelocation           folder for the content cache and Recovered (default: under DIR/data)
  lockonupdate            1: lock files of the lock types on the server while edited (default 0)
  autolocktypes           extensions locked on edit (default "txt, rtf, doc, docx, ...")
  autounlockseconds       seconds after which an edit lock is given back (default 30)
  cachevalidationseconds  seconds a cached listing or file is trusted (default 30)
  maxdownloadsizeinmb     largest file downloaded to the cache, in MB (default 30)
  sslverify               1: verify the server's certificate (default), 0: accept any
  ssllevel                lowest TLS version accepted
  httpproxyenabled, httpproxyhost, httpproxyport, httpproxyuser, httpproxypassword
                          an HTTP proxy to reach the server through
  loglevel                trace, debug or information (default)

Example DIR/config.xml:
  <?xml version="1.0"?>
  <root><config>
    <url>http://127.0.0.1:8080</url><profile>demo</profile><password>demo</password>
    <loginmode>0</loginmode><mountpoint>/tmp/zvdrive-mnt</mountpoint>
  </config></root>
)";

int usage(std::ostream& out, int status) {
    out << kUsage;
    return status;
}

std::string settingOf(const RecordList& settings, const std::string& key) {
    return StaticUtils::firstValue(settings, key);
}

/// One drive per settings folder: an exclusive lock on DIR/zvdrive.pid held for the process's
/// life (the kernel lets go of it however the process ends). The file names the holder's pid.
class SettingsFolderLock {
public:
    explicit SettingsFolderLock(const std::string& folder) : path_(folder + "/zvdrive.pid") {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = std::string("cannot open ") + path_ + ": " + std::strerror(errno);
            return;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            char buffer[32] = {};
            const ssize_t got = ::pread(fd_, buffer, sizeof(buffer) - 1, 0);
            std::string pid = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
            pid.erase(std::remove_if(pid.begin(), pid.end(), [](char c) { return c < '0' || c > '9'; }), pid.end());
            error_ = "a drive is already running on the settings in " + folder + " (pid " +
                     (pid.empty() ? std::string("unknown") : pid) + "); stop that one first";
            ::close(fd_);
            fd_ = -1;
            return;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            std::cerr << "zvdrive: could not write the pid to " << path_ << "\n";
    }
    ~SettingsFolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;
};

/// What the mount point must be before mounting; empty when it will do.
std::string mountPointProblem(const std::string& mountPoint) {
    std::error_code ec;
    struct stat st {};
    if (::stat(mountPoint.c_str(), &st) != 0) {
        // A volume whose drive is gone answers ENOTCONN: the mount thread detaches it.
        if (errno == ENOTCONN || errno == ENOENT) return "";
        return "the mount point " + mountPoint + " cannot be used: " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "the mount point " + mountPoint + " is not a folder";
    if (FuseLayer::isMounted(mountPoint)) return "another volume is mounted on " + mountPoint;
    if (!std::filesystem::is_empty(mountPoint, ec) || ec)
        return "the mount point " + mountPoint + " is not empty (a mount would hide what is in it)";
    return "";
}

/// Regular files below folder.
std::size_t filesBelow(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    return n;
}

/// What the main thread waits for: a stop signal, or the server ending the session.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;          // guarded by mutex
    bool sessionEnded = false;  // guarded by mutex
};

}  // namespace

int main(int argc, char** argv) {
    std::string settingsDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(std::cout, 0);
        if (a == "--settings" && i + 1 < argc) {
            settingsDir = argv[++i];
        } else {
            std::cerr << "zvdrive: unknown argument " << a << "\n";
            return usage(std::cerr, 2);
        }
    }
    if (settingsDir.empty()) return usage(std::cerr, 2);
    std::error_code ec;
    settingsDir = std::filesystem::absolute(settingsDir, ec).lexically_normal().string();
    if (!settingsDir.empty() && settingsDir.back() == '/' && settingsDir.size() > 1) settingsDir.pop_back();
    if (!std::filesystem::is_directory(settingsDir, ec)) {
        std::cerr << "zvdrive: the settings folder " << settingsDir << " does not exist\n";
        return 1;
    }
    const std::string configFile = settingsDir + "/config.xml";
    if (!std::filesystem::exists(configFile, ec)) {
        std::cerr << "zvdrive: no config.xml in " << settingsDir << " (see zvdrive --help)\n";
        return 1;
    }
    const SettingsFolderLock folderLock(settingsDir);
    if (!folderLock.held()) {
        std::cerr << "zvdrive: " << folderLock.error() << "\n";
        return 1;
    }
    ::setenv("XDG_DATA_HOME", (settingsDir + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (settingsDir + "/config").c_str(), 1);
    std::string configFolder = Poco::Path(settingsDir + "/config").makeAbsolute().toString();
    while (configFolder.size() > 1 && configFolder.back() == '/') configFolder.pop_back();
    if (const Platform::OwnPathResult made = Platform::makeOwnFolder(configFolder, 0700, 0755); !made.ok) {
        std::cerr << "zvdrive: cannot use the settings folder: " << made.reason << "\n";
        return 1;
    }
    StaticUtils::setDeploymentFolder(settingsDir);

    // Every thread started from here on leaves the two signals to the signal thread below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const RecordList deployed = StaticUtils::readXml(configFile);
    if (deployed.empty() || !deployed.front()) {
        std::cerr << "zvdrive: " << configFile
                  << " is malformed or holds no <config> record (see zvdrive --help for an example)\n";
        return 1;
    }
    const std::string wantedMount = settingOf(deployed, MOUNTPOINT_KEY);
    if (wantedMount.empty()) {
        std::cerr << "zvdrive: " << configFile << " names no <mountpoint> (see zvdrive --help)\n";
        return 1;
    }
    const std::string problem = mountPointProblem(std::filesystem::absolute(wantedMount, ec).string());
    if (!problem.empty()) {
        std::cerr << "zvdrive: " << problem << "\n";
        return 1;
    }

    const RecordList settings = StaticUtils::getAllSettings(false);
    if (settings.empty()) {
        std::cerr << "zvdrive: no settings could be read from " << configFile << "\n";
        return 1;
    }
    StaticUtils::setupLogging(settings, StaticUtils::getProductName());
    ZVFuse& drive = ZVFuse::instance();
    // The drive's own switches are kept in the settings database, where the engine reads them; a
    // value in config.xml is stored there the way the shell's menu would.
    auto setting = [&settings](const std::string& key, std::string& value) {
        auto it = settings.front()->find(key);
        if (it == settings.front()->end()) return false;
        value = it->second;
        return true;
    };
    std::string value;
    if (setting("lockonupdate", value)) drive.setLockOnEdit(value == "1");
    if (setting("maxdownloadsizeinmb", value)) drive.setMaxDownloadSize(std::atoi(value.c_str()));

    // Outlives main: the signal thread below is never joined.
    static Events& events = *new Events;
    std::thread signalThread([stop] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stop, &signal) != 0) continue;
            std::lock_guard<std::mutex> lock(events.mutex);
            ++events.signals;
            events.changed.notify_all();
        }
    });
    signalThread.detach();  // lives until the process ends; it touches nothing but events
    // Headless, the request to sign in again is answered here, with the stored credentials.
    setUiEventSink([](uiEventType code, const std::string&, int) {
        if (code != LOGOUT_CLIENT) return;
        std::lock_guard<std::mutex> lock(events.mutex);
        events.sessionEnded = true;
        events.changed.notify_all();
    });

    std::string message, errorClass;
    if (!drive.setupServerConnections(message, errorClass, {})) {
        std::cerr << "zvdrive: sign-in failed: " << message << "\n";
        setUiEventSink(nullptr);
        return 1;
    }
    std::string mountPoint;
    drive.setupFUSE(mountPoint);
    for (int i = 0; i < 300 && !drive.isMounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!drive.isMounted()) {
        std::cerr << "zvdrive: mounting on " << mountPoint << " failed (see the log in " << StaticUtils::getDataFolder()
                  << ")\n";
        drive.unMount();
        setUiEventSink(nullptr);
        return 1;
    }
    std::cout << "zvdrive: mounted on " << mountPoint << std::endl;
    const std::string recovered = drive.getRecoveredFolderPath();

    // Serve until a signal; sign in again whenever the server ends the session, with back-off.
    int backoff = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(events.mutex);
        if (backoff > 0)
            events.changed.wait_for(lock, std::chrono::seconds(backoff), [&] { return events.signals > 0; });
        else
            events.changed.wait(lock, [&] { return events.signals > 0 || events.sessionEnded; });
        if (events.signals > 0) break;
        if (!events.sessionEnded && backoff == 0) continue;
        events.sessionEnded = false;
        lock.unlock();
        if (backoff == 0) std::cerr << "zvdrive: the server ended the session; signing in again" << std::endl;
        const std::size_t before = filesBelow(recovered);
        if (drive.setupServerConnections(message, errorClass, {})) {
            const std::size_t kept = filesBelow(recovered) - std::min(before, filesBelow(recovered));
            std::cerr << "zvdrive: signed in again";
            if (kept > 0)
                std::cerr << "; " << kept << " file(s) not yet sent went to Recovered: " << recovered;
            std::cerr << std::endl;
            backoff = 0;
        } else {
            backoff = backoff == 0 ? 1 : std::min(backoff * 2, 60);
            std::cerr << "zvdrive: signing in again failed (" << message << "); next try in " << backoff << " s"
                      << std::endl;
        }
    }

    // Stopping: what the server still takes is sent first; a second signal stops at once.
    const std::size_t before = filesBelow(recovered);
    if (ZVUtil::instance().isJournalChangesPending()) {
        std::cout << "zvdrive: sending the pending changes before stopping (Ctrl-C again to stop now)" << std::endl;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ZVUtil::instance().isJournalChangesPending() && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(events.mutex);
                if (events.signals > 1 || events.sessionEnded) break;
            }
            // Only while the server answers: what it does not take goes to Recovered at once.
            if (ZVJournal::instance().isWaitingForServer()) break;
            ZVJournal::instance().waitUntilEmpty(std::chrono::milliseconds(200));
        }
    }
    std::cout << "zvdrive: unmounting" << std::endl;
    drive.unMount();
    drive.deleteCache();
    setUiEventSink(nullptr);
    const std::size_t after = filesBelow(recovered);
    const std::size_t kept = after - std::min(before, after);
    std::cout << "zvdrive: stopped; " << ZVJournal::instance().sentCount() << " change(s) sent to the server, " << kept << " file(s) kept in Recovered";
    if (kept > 0) std::cout << ": " << recovered;
    std::cout << std::endl;
    return 0;
}
