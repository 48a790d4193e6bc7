#include "helper/MountPath.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace Zarvex::Helper {
namespace {

constexpr std::size_t kMaxPathBytes = 1023;  // a 1024-byte buffer with its terminating zero
constexpr int kMaxLinks = 40;

void splitInto(const std::string& path, std::deque<std::string>& components, bool atFront) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (atFront)
        components.insert(components.begin(), parts.begin(), parts.end());
    else
        components.insert(components.end(), parts.begin(), parts.end());
}

void dropLastComponent(std::string& resolved) {
    const std::size_t slash = resolved.rfind('/');
    resolved.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

PathResolution resolveMountPath(const std::string& path) {
    PathResolution result;
    std::deque<std::string> pending;
    std::string resolved;  // "" stands for "/"; otherwise "/a/b" without a trailing "/"
    if (path.empty() || path[0] != '/') {
        char cwd[kMaxPathBytes + 1];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            result.error = errno;
            return result;
        }
        splitInto(cwd, pending, false);
    }
    splitInto(path, pending, false);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            dropLastComponent(resolved);
            continue;
        }
        const std::string candidate = resolved + "/" + name;
        if (candidate.size() > kMaxPathBytes) {
            result.path = candidate;
            result.error = ENAMETOOLONG;
            return result;
        }
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            result.path = candidate;
            result.error = errno;
            result.kind = errno == ENOENT ? PathResolution::Kind::Missing : PathResolution::Kind::Failed;
            return result;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++links > kMaxLinks) {
            result.path = candidate;
            result.error = ELOOP;
            return result;
        }
        char target[kMaxPathBytes + 1];
        const ssize_t length = ::readlink(candidate.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            result.path = candidate;
            result.error = length < 0 ? errno : ENAMETOOLONG;
            return result;
        }
        const std::string linkText(target, static_cast<std::size_t>(length));
        if (!linkText.empty() && linkText[0] == '/') resolved.clear();
        splitInto(linkText, pending, true);
    }
    result.path = resolved.empty() ? "/" : resolved;
    struct stat info {};
    if (::stat(result.path.c_str(), &info) != 0) {
        result.error = errno;
        result.kind = PathResolution::Kind::Failed;
        return result;
    }
    result.kind = S_ISDIR(info.st_mode) ? PathResolution::Kind::Folder : PathResolution::Kind::NotFolder;
    return result;
}

std::vector<gid_t> groupsOfUser(uid_t uid, gid_t gid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {gid};
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) return {gid};  // no progress: the database misbehaves
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

EffectiveUser::EffectiveUser(uid_t uid, gid_t gid) : uid_(uid), gid_(gid), userGroups_(groupsOfUser(uid, gid)) {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        rootGroups_.resize(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, rootGroups_.data());
        rootGroups_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
}

EffectiveUser::~EffectiveUser() {
    if (acting_ && becomeRoot() != 0) {
        std::fprintf(stderr, "could not become root again after acting as uid %u\n", static_cast<unsigned>(uid_));
        std::abort();
    }
}

int EffectiveUser::actAsUser() {
    acting_ = true;  // from the first step on, becomeRoot() has something to undo
    if (::setgroups(userGroups_.size(), userGroups_.data()) != 0 || ::setegid(gid_) != 0 || ::seteuid(uid_) != 0) {
        const int err = errno;
        if (becomeRoot() != 0) {
            std::fprintf(stderr, "could not become root again after a failed switch to uid %u\n",
                         static_cast<unsigned>(uid_));
            std::abort();
        }
        return err;
    }
    return 0;
}

int EffectiveUser::becomeRoot() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(rootGroups_.size(), rootGroups_.data()) != 0)
        return errno;
    acting_ = false;
    return 0;
}

}  // namespace Zarvex::Helper
