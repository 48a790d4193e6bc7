#pragma once

// The content cache: one local copy of every server file the drive read, wrote or created, in a
// tree under the session's cache folder that mirrors the drive paths, and the record of which
// server version each copy rests on. Downloads land in the transfer folder (outside the tree) and
// are moved into place only when whole, so no partial file is ever listed or served.
//
// recordMutex_ guards the download records; it comes after the per-path exclusive access and the
// journal's mutex and before the listing cache's mutex. Making one copy current is exclusive per
// path (the path's exclusive access, which a write already holds).

#include "common/ZVConnectorXmlParser.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVTypes.h"

#include <Poco/File.h>
#include <Poco/Timestamp.h>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Zarvex {

class ZVLocalFS {
public:
    static ZVLocalFS& instance();

    /// The server version a cache file rests on. Size 0 is a real record; -1 means none.
    struct DownloadRecord {
        std::int64_t size = -1;
        std::int64_t serverModified = -1;  ///< the server's modification time, seconds since 1970
        Poco::Timestamp established;
    };

    /// Set-up at every connection: saves what is unsent (the journal's pending changes, and files
    /// a killed process left that differ from the server) in Recovered, then empties the cache.
    void initialize();
    std::string cacheRoot() const;
    /// The cache file of a drive path: cacheRoot + path, "\\" made "/" and "//" made "/".
    std::string cacheFilePath(const std::string& drivePath) const;

    void getLocalFileList(const std::string& drivePath, ZVFSEntryList& entries);
    ZVFSEntryPtr getFileInfo(const std::string& drivePath);
    /// The listing record of an existing cache file or folder.
    Record buildRec(const std::string& cacheFile);

    std::int64_t getCachedFileSize(const std::string& serverPath);
    bool getDownloadRecord(const std::string& serverPath, DownloadRecord& out);
    /// The record becomes (size, serverModified, now).
    void updateCachedRecord(const std::string& serverPath, std::int64_t size, std::int64_t serverModified = -1);
    /// After the server renamed from to to: records of from (and below it) move to to.
    void moveRecords(const std::string& fromServerPath, const std::string& toServerPath);
    /// Downloads sourceServerPath (serverPath when empty) into cacheFile, whole or not at all.
    /// expected: the server's record of the version about to be fetched, when the caller has just
    /// asked for it; its time is the copy's when the download has its size (a listing may be older).
    bool downloadFromServer(const std::string& serverPath, const std::string& cacheFile,
                            const std::string& sourceServerPath = std::string(), const Record& expected = nullptr);
    /// Makes the copy current before it is served: downloads a missing copy (from the source of a
    /// pending rename when there is one), validates an old one against the server's size and time.
    bool downloadIfNeeded(const std::string& serverPath, const std::string& cacheFile, const std::string& drivePath);

    bool openFile(const std::string& drivePath, bool write, StreamSlot* slot);
    bool lockFile(const std::string& serverPath);
    bool readFile(const std::string& drivePath, std::int64_t offset, int size, char* buffer, int& bytesRead,
                  StreamSlot& slot);
    bool writeFile(const std::string& drivePath, std::int64_t offset, int size, const char* buffer, StreamSlot& slot);
    bool createFile(const std::string& drivePath, StreamSlot& slot);
    bool createFolder(const std::string& drivePath);
    bool rename(const std::string& fromDrivePath, const std::string& toDrivePath);
    bool deleteFile(const std::string& drivePath, StreamSlot& slot);
    /// Sets the length; a file never downloaded is downloaded first.
    bool setSize(const std::string& drivePath, std::int64_t size, StreamSlot& slot);
    void closeFile(const std::string& drivePath, StreamSlot& slot);
    /// The drive released an open file: the descriptor its writes went through is closed.
    void releaseFile(const std::string& drivePath);
    bool isWriteable(const std::string& folderDrivePath);
    std::string downloadError() const;
    /// A write to drivePath's copy failed (a full or failing cache disk): the copy holds only some
    /// of what the program saved. Until the file is made or emptied again, writes to it fail.
    bool isFailedSave(const std::string& drivePath) const;
    /// For the replay: when drivePath's copy is a failed save, removes it (the server's version is
    /// served again) and returns true; such a copy is never uploaded.
    bool discardFailedSave(const std::string& drivePath);

    /// Whether drivePath's copy was replaced by a download, or dropped because the server no longer
    /// has the file, since this was last asked (asking clears it): what the kernel holds of the
    /// item's size and time may then be another version's.
    bool takeReplacedCopy(const std::string& drivePath);

    /// Forgets every download record (a test starting afresh).
    void clearRecordsForTests();

private:
    ZVLocalFS() = default;
    /// A descriptor open for writing on the cache file, shared by the writes of the file's opens.
    struct WriteDescriptor {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        ~WriteDescriptor();
    };
    using WriteDescriptorPtr = std::shared_ptr<WriteDescriptor>;
    /// The descriptor for cacheFile, opened when there is none or the one kept no longer names
    /// the file now at that path (renamed, replaced by a download, removed); null on failure.
    WriteDescriptorPtr writeDescriptor(const std::string& cacheFile);
    void recoverLeftovers(const std::string& root);
    /// The server path whose content a drive path's copy comes from: the first source of a
    /// pending rename chain ending at the path, else the path's own.
    std::string contentSource(const std::string& drivePath);
    void reportLockState(const std::string& drivePath, bool forWrite);

    mutable std::mutex recordMutex_;
    // A leaf: held only to find or replace an entry, never during a system call on the file.
    std::mutex descriptorMutex_;
    std::map<std::string, WriteDescriptorPtr> descriptors_;  // guarded by descriptorMutex_: by cache path
    std::string cacheRoot_;                              // guarded by recordMutex_
    std::map<std::string, DownloadRecord> records_;      // guarded by recordMutex_
    std::string downloadError_;                          // guarded by recordMutex_
    std::set<std::string> preparedRoots_;                // guarded by recordMutex_: roots set up by this process
    std::set<std::string> failedSaves_;                  // guarded by recordMutex_: drive paths, see isFailedSave
    std::set<std::string> discardedSaves_;               // guarded by recordMutex_: failed saves whose copy was dropped
    std::set<std::string> replacedCopies_;               // guarded by recordMutex_: drive paths, see takeReplacedCopy
    /// Notes cacheFile's drive path for takeReplacedCopy; the caller holds recordMutex_.
    void noteReplacedCopyLocked(const std::string& cacheFile);
    void setFailedSave(const std::string& drivePath, bool failed);
    /// After a rename: a failed save at or below from is one at or below to.
    void moveFailedSaves(const std::string& fromDrivePath, const std::string& toDrivePath);
};

/// Makes folders (with missing parents) readable by the owner alone, whatever the umask. A link or
/// another user's folder on the way is refused: logged, the user told once, false.
bool makePrivateFolders(const std::string& path);
/// Whether the existing folder is the user's own, reached without a link (refusals as above).
bool isOwnFolder(const std::string& path);
/// Owner-only permissions on a file the engine wrote; never through a link.
void makePrivateFile(const std::string& path);

}  // namespace Zarvex
