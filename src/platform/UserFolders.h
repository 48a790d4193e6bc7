#pragma once

// Where per-user files live. Paths are written the way the rest of the client names them, relative
// to the home folder ("Library/Application Support/...", "Library/Preferences/..."); this is the one
// place that maps them onto the XDG base directories of this desktop.

#include <string>

namespace Zarvex::Platform {

/// The user's home folder without a trailing "/" ($HOME, else the password database). Any thread.
std::string homeFolder();

/// $XDG_DATA_HOME, or "<home>/.local/share" when unset, empty or not absolute. Any thread.
std::string dataHome();

/// $XDG_CONFIG_HOME, or "<home>/.config" when unset, empty or not absolute. Any thread.
std::string configHome();

/// The per-user runtime folder: $XDG_RUNTIME_DIR when it is an absolute folder owned by this
/// user that nobody else may write, else dataHome(). Any thread.
std::string runtimeFolder();

/// Maps a home-relative path: "Library/Application Support/<rest>" -> "<dataHome>/<rest>",
/// "Library/Preferences/<rest>" -> "<configHome>/<rest>", anything else -> "<home>/<path>".
/// The rest, a trailing "/" included, is kept as given. Any thread.
std::string userPath(const std::string& homeRelative);

}  // namespace Zarvex::Platform
