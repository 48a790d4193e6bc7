#pragma once

// The program's hand-offs to the desktop: notifications, the working folder, the exit handler's
// forced unmount, and the parsing of the version gate's release.

#include <functional>
#include <string>

/// A desktop notification (through the shell's notification seam).
void osxNotification(const std::string& title, const std::string& text);
/// Nothing to hide on this desktop: the program shows only its tray icon and windows.
void osxHideDock();
/// The folder of the program's executable, without a trailing "/"; empty when unknown. The
/// argument (the version gate's major number) changes nothing here.
std::string getCurrentExecutablePath(int major);
/// Changes the working folder; a failure is printed and start-up goes on.
void setWorkingDirectory(const std::string& folder);
/// The first field of a release text ("19.6.0" -> 19); 0 without a "." or a number.
int kernelMajorFromRelease(const std::string& release);
/// Whether a sign-in's error class says the server's name could not be resolved. The connector
/// names the exception "class " + its qualified name; nothing else matches.
bool isHostNotFoundClass(const std::string& errorClass);
/// The installation help opened from the version question.
extern const char* const kInstallationHelpAddress;

/// The autostart entry starting program; empty when the path cannot be written in one (a control
/// character). The path is quoted and escaped as the desktop-entry format asks.
std::string autostartDesktopEntry(const std::string& program);
/// The launch-agent property list (one line, no final line break), the path XML-escaped.
std::string launchAgentPlist(const std::string& program);

/// Replaces the exit handler's forced unmount (tests); an empty function puts the real one back.
void setForceUnmountForTests(std::function<void(const std::string& mountPoint)> unmount);

class MyApp;
/// Blocks SIGTERM in this thread and so in every thread started later (call first in main): a
/// SIGTERM then waits, pending, for the watcher below.
void blockTerminationSignal();
/// Where SIGTERM is blocked, starts (once) the thread that waits for it and then runs
/// MyApp::onTerminate on the GUI thread. Start-up calls it.
void startTerminationWatcher(MyApp& app);
