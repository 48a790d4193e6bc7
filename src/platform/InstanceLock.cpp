#include "platform/InstanceLock.h"

#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace Zarvex::Platform {

InstanceLockResult acquireInstanceLock(const std::string& path) {
    // A first start may come before anything made the data folder.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLockResult::Acquired;  // fd kept: the lock lives with it
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
}

std::string instanceLockPath() { return runtimeFolder() + "/zvfs.pid"; }

}  // namespace Zarvex::Platform
