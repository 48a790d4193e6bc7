#pragma once

// Detaches a test's mount point once the test process is gone, however it went: a watchdog's
// abort, a crash or a timeout's kill runs no TearDown, and the dead volume would stay mounted.
// A child process waits on a pipe whose writing end only this process holds: end of file comes
// when the reaper is released (the test unmounted by itself; the child finds nothing to detach)
// or when the process dies.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zvtest {

class MountReaper {
public:
    explicit MountReaper(const std::string& mountPoint) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const char* path = mountPoint.c_str();  // taken before the fork: the child allocates nothing
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The parent has threads: raw system calls only. Every other descriptor is closed, so
            // no socket, volume or output pipe of the test is held open by this child.
            ::syscall(SYS_dup3, fds[0], 0, 0);
            const long devNull = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_WRONLY);
            if (devNull >= 0) {
                ::syscall(SYS_dup3, static_cast<int>(devNull), 1, 0);
                ::syscall(SYS_dup3, static_cast<int>(devNull), 2, 0);
            }
            ::syscall(SYS_close_range, 3u, ~0u, 0u);
            char byte;
            while (::syscall(SYS_read, 0, &byte, 1) < 0 && errno == EINTR) {
            }
            ::syscall(SYS_umount2, path, MNT_DETACH);
            ::_exit(0);
        }
        ::close(fds[0]);
        if (pid < 0) {
            ::close(fds[1]);
            return;
        }
        pid_ = pid;
        writeEnd_ = fds[1];
    }
    /// Call once the test has unmounted (and checked that it did): the child ends.
    ~MountReaper() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        if (pid_ > 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    MountReaper(const MountReaper&) = delete;
    MountReaper& operator=(const MountReaper&) = delete;

private:
    pid_t pid_ = -1;
    int writeEnd_ = -1;
};

}  // namespace zvtest
