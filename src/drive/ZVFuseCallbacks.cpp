#include "drive/ZVFuseCallbacks.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/UIEvents.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVFacade.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

using namespace Zarvex;

namespace {

// A whole decimal number with an optional sign, in 64 bits.
bool parseInt64(const std::string& text, long long& out) {
    std::int64_t v = 0;
    if (!StaticUtils::parseInt64(text, v)) return false;
    out = v;
    return true;
}

// Runs one callback body; an exception of any kind becomes EIO.
template <typename Body>
int guarded(const char* tag, Body body) {
    // Requests from this thread may end a wait when the kernel tells of an interrupted caller.
    ZVFacade::setInterruptCheckForThisThread(&FuseLayer::requestInterrupted);
    try {
        return body();
    } catch (const std::exception& e) {
        ZVLog(tag, LEVEL_ERROR) << " : " << "Caught exception [" << e.what() << "]" << std::endl;
    } catch (...) {
        ZVLog(tag, LEVEL_ERROR) << " : " << "Caught unknown exception" << std::endl;
    }
    return -EIO;
}

ZVError errorOf(const OutPayloadPtr& out) { return out ? out->error : ZVError::Io; }

// What an open of the volume keeps in fuse_file_info::fh.
constexpr std::uint64_t kAppending = 1;

// After a request that may have replaced the copy with another version: the kernel's size and
// time of the item are dropped, so its next read or write asks again and sees the copy's.
void followCopy(const char* volumePath, const std::string& drivePath) {
    if (ZVLocalFS::instance().takeReplacedCopy(drivePath)) Zarvex::FuseLayer::invalidateAttributes(volumePath);
}

// The size of the copy an append goes to the end of; -1 when there is none.
long long copySize(const std::string& drivePath) {
    struct stat st {};
    const std::string file = ZVLocalFS::instance().cacheFilePath(drivePath);
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// Whether the listing gives the file a size; one it does not give, or that is no number, is
// unknown until the file is downloaded.
bool listedSizeKnown(const std::string& drivePath) {
    ZVFSEntryPtr entry = ZVRemoteFS::instance().getFileInfo(drivePath);
    if (!entry) return true;
    std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
    long long n = 0;
    return entry->isFolder() || parseInt64(entry->value(FULL_SIZE_KEY), n);
}

// A name no local disk keeps (the cache's copy could never be made): refused as a disk would.
bool nameTooLong(const std::string& path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end - start > 255) return true;
        start = end + 1;
    }
    return false;
}

const std::string kUserNamespace = "user.";
const std::string kSecurityName = "com.apple.system.Security";
const std::string kStoredSecurityName = "org.apple.system.Security";

// The attribute's own name ("user.X" -> "X"); null for the kernel's other namespaces.
const char* userAttribute(const char* name) {
    return std::strncmp(name, kUserNamespace.c_str(), kUserNamespace.size()) == 0 ? name + kUserNamespace.size()
                                                                                   : nullptr;
}

std::string storedName(const char* attribute) {
    return kSecurityName == attribute ? kStoredSecurityName : std::string(attribute);
}

int resultOf(long long result) { return result < 0 ? -errno : static_cast<int>(result); }

}  // namespace

namespace Zarvex::ZVFuseCallbacks {

std::string nfc(const char* path) {
    if (!path) return "";
    utf8proc_uint8_t* normal = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(path));
    if (!normal) return path;  // not valid UTF-8: passed on as it came
    std::string out(reinterpret_cast<char*>(normal));
    std::free(normal);
    return out;
}

int errnoFor(ZVError error, int fallback) {
    switch (error) {
        case ZVError::NotFound: return ENOENT;
        case ZVError::Io: return EIO;
        case ZVError::NotEmpty: return ENOTEMPTY;
        case ZVError::ReadOnly: return EACCES;
        case ZVError::NoSpace: return ENOSPC;
        case ZVError::TooLarge: return EFBIG;
        case ZVError::NoSession: return EIO;
        case ZVError::Interrupted: return EINTR;
        case ZVError::Invalid: return EINVAL;
        case ZVError::None: break;
    }
    return fallback;
}

std::vector<std::string> mountOptions() {
    // The kernel keeps a file's pages across opens while the file is unchanged: at every open it
    // asks for the attributes afresh (ac_attr_timeout=0) and drops the pages when size or time
    // changed. Attributes and names are kept for the listing cache's 30 seconds.
    return {"auto_cache", "ac_attr_timeout=0", "attr_timeout=30", "entry_timeout=30"};
}

const struct fuse_operations& operations() {
    static const struct fuse_operations table = [] {
        struct fuse_operations ops;
        std::memset(&ops, 0, sizeof(ops));
        ops.getattr = zv_getattr;
        ops.fgetattr = zv_fgetattr;
        ops.readdir = zv_readdir;
        ops.opendir = zv_opendir;
        ops.releasedir = zv_releasedir;
        ops.init = zv_init;
        ops.destroy = zv_destroy;
        ops.open = zv_open;
        ops.read = zv_read;
        ops.write = zv_write;
        ops.create = zv_create;
        ops.mkdir = zv_mkdir;
        ops.unlink = zv_unlink;
        ops.rmdir = zv_rmdir;
        ops.rename = zv_rename;
        ops.truncate = zv_truncate;
        ops.ftruncate = zv_ftruncate;
        ops.mknod = zv_mknod;
        ops.chmod = zv_chmod;
        ops.chown = zv_chown;
        ops.utime = zv_utime;
        ops.utimens = zv_utimens;
        ops.flush = zv_flush;
        ops.release = zv_release;
        ops.fsync = zv_fsync;
        // No lock or flock slot: with none, the kernel keeps fcntl, lockf and flock locks itself,
        // so the programs of this machine exclude each other as on a local disk (the server knows
        // nothing of them either way).
        ops.statfs = zv_statfs;
        ops.setxattr = zv_setxattr;
        ops.getxattr = zv_getxattr;
        ops.listxattr = zv_listxattr;
        ops.removexattr = zv_removexattr;
        return ops;
    }();
    return table;
}

int setAttributeAt(const std::string& file, const char* name, const char* value, size_t size) {
    const char* attribute = userAttribute(name);
    if (!attribute) return -ENOTSUP;
    return resultOf(
        Platform::setAttribute(file, storedName(attribute), value, size, 0, Platform::kAttributeNoFollow));
}

int getAttributeAt(const std::string& file, const char* name, char* buffer, size_t size) {
    const char* attribute = userAttribute(name);
    if (!attribute) return -ENOTSUP;
    return resultOf(
        Platform::getAttribute(file, storedName(attribute), buffer, size, 0, Platform::kAttributeNoFollow));
}

int listAttributesAt(const std::string& file, char* buffer, size_t size) {
    // The kernel keeps a file's whole name list within 64 KiB, so one read always holds it.
    std::vector<char> names(64 * 1024);
    const ssize_t got = Platform::listAttributes(file, names.data(), names.size(), Platform::kAttributeNoFollow);
    if (got < 0) return -errno;
    names.resize(static_cast<std::size_t>(got));
    std::string list;
    bool hidden = false;
    for (std::size_t i = 0; i < names.size();) {
        const std::size_t len = ::strnlen(names.data() + i, names.size() - i);
        const std::string name(names.data() + i, len);
        i += len + 1;
        if (!hidden && name == kStoredSecurityName) {
            hidden = true;
            continue;
        }
        list += kUserNamespace + name;
        list.push_back('\0');
    }
    if (size == 0) return static_cast<int>(list.size());
    if (list.size() > size) return -ERANGE;
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<int>(list.size());
}

int removeAttributeAt(const std::string& file, const char* name) {
    const char* attribute = userAttribute(name);
    if (!attribute) return -ENOTSUP;
    return resultOf(Platform::removeAttribute(file, storedName(attribute), Platform::kAttributeNoFollow));
}

}  // namespace Zarvex::ZVFuseCallbacks

using Zarvex::ZVFuseCallbacks::errnoFor;
using Zarvex::ZVFuseCallbacks::nfc;

int zv_getattr(const char* path, struct stat* st) {
    return guarded("zv_getattr", [&] {
        const std::string p = nfc(path);
        ZVLog("zv_getattr", LEVEL_TRACE) << " : " << " Path=" << path << std::endl;
        // Not every caller hands over a cleared structure (the open that checks whether cached
        // pages still hold passes its own): a stray nanosecond would count as a change.
        std::memset(st, 0, sizeof(*st));
        if (nameTooLong(p)) return -ENAMETOOLONG;
        if (p == "/" || p == "." || p == "..") {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
            return 0;
        }
        OutPayloadPtr out = ZVFacade::instance().getFileInfo(p);
        if (!out || out->entries.size() != 1) {
            if (out && out->entries.size() > 1) ZVUtil::printFolderContentData("zv_getattr", out->entries);
            const ZVError error = errorOf(out);
            // Not found only when the server answered so; a failure of the engine or the network
            // is an I/O error, so a program never takes a file for deleted because of it.
            if (error == ZVError::Io || error == ZVError::NoSession) return -EIO;
            ZVLog("zv_getattr", LEVEL_TRACE) << " : " << path << " NOT FOUND" << std::endl;
            return -ENOENT;
        }
        std::string type, size, time;
        bool hasSize = false;
        {
            std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
            const ZVFSEntry& e = *out->entries.front();
            type = e.value(TYPE_KEY);
            hasSize = e.record && e.record->count(FULL_SIZE_KEY) > 0;
            size = e.value(FULL_SIZE_KEY);
            time = ZVUtil::getProperEpochTimeKey(e.record);
        }
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        if (type == DIR_TYPE_VALUE) {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
        } else {
            st->st_mode = S_IFREG | 0755;
            st->st_nlink = 1;
            long long n = 0;
            if (hasSize && parseInt64(size, n) && n >= 0) {
                st->st_size = static_cast<off_t>(n);
            } else {
                // Unknown until downloaded; once downloaded the copy's size is the file's.
                const long long copied = copySize(p);
                if (copied >= 0) st->st_size = static_cast<off_t>(copied);
                ZVLog("zv_getattr", LEVEL_DEBUG) << " : " << " No valid size [" << size << "] listed for " << p
                                                 << (copied >= 0 ? "; the copy's is used" : "") << std::endl;
            }
            // What the file takes on a disk, in 512-byte units, for du and the like.
            st->st_blocks = static_cast<blkcnt_t>((st->st_size + 511) / 512);
        }
        if (!time.empty()) {
            long long t = 0;
            // The server's epoch is UTC already: it is the time as it stands, no zone shift.
            if (parseInt64(time, t)) {
                // The server keeps one time: access and change show it too, not 1970.
                st->st_mtime = st->st_atime = st->st_ctime = static_cast<time_t>(t);
            }
            else
                ZVLog("zv_getattr", LEVEL_ERROR) << " : " << " Failed casting mode time [" << time << "] for " << p
                                                 << std::endl;
        }
        return 0;
    });
}

int zv_fgetattr(const char* path, struct stat* st, struct fuse_file_info*) { return zv_getattr(path, st); }

int zv_readdir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, struct fuse_file_info*) {
    return guarded("zv_readdir", [&] {
        if (filler(buffer, ".", nullptr, 0) != 0 || filler(buffer, "..", nullptr, 0) != 0) return -ENOMEM;
        const std::string p = nfc(path);
        OutPayloadPtr out = ZVFacade::instance().getFileList(p, true);
        if (!out || !out->success) return errorOf(out) == ZVError::NotFound ? -ENOENT : -EIO;
        std::vector<std::string> names;
        names.reserve(out->entries.size());
        {
            std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
            for (const auto& e : out->entries) names.push_back(e->value(NAME_KEY));
        }
        for (const std::string& name : names)
            if (filler(buffer, nfc(name.c_str()).c_str(), nullptr, 0) != 0) return -ENOMEM;
        return 0;
    });
}

int zv_opendir(const char*, struct fuse_file_info*) { return 0; }
int zv_releasedir(const char*, struct fuse_file_info*) { return 0; }

void* zv_init(struct fuse_conn_info*) {
    // The volume is live from here: the kernel has answered the mount.
    ZVFuse::instance().setIsMounted(true);
    return nullptr;
}

void zv_destroy(void*) {}

int zv_open(const char* path, struct fuse_file_info* fi) {
    return guarded("zv_open", [&] {
        // A cached copy is made current here, before the kernel decides whether its pages still
        // hold: a file changed on the server then shows its new bytes. Nothing is downloaded for a
        // file never read (the first read does that) unless its size is unknown, and open never
        // fails: a read reports.
        const std::string p = nfc(path);
        if (fi) fi->fh = (fi->flags & O_APPEND) ? kAppending : 0;
        if (copySize(p) >= 0 || !listedSizeKnown(p)) ZVFacade::instance().openFile(p);
        followCopy(path, p);
        return 0;
    });
}

int zv_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    return guarded("zv_read", [&] {
        const std::string p = nfc(path);
        ZVLog("zv_read", LEVEL_TRACE) << " : " << p << " Offset: [" << offset << "] Length: " << size << "]"
                                      << std::endl;
        OutPayloadPtr out = ZVFacade::instance().readFile(p, offset, static_cast<int>(size), buffer);
        followCopy(path, p);
        if (!out || !out->success) {
            ZVLog("zv_read", LEVEL_ERROR) << " : " << "File " << p << " read failed!" << std::endl;
            // Never an early end of file: a reader must not take a failed read for the whole file.
            return -errnoFor(errorOf(out), EIO);
        }
        ZVLog("zv_read", LEVEL_TRACE) << " : " << "Read : " << out->result << std::endl;
        return out->result;
    });
}

int zv_write(const char* path, const char* data, size_t size, off_t offset, struct fuse_file_info* fi) {
    return guarded("zv_write", [&] {
        const std::string p = nfc(path);
        if (fi && (fi->fh & kAppending)) {
            // The kernel places an append at the end it knows, which may be an older version's:
            // it goes to the end of the copy the drive serves.
            long long end = copySize(p);
            if (end < 0) {
                ZVFacade::instance().openFile(p);
                end = copySize(p);
            }
            if (end >= 0) offset = static_cast<off_t>(end);
        }
        ZVLog("zv_write", LEVEL_TRACE) << " : " << p << " Offset: [" << offset << "] Length: " << size << "]"
                                       << std::endl;
        OutPayloadPtr out = ZVFacade::instance().writeFile(p, offset, static_cast<int>(size), data);
        followCopy(path, p);
        if (!out || !out->success) {
            ZVLog("zv_write", LEVEL_ERROR) << " : " << "File " << p << " write failed!" << std::endl;
            return -errnoFor(errorOf(out), EACCES);
        }
        return static_cast<int>(size);
    });
}

namespace {
int createItem(const char* tag, const char* path, bool folder) {
    return guarded(tag, [&] {
        const std::string p = nfc(path);
        if (nameTooLong(p)) return -ENAMETOOLONG;
        ZVLog(tag, LEVEL_INFORMATION) << " : " << (folder ? std::string(path) : p) << std::endl;
        OutPayloadPtr out = ZVFacade::instance().create(p, folder);
        if (!out || !out->success) {
            ZVLog(tag, LEVEL_ERROR) << " : " << (folder ? " Failed creating folder :" : " Failed creating file :")
                                    << path << std::endl;
            uiPostEvent(SHOW_NOTIFICATION,
                        std::string(path) + (folder ? " - folder creation failed " : " - file creation failed "), 1);
            return -errnoFor(errorOf(out), EACCES);
        }
        return 0;
    });
}

int deleteItem(const char* tag, const char* path, const char* failure) {
    return guarded(tag, [&] {
        const std::string p = nfc(path);
        if (nameTooLong(p)) return -ENAMETOOLONG;
        ZVLog(tag, LEVEL_DEBUG) << " : " << p << std::endl;
        OutPayloadPtr out = ZVFacade::instance().deleteFile(p);
        if (!out || !out->success) {
            ZVLog(tag, LEVEL_ERROR) << " : " << failure << std::endl;
            return -errnoFor(errorOf(out), EACCES);
        }
        return 0;
    });
}
}  // namespace

int zv_create(const char* path, mode_t, struct fuse_file_info*) { return createItem("zv_create", path, false); }
int zv_mkdir(const char* path, mode_t) { return createItem("zv_mkdir", path, true); }
int zv_unlink(const char* path) { return deleteItem("zv_unlink", path, "Error deleting file"); }
int zv_rmdir(const char* path) { return deleteItem("zv_rmdir", path, "Error deleting folder"); }

int zv_rename(const char* from, const char* to) {
    return guarded("zv_rename", [&] {
        const std::string a = nfc(from), b = nfc(to);
        if (nameTooLong(a) || nameTooLong(b)) return -ENAMETOOLONG;
        ZVLog("zv_rename", LEVEL_INFORMATION) << " : " << a << "-->" << b << std::endl;
        OutPayloadPtr out = ZVFacade::instance().rename(a, b);
        if (!out || !out->success) {
            ZVLog("zv_rename", LEVEL_ERROR) << " : " << " : Error renaming file" << std::endl;
            return -errnoFor(errorOf(out), EACCES);
        }
        return 0;
    });
}

int zv_truncate(const char* path, off_t length) {
    return guarded("zv_truncate", [&] {
        const std::string p = nfc(path);
        if (nameTooLong(p)) return -ENAMETOOLONG;
        ZVLog("zv_truncate", LEVEL_DEBUG) << " : " << p << " : " << length << std::endl;
        OutPayloadPtr out = ZVFacade::instance().setSize(p, length);
        followCopy(path, p);
        if (!out || !out->success) {
            ZVLog("zv_truncate", LEVEL_ERROR) << " : " << "Failed setting size for " << p << std::endl;
            return -errnoFor(errorOf(out), EACCES);
        }
        return 0;
    });
}

int zv_ftruncate(const char* path, off_t length, struct fuse_file_info*) { return zv_truncate(path, length); }

// Accepted without effect: the server keeps no modes, owners or times of the drive's choosing.
int zv_mknod(const char*, mode_t, dev_t) { return 0; }
int zv_chmod(const char*, mode_t) { return 0; }
int zv_chown(const char*, uid_t, gid_t) { return 0; }
int zv_utime(const char*, struct utimbuf*) { return 0; }
int zv_utimens(const char*, const struct timespec[2]) { return 0; }
int zv_flush(const char*, struct fuse_file_info*) { return 0; }
int zv_release(const char* path, struct fuse_file_info*) {
    return guarded("zv_release", [&] {
        ZVFacade::instance().releaseFile(nfc(path));
        return 0;
    });
}
int zv_fsync(const char* path, int dataOnly, struct fuse_file_info*) {
    return guarded("zv_fsync", [&] {
        // Saved here means on this machine's disk: the cache copy is what a killed drive's next
        // start rescues, so it is flushed before the program is told its data is safe.
        const std::string file = ZVLocalFS::instance().cacheFilePath(nfc(path));
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT ? 0 : -EIO;  // nothing cached: nothing to flush
        const int result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
        const int error = errno;
        ::close(fd);
        if (result != 0) {
            ZVLog("zv_fsync", LEVEL_ERROR) << " : " << "Flushing " << file << " failed: " << std::strerror(error)
                                           << std::endl;
            return -EIO;
        }
        return 0;
    });
}
// Not in the operations table: the kernel keeps the locks (see operations()).
int zv_lock(const char*, struct fuse_file_info*, int, struct flock*) { return -ENOSYS; }
int zv_flock(const char*, struct fuse_file_info*, int) { return -ENOSYS; }

// ---- extended attributes, extra times and statistics: the content cache's copy, never the server

namespace {

// The cache file of a normalised volume path, when the item is cached (the very path the content
// cache writes). Without a session there is no cache to point into.
bool cachedFile(const std::string& drivePath, std::string& file) {
    ZVUtil& util = ZVUtil::instance();
    if (util.getCachePath(false).empty()) return false;
    file = util.getCachedPathForPath(drivePath);
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

}  // namespace

int zv_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    if (!userAttribute(name)) return -ENOTSUP;
    return guarded("zv_setxattr", [&] {
        const std::string p = nfc(path);
        // Never the value: attributes can hold anything a program keeps about a file.
        ZVLog("zv_setxattr", LEVEL_INFORMATION) << " : " << p << "[" << name << "] Size = [" << size
                                                << "] Pos =[0] Flags = [" << flags << "]" << std::endl;
        std::string file;
        if (!cachedFile(p, file)) return 0;
        const int res = Zarvex::ZVFuseCallbacks::setAttributeAt(file, name, value, size);
        ZVLog("zv_setxattr", LEVEL_DEBUG) << " : " << " Path = " << file << " res = " << res << std::endl;
        return res;
    });
}

int zv_getxattr(const char* path, const char* name, char* value, size_t size) {
    // The kernel asks for its own namespaces (security labels, access lists) on every listing
    // entry: answered here, before any lookup, log line or disk access. Not supported rather than
    // no data: the drive keeps none of them, and a lister then stops asking this volume at all.
    if (!userAttribute(name)) return -ENOTSUP;
    return guarded("zv_getxattr", [&] {
        const std::string p = nfc(path);
        ZVLog("zv_getxattr", LEVEL_TRACE) << " : " << " Path = " << p << " name = " << name << std::endl;
        std::string file;
        if (!cachedFile(p, file)) return -ENODATA;
        const int res = Zarvex::ZVFuseCallbacks::getAttributeAt(file, name, value, size);
        ZVLog("zv_getxattr", LEVEL_TRACE) << " : " << " Path = " << file << " res = " << res << std::endl;
        return res;
    });
}

int zv_listxattr(const char* path, char* list, size_t size) {
    return guarded("zv_listxattr", [&] {
        std::string file;
        if (!cachedFile(nfc(path), file)) return 0;
        return Zarvex::ZVFuseCallbacks::listAttributesAt(file, list, size);
    });
}

int zv_removexattr(const char* path, const char* name) {
    if (!userAttribute(name)) return -ENOTSUP;
    return guarded("zv_removexattr", [&] {
        const std::string p = nfc(path);
        ZVLog("zv_removexattr", LEVEL_TRACE) << " : " << " Path = " << p << " name =" << name << std::endl;
        std::string file;
        if (!cachedFile(p, file)) return 0;
        return Zarvex::ZVFuseCallbacks::removeAttributeAt(file, name);
    });
}

int zv_statfs(const char*, struct statvfs* st) {
    return guarded("zv_statfs", [&] {
        const std::string root = ZVUtil::instance().getCachePath(false);
        if (root.empty()) return -EIO;
        // The cache folder comes and goes with the cache: its nearest existing parent is on the
        // same disk until then.
        std::filesystem::path folder(root);
        std::error_code ec;
        while (!std::filesystem::exists(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
        return ::statvfs(folder.c_str(), st) == 0 ? 0 : -errno;
    });
}

namespace {

timespec toMicroseconds(timespec t) {
    t.tv_nsec = t.tv_nsec / 1000 * 1000;
    return t;
}

}  // namespace

int zv_setattr_x(const char* path, struct setattr_x* attr) {
    return guarded("zv_setattr_x", [&] {
        namespace Wants = Zarvex::Platform::SetattrWants;
        const std::string p = nfc(path);
        ZVLog("zv_setattr_x", LEVEL_DEBUG) << " : " << "Path = " << p << std::endl;
        std::string file;
        if (!cachedFile(p, file)) return 0;
        ZVLog("zv_setattr_x", LEVEL_DEBUG) << " : " << " Cache Path = " << file << std::endl;
        const std::uint32_t valid = attr->valid;
        auto step = [&](const char* text) {
            ZVLog("zv_setattr_x", LEVEL_INFORMATION) << " : " << p << text << std::endl;
        };
        if (valid & Wants::Mode) {
            step(" Mode change");
            if (::fchmodat(AT_FDCWD, file.c_str(), attr->mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) return -7;
        }
        if (valid & (Wants::Uid | Wants::Gid)) {
            step(" Owner change");
            const uid_t uid = (valid & Wants::Uid) ? attr->uid : static_cast<uid_t>(-1);
            const gid_t gid = (valid & Wants::Gid) ? attr->gid : static_cast<gid_t>(-1);
            if (::lchown(file.c_str(), uid, gid) != 0) {
                const int error = errno;
                ZVLog("zv_setattr_x", LEVEL_ERROR) << " : " << "Error on chown" << std::endl;
                return -error;
            }
        }
        if (valid & Wants::Size) {
            step(" Size change");
            try {
                std::filesystem::resize_file(file, static_cast<std::uintmax_t>(attr->size));
            } catch (const std::filesystem::filesystem_error& e) {
                ZVLog("zv_setattr_x", LEVEL_ERROR) << " : " << "zv_setattr_x" << " : Caught Exception " << e.what()
                                                   << std::endl;
                return -e.code().value();
            }
        }
        if (valid & Wants::ModificationTime) {
            step(" Mod time change");
            timespec times[2];
            if (valid & Wants::AccessTime)
                times[0] = attr->acctime;
            else
                ::clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0] = toMicroseconds(times[0]);
            times[1] = toMicroseconds(attr->modtime);
            if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
        }
        using Zarvex::Platform::ExtraTime;
        const struct {
            std::uint32_t bit;
            const char* text;
            ExtraTime which;
            const timespec& value;
        } extraTimes[] = {
            {Wants::CreationTime, " Creation time change", ExtraTime::Creation, attr->crtime},
            {Wants::ChangeTime, " Changed time change ", ExtraTime::Change, attr->chgtime},
            {Wants::BackupTime, " Change backup  time", ExtraTime::Backup, attr->bkuptime},
        };
        for (const auto& t : extraTimes) {
            if (!(valid & t.bit)) continue;
            step(t.text);
            if (Zarvex::Platform::setExtraTime(file, t.which, t.value, Zarvex::Platform::kOptionNoFollow) != 0)
                return -errno;
        }
        if (valid & Wants::Flags) {
            step(" Change flags");
            if (Zarvex::Platform::changeFlags(file, attr->flags, Zarvex::Platform::kOptionNoFollow) != 0) return -errno;
        }
        return 0;
    });
}

int zv_fsetattr_x(const char* path, struct setattr_x* attr, struct fuse_file_info*) { return zv_setattr_x(path, attr); }

int zv_getxtimes(const char* path, struct timespec* bkuptime, struct timespec* crtime) {
    return guarded("zv_getxtimes", [&] {
        const std::string p = nfc(path);
        ZVLog("zv_getxtimes", LEVEL_DEBUG) << " : " << " Path = " << p << std::endl;
        std::string file;
        if (!cachedFile(p, file)) return 0;
        using Zarvex::Platform::ExtraTime;
        for (const auto& [which, out] :
             {std::pair{ExtraTime::Backup, bkuptime}, std::pair{ExtraTime::Creation, crtime}})
            if (Zarvex::Platform::getExtraTime(file, which, *out, Zarvex::Platform::kOptionNoFollow) != 0) *out = {};
        return 0;
    });
}
