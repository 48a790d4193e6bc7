#include "engine/ZVRemoteFS.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"

#include <Poco/Timestamp.h>

#include <malloc.h>

#include <algorithm>

namespace Zarvex {

namespace {


// The folder holding serverPath, without its trailing separator ("" for a top-level item).
std::string parentOf(const std::string& serverPath) {
    std::string name;
    return ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(serverPath, name));
}

// Whether a listed name can be an item of its folder here: a name that is empty, "." or "..", holds
// "/" or NUL, or is longer than a local name may be would name another place or none at all.
bool listableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The server path an entry is kept under must not climb either.
bool listablePath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Fields of a listed item that nothing reads from the listing cache (the search and the properties
// window ask the server for records of their own): not kept (together a tenth of a listed entry).
void leaveOutUnread(RecordMap& record) {
    static const std::string unread[] = {"modified", EXT_KEY};
    bool erased = false;
    for (const std::string& key : unread) erased |= record.erase(key) > 0;
    if (erased) record.shrink_to_fit();
}

// Leaves out, with one log line each, the entries no local path can be made of; the rest lists.
void dropUnlistable(const std::string& serverPath, RecordList& entries) {
    RecordList kept;
    kept.reserve(entries.size());
    for (const Record& r : entries) {
        if (!r) continue;
        const std::string name = recordValue(r, NAME_KEY);
        if (listableName(name) && listablePath(recordValue(r, PATH_KEY))) {
            leaveOutUnread(*r);
            kept.push_back(r);
            continue;
        }
        ZVLog("cacheFromServer", LEVEL_ERROR) << " : " << "Leaving out the entry [" << name << "] of " << serverPath
                                              << " (path [" << recordValue(r, PATH_KEY)
                                              << "]): it cannot be a name here" << std::endl;
    }
    entries.swap(kept);
}

// The part of serverPath after its last separator: the name its folder lists it under.
std::string leafOf(const std::string& serverPath) {
    const std::size_t last = serverPath.rfind('/');
    return last == std::string::npos ? serverPath : serverPath.substr(last + 1);
}

// Nodes freed after a sweep beyond which the heap is given back to the system: the allocator keeps
// freed memory otherwise.
constexpr std::size_t TRIM_AFTER_NODES = 1000;

bool idleSince(const ZVFSDirectory& folder, const Poco::Timestamp& now) {
    return now - folder.lastRefresh >= ZVFSDirectory::STALE_AFTER_US &&
           now - folder.lastLook >= ZVFSDirectory::STALE_AFTER_US;
}

struct SweepCandidate {
    std::weak_ptr<ZVFSDirectory> folder;
    std::string serverPath;
    bool pending = false;
};

// Whether the folder's listing and everything below it may go: no held records, and for a listed
// folder, idle, with no node held outside the tree. Listed folders that may go are added to out
// deepest first (under the listing cache's mutex).
bool mayGo(const ZVFSDirectoryPtr& folder, const Poco::Timestamp& now, std::vector<SweepCandidate>& out) {
    if (!folder->held.empty()) return false;
    if (!folder->populated) return true;
    bool goes = folder->record && idleSince(*folder, now);
    for (const ZVFSEntryPtr& child : folder->children()) {
        // One count is the listing's own: any other is an answer or a caller that holds the node.
        if (child.use_count() > 1) goes = false;
        if (auto sub = std::dynamic_pointer_cast<ZVFSDirectory>(child); sub && !mayGo(sub, now, out)) goes = false;
    }
    if (goes) out.push_back({folder, folder->value(PATH_KEY), false});
    return goes;
}

// The same test as mayGo, without collecting (the tree may have changed since).
bool stillMayGo(const ZVFSDirectory& folder, const Poco::Timestamp& now) {
    if (!folder.held.empty()) return false;
    if (!folder.populated) return true;
    if (!folder.record || !idleSince(folder, now)) return false;
    for (const ZVFSEntryPtr& child : folder.children()) {
        if (child.use_count() > 1) return false;
        if (auto* sub = dynamic_cast<const ZVFSDirectory*>(child.get()); sub && !stillMayGo(*sub, now)) return false;
    }
    return true;
}

}  // namespace

ZVRemoteFS& ZVRemoteFS::instance() {
    static ZVRemoteFS fs;
    return fs;
}

ZVRemoteFS::ZVRemoteFS() : root_(std::make_shared<ZVFSDirectory>()) {
    // Made first, so they outlive this cache and its sweeper, which asks both.
    ZVUtil::instance();
    ZVJournal::instance();
}

ZVRemoteFS::~ZVRemoteFS() {
    {
        std::lock_guard<std::mutex> lock(sweepMutex_);
        stopSweeper_ = true;
    }
    sweepWake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

ZVFSEntryPtr ZVRemoteFS::lookupLocked(const std::string& serverPath) {
    if (serverPath.empty()) return root_;
    // Strays are found by their own path, at every level, before the folders' names.
    auto stray = [this](const std::string& path) -> ZVFSEntryPtr {
        if (strays_.empty()) return nullptr;
        auto it = strays_.find(path);
        return it == strays_.end() ? nullptr : it->second.lock();
    };
    if (ZVFSEntryPtr node = stray(serverPath)) return node;
    // From the root down, one name at a time ("/a/b" and "a/b" are both "a", then "b").
    ZVFSDirectory* folder = root_.get();
    std::size_t start = serverPath[0] == '/' ? 1 : 0;
    std::string name;
    for (;;) {
        const std::size_t end = serverPath.find('/', start);
        ZVFSEntryPtr node = end == std::string::npos || strays_.empty() ? nullptr : stray(serverPath.substr(0, end));
        if (!node) {
            name.assign(serverPath, start, end == std::string::npos ? std::string::npos : end - start);
            node = folder->child(name);
            if (node && end == std::string::npos) folder->lastLook = ZVFSDirectory::now();
        }
        if (!node || end == std::string::npos) return node;
        // Held by its parent's listing while the mutex is held.
        folder = dynamic_cast<ZVFSDirectory*>(node.get());
        if (!folder) return nullptr;
        start = end + 1;
    }
}

ZVFSEntryPtr ZVRemoteFS::findCachedNode(const std::string& serverPath) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookupLocked(serverPath);
}

ZVFSEntryList ZVRemoteFS::getRemoteFileList(const std::string& drivePath, bool forceRefresh, bool* listed) {
    if (listed) *listed = false;
    ZVLog("getRemoteFileList", LEVEL_DEBUG) << " : " << "[" << drivePath << "] Force Refresh = " << forceRefresh
                                            << std::endl;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    ZVFSEntryPtr node = findNode(serverPath);
    auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(node);
    if (!folder) return {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (folder->populated && (!forceRefresh || !folder->isStale())) {
            if (listed) *listed = true;
            folder->lastLook = ZVFSDirectory::now();
            return folder->children();
        }
    }
    cacheFromServer(serverPath);
    folder = std::dynamic_pointer_cast<ZVFSDirectory>(findNode(serverPath));
    if (!folder) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (listed) *listed = folder->populated;
    folder->lastLook = ZVFSDirectory::now();
    return folder->children();
}

ZVFSEntryPtr ZVRemoteFS::getFileInfo(const std::string& drivePath) {
    return findNode(ZVUtil::instance().x2Remote(drivePath));
}

ZVFSEntryPtr ZVRemoteFS::findNode(const std::string& serverPath) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ZVFSEntryPtr node = lookupLocked(serverPath)) return node;
    }
    std::string name;
    ZVUtil::getFolderPath(serverPath, name);
    if (!name.empty() && name[0] == '.') return nullptr;
    chainCachePath(serverPath);
    const std::string parent = parentOf(serverPath);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ZVFSEntryPtr node = lookupLocked(serverPath)) return node;
        // A name the held listing lacks may have been made on the server since: once that
        // listing is stale the server is asked again before the name is called absent.
        auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(parent));
        if (!folder || !folder->populated || !folder->isStale()) return nullptr;
    }
    // Only a look: when the server cannot list the folder now, the held listing answers, as it
    // does for the folder's other names.
    const ZVError earlier = ZVFailure::take();
    cacheFromServer(parent);
    ZVFailure::take();
    if (earlier != ZVError::None) ZVFailure::set(earlier);
    std::lock_guard<std::mutex> lock(mutex_);
    return lookupLocked(serverPath);
}

void ZVRemoteFS::chainCachePath(const std::string& serverPath) {
    if (serverPath.empty()) return;
    const std::string parent = parentOf(serverPath);
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A node released with a dropped listing counts as unknown, so the chain climbs to the
        // nearest folder still held and lists downwards from there.
        known = parent.empty() || lookupLocked(parent) != nullptr;
    }
    if (!known) chainCachePath(parent);
    bool fetch = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(parent));
        // The root too: a top-level item is findable straight after sign-in.
        fetch = folder && !folder->populated;
    }
    if (fetch) cacheFromServer(parent);
}

bool ZVRemoteFS::cacheFromServer(const std::string& serverPath) {
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    if (!connector) {
        ZVLog("cacheFromServer", LEVEL_ERROR) << " : " << " Failed to retrieve listing for folder " << serverPath
                                              << " With error [Not signed in]" << std::endl;
        ZVFailure::set(ZVError::NoSession);
        return false;
    }
    // A listing that was on the wire while the journal changed the server and dropped listings
    // may show the old state: such a listing is fetched again instead of being kept.
    for (int attempt = 0;; ++attempt) {
        std::uint64_t drops = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drops = drops_;
        }
        const Poco::Timestamp start;
        RecordList entries, meta;
        std::string error;
        if (!connector->getFileList(serverPath, entries, meta, error, 0, false, false)) {
            ZVNotifier::instance().setNetworkErrorNotification();
            ZVLog("cacheFromServer", LEVEL_ERROR) << " : " << " Failed to retrieve listing for folder " << serverPath
                                                  << " With error [" << error << "]" << std::endl;
            restoreHeldListing(serverPath);
            // What the folder holds is unknown now: a request that finds nothing says so, rather
            // than "not there".
            ZVFailure::set(ZVError::Io);
            return false;
        }
        ZVLog("cacheFromServer", LEVEL_INFORMATION) << " : " << "**REMOTE CALL** :RETRIEVED FROM SERVER ["
                                                    << serverPath << "] = Items: " << entries.size() << std::endl;
        const float seconds = static_cast<float>(start.elapsed() / 1000000.0);
        ZVLog("cacheFromServer", LEVEL_INFORMATION) << " : " << serverPath << " Elapsed time = " << seconds << "s"
                                                    << std::endl;
        if (seconds > 5.0f)
            ZVLog("cacheFromServer", LEVEL_WARNING) << " : " << " High latency " << serverPath << std::endl;
        ZVNotifier::instance().resetNetworkErrorNotification();
        dropUnlistable(serverPath, entries);
        if (addToCacheIfCurrent(serverPath, entries, drops) || attempt >= 3) {
            if (attempt >= 3) addToCache(serverPath, entries);
            return true;
        }
    }
}

bool ZVRemoteFS::isSameList(ZVFSDirectory& folder, const RecordList& listing) {
    auto& children = folder.children();
    if (children.size() != listing.size()) return false;
    std::map<std::string, Record> byName;
    for (const Record& r : listing) byName[recordValue(r, NAME_KEY)] = r;
    for (const ZVFSEntryPtr& child : children) {
        auto it = byName.find(child->value(NAME_KEY));
        if (it == byName.end()) return false;
        // A file edited on the server keeps its name: its size and time tell.
        for (const std::string& key : {FULL_SIZE_KEY, SIZE_KEY, MODIFIED_EPOCH_KEY, MODIFIED_EPOCH_KEY_UTC, TYPE_KEY,
                                       CANUPLOAD_KEY})
            if (child->value(key) != recordValue(it->second, key)) return false;
    }
    return true;
}

void ZVRemoteFS::addToCache(const std::string& serverPath, const RecordList& listing) {
    addToCacheIfCurrent(serverPath, listing, UINT64_MAX);
}

bool ZVRemoteFS::addToCacheIfCurrent(const std::string& serverPath, const RecordList& listing,
                                     std::uint64_t dropsBefore) {
    ZVFSEntryPtr node = findNode(serverPath);
    auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(node);
    if (!folder) return true;
    startSweeper();
    ZVFSEntryList replaced;  // freed after the mutex is released
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropsBefore != UINT64_MAX && drops_ != dropsBefore) return false;
    folder->held.clear();
    if (isSameList(*folder, listing)) {
        ZVLog("addToCache", LEVEL_DEBUG) << " : " << "Already have the same list for " << serverPath
                                         << " - Not reprocessing" << std::endl;
        folder->lastRefresh = ZVFSDirectory::now();
        folder->populated = true;
        return true;
    }
    replaced = folder->takeChildren();
    folder->lastRefresh = ZVFSDirectory::now();
    folder->populated = true;
    for (const Record& record : listing) {
        if (!record) continue;
        ZVFSEntryPtr child;
        if (recordValue(record, TYPE_KEY) == DIR_TYPE_VALUE)
            child = std::make_shared<ZVFSDirectory>(record);
        else
            child = std::make_shared<ZVFSFile>(record);
        child->parent = folder;
        const std::string path = recordValue(record, PATH_KEY);
        ZVUtil::instance().noteServerSpelling(path);
        if (parentOf(path) == serverPath) {
            folder->addChild(child, leafOf(path));
        } else {
            folder->addChild(child);
            strays_[path] = child;
        }
    }
    return true;
}

void ZVRemoteFS::restoreHeldListing(const std::string& serverPath) {
    RecordList held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(serverPath));
        if (!folder || folder->populated || folder->held.empty()) return;
        held = folder->held;
    }
    ZVLog("restoreHeldListing", LEVEL_WARNING) << " : " << "Answering from the listing held for " << serverPath
                                               << " until the server lists it again" << std::endl;
    addToCache(serverPath, held);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(serverPath)))
        folder->lastRefresh = 0;  // stale: the next listing asks the server first
}

void ZVRemoteFS::dropCachedFolderData(const std::string& serverPath) {
    // Only what the tree holds: a folder it never listed has nothing to forget, and fetching its
    // ancestors here would cost server requests for nothing.
    ZVFSEntryList gone;  // freed after the mutex is released
    std::lock_guard<std::mutex> lock(mutex_);
    ++drops_;  // also for a folder not held: a listing of it may be on its way
    auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(serverPath));
    if (!folder) return;
    ZVLog("dropCachedFolderData", LEVEL_TRACE) << " : " << " Clearing cached listing for " << serverPath << std::endl;
    if (folder->populated) {
        // Kept as records, not nodes: nothing below the folder is found through them, so a
        // lookup still asks the server first.
        folder->held.clear();
        for (const ZVFSEntryPtr& child : folder->children())
            if (child->record) folder->held.push_back(std::make_shared<RecordMap>(*child->record));
    }
    gone = folder->takeChildren();
    folder->populated = false;
    if (serverPath.empty()) strays_.clear();
}

bool ZVRemoteFS::updateCachedFile(const std::string& serverPath, const Record& record) {
    std::string name;
    const std::string parent = ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(serverPath, name));
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    ++drops_;  // a listing of the folder on its way may predate the change
    auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(lookupLocked(parent));
    if (folder && !folder->populated) {
        // Its next listing shows the change; until one comes, the held records must show it too.
        RecordList& held = folder->held;
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [&](const Record& r) { return recordValue(r, NAME_KEY) == name; }),
                   held.end());
        if (record && recordValue(record, NAME_KEY) == name && recordValue(record, TYPE_KEY) != DIR_TYPE_VALUE)
            held.push_back(std::make_shared<RecordMap>(*record));
    }
    if (!folder || !folder->populated) return true;  // not held: its next listing shows the change
    const ZVFSEntryPtr listedNode = folder->child(name);
    if (listedNode && listedNode->isFolder()) return false;
    if (!record) {
        folder->removeChild(name);
        strays_.erase(serverPath);
        return true;
    }
    if (recordValue(record, NAME_KEY) != name || recordValue(record, TYPE_KEY) == DIR_TYPE_VALUE) return false;
    // What the listing said and the file information lacks stays (both describe the same item).
    auto merged = std::make_shared<RecordMap>();
    if (listedNode && listedNode->record) *merged = *listedNode->record;
    for (const auto& [key, value] : *record) (*merged)[key] = value;
    leaveOutUnread(*merged);
    auto child = std::make_shared<ZVFSFile>(merged);
    child->parent = folder;
    folder->setChild(name, child);
    strays_.erase(serverPath);
    return true;
}

bool ZVRemoteFS::isRemoteFolder(const std::string& drivePath, bool* known) {
    if (known) *known = false;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ZVFSEntryPtr node = lookupLocked(serverPath)) {
            if (known) *known = true;
            return node->isFolder();
        }
    }
    Record info;
    if (!ZVUtil::instance().getFileInfoWrap(serverPath, info)) return false;
    if (known) *known = true;
    return recordValue(info, TYPE_KEY) == DIR_TYPE_VALUE;
}

bool ZVRemoteFS::createFolder(const std::string& drivePath) {
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    if (!connector) return false;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    std::string name;
    const std::string parent = ZVUtil::getFolderPath(serverPath, name);
    if (!connector->createRemoteFolder(name, parent)) return false;
    // The server changed now: its parent's listing is fetched afresh when next needed.
    dropCachedFolderData(ZVUtil::stripTrailingSlash(parent));
    return true;
}

bool ZVRemoteFS::rename(const std::string& fromDrivePath, const std::string& toDrivePath, bool* isFolder,
                        bool replace) {
    if (isFolder) *isFolder = false;
    bool known = false;
    if (!isRemoteFolder(fromDrivePath, &known)) return true;  // files follow with the journal
    if (isFolder) *isFolder = true;
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    if (!connector) return false;
    const std::string from = ZVUtil::instance().x2Remote(fromDrivePath);
    const std::string to = ZVUtil::instance().x2Remote(toDrivePath);
    if (!connector->renameOrMoveRemoteFile(from, to, replace)) return false;
    forgetMovedFolder(from, to);
    return true;
}

void ZVRemoteFS::forgetMovedFolder(const std::string& from, const std::string& to) {
    dropCachedFolderData(parentOf(from));
    updateCachedFile(from, nullptr);  // not under its old name in what is held either
    dropCachedFolderData(parentOf(to));
    dropCachedFolderData(from);
}

void ZVRemoteFS::undoFolderRename(const std::string& fromDrivePath, const std::string& toDrivePath) {
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    const std::string from = ZVUtil::instance().x2Remote(fromDrivePath);
    const std::string to = ZVUtil::instance().x2Remote(toDrivePath);
    const bool undone = connector && connector->renameOrMoveRemoteFile(to, from, false);
    ZVLog("undoFolderRename", undone ? LEVEL_WARNING : LEVEL_ERROR)
        << " : " << to << (undone ? " moved back to " : " could not be moved back to ") << from << std::endl;
    forgetMovedFolder(to, from);
}

bool ZVRemoteFS::deleteItem(const std::string& drivePath, bool* isFolder) {
    if (isFolder) *isFolder = false;
    if (!isRemoteFolder(drivePath)) return true;  // files follow with the journal
    if (isFolder) *isFolder = true;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    std::string name;
    const std::string parent = ZVUtil::getFolderPath(serverPath, name);
    if (StaticUtils::isTempOfficeFolder(name)) return true;
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    if (!connector) return false;
    if (!connector->deleteRemoteFile(parent, name)) return false;
    dropCachedFolderData(ZVUtil::stripTrailingSlash(parent));
    updateCachedFile(serverPath, nullptr);  // nor in what is held
    dropCachedFolderData(serverPath);
    return true;
}

}  // namespace Zarvex

namespace Zarvex {

void ZVRemoteFS::startSweeper() {
    std::lock_guard<std::mutex> lock(sweepMutex_);
    if (sweeper_.joinable() || stopSweeper_) return;
    sweeper_ = std::thread([this] { sweeper(); });
}

void ZVRemoteFS::setSweepPeriodForTests(std::chrono::milliseconds period) {
    {
        std::lock_guard<std::mutex> lock(sweepMutex_);
        sweepPeriod_ = period.count() > 0 ? period : std::chrono::milliseconds(60000);
    }
    sweepWake_.notify_all();
}

void ZVRemoteFS::sweeper() {
    std::unique_lock<std::mutex> lock(sweepMutex_);
    while (!stopSweeper_) {
        // A wake before the period (a new period set) only makes a round sooner: harmless.
        sweepWake_.wait_for(lock, sweepPeriod_);
        if (stopSweeper_) break;
        lock.unlock();
        sweepIdleListings();
        lock.lock();
    }
}

std::size_t ZVRemoteFS::sweepIdleListings() {
    std::vector<SweepCandidate> candidates;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Poco::Timestamp now = ZVFSDirectory::now();
        for (const ZVFSEntryPtr& child : root_->children())
            if (auto folder = std::dynamic_pointer_cast<ZVFSDirectory>(child)) mayGo(folder, now, candidates);
    }
    if (candidates.empty()) return 0;
    // The journal's mutex comes before this cache's: asked with neither held. A change the journal
    // takes in meanwhile is safe too: a listing let go is fetched again, and the overlay marks the
    // fresh records as it marked the old ones.
    for (SweepCandidate& c : candidates)
        c.pending = ZVJournal::instance().isJournalProcessingRequired(ZVUtil::instance().x2Local(c.serverPath));
    std::vector<ZVFSEntryList> gone;  // freed after the mutex is released
    std::size_t nodes = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Poco::Timestamp now = ZVFSDirectory::now();
        for (const SweepCandidate& c : candidates) {
            ZVFSDirectoryPtr folder = c.folder.lock();
            // Deepest first: a folder whose listings below were let go in this round can go too.
            if (c.pending || !folder || !folder->populated || !stillMayGo(*folder, now)) continue;
            gone.push_back(folder->takeChildren());
            folder->populated = false;
            nodes += gone.back().size();
        }
        for (auto it = strays_.begin(); it != strays_.end();) it = it->second.expired() ? strays_.erase(it) : ++it;
    }
    gone.clear();
    if (nodes == 0) return 0;
    ZVLog("sweepIdleListings", LEVEL_DEBUG) << " : " << "Let go of " << nodes << " listed entries nobody used"
                                            << std::endl;
    if (nodes >= TRIM_AFTER_NODES) malloc_trim(0);
    return nodes;
}

}  // namespace Zarvex
