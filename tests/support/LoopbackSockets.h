#pragma once

// Plain loopback TCP sockets for tests of who may talk to the client, and a forked child that
// runs as another user. The child makes system calls only (the test program has threads, so a
// forked child must not take locks another thread may hold): build every buffer before forking.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/SocketOwner.h"

namespace zvtest {

/// The user id tests borrow for "another local user".
inline constexpr unsigned NOBODY_UID = 65534;

class UniqueSocket {
public:
    explicit UniqueSocket(int fd = -1) : fd_(fd) {}
    ~UniqueSocket() { reset(); }
    UniqueSocket(UniqueSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    UniqueSocket& operator=(UniqueSocket&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

/// A socket address of family AF_INET or AF_INET6 for a numeric address and port.
struct LoopbackAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline LoopbackAddress loopbackAddress(const std::string& address, std::uint16_t port) {
    LoopbackAddress out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        out.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out.length = sizeof(sockaddr_in6);
    }
    return out;
}

/// The numeric address and port of a socket's own end (peer false) or other end (peer true).
inline Zarvex::Platform::TcpEndpoint endpointOf(int fd, bool peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    Zarvex::Platform::TcpEndpoint out;
    if (rc != 0) return out;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        out.port = ntohs(v4->sin_port);
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        out.port = ntohs(v6->sin6_port);
    }
    out.address = text;
    return out;
}

/// A listening socket on address (port 0: a free one); invalid when the address is not available.
inline UniqueSocket listenOn(const std::string& address, std::uint16_t port = 0) {
    const LoopbackAddress where = loopbackAddress(address, port);
    UniqueSocket fd(::socket(where.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::bind(fd.get(), where.get(), where.length) != 0 || ::listen(fd.get(), 8) != 0)
        return UniqueSocket();
    return fd;
}

/// Gives up a blocked read or write on fd after ten seconds, so a test fails instead of hanging.
inline void setSocketDeadline(int fd) {
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

/// A connected socket of `family` to `to`; invalid on failure. System calls only: safe in a child.
inline int connectRaw(int family, const LoopbackAddress& to) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setSocketDeadline(fd);
    if (::connect(fd, to.get(), to.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Sends request on a new connection to `to` and returns the status of the reply's first line
/// ("HTTP/1.1 403 ..." gives 403) once the connection has ended; 0 when no status line came, -1
/// when it could not connect.
/// System calls only: safe in a forked child.
inline int rawHttpStatus(const LoopbackAddress& to, const char* request, std::size_t length) {
    const int fd = connectRaw(to.family(), to);
    if (fd < 0) return -1;
    // A connection the server already closed must not end the caller with SIGPIPE.
    if (::send(fd, request, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
        ::close(fd);
        return 0;
    }
    // Read to the end: the server closes the connection only once its handler is done.
    char reply[64] = {};
    char rest[512];
    std::size_t have = 0;
    for (;;) {
        const bool room = have < sizeof reply - 1;
        const ssize_t n = room ? ::read(fd, reply + have, sizeof reply - 1 - have) : ::read(fd, rest, sizeof rest);
        if (n <= 0) break;
        if (room) have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const char* space = static_cast<const char*>(std::memchr(reply, ' ', have));
    if (std::strncmp(reply, "HTTP/", 5) != 0 || space == nullptr || space + 4 > reply + have) return 0;
    int status = 0;
    for (int i = 1; i <= 3; ++i) {
        if (space[i] < '0' || space[i] > '9') return 0;
        status = status * 10 + (space[i] - '0');
    }
    return status;
}

/// A forked child that gives up root for `uid` (user, group and supplementary groups) and then
/// runs body; wait() returns body's result, or -1000 when the ids could not be changed or the
/// child died. body may make system calls only. The parent must be root.
class ChildAsUser {
public:
    ChildAsUser(unsigned uid, const std::function<int()>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            int result = -1000;
            if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0) result = body();
            (void)!::write(fds[1], &result, sizeof result);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        pipe_ = fds[0];
    }
    ~ChildAsUser() { wait(); }
    ChildAsUser(const ChildAsUser&) = delete;
    ChildAsUser& operator=(const ChildAsUser&) = delete;

    int wait() {
        if (pid_ <= 0) return result_;
        int value = 0;
        if (::read(pipe_, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) result_ = value;
        ::close(pipe_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return result_;
    }

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    int result_ = -1000;
};

}  // namespace zvtest
