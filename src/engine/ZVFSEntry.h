#pragma once

// Nodes of the cached listing tree. Each wraps the server's own record of the item (shared with
// every answer that holds the node); readers and writers of a cached record hold the listing
// cache's mutex (ZVRemoteFS::cacheMutex).

#include "common/ZVConnectorXmlParser.h"
#include "engine/ZVTypes.h"

#include <Poco/Timestamp.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace Zarvex {

class ZVFSDirectory;

class ZVFSEntry : public std::enable_shared_from_this<ZVFSEntry> {
public:
    explicit ZVFSEntry(Record record = nullptr, bool fromCache = false)
        : record(std::move(record)), fromCache(fromCache) {}
    virtual ~ZVFSEntry() = default;

    /// False without a record; true when it has no "canupload"; else only for "1".
    bool isWriteable() const;
    /// The record's "type" is "dir".
    bool isFolder() const;
    /// Value of key, "" when absent (no lock taken: callers hold the listing cache's mutex when
    /// the record is a cached one).
    std::string value(const std::string& key) const;

    Record record;
    std::weak_ptr<ZVFSDirectory> parent;
    /// Built from a content-cache file for one answer (never linked into the tree): the local copy
    /// is what the drive shows for that path.
    const bool fromCache;
};

class ZVFSFile : public ZVFSEntry {
public:
    using ZVFSEntry::ZVFSEntry;
};

/// A folder; children, their index, populated, lastRefresh and lastLook are guarded by the listing
/// cache's mutex.
class ZVFSDirectory : public ZVFSEntry {
public:
    explicit ZVFSDirectory(Record record = nullptr)
        : ZVFSEntry(std::move(record)), lastRefresh(now()), lastLook(lastRefresh) {}

    /// Appends child and sets populated; a non-empty name makes it the child found under that name
    /// (the last part of the server path it is listed under).
    void addChild(const ZVFSEntryPtr& child, const std::string& name = {});
    /// In the server's order.
    const ZVFSEntryList& children() const { return children_; }
    /// The child listed under name, or empty; no search through the children.
    ZVFSEntryPtr child(const std::string& name) const;
    /// Puts child in the place of the one listed under name, or appends it under that name.
    void setChild(const std::string& name, const ZVFSEntryPtr& child);
    /// Takes the child listed under name out of the listing.
    void removeChild(const std::string& name);
    /// Empties the listing (populated is left as it is); the nodes let go are handed back, so
    /// the caller can free them once it has released the mutex.
    ZVFSEntryList takeChildren();
    /// Not populated, no record (the root), or older than the staleness limit.
    bool isStale() const;

    bool populated = false;
    Poco::Timestamp lastRefresh;
    /// When a lookup or a listing answer last used this listing.
    Poco::Timestamp lastLook;
    /// The records of the listing last dropped, answered again when a fresh listing cannot be
    /// fetched (server down, a reply that does not parse); emptied once one is stored.
    RecordList held;

    /// Listings younger than this many microseconds are served without a server request.
    static constexpr Poco::Timestamp::TimeDiff STALE_AFTER_US = 30000001;
    /// The clock isStale reads; tests replace it (nullptr restores the real one).
    static void setClockForTests(std::function<Poco::Timestamp()> clock);
    static Poco::Timestamp now();

private:
    ZVFSEntryList children_;
    // Name to position in children_: the journal writes files into listings one by one, and a
    // search per file would grow with the square of a folder's size.
    std::unordered_map<std::string, std::size_t> byName_;
};

using ZVFSDirectoryPtr = std::shared_ptr<ZVFSDirectory>;

}  // namespace Zarvex
