#pragma once

// How the program puts the search window into the shell: fills the search slots of the shell's
// window table with the one search controller.

#include "shell/SubsystemWindows.h"

namespace Zarvex {

class SearchController;

/// Fills createSearchController and showSearch. The controller is made by createSearchController
/// and lives until shutdownSearch (GUI thread).
void installSearchWindows(SubsystemWindows& windows);

/// The controller createSearchController made; null before.
SearchController* searchController();

/// Stops a running search and waits for its thread, then forgets the controller; the window goes
/// with the other top-level windows. Call at exit before the windows are destroyed.
void shutdownSearch();

}  // namespace Zarvex
