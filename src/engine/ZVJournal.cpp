// The change journal: entries, lookups, collation, the worker's loop and the rescue of what
// cannot be sent.

#include "engine/ZVJournal.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

namespace Zarvex {

namespace {

std::atomic<long long> g_secondMs{1000};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isContentOp(const InPayload& e) { return e.op == ZVOP_WRITE_FILE || e.op == ZVOP_CREATE_FILE; }

// path equals base or lies below it.
bool isAtOrBelow(const std::string& path, const std::string& base) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    return path.size() == base.size() || path[base.size()] == '/' || base.back() == '/';
}

// base's part of path replaced by replacement (path is at or below base).
std::string rebase(const std::string& path, const std::string& base, const std::string& replacement) {
    return replacement + path.substr(base.size());
}

// An entry after which content written to path before it no longer belongs to path: a pending
// file rename from or onto it, or its deletion.
bool isBarrierFor(const InPayload& e, const std::string& path) {
    if (e.serverDone || e.skip) return false;
    if (e.op == ZVOP_RENAME) return e.path == path || e.toPath == path;
    if (e.op == ZVOP_DELETE_FILE) return e.path == path;
    return false;
}

// The fields a snapshot's copy carries are those of the entry now.
bool sameJournalFields(const InPayload& copy, const InPayload& e) {
    return copy.op == e.op && copy.skip == e.skip && copy.size == e.size && copy.offset == e.offset &&
           copy.serverDone == e.serverDone && copy.path == e.path && copy.toPath == e.toPath;
}

}  // namespace

ZVJournal& ZVJournal::instance() {
    static ZVJournal journal;
    return journal;
}

ZVJournal::~ZVJournal() {
    exiting_ = true;
    sleepWake_.notify_all();
    std::lock_guard<std::mutex> lock(startStopMutex_);
    if (thread_.joinable()) {
        ZVLog("~ZVJournal", LEVEL_INFORMATION) << " : " << "MARKING JOURNAL TO EXIT" << std::endl;
        thread_.join();
        ZVLog("~ZVJournal", LEVEL_INFORMATION) << " : " << "JOURNAL DESTROYED" << std::endl;
    }
}

void ZVJournal::setSecondForTests(std::chrono::milliseconds second) {
    g_secondMs = second.count() > 0 ? second.count() : 1000;
}

void ZVJournal::setReplayHookForTests(ReplayHook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    replayHook_ = std::move(hook);
}

void ZVJournal::wakeForTests() {
    {
        std::lock_guard<std::mutex> sleep(sleepMutex_);
        wake_ = true;
    }
    sleepWake_.notify_all();
}

void ZVJournal::initialize() {
    std::lock_guard<std::mutex> startStop(startStopMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (workerStarted_) return;
    if (thread_.joinable()) thread_.join();  // the previous session's worker has ended
    exiting_ = false;
    waitingForServer_ = false;
    cancelUpload_.reset();
    workerStarted_ = true;
    thread_ = std::thread([this] { worker(); });
}

void ZVJournal::worker() {
    ZVLog("worker", LEVEL_INFORMATION) << " : " << "JOURNAL WORKER THREAD STARTED" << std::endl;
    processJournal();
    ZVLog("worker", LEVEL_INFORMATION) << " : " << "JOURNAL WORKER THREAD EXITING" << std::endl;
    std::lock_guard<std::mutex> lock(mutex_);
    workerStarted_ = false;
}

void ZVJournal::setExiting(bool discard) {
    ZVLog("setExiting", LEVEL_INFORMATION) << " : " << " EXTERNAL REQUEST FOR JOURNAL TO EXIT " << std::endl;
    if (!discard) rescuePendingChanges();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        lookupCounts_.clear();
        rebuildIndex();
        lastCount_ = 0;
        touch();
        emptied_.notify_all();
    }
    exiting_ = true;
    cancelUpload_.set();  // what an upload in flight carried is in Recovered by now
    sleepWake_.notify_all();
    std::lock_guard<std::mutex> startStop(startStopMutex_);
    if (thread_.joinable()) thread_.join();
}

int ZVJournal::rescuePendingChanges() {
    toldSignedOut_ = false;  // a session ends or a new one begins: its end is told afresh
    JournalSnapshot pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : entries_) pending.push_back(e->journalCopy());
        entries_.clear();
        lookupCounts_.clear();
        rebuildIndex();
        lastCount_ = 0;
        touch();
        emptied_.notify_all();
    }
    ZVUtil& util = ZVUtil::instance();
    std::set<std::string> copied;
    int count = 0;
    // Renames and deletions that only the server could carry out are dropped with the journal;
    // nothing of their content is lost (the server keeps it), but the user is told they were not
    // sent. Paths made by an earlier pending entry never reached the server: nothing to tell.
    int unsent = 0;
    std::set<std::string> madeHere;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const InPayload& e = *pending[i];
        if (e.skip || e.serverDone || StaticUtils::isTempFile(e.path) ||
            (e.op == ZVOP_RENAME && StaticUtils::isTempFile(e.toPath)))
            continue;
        if (e.op == ZVOP_CREATE_FILE) madeHere.insert(e.path);
        if (e.op == ZVOP_DELETE_FILE && !madeHere.count(e.path)) ++unsent;
        if (e.op != ZVOP_RENAME) continue;
        const bool moved = madeHere.count(e.path) > 0;
        madeHere.insert(e.toPath);
        if (moved) continue;
        // Counted once per item: a later pending rename of the target carries the same move on.
        bool later = false;
        for (std::size_t j = i + 1; j < pending.size() && !later; ++j)
            later = pending[j]->op == ZVOP_RENAME && !pending[j]->serverDone && pending[j]->path == e.toPath;
        std::error_code ec;
        if (!later && !std::filesystem::is_regular_file(ZVLocalFS::instance().cacheFilePath(e.toPath), ec)) ++unsent;
    }
    for (const auto& e : pending) {
        std::string drivePath;
        if (isContentOp(*e)) drivePath = e->path;
        else if (e->op == ZVOP_RENAME && !e->serverDone) drivePath = e->toPath;
        if (drivePath.empty() || !copied.insert(drivePath).second) continue;
        // A save cut short holds only some of what the program wrote: never kept as its version.
        if (ZVLocalFS::instance().isFailedSave(drivePath) && ZVLocalFS::instance().discardFailedSave(drivePath)) {
            tellFailedSave(drivePath);
            continue;
        }
        const std::string file = ZVLocalFS::instance().cacheFilePath(drivePath);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        // Moved, not copied: left in the cache, the next sign-in would take it for a killed
        // process's leftover and save it a second time. One that failed stays for that chance.
        if (util.moveToRecoveredQuietly(util.x2Remote(drivePath), file).empty()) continue;
        ++count;
    }
    if (count > 0 || unsent > 0) {
        std::string text;
        if (count > 0)
            text = std::to_string(count) + (count == 1 ? " change" : " changes") +
                   " not yet sent to the server saved in " + util.getRecoveredFolder();
        if (unsent > 0)
            text += (text.empty() ? "" : "; ") + std::to_string(unsent) +
                    (unsent == 1 ? " rename or deletion" : " renames or deletions") +
                    " not sent to the server: the server keeps those items as they were";
        ZVLog("rescuePendingChanges", LEVEL_WARNING) << " : " << text << std::endl;
        ZVNotifier::instance().insertActivityMessage(text);
        uiPostEvent(SHOW_NOTIFICATION, text, 1);
    }
    return count;
}

bool ZVJournal::signedOutByServer() {
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    return c && c->signedOutByServer();
}

void ZVJournal::tellSignedOut() {
    if (toldSignedOut_.exchange(true)) return;
    std::size_t pending = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending = entries_.size();
    }
    const std::string text = "The server ended the session. Please sign in again; changes not yet sent to the "
                             "server (" + std::to_string(pending) + ") are kept until then";
    ZVLog("tellSignedOut", LEVEL_WARNING) << " : " << text << std::endl;
    ZVNotifier::instance().insertActivityMessage(text);
    uiPostEvent(LOGOUT_CLIENT, text, 1);
}

JournalSnapshot ZVJournal::getJournalEntries() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Readers only read the copies and the worker's collation works on the entries themselves, so
    // a copy is shared by every state in which its entry is unchanged. The queue mostly only loses
    // entries at its front and gains them at its end, so the old copies are met in the same order.
    // The sources are held: an entry met again is that entry, never a new one at a freed address.
    if (snapshotGeneration_ != generation_.load()) {
        const std::size_t k =
            entries_.empty() ? snapshotSources_.size()
                             : static_cast<std::size_t>(std::find(snapshotSources_.begin(), snapshotSources_.end(),
                                                                  entries_.front()) -
                                                        snapshotSources_.begin());
        const std::size_t kept = snapshotSources_.size() - std::min(k, snapshotSources_.size());
        if (snapshotEpoch_ == fieldsEpoch_ && kept <= entries_.size()) {
            // Only taken from the front and added at the end since (anything else changes the
            // epoch): drop the copies of what left, copy what came.
            snapshot_.erase(snapshot_.begin(), snapshot_.begin() + static_cast<std::ptrdiff_t>(snapshotSources_.size() - kept));
            snapshotSources_.erase(snapshotSources_.begin(),
                                   snapshotSources_.begin() + static_cast<std::ptrdiff_t>(snapshotSources_.size() - kept));
            for (std::size_t i = kept; i < entries_.size(); ++i) {
                snapshot_.push_back(entries_[i]->journalCopy());
                snapshotSources_.push_back(entries_[i]);
            }
        } else {
            JournalSnapshot fresh;
            std::vector<InPayloadPtr> sources;
            fresh.reserve(entries_.size());
            sources.reserve(entries_.size());
            std::size_t j = k;
            for (const auto& e : entries_) {
                InPayloadPtr copy;
                if (j < snapshotSources_.size() && snapshotSources_[j] == e) {
                    if (sameJournalFields(*snapshot_[j], *e)) copy = snapshot_[j];
                    ++j;
                }
                fresh.push_back(copy ? copy : e->journalCopy());
                sources.push_back(e);
            }
            snapshot_.swap(fresh);
            snapshotSources_.swap(sources);
        }
        snapshotGeneration_ = generation_.load();
        snapshotEpoch_ = fieldsEpoch_;
    }
    return snapshot_;
}

void ZVJournal::indexAdd(InPayload* e) {
    if (!e->path.empty()) byPath_[e->path].push_back(e);
    if (!e->toPath.empty() && e->toPath != e->path) byPath_[e->toPath].push_back(e);
}

void ZVJournal::indexRemoveFront(InPayload* e) {
    for (const std::string* p : {&e->path, &e->toPath}) {
        if (p->empty() || (p == &e->toPath && e->toPath == e->path)) continue;
        auto it = byPath_.find(*p);
        if (it == byPath_.end()) continue;
        auto& list = it->second;
        // The front of the queue is the first of each of its paths.
        if (!list.empty() && list.front() == e) list.pop_front();
        else list.erase(std::remove(list.begin(), list.end(), e), list.end());
        if (list.empty()) byPath_.erase(it);
        dirtyPaths_.insert(*p);
    }
}

void ZVJournal::removeFrontLocked() {
    const InPayloadPtr entry = entries_.front();
    unrecordLookup(entry->path);
    unrecordLookup(entry->toPath);
    indexRemoveFront(entry.get());
    entries_.pop_front();
    if (digested_ > 0) --digested_;
    touch();
}

void ZVJournal::beginReplayForTests() {
    std::lock_guard<std::mutex> lock(mutex_);
    replaying_ = entries_.empty() ? nullptr : entries_.front();
}

void ZVJournal::takeFirstForTests() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entries_.empty() && entries_.front() == replaying_) removeFrontLocked();
    replaying_.reset();
}

void ZVJournal::rebuildIndex() {
    ++fieldsEpoch_;
    byPath_.clear();
    for (const auto& e : entries_) indexAdd(e.get());
    dirtyPaths_.clear();
    digested_ = 0;
    fullDigest_ = true;
}

const std::deque<InPayload*>& ZVJournal::entriesNaming(const std::string& drivePath) const {
    static const std::deque<InPayload*> none;
    auto it = byPath_.find(drivePath);
    return it == byPath_.end() ? none : it->second;
}

void ZVJournal::recordLookup(const std::string& path) {
    if (path.empty()) return;
    ZVLog("recordLookup", LEVEL_TRACE) << " : " << path << std::endl;
    ++lookupCounts_[path];
}

void ZVJournal::unrecordLookup(const std::string& path) {
    if (path.empty()) return;
    auto it = lookupCounts_.find(path);
    if (it == lookupCounts_.end()) return;
    ZVLog("unrecordLookup", LEVEL_TRACE) << " : " << path << std::endl;
    if (--it->second <= 0) lookupCounts_.erase(it);
}

void ZVJournal::followServerRenameLocked(const std::string& from, const std::string& to) {
    for (auto& e : entries_) {
        // What the server already did named the namespace of its own time; only pending work
        // must follow its item to the new place.
        if (e->serverDone) continue;
        for (std::string* field : {&e->path, &e->toPath}) {
            if (!isAtOrBelow(*field, from)) continue;
            const std::string old = *field;
            unrecordLookup(old);
            *field = rebase(old, from, to);
            recordLookup(*field);
            ZVLog("renameJournalUpto", LEVEL_INFORMATION)
                << " : " << ZVUtil::getOpString(e->op) << " : " << old << " ===> " << *field << std::endl;
        }
    }
}

void ZVJournal::addJournalEntry(const InPayloadPtr& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    activity_ = true;
    lastActivityMs_ = steadyMs();
    if (entry->op == ZVOP_WRITE_FILE) {
        // A pending upload of this path sends the latest content anyway, unless a rename or
        // delete of the path stands between it and now (then that content belongs elsewhere).
        const auto& named = entriesNaming(entry->path);
        for (auto it = named.rbegin(); it != named.rend(); ++it) {
            const InPayload& e = **it;
            if (*it == replaying_.get()) continue;
            if (isBarrierFor(e, entry->path)) break;
            if (!e.skip && isContentOp(e) && e.path == entry->path) {
                ZVLog("addJournalEntry", LEVEL_TRACE)
                    << " : " << "Skipping entering write rec in journal for " << entry->path << std::endl;
                return;
            }
        }
    }
    if (entry->op == ZVOP_RENAME && entry->serverDone) {
        followServerRenameLocked(entry->path, entry->toPath);
        rebuildIndex();
    }
    entries_.push_back(entry);
    indexAdd(entry.get());
    recordLookup(entry->path);
    recordLookup(entry->toPath);
    touch();
    // The worker starts counting quiet time from the first entry on, and does not wait at all
    // once the queue is long.
    if (entries_.size() == 1 || entries_.size() == 101) {
        {
            std::lock_guard<std::mutex> sleep(sleepMutex_);  // a leaf: taken nowhere else with another
            wake_ = true;
        }
        sleepWake_.notify_all();
    }
}

bool ZVJournal::isJournalProcessingRequired(const std::string& drivePath) {
    ZVLog("isJournalProcessingRequired", LEVEL_TRACE) << " : " << drivePath << std::endl;
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted paths that begin with drivePath come right after it in the map's order; those that
    // drivePath begins with are among its leading parts.
    auto it = lookupCounts_.lower_bound(drivePath);
    if (it != lookupCounts_.end() && it->first.compare(0, drivePath.size(), drivePath) == 0) return true;
    const std::string_view asked(drivePath);
    for (std::size_t n = 1; n < asked.size(); ++n)
        if (lookupCounts_.find(asked.substr(0, n)) != lookupCounts_.end()) return true;
    return false;
}

bool ZVJournal::isPendingUpload(const std::string& serverPath) {
    const std::string drivePath = ZVUtil::instance().x2Local(serverPath);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const InPayload* e : entriesNaming(drivePath)) {
        ZVLog("isPendingUpload", LEVEL_DEBUG) << " : " << ZVUtil::getOpString(e->op) << " : " << drivePath << " === "
                                              << e->path << " : " << e->toPath << std::endl;
        if (isContentOp(*e) && e->path == drivePath) return true;
        if (e->op == ZVOP_RENAME && e->toPath == drivePath) return true;
    }
    return false;
}

bool ZVJournal::flushEntriesUnder(const std::string& drivePath, std::chrono::milliseconds timeout,
                                  const std::atomic<bool>* interrupted) {
    auto touches = [this, &drivePath] {
        for (const auto& e : entries_)
            if (isAtOrBelow(e->path, drivePath) || isAtOrBelow(e->toPath, drivePath)) return true;
        return false;
    };
    std::unique_lock<std::mutex> lock(mutex_);
    if (!touches()) return true;
    ++urgent_;
    sleepWake_.notify_all();
    // Waits only while the journal can drain: not without a worker, nor while the entry at the
    // head waits for the server to answer again or for a new sign-in. An interrupted caller is
    // looked at every tenth of a second.
    auto over = [&] {
        return !touches() || exiting_ || !workerStarted_ || waitingForServer_ ||
               (interrupted && interrupted->load());
    };
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!over() && std::chrono::steady_clock::now() < end)
        emptied_.wait_for(lock, interrupted ? std::chrono::milliseconds(100) : timeout);
    const bool done = !touches();
    --urgent_;
    if (!done)
        ZVLog("flushEntriesUnder", LEVEL_ERROR) << " : " << drivePath << " : pending changes cannot be sent now"
                                                << std::endl;
    return done;
}

namespace {
bool touchesFolder(const InPayload& e, const std::string& drivePath) {
    return isAtOrBelow(e.path, drivePath) || isAtOrBelow(e.toPath, drivePath);
}
}  // namespace

void ZVJournal::holdReplayUnder(const std::string& drivePath, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    holds_.push_back(drivePath);
    holdsChanged_.wait_for(lock, timeout,
                           [&] { return exiting_ || !replaying_ || !touchesFolder(*replaying_, drivePath); });
}

void ZVJournal::releaseReplayHold(const std::string& drivePath) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(holds_.begin(), holds_.end(), drivePath);
        if (it != holds_.end()) holds_.erase(it);
    }
    holdsChanged_.notify_all();
}

void ZVJournal::beginLocalRename(const std::string& drivePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    localRenames_.insert(drivePath);
}

void ZVJournal::endLocalRename(const std::string& drivePath) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = localRenames_.find(drivePath);
        if (it != localRenames_.end()) localRenames_.erase(it);
    }
    holdsChanged_.notify_all();
}

bool ZVJournal::waitForLocalRename(const std::string& drivePath) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto renaming = [&] {
        for (const auto& r : localRenames_)
            if (isAtOrBelow(drivePath, r)) return true;
        return false;
    };
    if (!renaming()) return false;
    ++localRenameWaits_;
    // Bounded: the rename queues its entry right after the move, without waiting on the worker.
    holdsChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return exiting_ || !renaming(); });
    return true;
}

void ZVJournal::waitWhileRenameInFlight(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    holdsChanged_.wait_for(lock, timeout, [this] {
        return exiting_ || !replaying_ || replaying_->op != ZVOP_RENAME || replaying_->serverDone;
    });
}

bool ZVJournal::waitUntilEmpty(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return emptied_.wait_for(lock, timeout, [this] { return entries_.empty(); });
}

std::string ZVJournal::resolveRenameSource(const JournalSnapshot& snapshot, const std::string& drivePath) {
    std::string current = drivePath;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const InPayload& e = **it;
        if (e.skip || e.serverDone) continue;
        if (e.op == ZVOP_RENAME && e.toPath == current) {
            current = e.path;
        } else if ((e.op == ZVOP_CREATE_FILE || e.op == ZVOP_CREATE_FOLDER || e.op == ZVOP_DELETE_FILE ||
                    e.op == ZVOP_RENAME) &&
                   e.path == current) {
            break;  // made, removed or moved away here: nothing older stands behind this name
        }
    }
    return current;
}

bool ZVJournal::shouldReplay(std::size_t pending, std::size_t lastCount, bool activity, double secondsWaited) {
    if (pending == 0) return false;
    return pending > 100 || secondsWaited > 300 || (pending == lastCount && !activity);
}

// ---- collation

void ZVJournal::collateDeletes() {
    ++fieldsEpoch_;
    // Deleting a folder on the server removes what lies under it then: only deletes older than the
    // folder's own, and only when the journal sends the folder's delete, are covered by it. A
    // folder the server deleted when it was asked proves nothing about entries that a later
    // folder rename moved under its old name.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const InPayloadPtr& d = entries_[i];
        if (d->op != ZVOP_DELETE_FILE || d->skip || d->serverDone) continue;
        const std::string folder = ZVUtil::appendSlash(d->path);
        for (std::size_t j = 0; j < i; ++j) {
            const InPayloadPtr& s = entries_[j];
            if (s->op != ZVOP_DELETE_FILE || s->path == d->path) continue;
            if (s->path.compare(0, folder.size(), folder) == 0) s->skip = true;
        }
    }
}

void ZVJournal::renameJournalUpto(std::size_t i) {
    const InPayloadPtr rename = entries_[i];
    ZVUtil::printPayload("RENAMING JOURNAL FOR: ", rename, false);
    std::vector<InPayloadPtr> moved;
    // Only content written since the path last changed hands: walking back from the rename, a
    // delete of the path or another rename from or onto it ends what the rename carries.
    std::size_t first = 0;
    for (std::size_t j = i; j-- > 0;) {
        const InPayload& e = *entries_[j];
        if (!e.skip && !e.serverDone && (e.op == ZVOP_DELETE_FILE || e.op == ZVOP_RENAME) &&
            (isAtOrBelow(e.path, rename->path) || (e.op == ZVOP_RENAME && isAtOrBelow(e.toPath, rename->path)))) {
            first = j + 1;
            break;
        }
    }
    for (std::size_t j = first; j < i; ++j) {
        const InPayloadPtr& e = entries_[j];
        if (e->skip || !isContentOp(*e) || !isAtOrBelow(e->path, rename->path)) continue;
        const std::string old = e->path;
        unrecordLookup(old);
        e->path = rebase(old, rename->path, rename->toPath);
        recordLookup(e->path);
        ZVLog("renameJournalUpto", LEVEL_INFORMATION)
            << " : " << ZVUtil::getOpString(e->op) << " : " << old << " ===> " << e->path << std::endl;
        moved.push_back(e);
    }
    if (moved.empty()) return;
    // The content lives under the new name, which the server has only once the rename is
    // replayed: upload it after the rename, never before (the rename would put the old content
    // over it).
    for (const auto& e : moved) entries_.erase(std::find(entries_.begin(), entries_.end(), e));
    auto at = std::find(entries_.begin(), entries_.end(), rename);
    entries_.insert(std::next(at), moved.begin(), moved.end());
    rebuildIndex();
    touch();
}

void ZVJournal::collateWrites() {
    // Per path, the content entry that will upload it since the path last changed hands. A later
    // write of the same run is covered by it; a creation followed by a write is covered by the
    // write. What a path's entries decide depends on no other path's.
    ++fieldsEpoch_;
    for (const auto& [path, named] : byPath_) {
        (void)named;
        collateWritesOf(path);
    }
}

void ZVJournal::collateWritesOf(const std::string& drivePath) {
    InPayload* uploader = nullptr;
    for (InPayload* ptr : entriesNaming(drivePath)) {
        InPayload& e = *ptr;
        if (e.skip) continue;
        if (!e.serverDone && (e.op == ZVOP_RENAME || e.op == ZVOP_DELETE_FILE)) {
            if (e.path == drivePath || (e.op == ZVOP_RENAME && e.toPath == drivePath)) uploader = nullptr;
            continue;
        }
        if (!isContentOp(e) || e.path != drivePath) continue;
        if (!uploader) {
            uploader = &e;
        } else if (e.op == ZVOP_WRITE_FILE) {
            if (uploader->op == ZVOP_CREATE_FILE) {
                uploader->skip = true;  // the write uploads the new file
                uploader = &e;
            } else {
                e.skip = true;
            }
            ++fieldsEpoch_;
            remarked_.insert(drivePath);
        }
    }
}

void ZVJournal::digest() {
    std::lock_guard<std::mutex> lock(mutex_);
    digestLocked();
}

void ZVJournal::digestLocked() {
    // While entries are only appended and taken from the front, a digest changes only the write
    // collation of the paths that new writes, creations and folders name, of those an entry
    // taken from the front named, and of those whose marks the last digest changed (a skip set
    // then can make the next pass skip another entry). Anything else (a rename, a delete,
    // rewritten paths) collates the whole queue again.
    bool incremental = !fullDigest_ && digested_ <= entries_.size();
    for (std::size_t i = digested_; incremental && i < entries_.size(); ++i) {
        const ZVOP op = entries_[i]->op;
        incremental = op == ZVOP_WRITE_FILE || op == ZVOP_CREATE_FILE || op == ZVOP_CREATE_FOLDER;
    }
    if (incremental) {
        std::set<std::string> paths;
        paths.swap(dirtyPaths_);
        for (std::size_t i = digested_; i < entries_.size(); ++i)
            if (isContentOp(*entries_[i])) paths.insert(entries_[i]->path);
        for (const std::string& p : paths) collateWritesOf(p);
        digested_ = entries_.size();
        dirtyPaths_ = std::move(remarked_);
        remarked_.clear();
        touch();
        return;
    }
    collateDeletes();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        InPayload& e = *entries_[i];
        if (e.op == ZVOP_RENAME && !e.serverDone && !e.skip && i > 0) {
            const InPayloadPtr rename = entries_[i];
            renameJournalUpto(i);
            i = static_cast<std::size_t>(std::find(entries_.begin(), entries_.end(), rename) - entries_.begin());
        }
    }
    collateWrites();
    rebuildIndex();
    fullDigest_ = false;
    digested_ = entries_.size();
    dirtyPaths_ = std::move(remarked_);
    remarked_.clear();
    touch();  // skip marks and moved paths: readers' copies are made afresh
}

void ZVJournal::setEntriesForTests(const JournalSnapshot& entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.assign(entries.begin(), entries.end());
    lookupCounts_.clear();
    for (const auto& e : entries_) {
        recordLookup(e->path);
        recordLookup(e->toPath);
    }
    rebuildIndex();
    touch();
}

JournalSnapshot ZVJournal::entriesForTests() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++fieldsEpoch_;  // the caller holds the live entries
    return JournalSnapshot(entries_.begin(), entries_.end());
}

void ZVJournal::refreshRemoteCache() {
    for (const auto& [path, record] : filesToUpdate_) {
        std::string name;
        if (!ZVRemoteFS::instance().updateCachedFile(path, record))
            foldersToRefresh_.insert(ZVUtil::getFolderPath(path, name));
    }
    filesToUpdate_.clear();
    for (const std::string& folder : foldersToRefresh_)
        ZVRemoteFS::instance().dropCachedFolderData(ZVUtil::stripTrailingSlash(folder));
    foldersToRefresh_.clear();
}

// ---- the worker

double ZVJournal::sleepSeconds(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(sleepMutex_);
    sleepWake_.wait_for(lock, std::chrono::milliseconds(static_cast<std::int64_t>(seconds * g_secondMs.load())),
                        [this] { return exiting_.load() || urgent_.load() > 0 || wake_.exchange(false); });
    const auto slept = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(slept).count() / static_cast<double>(g_secondMs.load());
}

void ZVJournal::processJournal() {
    double waited = 0;
    int attempt = 0;
    int follows = 0;  // times the entry at the head followed its file
    while (!exiting_) {
        std::size_t n = 0, last = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            n = entries_.size();
            last = lastCount_;
        }
        const bool active = activity_.load();
        // The count and the activity flag are taken at the end of the last wait: an entry added
        // just before that looks settled, and its wake cuts the quiet wait short. The quiet
        // second is therefore asked of the clock too.
        const bool quiet = static_cast<double>(steadyMs() - lastActivityMs_.load()) / g_secondMs.load() >=
                           QUIET_SECONDS;
        if (attempt > 0 || (n > 0 && urgent_ > 0) ||
            (shouldReplay(n, last, active, waited) && (quiet || n > 100 || waited > 300))) {
            ZVLog("processJournal", LEVEL_INFORMATION) << " : " << n << " Journal Entry found : Processing "
                                                       << std::endl;
            InPayloadPtr entry, copy;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A folder being renamed on the server: the entries under it wait until the journal
                // has followed it to its new name. Asked of the entry the digest puts first.
                auto held = [this] {
                    if (exiting_ || entries_.empty()) return false;
                    for (const auto& h : holds_)
                        if (touchesFolder(*entries_.front(), h)) return true;
                    return false;
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                for (;;) {
                    if (attempt == 0) digestLocked();
                    if (!held() || holdsChanged_.wait_until(lock, deadline) == std::cv_status::timeout) break;
                }
                if (!entries_.empty()) {
                    entry = entries_.front();
                    replaying_ = entry;
                    copy = entry->journalCopy();
                    touch();  // a reader's pass that began before may meet the server changed
                }
            }
            bool done = true;
            bool signedOut = false;
            InPayloadPtr giveUp;
            ReplayHook hook;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hook = replayHook_;
            }
            if (copy && hook) hook(*copy, false);
            if (copy) done = processJournalRec(copy, attempt);
            if (copy && hook) hook(*copy, true);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                replaying_.reset();
                holdsChanged_.notify_all();
                refreshRemoteCache();
                if (followFile_ && !exiting_ && ++follows <= MAX_FOLLOWS) {
                    // Renamed or deleted locally while it was being sent: the entry stays at the
                    // front, and the next digest moves it along with its file (or drops it).
                    followFile_ = false;
                    attempt = 0;
                    touch();
                } else if (!done && !exiting_ && signedOutByServer()) {
                    // The server ended the session: the entry waits with its tries unspent, for
                    // the session to work again or for the next sign-in, which saves whatever is
                    // still pending in Recovered. Sent meanwhile, it could only fail.
                    signedOut = true;
                    waitingForServer_ = true;
                } else if (done || attempt >= 3 || exiting_) {
                    waitingForServer_ = false;
                    // Only a reply the session answered means it works again: an entry done
                    // without asking the server (a skipped one) is no sign of that, and clearing
                    // the flag then would ask the user a second time for the same session end.
                    if (done && !signedOutByServer()) toldSignedOut_ = false;
                    if (done && copy && !copy->skip) ++sent_;
                    // A file that keeps moving on under its upload: given up, never kept at the
                    // head of the queue for ever.
                    if (followFile_ && !exiting_) giveUp = copy;
                    followFile_ = false;
                    follows = 0;
                    attempt = 0;
                    if (!entries_.empty() && entries_.front() == entry) {
                        removeFrontLocked();
                        if (lastCount_ > 0) --lastCount_;
                        emptied_.notify_all();
                    }
                } else {
                    ++attempt;  // the server could not be reached: the same entry again, later
                    waitingForServer_ = true;
                }
                emptied_.notify_all();  // a folder delete waiting on the queue looks at it again
            }
            if (giveUp) giveUpEntry(giveUp);
            waited = 0;
            if (exiting_) break;
            if (signedOut) {
                tellSignedOut();
                sleepSeconds(8);
                continue;
            }
            if (attempt > 0) sleepSeconds(1 << attempt);
            continue;
        }
        if (n > 0)
            ZVLog("processJournal", LEVEL_INFORMATION)
                << " : " << (active ? "Journal Queisced. Waiting" : "Journal is active. Waiting") << std::endl;
        std::size_t now = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            activity_ = false;
            lastCount_ = entries_.size();
            now = lastCount_;
        }
        if (now == 0) {
            waited += sleepSeconds(2);  // the first new entry wakes it
        } else {
            // One quiet second: a file written in many pieces still goes up once, after the
            // writing stopped, and a drive that fell quiet sees its changes on the server soon.
            ZVLog("processJournal", LEVEL_INFORMATION) << " : " << "Waiting for " << QUIET_SECONDS
                                                       << " seconds for journal to process " << now << " items"
                                                       << std::endl;
            // Counted from the last change, not from now: the replay starts one quiet second
            // after the writing stopped.
            const double since = static_cast<double>(steadyMs() - lastActivityMs_.load()) / g_secondMs.load();
            if (since < QUIET_SECONDS) waited += sleepSeconds(QUIET_SECONDS - since);
        }
    }
    ZVLog("processJournal", LEVEL_INFORMATION) << " : " << "PROCESS LOOP COMPLETE " << std::endl;
}

}  // namespace Zarvex
