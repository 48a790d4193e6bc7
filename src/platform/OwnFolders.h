#pragma once

// The client's own folders and files (data folder, settings, cache, Recovered, mount point) are
// reached without following a symbolic link and only when they belong to the user running the
// client, so no other local user can redirect what the client reads, writes, moves or chmods.
// Folders are made with an explicit mode, whatever the umask.
//
// Every existing folder on the way from "/" must be owned by the user or by root. From the
// client's own folder on (the folder itself, or an `ownRoot` above it such as the session folder
// of the cache) each must be the user's and never a link; above it, a link of the user's or
// root's is followed (a symlinked /home, a moved ~/.local), another user's never.

#include <sys/types.h>

#include <string>

namespace Zarvex::Platform {

/// What became of a folder or file. refused: it is there but must not be used (a link, another
/// user's, not a folder); the user should be told. reason says why, for the log and the user.
struct OwnPathResult {
    bool ok = false;
    bool refused = false;
    std::string reason;
};

/// Makes the absolute folder `path` with `mode` and its missing parents with `parentMode` (both
/// applied exactly, whatever the umask). An existing folder of the user's keeps its owner's bits
/// but loses any for group and others when `mode` grants them none. Any thread.
OwnPathResult makeOwnFolder(const std::string& path, mode_t mode, mode_t parentMode,
                            const std::string& ownRoot = {});

/// Checks that the absolute folder `path` exists and passes the rules above; changes nothing.
OwnPathResult checkOwnFolder(const std::string& path, const std::string& ownRoot = {});

/// Takes group and other bits from the user's own regular file at `path` (never through a
/// link); a missing file is created empty with mode 0600 when create is set. Any thread.
OwnPathResult makeOwnFilePrivate(const std::string& path, bool create);

}  // namespace Zarvex::Platform
