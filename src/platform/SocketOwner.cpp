#include "platform/SocketOwner.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Zarvex::Platform {
namespace {

/// An address in IPv6 form (IPv4 as ::ffff:a.b.c.d) and a port.
struct Endpoint {
    std::array<unsigned char, 16> address{};
    std::uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return address == o.address && port == o.port; }
};

std::array<unsigned char, 16> mappedV4(const unsigned char* v4) {
    std::array<unsigned char, 16> out{};
    out[10] = 0xff;
    out[11] = 0xff;
    std::memcpy(out.data() + 12, v4, 4);
    return out;
}

std::optional<Endpoint> fromText(const TcpEndpoint& end) {
    Endpoint out;
    out.port = end.port;
    unsigned char v4[4];
    if (::inet_pton(AF_INET, end.address.c_str(), v4) == 1) {
        out.address = mappedV4(v4);
        return out;
    }
    if (::inet_pton(AF_INET6, end.address.c_str(), out.address.data()) == 1) return out;
    return std::nullopt;
}

/// "0100007F:8561" (tcp) or 32 hex digits and a port (tcp6). The kernel prints each 32-bit word
/// of the address in the machine's byte order, so a word read back and stored natively gives the
/// address bytes again.
std::optional<Endpoint> fromTable(const std::string& field) {
    const auto colon = field.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string hex = field.substr(0, colon);
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    unsigned char bytes[16];
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        std::uint32_t value = 0;
        try {
            std::size_t used = 0;
            value = static_cast<std::uint32_t>(std::stoul(hex.substr(word * 8, 8), &used, 16));
            if (used != 8) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
        std::memcpy(bytes + word * 4, &value, 4);
    }
    Endpoint out;
    if (hex.size() == 8)
        out.address = mappedV4(bytes);
    else
        std::memcpy(out.address.data(), bytes, 16);
    try {
        std::size_t used = 0;
        const unsigned long port = std::stoul(field.substr(colon + 1), &used, 16);
        if (used != field.size() - colon - 1 || port > 0xffff) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    } catch (...) {
        return std::nullopt;
    }
    return out;
}

constexpr const char* kTimeWait = "06";  // such rows name uid 0 whoever owned the socket

std::optional<unsigned> ownerIn(const char* table, const Endpoint& local, const Endpoint& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits;
        unsigned uid = 0;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (state == kTimeWait) continue;
        const auto l = fromTable(localField);
        const auto r = fromTable(remoteField);
        if (l && r && *l == local && *r == remote) return uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> tcpSocketOwner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    const auto l = fromText(local);
    const auto r = fromText(remote);
    if (!l || !r) return std::nullopt;
    // A v4 pair may belong to a dual-stack socket, which the kernel lists in tcp6.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        if (auto uid = ownerIn(table, *l, *r)) return uid;
    return std::nullopt;
}

}  // namespace Zarvex::Platform
