#pragma once

// Gives back the server locks that lock-on-edit took: every 5 seconds each path locked for longer
// than "autounlockseconds" (default 30) is unlocked, unless the journal still holds work for it.
// A new session starts it afresh; at the end of a session every lock it holds is given back.
//
// mutex_ guards the locked paths and is held for a whole cycle, server requests included; it
// comes after the per-path exclusive access and before the journal's and the notifier's mutexes.

#include <Poco/Timestamp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Zarvex {

class ZVLocker {
public:
    static ZVLocker& instance();
    ~ZVLocker();

    /// The path's lock time becomes now (added or renewed).
    void addLockRequest(const std::string& path);
    bool isLocked(const std::string& path);
    /// One cycle: unlocks what has expired and is not pending.
    void unLock();
    /// Starts the thread for a new session (no-op while it runs).
    void start();
    /// Ends the session's locking: stops the thread, then gives back every lock still held
    /// (best effort, logged); the paths then count as unlocked.
    void stop();
    bool isRunning() const { return running_.load(); }

    /// The cycle length (5 s); tests shorten it (0 restores it).
    static void setCycleForTests(std::chrono::milliseconds cycle);

private:
    ZVLocker() = default;
    void process();
    void wakeToExit();

    std::atomic<bool> exiting_{false};
    std::atomic<bool> running_{false};
    std::mutex startStopMutex_;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Poco::Timestamp> locked_;  // guarded by mutex_
    std::mutex sleepMutex_;
    std::condition_variable wake_;
};

}  // namespace Zarvex
