/*
 * Collects texts from the engine and hands them on from two threads of its own, so a caller that
 * adds one only appends to a queue. process() wakes every five seconds and posts at most one
 * queued text, then looks at the network flag and the slow path; writeActivities() moves activity
 * lines to the database in batches. Both warnings also reach the activity list, through
 * insertActivityMessage(). On destruction the two threads are joined before a last flush, so lines
 * queued while they were ending are still stored.
 */
#include "engine/ZVNotifier.h"

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "engine/UIEvents.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"

#include <algorithm>

namespace Zarvex {

ZVNotifier& ZVNotifier::instance() {
    static ZVNotifier notifier;
    return notifier;
}

ZVNotifier::ZVNotifier() {
    // Made before this object is complete, so destroyed after it: the threads below, joined by
    // the destructor, may write to it until then.
    FsDB::instance();
    // Started in the body, when every member exists: the threads use mutexes that are declared
    // after thread_.
    thread_ = std::thread([this] { process(); });
    activityWriter_ = std::thread([this] { writeActivities(); });
}

ZVNotifier::~ZVNotifier() {
    {
        // Under the sleep mutex, so the thread cannot miss the wake-up between check and wait.
        std::lock_guard<std::mutex> lock(sleepMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> lock(activityMutex_);  // the same for the activity writer
    }
    activityQueued_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (activityWriter_.joinable()) activityWriter_.join();
    flushActivityMessages();
}

void ZVNotifier::writeActivities() {
    while (!stop_) {
        {
            std::unique_lock<std::mutex> lock(activityMutex_);
            // Later lines notify too, but the second wait tests only stop_, so they cannot cut the
            // 250 ms short.
            activityQueued_.wait(lock, [this] { return stop_.load() || !activityQueue_.empty(); });
            // A burst of messages (a folder being sent) goes to the disk in one transaction, not
            // in one each; readers of the log flush what is still queued themselves.
            activityQueued_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_.load(); });
        }
        flushActivityMessages();
    }
}

void ZVNotifier::flushActivityMessages() {
    // Held until the rows are handed to the database: a reader that calls in while the writer
    // saves a batch waits here, and so reads the list with that batch in it.
    std::lock_guard<std::mutex> write(activityWriteMutex_);
    std::vector<std::string> batch;
    {
        std::lock_guard<std::mutex> lock(activityMutex_);
        batch.swap(activityQueue_);
    }
    if (batch.empty()) return;
    std::vector<std::pair<std::string, int>> rows;
    rows.reserve(batch.size());
    for (auto& text : batch) rows.emplace_back(std::move(text), 0);
    FsDB::instance().addActivityMessages(rows);
}

void ZVNotifier::process() {
    while (!stop_) {
        {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            wake_.wait_for(lock, std::chrono::seconds(5), [this] { return stop_.load(); });
        }
        if (stop_) return;
        if (paused_) continue;
        notify();
        processNetworkStep();
        processLatencyErrorNotification();
    }
}

void ZVNotifier::addNotification(const std::string& text) {
    if (StaticUtils::isMuteMessagesEnabled()) return;
    std::lock_guard<std::mutex> lock(queueMutex_);
    // A text already waiting is not queued twice; a busy replay adds two for every file.
    if (pendingTexts_.insert(text).second) pending_.push_back(text);
}

std::vector<std::string> ZVNotifier::pendingForTests() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return std::vector<std::string>(pending_.begin(), pending_.end());
}

void ZVNotifier::insertActivityMessage(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(activityMutex_);
        activityQueue_.push_back(text);
    }
    activityQueued_.notify_one();
}

void ZVNotifier::getActivityMessages(std::map<int, std::string>& out) {
    flushActivityMessages();
    FsDB::instance().getActivities(out);
}

void ZVNotifier::setNetworkErrorNotification() {
    std::lock_guard<std::mutex> lock(networkMutex_);
    networkError_ = true;
}

void ZVNotifier::resetNetworkErrorNotification() {
    std::lock_guard<std::mutex> lock(networkMutex_);
    networkError_ = false;
}

void ZVNotifier::setLatencyErrorNotification(const std::string& path) {
    std::lock_guard<std::mutex> lock(latencyMutex_);
    latencyPath_ = path;
}

void ZVNotifier::notify() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (pending_.empty()) return;
    uiPostEvent(SHOW_NOTIFICATION, pending_.front(), 1);
    // Erased before the pop, while front() still refers to the text; from here on the same text
    // can be queued again.
    pendingTexts_.erase(pending_.front());
    pending_.pop_front();
}

void ZVNotifier::processNetworkStep() {
    if (quietPeriod_) {
        // 60 / 5 gives a limit of 12. The cycle that ends the quiet period returns as well, so an
        // error flagged meanwhile is reported in the following cycle at the earliest, unless
        // resetNetworkErrorNotification() has cleared it.
        if (quietCycles_ >= quietSeconds_ / 5) {
            quietPeriod_ = false;
            quietCycles_ = 0;
        }
        ++quietCycles_;
        return;
    }
    bool error = false;
    {
        std::lock_guard<std::mutex> lock(networkMutex_);
        error = networkError_;
    }
    if (error) processNetworkErrorNotification();
}

void ZVNotifier::processNetworkErrorNotification() {
    uiPostEvent(SHOW_NOTIFICATION, NETWORK_WARNING, 1);
    insertActivityMessage(NETWORK_WARNING);
    {
        std::lock_guard<std::mutex> lock(networkMutex_);
        networkError_ = false;
    }
    quietPeriod_ = true;
}

void ZVNotifier::processLatencyErrorNotification() {
    if (StaticUtils::isMuteMessagesEnabled()) return;
    std::lock_guard<std::mutex> lock(latencyMutex_);
    if (latencyPath_.empty()) return;
    // Counts cycles with a path set, not calls: twelve raise the count from 0 to 12, and the
    // thirteenth, about a minute after the first, posts the warning. A newer path replaces the
    // older one without restarting the count, and muted cycles do not count.
    if (latencyCount_ > 11) {
        const std::string text = LATENCY_WARNING + latencyPath_;
        uiPostEvent(SHOW_NOTIFICATION, text, 1);
        insertActivityMessage(text);
        latencyPath_.clear();
        latencyCount_ = 0;
    } else {
        ++latencyCount_;
    }
}

void ZVNotifier::getUploadQueue(std::vector<std::string>& out) {
    out.clear();
    const ZVConnectorPtr connector = ZVUtil::instance().connector();
    // Without a connector the list stays empty even when the journal holds entries.
    if (!connector) return;
    UploadProgressMap progress;
    connector->getCurrentUploadList(progress);
    // Nothing is merged: a path in flight that also has a journal entry not marked skip gets a
    // line from both loops.
    for (const auto& [path, percent] : progress)
        out.push_back(path + "#Uploading (" + std::to_string(percent) + "% completed)");
    for (const auto& e : ZVJournal::instance().getJournalEntries()) {
        if (e->skip) continue;
        switch (e->op) {
            case ZVOP_WRITE_FILE:
            case ZVOP_CREATE_FILE: out.push_back(e->path + "#UPLOAD"); break;
            case ZVOP_RENAME:
                // A rename gives two lines: the new path as an upload, then both paths with the
                // name of the operation.
                out.push_back(e->toPath + "#UPLOAD");
                out.push_back(e->path + "to" + e->toPath + "#" + ZVUtil::getOpString(e->op));
                break;
            default: out.push_back(e->path + "#" + ZVUtil::getOpString(e->op)); break;
        }
    }
}

}  // namespace Zarvex
