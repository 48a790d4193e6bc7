// Who is on the other end of the helper's socket: credentials and executable of a live peer,
// refusal of a peer that is gone (the allowlist and the peer tricks: test_peer_tricks).

#include "support/HelperTestSupport.h"

#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

using namespace zvtest;

namespace {

TEST(PeerIdentity, ALivePeerGivesItsIdsAndItsExecutableAndIsConfirmed) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd a(fds[0]), b(fds[1]);
    PeerIdentity peer;
    ASSERT_EQ(readPeerIdentity(a.get(), peer), 0);
    EXPECT_EQ(peer.uid, ::geteuid());
    EXPECT_EQ(peer.gid, ::getegid());
    EXPECT_EQ(peer.pid, ::getpid());
    ASSERT_TRUE(peer.executable.valid());
    struct stat theirs {}, ours {};
    ASSERT_EQ(::fstat(peer.executable.get(), &theirs), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &ours), 0);
    EXPECT_EQ(theirs.st_ino, ours.st_ino);
    EXPECT_EQ(theirs.st_dev, ours.st_dev);

    // Still the same process, running what was opened, alone in holding the other end.
    EXPECT_EQ(confirmPeerIdentity(a.get(), peer), 0);
    std::set<pid_t> holders;
    ASSERT_EQ(peerSocketHolders(a.get(), holders), 0);
    EXPECT_EQ(holders, std::set<pid_t>{::getpid()});
    const ino_t opened = peer.executableInode;
    peer.executableInode = opened + 1;
    EXPECT_EQ(confirmPeerIdentity(a.get(), peer), EPERM) << "recorded executable is not the one it runs";
    peer.executableInode = opened;
}

TEST(PeerIdentity, APeerThatIsGoneIsRefused) {
    TempDir dir(kHelperDirMode);
    const std::string path = dir / "peer.socket";
    UniqueFd listener = listenAt(path);
    const sockaddr_un address = unixAddress(path);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        _exit(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The connection waits in the backlog; its peer's pid is free to be reused by now.
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection.valid());
    PeerIdentity peer;
    EXPECT_EQ(readPeerIdentity(connection.get(), peer), ESRCH);
    EXPECT_FALSE(peer.executable.valid());
}

}  // namespace
