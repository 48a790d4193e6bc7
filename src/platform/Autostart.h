#pragma once

// Start at login: an XDG autostart entry ("<configHome>/autostart/<label>.desktop"), which this
// desktop runs at each login, and the launch-agent property list the program has always written
// ("<home>/Library/LaunchAgents/<label>.plist"). Both are written and removed together.

#include <string>

namespace Zarvex::Platform {

/// The program's reverse-DNS label; names both files.
extern const char* const kAutostartLabel;

std::string autostartDesktopPath();
std::string launchAgentPlistPath();

/// Whether either file exists.
bool autostartEnabled();
/// Writes both files (mode 0644, replacing what is there, never through a link); false (and a
/// line on standard output) when one could not be written.
bool enableAutostart(const std::string& desktopEntry, const std::string& plist);
/// Removes both files; a missing file is not an error.
void disableAutostart();

/// This process's executable ("/proc/self/exe"), empty when unknown.
std::string currentExecutable();

}  // namespace Zarvex::Platform
