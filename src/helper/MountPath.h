#pragma once

// The two pieces CreateMountPath rests on: a path resolver that names the first missing component,
// and the switch of the process's effective identity to the requesting user and back to root.

#include <sys/types.h>

#include <string>
#include <vector>

namespace Zarvex::Helper {

/// Where resolving a path ended.
struct PathResolution {
    enum class Kind {
        Folder,     ///< resolves to a folder; path is the resolved path
        NotFolder,  ///< resolves to something else; path is the resolved path
        Missing,    ///< path is the absolute path of the first component that does not exist
        Failed,     ///< error holds the errno; path is how far resolution got
    };
    Kind kind = Kind::Failed;
    std::string path;
    int error = 0;
};

/// Resolves symbolic links, "." and ".." component by component with the caller's effective
/// permissions, the way realpath does, but tells which component is missing. A relative path is
/// taken from the working folder. Paths are held to 1023 bytes (ENAMETOOLONG), links to 40 (ELOOP).
PathResolution resolveMountPath(const std::string& path);

/// Acts as a user: the user's supplementary groups, then the effective group id, then the effective
/// user id. becomeRoot() undoes it in the reverse order and puts root's own groups back. The
/// change is process-wide (every thread); the destructor becomes root again when still acting as
/// the user and ends the process if that fails, since nothing may run under a half-restored identity.
class EffectiveUser {
public:
    EffectiveUser(uid_t uid, gid_t gid);
    ~EffectiveUser();
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;

    /// 0 or the errno of the step that failed (the steps already taken are undone).
    int actAsUser();
    /// 0 or the errno of the step that failed.
    int becomeRoot();

private:
    uid_t uid_;
    gid_t gid_;
    std::vector<gid_t> userGroups_;
    std::vector<gid_t> rootGroups_;
    bool acting_ = false;
};

/// The groups of the user with this uid (from the user database) with gid among them; just gid
/// when the user database does not know the uid.
std::vector<gid_t> groupsOfUser(uid_t uid, gid_t gid);

}  // namespace Zarvex::Helper
