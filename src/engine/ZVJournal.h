#pragma once

// The change journal: every local write, new file, new folder, rename and deletion in the order
// they happened, replayed against the server by one worker thread once the drive has been quiet
// for a while (or the queue is long, or nothing was replayed for five minutes).
//
// Order rules that keep the server equal to what the drive showed:
//  - a folder rename or delete the server already carried out rewrites the paths of older
//    entries at once, so every entry names the server's current place of its item;
//  - content (a write or a new file) is uploaded from the cache file as it is at replay time, so
//    it must be replayed after every pending file rename that moved it: such entries move behind
//    the rename that carries them;
//  - nested deletes of a deleted folder and writes superseded by another of the same content are
//    skipped.
// Entries that cannot be sent when the session ends are copied to Recovered, never dropped
// silently.
//
// mutex_ guards the entries (and their changeable fields), the lookup counts and lastCount; it
// comes after the per-path exclusive access and before the content cache's and listing cache's
// mutexes. The worker never holds it while it talks to the server.

#include "common/ZVConnectorXmlParser.h"
#include "engine/ZVTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <unordered_map>
#include <vector>

#include <Poco/Event.h>

namespace Zarvex {

class ZVJournal {
public:
    static ZVJournal& instance();
    ~ZVJournal();

    /// Starts the worker unless it runs already.
    void initialize();
    /// Ends the session's journal: every pending change is saved in Recovered (unless discard),
    /// the entries are dropped and the worker stops.
    void setExiting(bool discard = false);
    /// Copies the local files of pending writes, creations and rename targets to Recovered and
    /// tells the user once; the entries are dropped. Returns how many copies were made.
    int rescuePendingChanges();

    /// Tells the user that a save to drivePath was cut short and is not kept (see
    /// ZVLocalFS::isFailedSave).
    static void tellFailedSave(const std::string& drivePath);

    JournalSnapshot getJournalEntries();
    /// Changes with every change of the entries, so readers can tell whether the journal held still.
    std::uint64_t generation() const { return generation_.load(); }
    void addJournalEntry(const InPayloadPtr& entry);
    /// The path, a path it begins with, or one that begins with it has pending entries.
    bool isJournalProcessingRequired(const std::string& drivePath);
    /// A pending entry will send content to serverPath (a write or creation of it, a rename onto it).
    bool isPendingUpload(const std::string& serverPath);
    /// Replays at once, in journal order, every pending entry up to the last one that names
    /// drivePath or a path below it, however busy the drive is; true once none is left, false
    /// after timeout. A folder delete that the server carries out at once needs this: what was
    /// moved into or out of the folder must reach the server first.
    /// Waits only while the journal can send them, and ends early once *interrupted is set.
    bool flushEntriesUnder(const std::string& drivePath, std::chrono::milliseconds timeout,
                           const std::atomic<bool>* interrupted = nullptr);
    /// Until releaseReplayHold, no entry with a path at or below drivePath starts replaying; first
    /// waits (at most timeout) for such an entry already in flight. A folder the server renames at
    /// once needs this: an entry sent meanwhile would still name the folder's old path.
    void holdReplayUnder(const std::string& drivePath, std::chrono::milliseconds timeout);
    void releaseReplayHold(const std::string& drivePath);
    /// holdReplayUnder for as long as it lives ("" holds nothing).
    class ReplayHold {
    public:
        ReplayHold(std::string drivePath, std::chrono::milliseconds timeout) : path_(std::move(drivePath)) {
            if (!path_.empty()) instance().holdReplayUnder(path_, timeout);
        }
        ~ReplayHold() {
            if (!path_.empty()) instance().releaseReplayHold(path_);
        }
        ReplayHold(const ReplayHold&) = delete;
        ReplayHold& operator=(const ReplayHold&) = delete;

    private:
        std::string path_;
    };
    /// A rename of drivePath has moved (or is about to move) its cache copy and has not queued
    /// its entry yet: until endLocalRename, a replay that misses a file at or below drivePath
    /// waits for that entry rather than taking the file for deleted.
    void beginLocalRename(const std::string& drivePath);
    void endLocalRename(const std::string& drivePath);
    /// beginLocalRename for as long as it lives.
    class LocalRename {
    public:
        explicit LocalRename(std::string drivePath) : path_(std::move(drivePath)) { instance().beginLocalRename(path_); }
        ~LocalRename() { instance().endLocalRename(path_); }
        LocalRename(const LocalRename&) = delete;
        LocalRename& operator=(const LocalRename&) = delete;

    private:
        std::string path_;
    };
    /// Times a replay waited for a rename's entry (see beginLocalRename).
    int localRenameWaitsForTests() const { return localRenameWaits_.load(); }
    /// Waits (at most timeout) while a file rename is being sent: until it leaves the queue, the
    /// server may already show it while the queue still holds it, and a listing gathered then
    /// would show the file under neither name.
    void waitWhileRenameInFlight(std::chrono::milliseconds timeout);
    /// Changes the server took since the process started (for the headless drive's summary).
    std::uint64_t sentCount() const { return sent_.load(); }
    /// The last try of the first pending entry found no server to take it (unreachable, an error
    /// reply or the session ended); cleared once an entry is done.
    bool isWaitingForServer() const { return waitingForServer_.load(); }
    /// Waits until nothing is pending or timeout passed; true when empty.
    bool waitUntilEmpty(std::chrono::milliseconds timeout);
    /// Asks the user to sign in again (the session-expired event), once per ended session.
    void tellSignedOut();
    /// A filesystem request arrived (the worker waits for a quiet drive).
    void setActivity() { activity_ = true; }

    /// The drive path whose server copy the local item at drivePath stands on: follows pending
    /// renames back to their first source. drivePath itself when none leads to it.
    static std::string resolveRenameSource(const JournalSnapshot& snapshot, const std::string& drivePath);
    /// The worker's decision: replay now?
    static bool shouldReplay(std::size_t pending, std::size_t lastCount, bool activity, double secondsWaited);

    /// Collates the queue as the worker does before each replay.
    void digest();
    // The collation steps; the caller holds mutex_.
    void digestLocked();
    void collateDeletes();
    /// For a pending file rename at index i: content entries of its source move behind it.
    void renameJournalUpto(std::size_t i);
    void collateWrites();
    /// collateWrites for the entries that name drivePath alone (their outcome depends on nothing
    /// else), in journal order.
    void collateWritesOf(const std::string& drivePath);
    /// Test access to the queue as the worker sees it.
    void setEntriesForTests(const JournalSnapshot& entries);
    JournalSnapshot entriesForTests();
    /// The worker's steps around one replay, without sending anything: the first entry is taken
    /// to be in flight, then leaves the queue.
    void beginReplayForTests();
    void takeFirstForTests();

    /// The length of the worker's second; tests shorten it (0 ms restores 1000 ms).
    static void setSecondForTests(std::chrono::milliseconds second);
    /// Called on the worker with the entry it replays: before anything is sent (sent false), and
    /// after the replay but before the entry leaves the queue (sent true).
    using ReplayHook = std::function<void(const InPayload&, bool sent)>;
    void setReplayHookForTests(ReplayHook hook);
    /// Ends the worker's current wait, so a second shortened meanwhile takes effect now.
    void wakeForTests();
    /// The server copy is the one the local change was made on: same size and modification time
    /// as the download record; without a record, the server has no content under that name.
    /// unknown (when given) tells that the server could not be asked: then false, and the caller
    /// may ask again later.
    bool isOkToUpload(const std::string& drivePath, bool* unknown = nullptr);
    /// Uploads a copy of cacheFile (made outside the cache tree) into serverFolder under the
    /// cache file's name; the download record then names what the server holds. `vanished` tells
    /// a failure because the cache file was deleted or renamed away before its copy was taken:
    /// that later change has its own entry. With `taken` (the file entry being replayed), a file
    /// that has its name only since that entry's file was renamed away counts as vanished too.
    bool uploadFile(const std::string& serverFolder, const std::string& cacheFile, const std::string& drivePath,
                    std::string& error, bool& vanished, const InPayloadPtr& taken = nullptr);

    /// Folders whose listings the current replay changed (worker thread only).
    void addFolderToRefresh(const std::string& serverFolder) { foldersToRefresh_.insert(serverFolder); }
    /// A file the current replay sent (its server record) or deleted (empty record): written into
    /// the held listing, so a folder being filled is not listed again for every file sent.
    void addFileToUpdate(const std::string& serverPath, const Record& record) {
        filesToUpdate_.emplace_back(serverPath, record);
    }

private:
    ZVJournal() = default;
    void worker();
    void processJournal();
    /// Sleeps that many of the worker's seconds, less when woken; the seconds slept.
    double sleepSeconds(double seconds);
    /// Times an upload follows its file to a new place before the change is given up.
    static constexpr int MAX_FOLLOWS = 8;
    /// Tells the user that the change of entry could not be sent; its bytes, if any, go to
    /// Recovered (worker thread, without mutex_).
    void giveUpEntry(const InPayloadPtr& entry);
    /// Seconds without any request after which pending changes are sent.
    static constexpr int QUIET_SECONDS = 1;
    void recordLookup(const std::string& path);
    void unrecordLookup(const std::string& path);
    void refreshRemoteCache();
    void touch() { ++generation_; }
    // The index of the entries by path (mutex_ held).
    void indexAdd(InPayload* e);
    /// The first entry leaves the queue (after its replay).
    void removeFrontLocked();
    void indexRemoveFront(InPayload* e);
    /// After entries moved or their paths were rewritten; the next digest collates everything.
    void rebuildIndex();
    /// The entries that name drivePath as path or toPath, in journal order (empty when none).
    const std::deque<InPayload*>& entriesNaming(const std::string& drivePath) const;
    /// Rewrites the paths of older entries after a folder rename the server already did.
    void followServerRenameLocked(const std::string& from, const std::string& to);

    // Replay of one entry (worker thread): returns false when it should be tried again later.
    bool processJournalRec(const InPayloadPtr& entry, int attempt);
    bool handleCreateFileOP(const InPayloadPtr& entry, int attempt);
    bool handleCreateFolderOP(const InPayloadPtr& entry, int attempt);
    bool handleRenameOP(const InPayloadPtr& entry, int attempt);
    bool handleDeleteOP(const InPayloadPtr& entry, int attempt);
    /// After a failed request: true when the server cannot be reached at all, so trying the same
    /// entry again later may succeed.
    bool serverUnreachable();
    /// Right after a failed request: whether a later try may succeed (no answer, or a server error).
    bool worthRetrying();
    /// The server answered the last request with 401: it ended the session.
    static bool signedOutByServer();

    /// The server has serverPath (info gets its record). While the server cannot be reached at
    /// all, retry asks to try the entry again later; once the tries are spent it counts as there.
    bool remoteHas(const std::string& serverPath, Record& info, int attempt, bool& retry);
    /// The entry being replayed (copy is the worker's copy of it) was moved since it was taken: a
    /// folder rename rewrote its path, or a later pending rename takes its file away (before the
    /// path changes hands again: a rename after its deletion moves another file).
    bool movedOnSinceTaken(const InPayloadPtr& copy);
    /// The pending entries after the one being sent that name drivePath, in journal order
    /// (mutex_ held; none while nothing is being sent).
    std::vector<const InPayload*> namingAfterReplaying(const std::string& drivePath) const;
    /// A later pending entry uploads drivePath's content.
    bool laterUploadPending(const std::string& drivePath);
    /// Waits (worker, holding no lock) while a rename of drivePath or a folder above it has moved
    /// the cache copy without queuing its entry yet; true when it had to wait.
    bool waitForLocalRename(const std::string& drivePath);

    mutable std::mutex mutex_;
    std::deque<InPayloadPtr> entries_;             // guarded by mutex_
    std::map<std::string, int, std::less<>> lookupCounts_;  // guarded by mutex_
    // guarded by mutex_: every pending entry under each path it names (path and toPath), in
    // journal order, so that questions about one path visit only its own entries.
    std::unordered_map<std::string, std::deque<InPayload*>> byPath_;
    // guarded by mutex_: entries_[0, digested_) were collated by the last digest; since then
    // entries were only appended and taken from the front (dirtyPaths_ names what those named),
    // unless fullDigest_ asks for the whole queue again; dirtyPaths_ also names the paths whose
    // marks the last digest changed.
    std::size_t digested_ = 0;
    std::set<std::string> dirtyPaths_;
    std::set<std::string> remarked_;  // guarded by mutex_: paths whose marks the running digest changed
    bool fullDigest_ = true;
    std::size_t lastCount_ = 0;                    // guarded by mutex_
    bool workerStarted_ = false;                   // guarded by mutex_
    InPayloadPtr replaying_;                       // guarded by mutex_: the entry being sent
    bool followFile_ = false;  // worker only: the entry's file moved on mid-replay; digest it again
    bool uploadNotKept_ = false;  // worker only: the last upload was answered "OK" and is not on the server
    JournalSnapshot snapshot_;                     // guarded by mutex_: the copies of the last state read
    std::vector<InPayloadPtr> snapshotSources_;    // guarded by mutex_: the entry of each copy
    // guarded by mutex_: changes whenever a queued entry's fields may have changed (collation,
    // rewritten paths, a new queue); while it stays, a copy made of an entry still holds.
    std::uint64_t fieldsEpoch_ = 0;
    std::uint64_t snapshotEpoch_ = ~0ull;          // guarded by mutex_: fieldsEpoch_ of snapshot_
    std::uint64_t snapshotGeneration_ = ~0ull;     // guarded by mutex_
    std::thread thread_;                           // started and joined under startStopMutex_
    std::mutex startStopMutex_;
    std::atomic<bool> exiting_{false};
    std::atomic<bool> activity_{false};
    std::atomic<std::int64_t> lastActivityMs_{0};  // steady clock, when activity_ was last set
    std::atomic<int> urgent_{0};  // callers waiting in flushEntriesUnder
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> waitingForServer_{false};
    std::atomic<bool> toldSignedOut_{false};  // the user was asked to sign in again
    std::atomic<bool> wake_{false};  // an entry arrived that the worker should look at now
    ReplayHook replayHook_;  // guarded by mutex_; tests only
    std::atomic<std::uint64_t> generation_{0};
    std::set<std::string> foldersToRefresh_;       // worker thread only
    std::vector<std::pair<std::string, Record>> filesToUpdate_;  // worker thread only
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;            // cuts a sleep short when exiting
    std::condition_variable emptied_;              // with mutex_: an entry was removed
    std::vector<std::string> holds_;               // guarded by mutex_: see holdReplayUnder
    std::condition_variable holdsChanged_;         // with mutex_: a hold ended or a replay did
    std::multiset<std::string> localRenames_;      // guarded by mutex_: see beginLocalRename
    std::atomic<int> localRenameWaits_{0};
    Poco::Event cancelUpload_{Poco::Event::EVENT_MANUALRESET};  // set when the session ends
};

}  // namespace Zarvex
