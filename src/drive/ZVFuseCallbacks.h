#pragma once

// The FUSE callbacks: each takes the volume's request, normalises its path(s) to Unicode NFC,
// calls the engine's facade and turns the outcome into 0, a byte count or a negated error
// number. Nothing may escape a callback: every one catches every exception and answers EIO, so a
// fault never takes the process down with the volume mounted.

#include "drive/FuseLayer.h"
#include "engine/ZVTypes.h"
#include "platform/FileAttributes.h"

#include <sys/statvfs.h>

#include <string>
#include <vector>

namespace Zarvex::ZVFuseCallbacks {

/// The operations table of the drive (the callbacks this platform's FUSE has a slot for).
const struct fuse_operations& operations();
/// Mount options the callbacks' behaviour relies on.
std::vector<std::string> mountOptions();
/// The NFC form of a UTF-8 path; text that is not valid UTF-8 comes back unchanged.
std::string nfc(const char* path);
/// The error number for an engine outcome; fallback when the engine gave no reason.
int errnoFor(ZVError error, int fallback);

/// The extended-attribute operations on one cache file, with names as this platform's kernel
/// hands them ("user.X" is the attribute "X"). "com.apple.system.Security" is kept under
/// "org.apple.system.Security", which the list leaves out. Names outside the user namespace have
/// nothing here. Results as the FUSE operations answer (a length, 0, or a negated errno).
int setAttributeAt(const std::string& file, const char* name, const char* value, size_t size);
int getAttributeAt(const std::string& file, const char* name, char* buffer, size_t size);
int listAttributesAt(const std::string& file, char* buffer, size_t size);
int removeAttributeAt(const std::string& file, const char* name);

}  // namespace Zarvex::ZVFuseCallbacks

// The callbacks, named after their operation.
int zv_getattr(const char* path, struct stat* st);
int zv_fgetattr(const char* path, struct stat* st, struct fuse_file_info* fi);
int zv_readdir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi);
int zv_opendir(const char* path, struct fuse_file_info* fi);
int zv_releasedir(const char* path, struct fuse_file_info* fi);
void* zv_init(struct fuse_conn_info* conn);
void zv_destroy(void* data);
int zv_open(const char* path, struct fuse_file_info* fi);
int zv_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi);
int zv_write(const char* path, const char* data, size_t size, off_t offset, struct fuse_file_info* fi);
int zv_create(const char* path, mode_t mode, struct fuse_file_info* fi);
int zv_mkdir(const char* path, mode_t mode);
int zv_unlink(const char* path);
int zv_rmdir(const char* path);
int zv_rename(const char* from, const char* to);
int zv_truncate(const char* path, off_t length);
int zv_ftruncate(const char* path, off_t length, struct fuse_file_info* fi);
int zv_mknod(const char* path, mode_t mode, dev_t device);
int zv_chmod(const char* path, mode_t mode);
int zv_chown(const char* path, uid_t uid, gid_t gid);
int zv_utime(const char* path, struct utimbuf* times);
int zv_utimens(const char* path, const struct timespec times[2]);
int zv_flush(const char* path, struct fuse_file_info* fi);
int zv_release(const char* path, struct fuse_file_info* fi);
int zv_fsync(const char* path, int dataOnly, struct fuse_file_info* fi);
int zv_lock(const char* path, struct fuse_file_info* fi, int command, struct flock* lock);
int zv_flock(const char* path, struct fuse_file_info* fi, int operation);
// Extended attributes and file-system statistics: answered from the content cache's copy and its
// disk, never from the server.
int zv_setxattr(const char* path, const char* name, const char* value, size_t size, int flags);
int zv_getxattr(const char* path, const char* name, char* value, size_t size);
int zv_listxattr(const char* path, char* list, size_t size);
int zv_removexattr(const char* path, const char* name);
int zv_statfs(const char* path, struct statvfs* st);
// Operations of the other desktop's FUSE port; this platform's operations table has no slot for
// them, so they are built but never called by the kernel.
int zv_setattr_x(const char* path, struct setattr_x* attr);
int zv_fsetattr_x(const char* path, struct setattr_x* attr, struct fuse_file_info* fi);
int zv_getxtimes(const char* path, struct timespec* bkuptime, struct timespec* crtime);
