#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Zarvex::Platform {
namespace {

const std::string kUserNamespace = "user.";

std::string stored(const std::string& name) { return kUserNamespace + name; }

bool noFollow(int options) { return (options & kAttributeNoFollow) != 0; }

// The raw name list of the file, every namespace; false with errno set.
bool rawNames(const std::string& path, bool nofollow, std::vector<char>& out) {
    // The list can grow between the length query and the read: ask again then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t n =
            nofollow ? ::llistxattr(path.c_str(), nullptr, 0) : ::listxattr(path.c_str(), nullptr, 0);
        if (n < 0) return false;
        out.resize(static_cast<std::size_t>(n));
        if (n == 0) return true;
        const ssize_t got = nofollow ? ::llistxattr(path.c_str(), out.data(), out.size())
                                     : ::listxattr(path.c_str(), out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

}  // namespace

int setAttribute(const std::string& path, const std::string& name, const void* value, std::size_t size,
                 std::uint32_t position, int options) {
    if (position != 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string n = stored(name);
    return noFollow(options) ? ::lsetxattr(path.c_str(), n.c_str(), value, size, 0)
                             : ::setxattr(path.c_str(), n.c_str(), value, size, 0);
}

ssize_t getAttribute(const std::string& path, const std::string& name, void* value, std::size_t size,
                     std::uint32_t position, int options) {
    if (position != 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string n = stored(name);
    return noFollow(options) ? ::lgetxattr(path.c_str(), n.c_str(), value, size)
                             : ::getxattr(path.c_str(), n.c_str(), value, size);
}

ssize_t listAttributes(const std::string& path, char* buffer, std::size_t size, int options) {
    std::vector<char> raw;
    if (!rawNames(path, noFollow(options), raw)) return -1;
    std::string names;
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t len = ::strnlen(raw.data() + i, raw.size() - i);
        const std::string name(raw.data() + i, len);
        i += len + 1;
        // Other namespaces belong to this platform (security labels, access lists), not to the user.
        if (name.size() > kUserNamespace.size() &&
            name.compare(0, kUserNamespace.size(), kUserNamespace) == 0)
            names.append(name, kUserNamespace.size(), std::string::npos).push_back('\0');
    }
    if (buffer == nullptr || size == 0) return static_cast<ssize_t>(names.size());
    if (names.size() > size) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(buffer, names.data(), names.size());
    return static_cast<ssize_t>(names.size());
}

int removeAttribute(const std::string& path, const std::string& name, int options) {
    const std::string n = stored(name);
    return noFollow(options) ? ::lremovexattr(path.c_str(), n.c_str())
                             : ::removexattr(path.c_str(), n.c_str());
}

int setExtraTime(const std::string&, ExtraTime, const struct timespec&, int) {
    errno = ENOTSUP;
    return -1;
}

int getExtraTime(const std::string& path, ExtraTime which, struct timespec& value, int options) {
    if (which == ExtraTime::Backup) {
        errno = ENOTSUP;
        return -1;
    }
    struct statx sx {};
    const int flags = (options & kOptionNoFollow) ? AT_SYMLINK_NOFOLLOW : 0;
    const unsigned mask = which == ExtraTime::Creation ? STATX_BTIME : STATX_CTIME;
    if (::statx(AT_FDCWD, path.c_str(), flags, mask, &sx) != 0) return -1;
    if ((sx.stx_mask & mask) == 0) {
        errno = ENOTSUP;  // this file system keeps no birth time
        return -1;
    }
    const struct statx_timestamp& t = which == ExtraTime::Creation ? sx.stx_btime : sx.stx_ctime;
    value.tv_sec = static_cast<time_t>(t.tv_sec);
    value.tv_nsec = static_cast<long>(t.tv_nsec);
    return 0;
}

int changeFlags(const std::string& path, std::uint32_t flags, int options) {
    struct stat st {};
    const int found = (options & kOptionNoFollow) ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (found != 0) return -1;
    if (flags == 0) return 0;
    errno = ENOTSUP;
    return -1;
}

}  // namespace Zarvex::Platform
