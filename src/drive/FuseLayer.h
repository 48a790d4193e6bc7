#pragma once

// The one place that speaks to this platform's FUSE library (libfuse 2.9, high-level interface):
// the command line built from the drive's option string, the mount loop, and the unmount
// commands. The rest of the drive calls only this.

#define FUSE_USE_VERSION 26
#include <fuse.h>

#include <string>
#include <vector>

namespace Zarvex::FuseLayer {

/// The drive's option string ("-odefault_permissions,-f,daemon_timeout=300,...") as this FUSE
/// library takes it: argv = program, mount point, "-f" on its own, "-d" for "debug", then one
/// "-o" with the options it accepts ("default_permissions", "fsname=...", plus big_writes and the
/// extra options given). Options it refuses ("daemon_timeout", "kill_on_unmount", "volname") are
/// dropped; so is anything unknown, which would make the mount fail.
std::vector<std::string> buildArguments(const std::string& mountPoint, const std::string& optionString,
                                        const std::vector<std::string>& extraOptions = {});

/// The size of this library's operations table.
constexpr std::size_t operationsTableSize() { return sizeof(struct fuse_operations); }

/// Mounts with argv and serves requests on several threads until the volume is unmounted (from
/// here or from outside). Installs no signal handlers. Returns 0 after a clean unmount, non-zero
/// when the mount failed.
int mountAndServe(const std::vector<std::string>& argv, const struct fuse_operations& operations);

/// Called from a callback: the kernel told that the calling process was interrupted (a signal)
/// while it waits for this request. False on any thread that is not serving a request.
bool requestInterrupted();

/// Unmounts the volume at mountPoint with the system's command, started with an argument vector
/// (fusermount -u, or umount as root); lazy detaches it even while it is busy. Waits for the
/// command; true when it succeeded.
bool unmount(const std::string& mountPoint, bool lazy);

/// Makes the kernel forget what it holds of the attributes of volumePath ("/My Files/a") on the
/// volume being served, so its next read, write or status asks again. Only the attributes it holds
/// already are used to find the item: nothing is asked of the drive. False when nothing is served
/// or the kernel holds no such item.
bool invalidateAttributes(const std::string& volumePath);

/// Whether a FUSE volume is mounted at mountPoint (from /proc/mounts).
bool isMounted(const std::string& mountPoint);

}  // namespace Zarvex::FuseLayer
