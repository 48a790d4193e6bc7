#include "platform/Autostart.h"

#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace Zarvex::Platform {

const char* const kAutostartLabel = "com.zarvex.drive";

namespace {

bool writeFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // A link planted at the name would send the write elsewhere: replace the name itself.
    fs::remove(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cout << "SetRunOnStartup Failed to create " << fs::path(path).filename().string() << " at "
                  << fs::path(path).parent_path().string() << std::endl;
        return false;
    }
    out << content;
    out.close();
    if (!out) return false;
    ::chmod(path.c_str(), 0644);
    return true;
}

}  // namespace

std::string autostartDesktopPath() { return configHome() + "/autostart/" + kAutostartLabel + ".desktop"; }

std::string launchAgentPlistPath() {
    return homeFolder() + "/Library/LaunchAgents/" + std::string(kAutostartLabel) + ".plist";
}

bool autostartEnabled() {
    std::error_code ec;
    return fs::exists(autostartDesktopPath(), ec) || fs::exists(launchAgentPlistPath(), ec);
}

bool enableAutostart(const std::string& desktopEntry, const std::string& plist) {
    const bool desktopWritten = writeFile(autostartDesktopPath(), desktopEntry);
    const bool plistWritten = writeFile(launchAgentPlistPath(), plist);
    return desktopWritten && plistWritten;
}

void disableAutostart() {
    std::error_code ec;
    fs::remove(autostartDesktopPath(), ec);
    fs::remove(launchAgentPlistPath(), ec);
}

std::string currentExecutable() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.string();
}

}  // namespace Zarvex::Platform
