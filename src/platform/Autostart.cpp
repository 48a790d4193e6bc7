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

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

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
           kAutostartLabel + "</string><key>RunAtLoad</key><true/><key>Program</key><string>" +
           xmlEscaped(program) + "</string></dict></plist>";
}

bool autostartEnabled() {
    std::error_code ec;
    return fs::exists(autostartDesktopPath(), ec) || fs::exists(launchAgentPlistPath(), ec);
}

bool enableAutostart(const std::string& program) {
    const std::string entry = autostartDesktopEntry(program);
    if (program.empty() || entry.empty()) {
        std::cout << "SetRunOnStartup Could not detect app bundle path. Cannot set auto start config." << std::endl;
        return false;
    }
    const bool desktop = writeFile(autostartDesktopPath(), entry);
    const bool plist = writeFile(launchAgentPlistPath(), launchAgentPlist(program));
    return desktop && plist;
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
