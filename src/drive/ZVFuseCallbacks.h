#pragma once

// The FUSE callbacks: each takes the volume's request, normalises its path(s) to Unicode NFC,
// calls the engine's facade and turns the outcome into 0, a byte count or a negated error
// number. Nothing may escape a callback: every one catches every exception and answers EIO, so a
// fault never takes the process down with the volume mounted.

#include "drive/FuseLayer.h"
#include "engine/ZVTypes.h"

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
