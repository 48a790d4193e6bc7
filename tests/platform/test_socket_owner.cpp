// The owner of a loopback connection's far end, read from the kernel's socket tables for real
// connections: this process's own, one from a child that became another user, one through a
// dual-stack socket, and pairs that name no live socket.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/SocketOwner.h"
#include "support/LoopbackSockets.h"
#include "support/Watchdog.h"

using namespace Zarvex::Platform;
using namespace zvtest;

namespace {

struct Connection {
    UniqueSocket listener, client, accepted;
};

/// A connection to a listener on `server` from a socket of `clientFamily` aimed at `target`.
Connection connectLoopback(const std::string& server, int clientFamily, const std::string& target) {
    Connection c;
    c.listener = listenOn(server);
    if (!c.listener.valid()) return c;
    c.client = UniqueSocket(connectRaw(clientFamily, loopbackAddress(target, endpointOf(c.listener.get(), false).port)));
    if (c.client.valid()) c.accepted = UniqueSocket(::accept4(c.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return c;
}

TEST(SocketOwner, NamesThisProcessUserForBothEndsOfItsOwnConnections) {
    struct Case {
        const char* what;
        const char* server;
        int clientFamily;
        const char* target;
    };
    const Case cases[] = {
        {"IPv4", "127.0.0.1", AF_INET, "127.0.0.1"},
        {"IPv6", "::1", AF_INET6, "::1"},
        {"dual-stack client of an IPv4 listener", "127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection conn = connectLoopback(c.server, c.clientFamily, c.target);
        ASSERT_TRUE(conn.accepted.valid()) << "no loopback connection";
        // The server sees the peer's address in its own family; the lookup must find it anyway.
        const TcpEndpoint peer = endpointOf(conn.accepted.get(), true);
        const TcpEndpoint self = endpointOf(conn.accepted.get(), false);
        EXPECT_EQ(tcpSocketOwner(peer, self), ::geteuid()) << peer.address << ":" << peer.port;
        EXPECT_EQ(tcpSocketOwner(self, peer), ::geteuid());
    }
}

TEST(SocketOwner, NamesTheOtherUserOfAConnectionFromAnotherAccount) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root to connect as another user";
    Watchdog watchdog(std::chrono::seconds(60), "foreign connection");
    UniqueSocket listener = listenOn("127.0.0.1");
    ASSERT_TRUE(listener.valid());
    const LoopbackAddress target = loopbackAddress("127.0.0.1", endpointOf(listener.get(), false).port);
    // The child holds its connection open until the parent hangs up.
    ChildAsUser child(NOBODY_UID, [&] {
        const int fd = connectRaw(AF_INET, target);
        if (fd < 0) return -1;
        char byte;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::close(fd);
        return 0;
    });
    UniqueSocket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(tcpSocketOwner(endpointOf(accepted.get(), true), endpointOf(accepted.get(), false)), NOBODY_UID);
    accepted.reset();
    EXPECT_EQ(child.wait(), 0);
}

TEST(SocketOwner, FindsNothingForPairsWithoutALiveSocket) {
    Connection conn = connectLoopback("127.0.0.1", AF_INET, "127.0.0.1");
    ASSERT_TRUE(conn.accepted.valid());
    const TcpEndpoint peer = endpointOf(conn.accepted.get(), true);
    const TcpEndpoint self = endpointOf(conn.accepted.get(), false);
    TcpEndpoint otherPort = peer;
    otherPort.port = static_cast<std::uint16_t>(peer.port + 1);
    EXPECT_EQ(tcpSocketOwner(otherPort, self), std::nullopt);
    EXPECT_EQ(tcpSocketOwner({"127.0.0.2", peer.port}, self), std::nullopt);
    EXPECT_EQ(tcpSocketOwner({"localhost", peer.port}, self), std::nullopt) << "names are not addresses";
    EXPECT_EQ(tcpSocketOwner({"", peer.port}, self), std::nullopt);

    // Once the client closes first its end lingers ownerless in TIME_WAIT: no owner to report.
    conn.client.reset();
    char byte;
    ASSERT_EQ(::read(conn.accepted.get(), &byte, 1), 0);
    conn.accepted.reset();
    // The last FIN crosses the loopback at once, but give the state change a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tcpSocketOwner(peer, self) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(tcpSocketOwner(peer, self), std::nullopt);
}

}  // namespace
