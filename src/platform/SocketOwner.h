#pragma once

// Which local user holds the other end of a TCP connection on this machine. The loopback endpoint
// serves the user who runs the client only, and a TCP peer brings no credentials of its own: the
// kernel's socket tables (/proc/net/tcp and /proc/net/tcp6) name the owner of every socket by its
// address pair.

#include <cstdint>
#include <optional>
#include <string>

namespace Zarvex::Platform {

/// One end of a TCP connection: a numeric IPv4 or IPv6 address ("127.0.0.1", "::1") and a port.
struct TcpEndpoint {
    std::string address;
    std::uint16_t port = 0;
};

/// The user id owning the socket of this machine (and network namespace) whose own end is `local`
/// and whose other end is `remote`; an IPv4 address also matches its IPv4-mapped IPv6 form.
/// nullopt when no live socket matches (closed, lingering in TIME_WAIT, which keeps no owner),
/// an address does not parse or the tables cannot be read. Any thread.
std::optional<unsigned> tcpSocketOwner(const TcpEndpoint& local, const TcpEndpoint& remote);

}  // namespace Zarvex::Platform
