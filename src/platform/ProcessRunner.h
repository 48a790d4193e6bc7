#pragma once

// Child processes started with an argument vector, never through a shell, so no name or path that
// reaches an argument can change what runs. The drive's unmount commands, the desktop opener and
// the shell's helper programs all start here.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Zarvex::Platform {

/// Starts argv[0] (looked up on PATH) with argv; the child's pid, or -1 when it could not start.
pid_t startProcess(const std::vector<std::string>& argv);

/// Waits for a child started by startProcess; its exit status, -1 when it was killed or lost.
int waitForProcess(pid_t pid);

/// startProcess then waitForProcess: the exit status, -1 when it did not run or did not exit.
int runAndWait(const std::vector<std::string>& argv);

/// Shows a folder, a file or a web address with the desktop's opener ("xdg-open <target>"), without
/// waiting for what it opens. False when the opener could not start or the target is empty.
bool openWithDesktop(const std::string& target);

/// Replaces what openWithDesktop starts (tests record the argv instead); an empty function puts
/// the real opener back. The launcher answers whether the start succeeded.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
void setLauncherForTests(Launcher launcher);

}  // namespace Zarvex::Platform
