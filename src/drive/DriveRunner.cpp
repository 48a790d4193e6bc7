// zvdrive: the drive without the desktop shell, for the tests, the benchmarks and the demo.
//
//   zvdrive --settings DIR
//
// DIR holds config.xml (the server address, account, password and "mountpoint"); the settings
// database and the log go to DIR/data. Signs in, mounts, and on SIGINT or SIGTERM unmounts and
// ends the session.

#include "common/StaticUtils.h"
#include "drive/ZVFuse.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "platform/OwnFolders.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace Zarvex;

int main(int argc, char** argv) {
    std::string settingsDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" && i + 1 < argc) {
            settingsDir = argv[++i];
        } else {
            std::cerr << "usage: zvdrive --settings DIR\n";
            return 2;
        }
    }
    if (settingsDir.empty()) {
        std::cerr << "usage: zvdrive --settings DIR\n";
        return 2;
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

    // Every thread started from here on leaves the two signals to the sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const RecordList settings = StaticUtils::getAllSettings(false);
    if (settings.empty()) {
        std::cerr << "zvdrive: no config.xml with settings in " << settingsDir << "\n";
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
    std::string message, errorClass;
    if (!drive.setupServerConnections(message, errorClass, {})) {
        std::cerr << "zvdrive: sign-in failed: " << message << "\n";
        return 1;
    }
    std::string mountPoint;
    drive.setupFUSE(mountPoint);
    for (int i = 0; i < 300 && !drive.isMounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!drive.isMounted()) {
        std::cerr << "zvdrive: mounting on " << mountPoint << " failed (see the log in " << StaticUtils::getDataFolder()
                  << ")\n";
        drive.unMount();
        return 1;
    }
    std::cout << "zvdrive: mounted on " << mountPoint << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    std::cout << "zvdrive: unmounting" << std::endl;
    drive.unMount();
    drive.deleteCache();
    return 0;
}
