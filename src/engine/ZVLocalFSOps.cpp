// The file operations on cached copies: open (with lock on edit and the copy made current), read,
// write, create, rename, delete, set size and close.

#include "engine/ZVLocalFS.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocker.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Zarvex {

namespace fs = std::filesystem;

namespace {

std::string address(const void* p) {
    std::ostringstream out;
    out << p;
    return out.str();
}

void closeSlot(StreamSlot& slot) {
    if (!slot) return;
    try {
        slot->flush();
        slot->close();
    } catch (const std::exception&) {
    }
    slot.reset();
}

// cacheFilePath refused the path (it would leave the cache, or no cache is set up): nothing is
// done with it. The refusal's own reason was set first and wins.
bool refused(const std::string& cacheFile) {
    if (!cacheFile.empty()) return false;
    ZVFailure::set(ZVError::Io);
    return true;
}

// Whether the cache disk can hold cacheFile at size bytes: a length beyond its free room would
// make a copy that can be neither written nor uploaded whole.
bool fitsOnCacheDisk(const std::string& cacheFile, std::int64_t size) {
    if (size < 0) return false;
    std::error_code ec;
    const std::uintmax_t now = fs::is_regular_file(cacheFile, ec) ? fs::file_size(cacheFile, ec) : 0;
    if (ec || static_cast<std::uintmax_t>(size) <= now) return true;
    fs::path folder(cacheFile);
    while (!fs::exists(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
    const fs::space_info room = fs::space(folder, ec);
    return ec || static_cast<std::uintmax_t>(size) - now <= room.available;
}

void noteDiskError() {
    ZVFailure::set(errno == ENOSPC || errno == EDQUOT ? ZVError::NoSpace
                   : errno == EFBIG                  ? ZVError::TooLarge
                                                     : ZVError::Io);
}

}  // namespace

bool ZVLocalFS::openFile(const std::string& drivePath, bool write, StreamSlot* slot) {
    if (slot && *slot) return true;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    if (write) {
        ZVLog("openFile", LEVEL_DEBUG) << " : " << "Write mode - Checking to lock if needed: " << drivePath << std::endl;
        if (!lockFile(serverPath)) {
            ZVLog("openFile", LEVEL_ERROR) << " : " << drivePath << " Failed locking. Cannot open!" << std::endl;
            ZVFailure::set(ZVError::ReadOnly);
            return false;
        }
    }
    const std::string cacheFile = cacheFilePath(drivePath);
    if (refused(cacheFile)) return false;
    ZVLog("openFile", LEVEL_TRACE) << " : " << " Cache location = " << cacheFile << std::endl;
    const bool result = downloadIfNeeded(serverPath, cacheFile, drivePath);
    if (!slot) return result;
    if (!result) return false;
    std::error_code ec;
    if (fs::is_regular_file(cacheFile, ec)) {
        try {
            *slot = std::make_unique<Poco::FileStream>(cacheFile, write ? std::ios::in | std::ios::out : std::ios::in);
        } catch (const std::exception& e) {
            ZVLog("openFile", LEVEL_ERROR) << " : " << "Cannot open " << cacheFile << ": " << e.what() << std::endl;
            ZVFailure::set(ZVError::Io);
            return false;
        }
    }
    return true;
}

bool ZVLocalFS::lockFile(const std::string& serverPath) {
    ZVUtil& util = ZVUtil::instance();
    if (!StaticUtils::isAutoLockOnEditEnabled()) return true;
    if (!util.isAutoLockFile(serverPath)) return true;
    ZVLocker& locker = ZVLocker::instance();
    if (locker.isLocked(serverPath)) {
        locker.addLockRequest(serverPath);
        return true;
    }
    const ZVConnectorPtr c = util.connector();
    if (!c) {
        ZVFailure::set(ZVError::NoSession);
        return false;
    }
    ZVLog("lockFile", LEVEL_INFORMATION) << " : " << "Locking " << serverPath << std::endl;
    ZVNotifier& notifier = ZVNotifier::instance();
    if (c->lockFile(serverPath, 0)) {
        const std::string text = "Locked " + serverPath;
        notifier.insertActivityMessage(text);
        ZVLog("lockFile", LEVEL_INFORMATION) << " : " << text << std::endl;
        notifier.addNotification(text);
        locker.addLockRequest(serverPath);
        return true;
    }
    std::string error = c->getLastError();
    if (error == "Lock has been disabled by admin") {
        ZVLog("lockFile", LEVEL_INFORMATION) << " : " << "Lock has been diabled by admin. Auto locking be ignored"
                                             << std::endl;
        notifier.addNotification(error);
        return true;
    }
    if (error.empty()) error = serverPath + " Lock failed";
    notifier.insertActivityMessage(error);
    ZVLog("lockFile", LEVEL_ERROR) << " : " << "SERVER REJECTED LOCK REQUEST WITH: " << error << std::endl;
    notifier.addNotification(error);
    if (c->signedOutByServer()) ZVJournal::instance().tellSignedOut();  // no save works until then
    return false;
}

void ZVLocalFS::reportLockState(const std::string& drivePath, bool forWrite) {
    Record info;
    if (!ZVUtil::instance().isFileLockedInServer(ZVUtil::instance().x2Remote(drivePath), info) || !info) return;
    auto locked = info->find("locked");
    if (locked == info->end()) return;
    ZVNotifier& notifier = ZVNotifier::instance();
    if (locked->second == "1") {
        const std::string text = drivePath + " is locked by " + (*info)["lockedby"];
        notifier.addNotification(text);
        notifier.insertActivityMessage(text);
        ZVLog(forWrite ? "writeFile" : "readFile", LEVEL_INFORMATION) << " : " << text << std::endl;
        return;
    }
    if (forWrite) {
        // No download failed with a reason (the copy could not even be asked for): the log has
        // the cause, and an empty notification would tell the user nothing.
        const std::string text = downloadError();
        if (text.empty()) return;
        notifier.addNotification(text);
        notifier.insertActivityMessage(text);
        ZVLog("writeFile", LEVEL_INFORMATION) << " : " << text << std::endl;
    } else {
        const std::string text = "Open File Failed: " + drivePath;
        notifier.insertActivityMessage(text);
        ZVLog("readFile", LEVEL_INFORMATION) << " : " << text << std::endl;
    }
}

bool ZVLocalFS::readFile(const std::string& drivePath, std::int64_t offset, int size, char* buffer, int& bytesRead,
                         StreamSlot& slot) {
    ZVLog("readFile", LEVEL_TRACE) << " : " << drivePath << " : " << offset << " ADDR=" << address(slot.get())
                                   << std::endl;
    bytesRead = 0;
    closeSlot(slot);
    if (openFile(drivePath, false, nullptr)) {
        // The bytes move with one positioned read straight into the caller's buffer: a buffered
        // stream would split a 128 KiB request into many small system calls.
        const std::string cacheFile = cacheFilePath(drivePath);
        const int fd = ::open(cacheFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // The copy vanished between being made current and being opened, or is a folder.
            if (fd >= 0) ::close(fd);
            ZVLog("readFile", LEVEL_ERROR) << " : " << "No file to read at " << drivePath << std::endl;
            ZVFailure::set(ZVError::Io);
            return false;
        }
        ZVLog("readFile", LEVEL_TRACE) << " : " << " Opened cache file " << drivePath << " : " << offset << std::endl;
        bool ok = offset >= 0 && size >= 0;
        std::size_t done = 0;
        while (ok && done < static_cast<std::size_t>(size)) {
            const ssize_t n = ::pread(fd, buffer + done, static_cast<std::size_t>(size) - done,
                                      static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (!ok) {
            ZVLog("readFile", LEVEL_ERROR) << " : " << "Reading " << drivePath << " at " << offset << " failed"
                                           << std::endl;
            ZVFailure::set(ZVError::Io);
            return false;
        }
        bytesRead = static_cast<int>(done);
        ZVLog("readFile", LEVEL_TRACE) << " : " << " Completed reading cache file " << drivePath << " : " << offset
                                       << std::endl;
        return true;
    }
    ZVLog("readFile", LEVEL_TRACE) << " : " << "Unable to open file " << drivePath << std::endl;
    reportLockState(drivePath, false);
    return false;
}

bool ZVLocalFS::writeFile(const std::string& drivePath, std::int64_t offset, int size, const char* buffer,
                          StreamSlot& slot) {
    ZVLog("writeFile", LEVEL_TRACE) << " : " << drivePath << " : " << offset << " ADDR=" << address(slot.get())
                                    << std::endl;
    XlAccess access(cacheFilePath(drivePath));
    if (isFailedSave(drivePath)) {
        // Bytes written after lost ones would make a file the program never saved.
        ZVLog("writeFile", LEVEL_ERROR) << " : " << drivePath << " lost bytes of an earlier write; refused" << std::endl;
        ZVFailure::set(ZVError::NoSpace);
        closeSlot(slot);
        return false;
    }
    closeSlot(slot);
    if (!openFile(drivePath, true, nullptr)) {
        ZVLog("writeFile", LEVEL_INFORMATION) << " : " << "Unable to open file " << drivePath << std::endl;
        reportLockState(drivePath, true);
        return false;
    }
    const std::string cacheFile = cacheFilePath(drivePath);
    const WriteDescriptorPtr descriptor = writeDescriptor(cacheFile);
    if (!descriptor) {
        ZVLog("writeFile", LEVEL_ERROR) << " : " << "No file to write at " << drivePath << std::endl;
        ZVFailure::set(ZVError::Io);
        return false;
    }
    struct stat st {};
    const bool sized = ::fstat(descriptor->fd, &st) == 0;
    const off_t before = sized ? st.st_size : 0;
    // The kernel's buffer goes to the copy in one positioned write (repeated only for what a
    // short write left over): no stream, no copy, no seek shared with other writers.
    errno = 0;
    bool ok = offset >= 0 && size >= 0;
    const bool positioned = ok;
    std::size_t done = 0;
    while (ok && done < static_cast<std::size_t>(size)) {
        const ssize_t n = ::pwrite(descriptor->fd, buffer + done, static_cast<std::size_t>(size) - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) noteDiskError();
    if (!ok) {
        ZVLog("writeFile", LEVEL_ERROR) << " : " << "Writing " << drivePath << " at " << offset << " failed"
                                        << std::endl;
        // A write cut short by a full disk must not leave a half-extended copy behind.
        if (sized && ::fstat(descriptor->fd, &st) == 0 && st.st_size > before) {
            [[maybe_unused]] const int cut = ::ftruncate(descriptor->fd, before);
        }
        // What the program saved is now only partly in the copy: it must never go up as the file.
        // (A refused position wrote nothing: the copy is as it was.)
        if (positioned) setFailedSave(drivePath, true);
    }
    return ok;
}

ZVLocalFS::WriteDescriptor::~WriteDescriptor() {
    if (fd >= 0) ::close(fd);
}

ZVLocalFS::WriteDescriptorPtr ZVLocalFS::writeDescriptor(const std::string& cacheFile) {
    struct stat now {};
    // Never through a link: the copy is a plain file of the cache tree or nothing.
    if (::lstat(cacheFile.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return nullptr;
    {
        std::lock_guard<std::mutex> lock(descriptorMutex_);
        auto it = descriptors_.find(cacheFile);
        // While the descriptor is open its inode cannot be reused: a match is the very file.
        if (it != descriptors_.end() && it->second->device == now.st_dev && it->second->inode == now.st_ino)
            return it->second;
    }
    auto opened = std::make_shared<WriteDescriptor>();
    opened->fd = ::open(cacheFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (opened->fd < 0 || ::fstat(opened->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    opened->device = st.st_dev;
    opened->inode = st.st_ino;
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    // Releases can miss an entry (a file renamed or deleted while open is released under another
    // name): a bounded table stays far below the process's descriptor limit. A write whose
    // descriptor went is only opened again.
    if (descriptors_.size() >= 256) descriptors_.clear();
    descriptors_[cacheFile] = opened;
    return opened;
}

void ZVLocalFS::releaseFile(const std::string& drivePath) {
    WriteDescriptorPtr released;  // closed outside the lock
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    auto it = descriptors_.find(cacheFilePath(drivePath));
    if (it == descriptors_.end()) return;
    released = std::move(it->second);
    descriptors_.erase(it);
}

bool ZVLocalFS::createFile(const std::string& drivePath, StreamSlot& slot) {
    ZVLog("createFile", LEVEL_DEBUG) << " : " << drivePath << std::endl;
    std::string name;
    const std::string folder = ZVUtil::getFolderPath(drivePath, name);
    if (name != ".DS_Store" && !isWriteable(folder)) {
        ZVLog("createFile", LEVEL_ERROR) << " : " << " Folder " << folder << " refers to read only remote folder "
                                         << std::endl;
        ZVFailure::set(ZVError::ReadOnly);
        return false;
    }
    const std::string cacheFile = cacheFilePath(drivePath);
    if (refused(cacheFile)) return false;
    try {
        std::string cacheName;
        const std::string cacheFolder = ZVUtil::getFolderPath(cacheFile, cacheName);
        if (!makePrivateFolders(ZVUtil::stripTrailingSlash(cacheFolder))) throw fs::filesystem_error(
            "cannot create folder", std::error_code(errno, std::generic_category()));
        std::error_code ec;
        if (fs::exists(cacheFile, ec)) fs::remove(cacheFile);
        {
            std::ofstream created(cacheFile, std::ios::binary | std::ios::trunc);
            if (!created) {
                noteDiskError();
                ZVLog("createFile", LEVEL_ERROR) << " : " << " Local File creation [" << drivePath << "] failed"
                                                 << std::endl;
                return false;
            }
        }
        makePrivateFile(cacheFile);
        setFailedSave(drivePath, false);  // a new file: nothing of an earlier save is in it
        slot = std::make_unique<Poco::FileStream>(cacheFile, std::ios::in | std::ios::out);
        return true;
    } catch (const std::exception& e) {
        noteDiskError();
        ZVLog("createFile", LEVEL_ERROR) << " : " << " Exception [" << e.what() << "] attempting to create file "
                                         << drivePath << std::endl;
        return false;
    }
}

bool ZVLocalFS::createFolder(const std::string& drivePath) {
    ZVLog("createFolder", LEVEL_DEBUG) << " : " << drivePath << std::endl;
    std::string name;
    const std::string folder = ZVUtil::getFolderPath(drivePath, name);
    if (!isWriteable(folder)) {
        ZVFailure::set(ZVError::ReadOnly);
        return false;
    }
    if (!makePrivateFolders(cacheFilePath(drivePath))) {
        noteDiskError();
        ZVLog("createFolder", LEVEL_ERROR) << " : " << " Exception [" << std::strerror(errno)
                                           << "] attempting to create folder " << drivePath << std::endl;
        return false;
    }
    if (StaticUtils::isTempOfficeFolder(name)) {
        // Report.docx.sb-12ab belongs to Report.docx beside it: lock that file for the save.
        const std::string office = name.substr(0, name.find(".sb-"));
        ZVLog("createFolder", LEVEL_INFORMATION) << " : " << office << std::endl;
        const std::string officeServer = ZVUtil::instance().x2Remote(folder + office);
        if (!lockFile(officeServer)) {
            ZVLog("createFolder", LEVEL_ERROR) << " : " << officeServer << " Failed locking officeFileWithPath!"
                                               << std::endl;
            return false;
        }
        ZVLog("createFolder", LEVEL_INFORMATION) << " : " << "Lock its related office file " << std::endl;
    }
    return true;
}

bool ZVLocalFS::rename(const std::string& fromDrivePath, const std::string& toDrivePath) {
    ZVLog("rename", LEVEL_DEBUG) << " : " << fromDrivePath << " ---> " << toDrivePath << std::endl;
    std::string name;
    const std::string fromFolder = ZVUtil::getFolderPath(fromDrivePath, name);
    if (!isWriteable(fromFolder)) {
        ZVLog("rename", LEVEL_INFORMATION) << " : " << fromFolder << " is not writeable. Rejecting rename " << std::endl;
        ZVFailure::set(ZVError::ReadOnly);
        return false;
    }
    if (!lockFile(ZVUtil::instance().x2Remote(fromDrivePath))) {
        ZVLog("rename", LEVEL_ERROR) << " : " << fromDrivePath << " Failed locking. Cannot rename!" << std::endl;
        ZVFailure::set(ZVError::ReadOnly);
        return false;
    }
    const std::string from = cacheFilePath(fromDrivePath);
    const std::string to = cacheFilePath(toDrivePath);
    if (refused(from) || refused(to)) return false;
    try {
        std::string toName;
        makePrivateFolders(ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(to, toName)));
        // Both paths are held in one fixed order, so two renames crossing the same pair never
        // wait on each other.
        const std::string& first = from < to ? from : to;
        const std::string& second = from < to ? to : from;
        XlAccess a(first);
        XlAccess b(second);
        std::error_code ec;
        struct stat st {};
        if (::lstat(from.c_str(), &st) == 0) {
            if (fs::is_directory(to, ec) && !fs::is_directory(from, ec)) fs::remove_all(to, ec);
            fs::rename(from, to);
            moveFailedSaves(fromDrivePath, toDrivePath);
        } else if (::lstat(to.c_str(), &st) == 0) {
            // The target is replaced by a server item not cached here: its old copy must not be
            // served in place of the source's content.
            fs::remove_all(to);
        }
        return true;
    } catch (const std::exception& e) {
        noteDiskError();
        ZVLog("rename", LEVEL_ERROR) << " : " << " Exception [" << e.what() << "] attempting to rename file "
                                     << fromDrivePath << std::endl;
        return false;
    }
}

bool ZVLocalFS::deleteFile(const std::string& drivePath, StreamSlot& slot) {
    (void)slot;
    ZVLog("deleteFile", LEVEL_DEBUG) << " : " << drivePath << std::endl;
    const std::string file = cacheFilePath(drivePath);
    if (refused(file)) return false;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return true;
    try {
        XlAccess access(file);
        fs::remove_all(file);
        setFailedSave(drivePath, false);
        return true;
    } catch (const std::exception& e) {
        ZVFailure::set(ZVError::Io);
        ZVLog("deleteFile", LEVEL_ERROR) << " : " << " Exception [" << e.what() << "] attempting to delete " << std::endl;
        return false;
    }
}

bool ZVLocalFS::setSize(const std::string& drivePath, std::int64_t size, StreamSlot& slot) {
    ZVLog("setSize", LEVEL_TRACE) << " : " << drivePath << " : " << size << " ADDR = " << address(slot.get())
                                  << std::endl;
    closeSlot(slot);
    const std::string cacheFile = cacheFilePath(drivePath);
    if (refused(cacheFile)) return false;
    std::error_code ec;
    if (!fitsOnCacheDisk(cacheFile, size)) {
        ZVLog("setSize", LEVEL_ERROR) << " : " << drivePath << " : " << size << " bytes cannot be held by the cache disk"
                                      << std::endl;
        ZVFailure::set(ZVError::TooLarge);
        return false;
    }
    try {
        XlAccess access(cacheFile);
        if (!fs::exists(cacheFile, ec)) {
            // A size change of a file never read: the copy is made first, so the change keeps the
            // server's bytes below the new length (emptying needs none of them).
            if (size == 0) {
                // The emptied file replaces the server version it was made from (under its first
                // name while a rename is pending, as a download would record it), so the replay
                // can tell that version from a later change on the server.
                ZVUtil& util = ZVUtil::instance();
                const std::string source = contentSource(drivePath);
                if (!util.connector()) {
                    ZVLog("setSize", LEVEL_ERROR) << " : " << drivePath << " cannot be set: not signed in" << std::endl;
                    ZVFailure::set(ZVError::NoSession);
                    return false;
                }
                Record info;
                if (!util.getFileInfoWrap(source, info)) {
                    ZVLog("setSize", LEVEL_ERROR) << " : " << source << " not found on the server" << std::endl;
                    ZVFailure::set(ZVError::NotFound);
                    return false;
                }
                std::string name;
                makePrivateFolders(ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(cacheFile, name)));
                std::ofstream(cacheFile, std::ios::binary | std::ios::trunc);
                makePrivateFile(cacheFile);
                const std::string epoch = ZVUtil::getProperEpochTimeKey(info);
                updateCachedRecord(source, std::atoll(recordValue(info, FULL_SIZE_KEY).c_str()),
                                   epoch.empty() ? -1 : std::atoll(epoch.c_str()));
            } else if (!openFile(drivePath, true, nullptr)) {
                return false;
            }
        }
        fs::resize_file(cacheFile, static_cast<std::uintmax_t>(size));
        if (size == 0) setFailedSave(drivePath, false);  // emptied: the next save starts whole
        slot = std::make_unique<Poco::FileStream>(cacheFile, std::ios::in | std::ios::out);
        ZVLog("setSize", LEVEL_TRACE) << " : " << drivePath << " : " << size << " NEW ADDR = " << address(slot.get())
                                      << std::endl;
        return true;
    } catch (const std::exception& e) {
        noteDiskError();
        ZVLog("setSize", LEVEL_ERROR) << " : " << " Exception [" << e.what() << "] attempting to set size " << std::endl;
        return false;
    }
}

void ZVLocalFS::closeFile(const std::string&, StreamSlot& slot) { closeSlot(slot); }

bool ZVLocalFS::isFailedSave(const std::string& drivePath) const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return failedSaves_.count(drivePath) > 0 || discardedSaves_.count(drivePath) > 0;
}

void ZVLocalFS::setFailedSave(const std::string& drivePath, bool failed) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (failed) {
        failedSaves_.insert(drivePath);
    } else {
        failedSaves_.erase(drivePath);
        discardedSaves_.erase(drivePath);
    }
}

void ZVLocalFS::moveFailedSaves(const std::string& fromDrivePath, const std::string& toDrivePath) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    const std::string folder = fromDrivePath + "/";
    for (std::set<std::string>* saves : {&failedSaves_, &discardedSaves_}) {
        std::vector<std::string> moved;
        for (auto it = saves->begin(); it != saves->end();) {
            if (*it == fromDrivePath || it->compare(0, folder.size(), folder) == 0) {
                moved.push_back(toDrivePath + it->substr(fromDrivePath.size()));
                it = saves->erase(it);
            } else {
                ++it;
            }
        }
        saves->insert(moved.begin(), moved.end());
    }
}

bool ZVLocalFS::discardFailedSave(const std::string& drivePath) {
    const std::string cacheFile = cacheFilePath(drivePath);
    XlAccess access(cacheFile);
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (failedSaves_.erase(drivePath) == 0) return false;
        // Bytes written after the lost ones would still make a file the program never saved:
        // writes stay refused until the file is made or emptied again.
        discardedSaves_.insert(drivePath);
    }
    std::error_code ec;
    fs::remove(cacheFile, ec);
    ZVLog("discardFailedSave", LEVEL_ERROR) << " : " << drivePath << " was saved incompletely; its copy is dropped"
                                            << std::endl;
    return true;
}

bool ZVLocalFS::isWriteable(const std::string& folderDrivePath) {
    const std::string folder = ZVUtil::stripTrailingSlash(folderDrivePath);
    ZVFSEntryPtr entry = ZVRemoteFS::instance().getFileInfo(folder);
    if (!entry) {
        ZVLog("isWriteable", LEVEL_DEBUG) << " : " << folder << " record not found. Could be uncommited journal entry"
                                          << std::endl;
        return true;
    }
    std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
    return entry->isWriteable();
}

}  // namespace Zarvex
