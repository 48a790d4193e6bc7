#pragma once

// The per-user single-instance lock of the desktop program: an advisory lock on a file in the
// user's runtime folder, held until the process ends.

#include <string>

namespace Zarvex::Platform {

enum class InstanceLockResult {
    Acquired,        ///< this process holds the lock now
    HeldElsewhere,   ///< another process of this user holds it
    Unavailable,     ///< the file could not be opened or locked for another reason
};

/// Opens (creating, mode 0600, never through a link) path and takes an exclusive non-blocking
/// lock on it. On Acquired the descriptor stays open for the rest of the process.
InstanceLockResult acquireInstanceLock(const std::string& path);

/// "<runtimeFolder>/zvfs.pid".
std::string instanceLockPath();

}  // namespace Zarvex::Platform
