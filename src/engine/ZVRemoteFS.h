#pragma once

// The remote listing cache: a tree of the server's folder listings, one node per listed item, each
// node holding the server's own record. Listings are fetched when a folder is first needed (the
// missing ancestors on the way, the root included) or when a caller forces a refresh of a stale
// one. Folder creations, renames and deletions go to the server from here, before the content
// cache and the journal see them.
//
// cacheMutex() guards the tree (children, populated, lastRefresh, lastLook, the strays) and the
// records of cached nodes. It is never held across a server request.
//
// A path is found by walking the folders' children by name from the root. Listings nobody has used
// since they went stale are let go by a sweeper thread (fetched again when next needed), except
// where the journal has pending changes, an answer still holds a node or a dropped listing's
// records are held.

#include "common/ZVConnectorXmlParser.h"
#include "engine/ZVFSEntry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Zarvex {

class ZVRemoteFS {
public:
    static ZVRemoteFS& instance();

    /// A copy of the folder's children (fetched when never listed, or stale and forced). listed
    /// tells whether the folder's listing is known at all: false when it could not be fetched and
    /// nothing of it is cached, so the caller can tell an unknown folder from an empty one.
    ZVFSEntryList getRemoteFileList(const std::string& drivePath, bool forceRefresh, bool* listed = nullptr);
    /// The node of a drive path, or empty.
    ZVFSEntryPtr getFileInfo(const std::string& drivePath);
    /// The node of a server path, fetching missing ancestors' listings; names beginning with "."
    /// never cause a request.
    ZVFSEntryPtr findNode(const std::string& serverPath);
    /// The node if the tree already holds it; never fetches.
    ZVFSEntryPtr findCachedNode(const std::string& serverPath);
    /// Fetches and stores the listing of one folder; false (nothing changed) when the fetch failed.
    bool cacheFromServer(const std::string& serverPath);
    void addToCache(const std::string& serverPath, const RecordList& listing);
    /// As addToCache, unless a listing was dropped since dropsBefore was read (the fetched
    /// listing may predate the change that dropped it): then nothing is stored and false returned.
    bool addToCacheIfCurrent(const std::string& serverPath, const RecordList& listing, std::uint64_t dropsBefore);
    /// Same names, sizes and modification times in any order.
    static bool isSameList(ZVFSDirectory& folder, const RecordList& listing);
    /// Fetches the listings of the missing ancestors of serverPath, top down.
    void chainCachePath(const std::string& serverPath);
    /// Forgets a folder's listing ("" forgets the whole tree); never fetches anything. Its records
    /// stay held for restoreHeldListing.
    void dropCachedFolderData(const std::string& serverPath);
    /// A dropped listing that cannot be fetched again: what was held is answered (stale, so the
    /// next listing asks the server again).
    void restoreHeldListing(const std::string& serverPath);
    /// The server now holds the file `record` at serverPath (its own file information, after the
    /// journal sent it), or nothing there when record is empty: a held listing of its folder takes
    /// that in place instead of being fetched again at the next lookup. False when the change
    /// cannot be written in (a folder, a record for another name): drop the listing then.
    bool updateCachedFile(const std::string& serverPath, const Record& record);

    /// New folder on the server (the tree is refreshed where the server changed).
    bool createFolder(const std::string& drivePath);
    /// Folders are renamed on the server now; files later by the journal. isFolder tells which.
    /// replace: the target may be replaced (the volume showed it as an empty folder); otherwise the
    /// server refuses when it has an item there.
    bool rename(const std::string& fromDrivePath, const std::string& toDrivePath, bool* isFolder = nullptr,
                bool replace = false);
    /// Moves a folder that rename moved on the server back to its first name.
    void undoFolderRename(const std::string& fromDrivePath, const std::string& toDrivePath);
    /// Folders are deleted on the server now; files later by the journal.
    bool deleteItem(const std::string& drivePath, bool* isFolder = nullptr);
    /// Whether the server item at drivePath is a folder, from the tree when it knows the item,
    /// else from the server. known is false when neither knows it.
    bool isRemoteFolder(const std::string& drivePath, bool* known = nullptr);

    std::mutex& cacheMutex() { return mutex_; }

    /// Lets go of the listings that, with everything below them, nobody has used for longer than
    /// the staleness limit, unless the journal has pending changes there, an answer holds one of
    /// their nodes or records are held for restoreHeldListing. Gives freed memory back to the
    /// system after a large sweep. Returns the number of nodes let go.
    std::size_t sweepIdleListings();
    /// Time between the sweeper's rounds (a minute); tests shorten or lengthen it.
    void setSweepPeriodForTests(std::chrono::milliseconds period);

    ~ZVRemoteFS();

private:
    /// Drops what the cache holds of a folder moved on the server and of both its parents.
    void forgetMovedFolder(const std::string& fromServerPath, const std::string& toServerPath);
    ZVRemoteFS();
    ZVFSEntryPtr lookupLocked(const std::string& serverPath);
    void startSweeper();
    void sweeper();

    std::mutex mutex_;
    ZVFSDirectoryPtr root_;  // guarded by mutex_
    // Nodes listed in a folder that is not the one their "path" names (guarded by mutex_): found
    // by that path, as the server gave it, rather than by their folder and name.
    std::map<std::string, std::weak_ptr<ZVFSEntry>> strays_;
    std::uint64_t drops_ = 0;  // guarded by mutex_: listings dropped so far

    std::mutex sweepMutex_;  // a leaf: guards the sweeper's start, stop and period
    std::condition_variable sweepWake_;
    std::thread sweeper_;
    bool stopSweeper_ = false;
    std::chrono::milliseconds sweepPeriod_{60000};
};

}  // namespace Zarvex
