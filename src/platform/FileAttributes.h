#pragma once

// Extended attributes, file flags and the extra file times, in the shape the drive's callbacks
// use them (names as the desktop shows them, a position, a no-follow option), on this platform's
// files. Attributes live in the "user." namespace here: "X" is stored as "user.X", and the list
// shows only that namespace, without the prefix. Every call answers like a system call: 0 or a
// length, or -1 with errno set. Any thread; nothing is cached.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

/// The attribute request of a combined attribute change (mode, owner, size, times, flags), as
/// the other desktop's FUSE port hands it to its setattr_x operation. Only the fields whose bit
/// is set in `valid` are meant.
struct setattr_x {
    std::uint32_t valid;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    off_t size;
    struct timespec acctime;
    struct timespec modtime;
    struct timespec crtime;
    struct timespec chgtime;
    struct timespec bkuptime;
    std::uint32_t flags;
};

namespace Zarvex::Platform {

/// Bits of setattr_x::valid.
namespace SetattrWants {
inline constexpr std::uint32_t Mode = 1u << 0;
inline constexpr std::uint32_t Uid = 1u << 1;
inline constexpr std::uint32_t Gid = 1u << 2;
inline constexpr std::uint32_t Size = 1u << 3;
inline constexpr std::uint32_t AccessTime = 1u << 4;
inline constexpr std::uint32_t ModificationTime = 1u << 5;
inline constexpr std::uint32_t CreationTime = 1u << 28;
inline constexpr std::uint32_t ChangeTime = 1u << 29;
inline constexpr std::uint32_t BackupTime = 1u << 30;
inline constexpr std::uint32_t Flags = 1u << 31;
}  // namespace SetattrWants

/// Option of the attribute calls: act on a symbolic link itself, never on its target.
inline constexpr int kAttributeNoFollow = 0x0001;
/// Option of the extra-time and flag calls: the same for them.
inline constexpr int kOptionNoFollow = 0x0001;

/// Sets attribute `name` to the `size` bytes at `value`. Only position 0 exists here (EINVAL
/// otherwise); options other than kAttributeNoFollow are ignored.
int setAttribute(const std::string& path, const std::string& name, const void* value, std::size_t size,
                 std::uint32_t position, int options);
/// Copies attribute `name` into `value` (at most `size` bytes) and returns its length; with
/// `size` 0 only the length. A missing attribute: ENODATA.
ssize_t getAttribute(const std::string& path, const std::string& name, void* value, std::size_t size,
                     std::uint32_t position, int options);
/// The attribute names, each ended by a zero byte, into `buffer`; returns the list's length. With
/// `size` 0 only the length; too small a buffer: ERANGE.
ssize_t listAttributes(const std::string& path, char* buffer, std::size_t size, int options);
/// Removes attribute `name`; a missing one: ENODATA.
int removeAttribute(const std::string& path, const std::string& name, int options);

/// The extra times a file may carry besides access and modification.
enum class ExtraTime { Creation, Change, Backup };
/// Sets one extra time. This platform keeps none of them settable: always ENOTSUP.
int setExtraTime(const std::string& path, ExtraTime which, const struct timespec& value, int options);
/// Reads one extra time into `value`: the birth time where the file system records one, the
/// status-change time; a backup time does not exist here (ENOTSUP).
int getExtraTime(const std::string& path, ExtraTime which, struct timespec& value, int options);
/// Sets the file's flags. This platform has none of the other desktop's flags, so clearing them
/// all (0) succeeds without effect and anything else is ENOTSUP.
int changeFlags(const std::string& path, std::uint32_t flags, int options);

}  // namespace Zarvex::Platform
