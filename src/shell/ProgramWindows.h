#pragma once

/// Installs the program's subsystem windows and its local server into the shell.
void installProgramWindows();
