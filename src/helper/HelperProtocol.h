#pragma once

// Wire protocol of the mount helper: one connection carries a 32-byte authorization form, one
// request frame and one response frame, then any descriptors the response lists. A frame is a
// 4-byte big-endian length followed by an XML property list whose top level is a dictionary.
// The key names and status numbers are the protocol's and must not change: the mount tool on the
// other side of the socket depends on them.

#include <plist/plist.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zarvex::Helper {

// Keys of the request and response dictionaries.
inline constexpr const char* kBASCommandKey = "com.apple.dts.BetterAuthorizationSample.command";
inline constexpr const char* kBASErrorKey = "com.apple.dts.BetterAuthorizationSample.error";
inline constexpr const char* kBASDescriptorArrayKey = "com.apple.dts.BetterAuthorizationSample.descriptors";

/// Largest frame body, either way; a body of exactly this size is allowed.
inline constexpr std::uint32_t kBASMaxFrameBytes = 1024 * 1024;
/// Longest command name, in UTF-16 units.
inline constexpr std::size_t kBASMaxCommandNameUnits = 1024;

// Statuses that are not 100000 + errno.
inline constexpr std::int32_t kStatusKextFailed = -1;
inline constexpr std::int32_t kStatusParamErr = -50;         // command name missing, not a string or too long
inline constexpr std::int32_t kStatusMemFull = -108;         // no memory for the command name
inline constexpr std::int32_t kStatusUserCanceled = -128;    // what the client half reports for a cancel
inline constexpr std::int32_t kStatusCoercion = -4960;       // a property-list conversion failed
inline constexpr std::int32_t kStatusAuthDenied = -60005;    // the right was refused
inline constexpr std::int32_t kStatusAuthCanceled = -60006;  // the user cancelled the authentication

/// Owns one property-list node (plist_free on destruction).
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

/// Owns one file descriptor; closes it on destruction. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    /// Closes the descriptor held; returns 0 or the errno of close.
    int reset(int fd = -1);

private:
    int fd_ = -1;
};

/// Reads exactly size bytes (at most kBASMaxFrameBytes). Short reads continue, EINTR repeats, end of
/// file before the count is complete gives EPIPE. Returns 0 or an errno value.
int BASRead(int fd, void* buffer, std::size_t size);

/// Writes exactly size bytes (at most kBASMaxFrameBytes). On a socket the write never raises
/// SIGPIPE (MSG_NOSIGNAL): a closed peer gives EPIPE. Returns 0 or an errno value.
int BASWrite(int fd, const void* buffer, std::size_t size);

/// Reads one frame. A length of 0 or above kBASMaxFrameBytes gives EINVAL, a binary property list
/// or one that does not parse gives kStatusCoercion, a top level that is not a dictionary EINVAL.
/// On success the caller owns the dictionary; on failure dictionaryOut is empty.
int BASReadDictionary(int fd, Plist& dictionaryOut);

/// Writes one frame in the XML format. A serialisation above kBASMaxFrameBytes gives EINVAL.
int BASWriteDictionary(plist_t dictionary, int fd);

/// Sends one descriptor: the byte 'D' with one SCM_RIGHTS record, then waits for the byte 'A'.
int BASWriteDescriptor(int fd, int descriptor);

/// Receives one descriptor sent by BASWriteDescriptor and acknowledges it with 'A'. Accepts only
/// one data byte 'D' with exactly one SCM_RIGHTS record carrying one descriptor (else EINVAL; end
/// of file gives EPIPE). The received descriptor is close-on-exec and owned by the caller.
int BASReadDescriptor(int fd, int& descriptorOut);

/// Closes every descriptor listed in an array of integers; a null array does nothing.
void BASCloseDescriptorArray(plist_t descriptorArray);

/// Sets or clears O_NONBLOCK; does nothing when the flag is already as asked. Returns 0 or errno.
int SetNonBlocking(int fd, bool on);

/// Reads the whole file from offset 0 with pread, chunk by chunk, handing each chunk to consume;
/// stops at the first non-zero value consume returns. Returns 0, that value or a read's errno.
int readChunks(int fd, const std::function<int(const char* bytes, std::size_t size)>& consume);

/// 0 gives 0, 1 to 106 give 100000 + errno, anything else is returned unchanged.
std::int32_t MapErrnoToStatus(std::int32_t errnoValue);

/// The reverse mapping, for the status of rebuilding an authorization (shapes a log line only).
std::int32_t MapStatusToErrno(std::int32_t status);

/// A signed 32-bit integer held by a property-list number: an integer in range, or a real with an
/// exact integer value in range. False for anything else.
bool plistInt32(plist_t node, std::int32_t& out);

/// The string held by a string node; false when the node is absent or of another type.
bool plistString(plist_t node, std::string& out);

}  // namespace Zarvex::Helper
