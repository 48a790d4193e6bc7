// The desktop glue of the application object: opening the drive, the web site, the log and
// Recovered folders and search results, start at login, signals and the exit handler.

#include "shell/MyAppGlue.h"

#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVConnectorXmlParser.h"
#include "common/ZVLog.h"
#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "platform/Autostart.h"
#include "platform/ProcessRunner.h"
#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"

#include <Poco/Exception.h>

#include <wx/msgdlg.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

using namespace Zarvex;

const char* const kInstallationHelpAddress = "https://support.zarvex.com/drive/installation";

namespace {

std::mutex forceUnmountMutex;
std::function<void(const std::string&)> forceUnmountOverride;

void openTarget(const char* tag, const std::string& target) {
    ZVLog(tag, LEVEL_INFORMATION) << " : " << "open \"" << target << "\"" << std::endl;
    Platform::openWithDesktop(target);
}

std::string setting(const std::string& key) { return StaticUtils::firstValue(StaticUtils::getAllSettings(false), key); }

/// The mount point in use: the one last mounted, else the setting.
std::string mountPointInUse() {
    if (!g_curMountPoint.empty()) return g_curMountPoint;
    return setting(MOUNTPOINT_KEY);
}

/// root + relative, normalised; empty when the result would leave root (".." or a server name
/// that is not a plain relative path).
std::string pathUnder(const std::string& root, const std::string& relative) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(StaticUtils::stripTrailingSlash(root)).lexically_normal();
    if (base.empty() || !base.is_absolute()) return "";
    const fs::path joined = fs::path(base.string() + "/" + relative).lexically_normal();
    const fs::path rel = joined.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return "";
    std::string out = joined.string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

bool isHostNotFoundClass(const std::string& errorClass) {
    for (const char* name : {"class Poco::Net::HostNotFoundException", "class Poco::Net::NoAddressFoundException",
                             "class Poco::Net::DNSException"})
        if (errorClass == name) return true;
    return false;
}

void osxNotification(const std::string& title, const std::string& text) {
    Seams::notifyDesktop(wxString::FromUTF8(title), wxString::FromUTF8(text));
}

void osxHideDock() {}

std::string getCurrentExecutablePath(int) {
    const std::string exe = Platform::currentExecutable();
    return exe.empty() ? "" : std::filesystem::path(exe).parent_path().string();
}

void setWorkingDirectory(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0)
        std::cout << " Error changing directory to " << folder << " with errno " << errno << std::endl;
}

void setForceUnmountForTests(std::function<void(const std::string&)> unmount) {
    std::lock_guard<std::mutex> lock(forceUnmountMutex);
    forceUnmountOverride = std::move(unmount);
}

void zvfs_exit_handler() {
    std::cout << "EXIT CLEANUP" << std::endl;
    if (g_curMountPoint.empty()) return;
    std::function<void(const std::string&)> unmount;
    {
        std::lock_guard<std::mutex> lock(forceUnmountMutex);
        unmount = forceUnmountOverride;
    }
    if (unmount) {
        unmount(g_curMountPoint);
    } else if (FuseLayer::isMounted(g_curMountPoint)) {
        FuseLayer::unmount(g_curMountPoint, true);
    }
}

void setup_signal_handling() {
    for (int sig : {SIGINT, SIGPIPE, SIGUSR1, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) {
            std::perror("pelvane2: cannot get old signal handler");
            continue;
        }
        if (old.sa_handler != SIG_DFL) continue;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (::sigaction(sig, &ignore, nullptr) != 0) std::perror("pelvane2: cannot set signal handler");
    }
}

std::string autostartDesktopEntry(const std::string& program) {
    // Exec arguments: inside double quotes, '"', '`', '$' and '\' take a backslash, '%' doubles;
    // the value as a whole then takes the string rule, which doubles every backslash.
    std::string quoted = "\"";
    for (char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
        if (c == '\\') {
            quoted += "\\\\\\\\";  // escaped for the argument, then each of the two for the value
            continue;
        }
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\nType=Application\nName=ZarvexDrive\nExec=" + quoted +
           "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
}

std::string launchAgentPlist(const std::string& program) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
           "<plist version=\"1.0\"><dict><key>Label</key><string>" +
           Platform::kAutostartLabel + "</string><key>RunAtLoad</key><true/><key>Program</key><string>" +
           escapeMarkup(program) + "</string></dict></plist>";
}

bool GetRunOnStartup() {
    try {
        return Platform::autostartEnabled();
    } catch (const std::exception&) {
        std::cout << "GetRunOnStartup Exception setting up auto startup! " << std::endl;
        return false;
    }
}

void SetRunOnStartup(bool on) {
    try {
        if (on) {
            const std::string program = Platform::currentExecutable();
            const std::string entry = autostartDesktopEntry(program);
            if (program.empty() || entry.empty()) {
                std::cout << "SetRunOnStartup Could not detect app bundle path. Cannot set auto start config." << std::endl;
                return;
            }
            Platform::enableAutostart(entry, launchAgentPlist(program));
        } else {
            Platform::disableAutostart();
        }
    } catch (const std::exception&) {
        std::cout << "SetRunOnStartup Exception setting up auto start config " << std::endl;
    }
}

void MyApp::openDrive() {
    if (m_silent) {
        m_silent = false;
        return;
    }
    const std::string mountPoint = mountPointInUse();
    if (!mountPoint.empty()) openTarget("openDrive", mountPoint);
}

void MyApp::openWebsite() {
    openTarget("openWebsite", setting(URL_KEY));
}

void MyApp::openLogFolder() { openTarget("openLogFolder", StaticUtils::getDataFolder()); }

void MyApp::openRecoveredFolder() {
    const std::string folder = ZVFuse::instance().getRecoveredFolderPath();
    if (!folder.empty()) openTarget("openRecoveredFolder", folder);
}

void MyApp::openSearchResult(std::map<std::string, std::string> record) {
    try {
        const std::string local = ZVUtil::instance().x2Local(record["dirpath"]);
        const std::string path = pathUnder(mountPointInUse(), local);
        if (path.empty()) {
            ZVLog("operator()", LEVEL_WARNING) << " : " << "Refusing result folder [" << record["dirpath"] << "]" << std::endl;
            return;
        }
        openTarget("operator()", path);
    } catch (const Poco::Exception& e) {
        Seams::messageBox(wxString::FromUTF8(GeneralExceptionErrorCode().getCode() + e.displayText()), "Error", wxOK | wxCENTRE);
    }
}

void blockTerminationSignal() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
}

void startTerminationWatcher(MyApp& app) {
    sigset_t terminate, blocked;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    // Only where main blocked it: anywhere else the signal keeps its own disposition.
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || !sigismember(&blocked, SIGTERM)) return;
    static std::once_flag started;
    std::call_once(started, [&app, terminate] {
        // Started once the application object exists, so the thread sees it whole.
        std::thread([&app, terminate] {
            int signal = 0;
            if (sigwait(&terminate, &signal) == 0) app.CallAfter([&app] { app.onTerminate(); });
        }).detach();
    });
}

void MyApp::onTerminate() {
    ZVLog("onTerminate", LEVEL_INFORMATION) << " : " << "Terminating on request" << std::endl;
    FsDB::instance().syncTables();
    destroyWindows();
    ZVFuse& drive = ZVFuse::instance();
    drive.shutdownDrive();
    if (!drive.isMounted()) drive.deleteCache();
    ExitMainLoop();
}
