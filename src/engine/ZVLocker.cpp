/*
 * Keeps a table of paths with the time each was locked, and sends unlock requests from a
 * background thread once that time is far enough back. addLockRequest() fills the table; process()
 * sleeps one cycle, then runs unLock(), which goes through the paths and consults the journal
 * before it gives an expired one back. stop() joins the thread first and empties the table
 * afterwards, so the thread's cycle is over by then. startStopMutex_ keeps start() and stop()
 * apart, and sleepMutex_ serves only the wake-up.
 */
#include "engine/ZVLocker.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Zarvex {

namespace {

std::atomic<long long> g_cycleMs{5000};

}  // namespace

ZVLocker& ZVLocker::instance() {
    static ZVLocker locker;
    return locker;
}

ZVLocker::~ZVLocker() {
    wakeToExit();
    if (thread_.joinable()) thread_.join();
}

void ZVLocker::setCycleForTests(std::chrono::milliseconds cycle) { g_cycleMs = cycle.count() > 0 ? cycle.count() : 5000; }

void ZVLocker::start() {
    std::lock_guard<std::mutex> lock(startStopMutex_);
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    // Cleared before the thread is made: process() tests it first and would end at once on the
    // value left by the last stop().
    exiting_ = false;
    running_ = true;
    thread_ = std::thread([this] { process(); });
}

void ZVLocker::stop() {
    {
        std::lock_guard<std::mutex> lock(startStopMutex_);
        wakeToExit();
        // The join can wait for a whole cycle in progress, and that cycle needs mutex_, so mutex_
        // is taken only after it.
        if (thread_.joinable()) thread_.join();
        running_ = false;
    }
    // Locks taken for this session go back now: nobody would give them back later.
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, when] : locked_) {
        (void)when;
        // Without a connector each path is logged as an error and still dropped below.
        const bool ok = connector && connector->unlockFile(path);
        ZVLog("unLock", ok ? LEVEL_INFORMATION : LEVEL_ERROR)
            << " : " << (ok ? "Unlocked " : "Could not unlock at session end: ") << path << std::endl;
    }
    locked_.clear();
}

void ZVLocker::wakeToExit() {
    // Set under the sleep mutex: a thread between its check and its wait would otherwise miss the
    // wake-up and sleep a whole cycle before it ends.
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        exiting_ = true;
    }
    wake_.notify_all();
}

void ZVLocker::process() {
    while (!exiting_) {
        {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(g_cycleMs.load()), [this] { return exiting_.load(); });
        }
        if (exiting_) break;
        unLock();
    }
}

void ZVLocker::addLockRequest(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    locked_[path] = Poco::Timestamp();
}

bool ZVLocker::isLocked(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return locked_.count(path) > 0;
}

void ZVLocker::unLock() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Poco::Timestamp now;
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    if (!connector) return;
    ZVUtil& util = ZVUtil::instance();
    ZVNotifier& notifier = ZVNotifier::instance();
    for (auto it = locked_.begin(); it != locked_.end();) {
        const std::string path = it->first;
        int limit = 30;
        if (util.hasCachedSetting("autounlockseconds")) {
            const std::string text = util.getCachedSetting("autounlockseconds");
            if (!StaticUtils::parseInt32(text, limit)) {
                ZVLog("unLock", LEVEL_ERROR) << " : " << "Failed converting " << text << " to valid number!" << std::endl;
                limit = 30;
            }
        }
        // Timestamps differ in microseconds: a limit of 30 gives 30000000, and a path exactly that
        // old stays locked. The cast comes before the product because 3000 seconds, 3000000000,
        // would overflow a 32-bit int.
        if (now - it->second <= static_cast<Poco::Timestamp::TimeDiff>(limit) * 1000000) {
            ++it;
            continue;
        }
        if (ZVJournal::instance().isPendingUpload(path)) {
            ZVLog("unLock", LEVEL_INFORMATION) << " : " << path << " has pending operations. Not unlocking" << std::endl;
            // The wait starts over: with a limit of 30, a path found pending 35 seconds after its
            // lock stays locked until more than 65 have passed.
            it->second = Poco::Timestamp();
            ++it;
            continue;
        }
        ZVLog("unLock", LEVEL_INFORMATION) << " : " << "Unlocking " << path << std::endl;
        if (connector->unlockFile(path)) {
            const std::string text = "Unlocked " + path;
            notifier.addNotification(text);
            notifier.insertActivityMessage(text);
            it = locked_.erase(it);
            continue;
        }
        std::string text = connector->getLastError();
        if (text.empty()) text = path + " Unlock failed";
        ZVLog("unLock", LEVEL_ERROR) << " : " << text << std::endl;
        notifier.insertActivityMessage(text);
        notifier.addNotification(text);
        // The entry keeps its old time, so the next cycle tries this path again.
        ++it;
    }
}

}  // namespace Zarvex
