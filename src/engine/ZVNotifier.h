#pragma once

// The engine's channel to the user: texts for desktop notifications posted one per 5-second
// cycle, the network and latency warnings, the activity list in the settings database and the
// upload queue the activity viewer shows.
//
// Its mutexes each guard one thing and come last in the engine's lock order; the only two ever
// held together are the activity writer's, taken before the activity queue's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Zarvex {

class ZVNotifier {
public:
    static ZVNotifier& instance();
    ~ZVNotifier();

    /// Queues a text for a notification unless muted or already waiting.
    void addNotification(const std::string& text);
    /// Queues a line for the activity list; a writer thread stores queued lines together, so a
    /// request never waits for the database's disk write.
    void insertActivityMessage(const std::string& text);
    /// The activity list, lines still queued stored first.
    void getActivityMessages(std::map<int, std::string>& out);
    /// Stores every queued activity line now.
    void flushActivityMessages();
    /// "path#status" lines: chunked uploads in flight, then the journal's pending entries.
    void getUploadQueue(std::vector<std::string>& out);
    void setNetworkErrorNotification();
    void resetNetworkErrorNotification();
    void setLatencyErrorNotification(const std::string& path);

    /// One cycle's steps, in order (the thread calls them; tests call them directly).
    void notify();
    void processNetworkStep();
    void processNetworkErrorNotification();
    void processLatencyErrorNotification();
    /// Stops (true) or resumes the thread's cycles, so a test can drive them alone.
    void pauseForTests(bool paused) { paused_ = paused; }
    std::vector<std::string> pendingForTests();

    static inline const std::string NETWORK_WARNING =
        "Trouble retrieving file list. Please check network connection ! ";
    static inline const std::string LATENCY_WARNING =
        "Slow network speed or high number of items causing high latency in retrieving folder listing! -> ";

private:
    ZVNotifier();
    void process();

    std::mutex queueMutex_;
    std::mutex networkMutex_;
    std::mutex latencyMutex_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::deque<std::string> pending_;  // guarded by queueMutex_
    std::unordered_set<std::string> pendingTexts_;  // guarded by queueMutex_: those of pending_
    const int quietSeconds_ = 60;
    bool networkError_ = false;        // guarded by networkMutex_
    bool quietPeriod_ = false;         // the notifier's cycle only
    int quietCycles_ = 0;              // the notifier's cycle only
    int latencyCount_ = 0;             // guarded by latencyMutex_
    std::string latencyPath_;          // guarded by latencyMutex_
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    std::thread thread_;
    void writeActivities();
    std::mutex activityMutex_;                  // guards activityQueue_
    std::condition_variable activityQueued_;
    std::vector<std::string> activityQueue_;
    std::mutex activityWriteMutex_;             // one batch written at a time, in queue order
    std::thread activityWriter_;
};

}  // namespace Zarvex
