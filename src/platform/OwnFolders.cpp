#include "platform/OwnFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace Zarvex::Platform {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

OwnPathResult failed(const std::string& path, const std::string& why, bool refused) {
    OwnPathResult r;
    r.refused = refused;
    r.reason = path + " " + why;
    return r;
}

std::string errnoText(int err) { return std::strerror(err); }

/// The parts of an absolute path; false when it is not absolute or climbs with "..".
bool splitAbsolute(const std::string& path, std::vector<std::string>& parts) {
    if (path.empty() || path.front() != '/') return false;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t next = path.find('/', at);
        const std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return true;
}

/// Whose folders may lie on the way: the user's and root's.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

/// Walks from "/" to `path`, one openat at a time; creates missing folders when `create`. From
/// the folder `ownRoot` on (only the last one when it is empty or not on the path) every folder
/// is the user's own and never a link; above it, a link is followed only when it belongs to the
/// user or root (an administrator's symlinked /home, the user's own moved ~/.local), and what it
/// leads to must belong to one of them too. Returns the open folder in `out`.
OwnPathResult walk(const std::string& path, const std::string& ownRoot, bool create, mode_t mode, mode_t parentMode,
                   Fd& out) {
    std::vector<std::string> parts;
    if (!splitAbsolute(path, parts)) return failed(path, "is not an absolute path", false);
    std::size_t strictFrom = parts.empty() ? 0 : parts.size() - 1;
    std::vector<std::string> ownParts;
    if (!ownRoot.empty() && splitAbsolute(ownRoot, ownParts) && !ownParts.empty() && ownParts.size() <= parts.size() &&
        std::equal(ownParts.begin(), ownParts.end(), parts.begin()))
        strictFrom = ownParts.size() - 1;
    Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return failed("/", "cannot be opened: " + errnoText(errno), false);
    std::string reached;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const bool strict = i >= strictFrom;
        reached += "/" + parts[i];
        bool made = false;
        Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && create) {
            const mode_t wanted = last ? mode : parentMode;
            if (::mkdirat(current.get(), parts[i].c_str(), wanted & 0700) == 0)
                made = true;
            else if (errno != EEXIST)
                return failed(reached, "cannot be created: " + errnoText(errno), false);
            next = Fd(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) {
            int err = errno;
            struct stat st {};
            if (::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode) && (strict || !trustedOwner(st.st_uid)))
                    return failed(reached, "is a symbolic link; it is not followed", true);
                if (S_ISLNK(st.st_mode)) {
                    next = Fd(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    err = errno;
                } else if (!S_ISDIR(st.st_mode)) {
                    return failed(reached, "is not a folder", true);
                }
            }
            if (!next.valid()) return failed(reached, "cannot be opened: " + errnoText(err), false);
        }
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return failed(reached, "cannot be read: " + errnoText(errno), false);
        const bool own = st.st_uid == ::geteuid();
        if (strict ? !own : !trustedOwner(st.st_uid))
            return failed(reached, "belongs to user id " + std::to_string(st.st_uid) + ", not to this user", true);
        if (made) {
            // Made by us just now: the mode exactly, whatever the umask took away.
            if (::fchmod(next.get(), last ? mode : parentMode) != 0)
                return failed(reached, "cannot be given its mode: " + errnoText(errno), false);
        } else if (last && (mode & 077) == 0 && (st.st_mode & 077) != 0) {
            if (::fchmod(next.get(), st.st_mode & 0700) != 0)
                return failed(reached, "cannot be made private: " + errnoText(errno), false);
        }
        current = std::move(next);
    }
    if (parts.empty()) {
        struct stat st {};
        if (::fstat(current.get(), &st) != 0 || st.st_uid != ::geteuid())
            return failed("/", "does not belong to this user", true);
    }
    out = std::move(current);
    OwnPathResult ok;
    ok.ok = true;
    return ok;
}

}  // namespace

OwnPathResult makeOwnFolder(const std::string& path, mode_t mode, mode_t parentMode, const std::string& ownRoot) {
    Fd folder;
    return walk(path, ownRoot, true, mode, parentMode, folder);
}

OwnPathResult checkOwnFolder(const std::string& path, const std::string& ownRoot) {
    Fd folder;
    return walk(path, ownRoot, false, 0, 0, folder);
}

OwnPathResult makeOwnFilePrivate(const std::string& path, bool create) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    Fd file(::open(path.c_str(), flags, 0600));
    if (!file.valid()) {
        const int err = errno;
        if (err == ELOOP) return failed(path, "is a symbolic link; it is not followed", true);
        return failed(path, "cannot be opened: " + errnoText(err), false);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return failed(path, "cannot be read: " + errnoText(errno), false);
    if (!S_ISREG(st.st_mode)) return failed(path, "is not a regular file", true);
    if (st.st_uid != ::geteuid())
        return failed(path, "belongs to user id " + std::to_string(st.st_uid) + ", not to this user", true);
    if ((st.st_mode & 077) != 0 && ::fchmod(file.get(), st.st_mode & 0700) != 0)
        return failed(path, "cannot be made private: " + errnoText(errno), false);
    OwnPathResult ok;
    ok.ok = true;
    return ok;
}

}  // namespace Zarvex::Platform
