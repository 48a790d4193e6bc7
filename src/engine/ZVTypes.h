#pragma once

// The records every filesystem request travels in: the operation code, the request (which doubles
// as the change journal's entry) and the result, plus the reason a request failed.
//
// Engine lock order, outermost first (a lock is never taken while a later one is held):
//   1. per-path exclusive access        ZVUtil::getXlFileAccess (recursive, per cache file path)
//   2. the locker's mutex               ZVLocker::mutex_
//   3. the journal's mutex              ZVJournal::mutex_
//   4. the content cache's record mutex ZVLocalFS::recordMutex_
//   5. the listing cache's mutex        ZVRemoteFS::cacheMutex()
//   6. the notifier's mutexes, the session mutex (ZVUtil::sessionMutex_) and the UI event
//      bridge's mutex, each held only briefly and never two of them at once.
// No engine lock is held across a server request except the locker's (its whole cycle) and the
// per-path exclusive access (a write may lock and download its file while holding it).

#include <Poco/FileStream.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zarvex {

class ZVFSEntry;
using ZVFSEntryPtr = std::shared_ptr<ZVFSEntry>;
using ZVFSEntryList = std::vector<ZVFSEntryPtr>;

/// Filesystem operation codes; the journal's log lines and the upload queue show their texts.
enum ZVOP : int {
    ZVOP_GET_FILE_LIST = 0,
    ZVOP_GET_FILE_INFO = 1,
    ZVOP_READ_FILE = 2,
    ZVOP_WRITE_FILE = 3,
    ZVOP_CREATE_FOLDER = 4,
    ZVOP_CREATE_FILE = 5,
    ZVOP_RENAME = 6,
    ZVOP_DELETE_FILE = 7,
    ZVOP_SET_SIZE = 8,
    ZVOP_OPEN_FILE = 9,
    ZVOP_CLOSE_FILE = 10,
};

/// Why a request failed, so the drive can answer the right error number. Set by the layer that
/// knows (ZVFailure::set on the request's thread) and carried out in OutPayload::error.
enum class ZVError {
    None,
    NotFound,   ///< the server (and the cache) really lack the item
    Io,         ///< the server or the disk failed; nothing was changed
    NotEmpty,   ///< a folder delete found entries
    ReadOnly,   ///< the folder refuses new items (canupload "0") or a lock refused the change
    NoSpace,    ///< the cache disk is full
    TooLarge,   ///< above the single-file download limit
    NoSession,  ///< nobody is signed in
    Interrupted,  ///< the caller was interrupted while the request waited; nothing was changed
    Invalid,    ///< the path would lead outside the engine's own folders; refused, nothing done
};

/// The failure reason of the request running on this thread; the dispatcher clears it before each
/// handler and copies it into the result afterwards. The first reason set wins, so an outer layer
/// cannot hide what an inner one found.
struct ZVFailure {
    static void set(ZVError error);
    static ZVError take();
    static void clear();
};

/// The open stream of one cache file that a request holds (see ZVLocalFS).
using StreamSlot = std::unique_ptr<Poco::FileStream>;

/// One request; also the journal's entry for writes, creations, renames and deletes. The journal
/// and its readers use only op, path, toPath, skip, size, offset and serverDone; buffer and stream
/// belong to the request while it runs.
struct InPayload {
    ZVOP op = ZVOP_GET_FILE_LIST;
    bool forceRefresh = false;  ///< listing: a stale listing may be fetched again
    std::string path;           ///< drive path; for a rename the source
    std::string toPath;         ///< rename: the target drive path
    bool writeMode = false;     ///< open: for writing
    char* buffer = nullptr;     ///< read: destination; write: source (the caller's, valid during the call)
    StreamSlot stream;          ///< the request's stream slot
    bool skip = false;          ///< journal collation: superseded, removed without being replayed
    int size = -1;              ///< read and write: byte count
    std::int64_t offset = -1;   ///< read and write: byte offset; set size: the new length
    /// A folder creation, rename or delete that the server already carried out when it was
    /// requested; the journal keeps it so that older entries follow it, and replays nothing for it.
    bool serverDone = false;
    /// Set while the request runs when its caller was interrupted (a signal): a wait on the
    /// journal for it ends. Null when the caller cannot be interrupted.
    std::shared_ptr<std::atomic<bool>> interrupted;

    /// The journal fields alone, as snapshots carry them.
    std::shared_ptr<InPayload> journalCopy() const;
};
using InPayloadPtr = std::shared_ptr<InPayload>;
using JournalSnapshot = std::vector<InPayloadPtr>;

/// One result.
struct OutPayload {
    std::string path;     ///< the request's path as the handler saw it (information may redirect)
    bool success = false;
    std::string message;  ///< a failure the facade itself saw ("Call timed out", no thread)
    ZVFSEntryList entries;
    StreamSlot stream;    ///< open: the opened stream
    int result = 0;       ///< read: bytes read
    ZVError error = ZVError::None;
};
using OutPayloadPtr = std::shared_ptr<OutPayload>;

}  // namespace Zarvex
