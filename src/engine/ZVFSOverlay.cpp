// The journal laid over listings: local changes show at once, before the server has them.
//
// The answer's list holds its own copies of the records, taken under the listing cache's mutex;
// the marks below ("invalidate", the pending keys) are written into those copies, so they never
// linger in the cache after the answer. The pending entries are played, in journal order, over the
// server's entries alone: renames move them (by effective path), deletes hide them, and a rename
// onto an entry or a new item in its place hides what stood there. The content cache's entries
// are what the drive holds now; where one ends at the same path as a server entry, it wins.

#include "engine/ZVFS.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

namespace Zarvex {

namespace {

std::string get(const ZVFSEntry& e, const std::string& key) { return e.value(key); }

bool hidden(const ZVFSEntry& e) { return get(e, INVALIDATE_KEY) == "1"; }
bool isProtected(const ZVFSEntry& e) { return get(e, INVALIDATE_KEY) == "2"; }

// The list's server entries by effective path, each path's in list order: a pending entry finds
// the entries of its paths without walking the whole list, so an overlay costs the pending
// entries plus the folder's size, not their product.
class EffectiveIndex {
public:
    explicit EffectiveIndex(const ZVFSEntryList& list) : size_(list.size()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            ZVFSEntry* e = list[i].get();
            if (!e->record || e->fromCache) continue;
            order_[e] = i;
            byPath_[ZVFS::effectivePath(*e)].push_back(e);
        }
    }
    std::size_t listSize() const { return size_; }
    /// The first server entry, in list order, shown at path (effective path) other than other.
    ZVFSEntry* find(const std::string& path, const ZVFSEntry* other) const {
        auto it = byPath_.find(path);
        if (it == byPath_.end()) return nullptr;
        for (ZVFSEntry* e : it->second)
            if (!hidden(*e) && e != other) return e;
        return nullptr;
    }
    /// e's effective path changed from `from` to `to`.
    void moved(ZVFSEntry* e, const std::string& from, const std::string& to) {
        if (from == to) return;
        auto it = byPath_.find(from);
        if (it != byPath_.end()) {
            auto& v = it->second;
            v.erase(std::remove(v.begin(), v.end(), e), v.end());
            if (v.empty()) byPath_.erase(it);
        }
        auto& v = byPath_[to];
        const std::size_t at = order_[e];
        v.insert(std::find_if(v.begin(), v.end(), [&](ZVFSEntry* x) { return order_[x] > at; }), e);
    }

private:
    std::size_t size_;
    std::unordered_map<std::string, std::vector<ZVFSEntry*>> byPath_;
    std::unordered_map<const ZVFSEntry*, std::size_t> order_;
};

void applyRenameJournal(const InPayload& entry, EffectiveIndex& index) {
    ZVUtil& util = ZVUtil::instance();
    const std::string from = util.x2Remote(entry.path);
    const std::string to = util.x2Remote(entry.toPath);
    ZVFSEntry* source = index.find(from, nullptr);
    ZVFSEntry* target = index.find(to, source);
    ZVLog("applyRenameJournal", LEVEL_TRACE) << " : " << "Source Found = " << (source != nullptr)
                                             << " Target Found = " << (target != nullptr) << std::endl;
    if (target) {
        // Overwritten by the rename.
        if (isProtected(*target)) {
            ZVLog("applyRenameJournal", LEVEL_TRACE) << " : " << "NOT Removing protected element for path  : "
                                                     << entry.toPath << std::endl;
        } else {
            ZVLog("applyRenameJournal", LEVEL_TRACE) << " : " << "Marking invalid for path  : " << entry.toPath
                                                     << std::endl;
            (*target->record)[INVALIDATE_KEY] = "1";
        }
    }
    if (!source) return;
    ZVLog("applyRenameJournal", LEVEL_TRACE)
        << " : " << "Source found: Applying uncommitted journal . Changing source record to target " << entry.path
        << " --> " << entry.toPath << std::endl;
    std::string name;
    const std::string folder = ZVUtil::getFolderPath(entry.toPath, name);
    Record& r = source->record;
    (*r)[PENDING_PATH_KEY] = to;
    (*r)[PENDING_FULLFILENAME_KEY] = to;
    (*r)[PENDING_NAME_KEY] = name;
    (*r)[PENDING_DIRPATH_KEY] = util.x2Remote(folder);
    index.moved(source, from, to);
}

void applyDeleteJournal(const InPayload& entry, EffectiveIndex& index) {
    ZVLog("applyDeleteJournal", LEVEL_TRACE) << " : " << " Checking to apply " << entry.path << " to list with "
                                             << index.listSize() << " items" << std::endl;
    const std::string target = ZVUtil::instance().x2Remote(entry.path);
    ZVFSEntry* e = index.find(target, nullptr);
    if (!e) return;
    if (isProtected(*e)) {
        ZVLog("applyDeleteJournal", LEVEL_TRACE) << " : " << " NOT Removing protected element for path  : " << entry.path
                                                 << std::endl;
        return;
    }
    ZVLog("applyDeleteJournal", LEVEL_TRACE) << " : " << " Marking as invalid for path  : " << entry.path << std::endl;
    (*e->record)[INVALIDATE_KEY] = "1";
}

void applyCreateJournal(const InPayload& entry, EffectiveIndex& index) {
    ZVLog("applyCreateJournal", LEVEL_TRACE) << " : " << "Checking to apply " << entry.path << " to list with "
                                             << index.listSize() << " items" << std::endl;
    // The new item replaces whatever server entry stood at its path; the drive shows the new one
    // from the content cache for as long as it is there.
    const std::string target = ZVUtil::instance().x2Remote(entry.path);
    if (ZVFSEntry* e = index.find(target, nullptr)) {
        if (isProtected(*e)) return;
        ZVLog("applyCreateJournal", LEVEL_TRACE) << " : " << " Replacing element for path  : " << entry.path
                                                 << std::endl;
        (*e->record)[INVALIDATE_KEY] = "1";
    }
}

}  // namespace

std::string ZVFS::effectivePath(const ZVFSEntry& entry) {
    if (!entry.record) return "";
    auto it = entry.record->find(PENDING_PATH_KEY);
    return it != entry.record->end() ? it->second : get(entry, PATH_KEY);
}

void ZVFS::buildList(const JournalSnapshot& snapshot, const InPayloadPtr&, const ZVFSEntryList& remote,
                     const ZVFSEntryList& local, ZVFSEntryList& out) {
    out = local;
    // With changes pending, a server entry may be another item than the local copy of its name
    // (the server's one moves away, something else moved in): the overlay sorts them out.
    if (local.empty() || !snapshot.empty()) {
        out.insert(out.end(), remote.begin(), remote.end());
        return;
    }
    std::set<std::string> names;
    for (const auto& e : local) names.insert(get(*e, FULLFILENAME_KEY));
    std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
    for (const auto& e : remote) {
        if (names.insert(get(*e, FULLFILENAME_KEY)).second) out.push_back(e);
    }
}

void ZVFS::applyJournalOnRequest(const InPayloadPtr& request, const JournalSnapshot& snapshot) {
    ZVJournal& journal = ZVJournal::instance();
    if (!journal.isJournalProcessingRequired(request->path) && !journal.isJournalProcessingRequired(request->toPath)) {
        ZVLog("applyJournalOnRequest", LEVEL_TRACE) << " : " << " No journal processing required for [" << request->path
                                                    << "][" << request->toPath << "]" << std::endl;
        return;
    }
    struct stat st {};
    if (::lstat(ZVLocalFS::instance().cacheFilePath(request->path).c_str(), &st) == 0) return;
    // Follow the chain of pending renames back to the name the server still has.
    const std::string source = ZVJournal::resolveRenameSource(snapshot, request->path);
    if (source == request->path) return;
    ZVLog("applyJournalOnRequest", LEVEL_TRACE) << " : " << "Uncomitted Journal: Converting input request for "
                                                << request->path << " to " << source << std::endl;
    request->path = source;
}

void ZVFS::applyJournalOnResult(const InPayloadPtr& request, ZVFSEntryList& list, const JournalSnapshot& snapshot) {
    if (list.empty()) return;
    ZVJournal& journal = ZVJournal::instance();
    // A list merged for a pending snapshot still holds both copies of a name, even when the
    // journal has sent everything since: only then is there nothing to sort out.
    if (snapshot.empty() && !journal.isJournalProcessingRequired(request->path) &&
        !journal.isJournalProcessingRequired(request->toPath)) {
        ZVLog("applyJournalOnResult", LEVEL_TRACE) << " : " << " No journal processing required for [" << request->path
                                                   << "][" << request->toPath << "]" << std::endl;
        return;
    }
    // Pending entries act on the server's entries alone: a list without any has nothing for them.
    bool serverEntries = false;
    {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        for (auto& e : list) {
            if (e->fromCache || !e->record) continue;
            auto copy = std::make_shared<ZVFSEntry>(std::make_shared<RecordMap>(*e->record));
            e = copy;
            serverEntries = true;
        }
    }
    if (serverEntries) {
        // Built after the copies: the marks go into the answer's own records.
        EffectiveIndex index(list);
        for (const auto& entry : snapshot) {
            // What the server already did shows in its listings, which were fetched again after it.
            if (entry->skip || entry->serverDone) continue;
            switch (entry->op) {
                case ZVOP_RENAME: applyRenameJournal(*entry, index); break;
                case ZVOP_DELETE_FILE: applyDeleteJournal(*entry, index); break;
                case ZVOP_CREATE_FOLDER:
                case ZVOP_CREATE_FILE: applyCreateJournal(*entry, index); break;
                default: break;
            }
        }
    }
    pruneRecords(list);
    // The local copy of a path is what the drive holds there; else a protected record, which the
    // overlay never hides, even under an entry moved onto its path.
    std::set<std::string> localPaths, protectedPaths;
    for (const auto& e : list) {
        if (e->fromCache) localPaths.insert(get(*e, PATH_KEY));
        else if (isProtected(*e)) protectedPaths.insert(get(*e, PATH_KEY));
    }
    std::set<std::string> seen;
    ZVFSEntryList kept;
    for (const auto& e : list) {
        const std::string path = get(*e, PATH_KEY);
        if (!e->fromCache && (localPaths.count(path) || (protectedPaths.count(path) && !isProtected(*e)) ||
                              !seen.insert(path).second))
            continue;
        kept.push_back(e);
    }
    list.swap(kept);
}

void ZVFS::pruneRecords(ZVFSEntryList& list) {
    ZVFSEntryList kept;
    kept.reserve(list.size());
    for (auto& e : list) {
        if (e->record && hidden(*e)) continue;
        if (e->record && e->record->count(PENDING_PATH_KEY)) {
            Record& r = e->record;
            (*r)[PATH_KEY] = (*r)[PENDING_PATH_KEY];
            (*r)[DIRPATH_KEY] = (*r)[PENDING_DIRPATH_KEY];
            (*r)[NAME_KEY] = (*r)[PENDING_NAME_KEY];
            (*r)[FULLFILENAME_KEY] = (*r)[PENDING_FULLFILENAME_KEY];
        }
        kept.push_back(e);
    }
    list.swap(kept);
}

}  // namespace Zarvex
