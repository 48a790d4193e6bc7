#include "engine/ZVController.h"

#include "engine/ZVFS.h"
#include "engine/ZVJournal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Zarvex {

namespace {

// Request threads, kept for the next request once one ends. Every request still runs at once:
// when no thread is free a new one starts, so a slow request never holds another back.
class RequestThreads {
public:
    void run(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ > queue_.size() - 1) {
            // Woken after the unlock: a thread woken under the lock would only wait for it again.
            lock.unlock();
            wake_.notify_one();
            return;
        }
        try {
            std::thread([this] { work(); }).detach();
        } catch (...) {
            queue_.pop_back();
            throw;  // std::system_error: the facade reports that no thread could be started
        }
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    std::size_t idle_ = 0;                     // guarded by mutex_: threads waiting for a task
};

// Never destroyed: its threads outlive every static object and end with the process.
RequestThreads& requestThreads() {
    static RequestThreads* threads = new RequestThreads();
    return *threads;
}

}  // namespace

ZVController& ZVController::instance() {
    static ZVController controller;
    return controller;
}

ZVController::ZVController() { initialize(); }

void ZVController::initialize() {
    ZVJournal::instance().initialize();
    setupCallmap();
}

void ZVController::setupCallmap() {
    ZVFS& fs = ZVFS::instance();
    callMap_[ZVOP_GET_FILE_LIST] = [&fs](const InPayloadPtr& r) { return fs.getFileList(r); };
    callMap_[ZVOP_GET_FILE_INFO] = [&fs](const InPayloadPtr& r) { return fs.getFileInfo(r); };
    callMap_[ZVOP_READ_FILE] = [&fs](const InPayloadPtr& r) { return fs.readFile(r); };
    callMap_[ZVOP_WRITE_FILE] = [&fs](const InPayloadPtr& r) { return fs.writeFile(r); };
    callMap_[ZVOP_CREATE_FOLDER] = [&fs](const InPayloadPtr& r) { return fs.createFolder(r); };
    callMap_[ZVOP_CREATE_FILE] = [&fs](const InPayloadPtr& r) { return fs.createFile(r); };
    callMap_[ZVOP_RENAME] = [&fs](const InPayloadPtr& r) { return fs.rename(r); };
    callMap_[ZVOP_DELETE_FILE] = [&fs](const InPayloadPtr& r) { return fs.deleteFile(r); };
    callMap_[ZVOP_SET_SIZE] = [&fs](const InPayloadPtr& r) { return fs.setSize(r); };
    callMap_[ZVOP_OPEN_FILE] = [&fs](const InPayloadPtr& r) { return fs.openFile(r); };
    callMap_[ZVOP_CLOSE_FILE] = [&fs](const InPayloadPtr& r) { return fs.closeFile(r); };
}

void ZVController::setHandlerForTests(int op, Handler handler) {
    if (handler) {
        callMap_[op] = std::move(handler);
    } else {
        callMap_.erase(op);
        setupCallmap();
    }
}

std::future<OutPayloadPtr> ZVController::processRequest(const InPayloadPtr& request) {
    auto promise = std::make_shared<std::promise<OutPayloadPtr>>();
    std::future<OutPayloadPtr> future = promise->get_future();
    requestThreads().run([this, request, promise] {
        try {
            ZVFailure::clear();
            auto it = callMap_.find(request->op);
            if (it == callMap_.end()) throw std::bad_function_call();
            OutPayloadPtr out = it->second(request);
            const ZVError why = ZVFailure::take();
            if (out && !out->success && out->error == ZVError::None) out->error = why;
            promise->set_value(out);
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

}  // namespace Zarvex
