// Who is on the other end of the helper's socket: credentials and executable of a live peer,
// refusal of a peer that is gone, and the digest allowlist that stands in for code signatures.

#include "support/HelperTestSupport.h"

#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

using namespace zvtest;

namespace {

TEST(PeerIdentity, ALivePeerGivesItsIdsAndItsExecutable) {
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

TEST(DigestAllowlist, PassesOnlyListedDigestsForTheirRequirement) {
    TempDir dir(kHelperDirMode);
    auto fileWith = [&](const std::string& name, const std::string& contents) {
        const std::string path = dir / name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    };
    const UniqueFd abc = fileWith("abc", "abc");
    const UniqueFd other = fileWith("other", "abd");
    const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(sha256Hex(abc.get()), abcDigest);
    EXPECT_EQ(sha256Hex(-1), "");

    DigestAllowlist allowlist(parseDigestList("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), {});
    EXPECT_TRUE(allowlist.satisfies(abc.get(), CodeRequirement::AuthorizedClient));
    EXPECT_FALSE(allowlist.satisfies(abc.get(), CodeRequirement::KernelModule)) << "each requirement its own list";
    EXPECT_FALSE(allowlist.satisfies(other.get(), CodeRequirement::AuthorizedClient));
    EXPECT_FALSE(allowlist.satisfies(-1, CodeRequirement::AuthorizedClient));
}

TEST(DigestAllowlist, ParsesTheBuildSettingsList) {
    EXPECT_EQ(parseDigestList("AB12; cd34,\n ef;;"), (std::set<std::string>{"ab12", "cd34", "ef"}));
    EXPECT_TRUE(parseDigestList("").empty());
}

}  // namespace
