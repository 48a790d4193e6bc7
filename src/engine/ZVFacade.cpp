#include "engine/ZVFacade.h"

#include "common/ZVLog.h"
#include "engine/ZVController.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"

#include <Poco/Timestamp.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace Zarvex {

namespace {
std::atomic<long long> g_limitMs{300000};
std::atomic<long long> g_readLimitMs{3600000};
thread_local ZVFacade::InterruptCheck t_interruptCheck = nullptr;

InPayloadPtr payload(ZVOP op, const std::string& path) {
    auto p = std::make_shared<InPayload>();
    p->op = op;
    p->path = path;
    return p;
}
}  // namespace

ZVFacade& ZVFacade::instance() {
    static ZVFacade facade;
    return facade;
}

void ZVFacade::setWaitLimitsForTests(std::chrono::milliseconds normal, std::chrono::milliseconds read) {
    g_limitMs = normal.count() > 0 ? normal.count() : 300000;
    g_readLimitMs = read.count() > 0 ? read.count() : 3600000;
}

void ZVFacade::setInterruptCheckForThisThread(InterruptCheck check) { t_interruptCheck = check; }

OutPayloadPtr ZVFacade::dispatch(const InPayloadPtr& request, const char* tag, bool timed) {
    const Poco::Timestamp start;
    if (timed) {
        std::string text = ZVUtil::getOpString(request->op) + " : " + request->path;
        if (request->op == ZVOP_RENAME) text += " --> " + request->toPath;
        ZVNotifier::instance().insertActivityMessage(text);
    }
    const InterruptCheck interruptCheck = t_interruptCheck;
    if (interruptCheck) request->interrupted = std::make_shared<std::atomic<bool>>(false);
    std::future<OutPayloadPtr> future;
    try {
        future = ZVController::instance().processRequest(request);
    } catch (const std::system_error& e) {
        ZVLog(tag, LEVEL_ERROR) << " : " << request->path << " No thread for the request: " << e.what() << std::endl;
        auto failed = std::make_shared<OutPayload>();
        failed->path = request->path;
        failed->message = std::string("No thread could be started for the request: ") + e.what();
        failed->error = ZVError::Io;
        return failed;
    }
    const long long limit = request->op == ZVOP_READ_FILE ? g_readLimitMs.load() : g_limitMs.load();
    // Waits in slices while the caller can be interrupted, so the request hears of it.
    auto wait = [&](std::chrono::milliseconds span) {
        if (!interruptCheck) return future.wait_for(span);
        const auto end = std::chrono::steady_clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::future_status::timeout;
            if (future.wait_for(std::min(left, std::chrono::milliseconds(100))) == std::future_status::ready)
                return std::future_status::ready;
            if (!request->interrupted->load() && interruptCheck()) {
                ZVLog(tag, LEVEL_INFORMATION) << " : " << request->path << " The caller was interrupted" << std::endl;
                request->interrupted->store(true);
            }
        }
    };
    if (wait(std::chrono::milliseconds(limit)) == std::future_status::timeout) {
        // Slow, not abandoned: the request runs to its end and its own result is what the
        // caller gets, so a change that landed is never reported as failed.
        if (request->op == ZVOP_RENAME)
            ZVLog(tag, LEVEL_ERROR) << " : " << request->path << " ==> " << request->toPath << " Call timed out! "
                                    << std::endl;
        else
            ZVLog(tag, LEVEL_ERROR) << " : " << request->path << " Call timed out! " << std::endl;
        while (wait(std::chrono::hours(1)) == std::future_status::timeout) continue;
    }
    OutPayloadPtr result = future.get();  // a handler's exception leaves here
    if (timed) {
        const float elapsed = static_cast<float>(start.elapsed()) / 1000000.0f;
        ZVLog(tag, LEVEL_DEBUG) << " : " << request->path << " Elapsed time = " << elapsed << "s" << std::endl;
        if (elapsed > 5) ZVLog(tag, LEVEL_WARNING) << " : " << " High latency " << request->path << std::endl;
        if (request->op == ZVOP_GET_FILE_LIST && elapsed > 10 && result && result->success)
            ZVNotifier::instance().setLatencyErrorNotification(request->path);
    }
    return result;
}

OutPayloadPtr ZVFacade::getFileList(const std::string& path, bool force) {
    InPayloadPtr p = payload(ZVOP_GET_FILE_LIST, path);
    p->forceRefresh = force;
    return dispatch(p, "getFileList", true);
}

OutPayloadPtr ZVFacade::getFileInfo(const std::string& path) {
    return dispatch(payload(ZVOP_GET_FILE_INFO, path), "getFileInfo", false);
}

OutPayloadPtr ZVFacade::readFile(const std::string& path, std::int64_t offset, int size, char* data) {
    ZVLog("readFile", LEVEL_TRACE) << " : " << ">>> " << path << " : " << offset << " --> " << size << std::endl;
    InPayloadPtr p = payload(ZVOP_READ_FILE, path);
    p->offset = offset;
    p->size = size;
    p->buffer = data;
    OutPayloadPtr out = dispatch(p, "readFile", false);
    ZVLog("readFile", LEVEL_TRACE) << " : " << "<<< " << path << " : " << offset << " --> " << size << std::endl;
    return out;
}

OutPayloadPtr ZVFacade::writeFile(const std::string& path, std::int64_t offset, int size, const char* data) {
    InPayloadPtr p = payload(ZVOP_WRITE_FILE, path);
    p->offset = offset;
    p->size = size;
    p->buffer = const_cast<char*>(data);  // read only: the write handler copies from it
    return dispatch(p, "writeFile", false);
}

OutPayloadPtr ZVFacade::create(const std::string& path, bool isFolder) {
    return dispatch(payload(isFolder ? ZVOP_CREATE_FOLDER : ZVOP_CREATE_FILE, path), "create", true);
}

OutPayloadPtr ZVFacade::rename(const std::string& from, const std::string& to) {
    InPayloadPtr p = payload(ZVOP_RENAME, from);
    p->toPath = to;
    return dispatch(p, "rename", true);
}

OutPayloadPtr ZVFacade::deleteFile(const std::string& path) {
    return dispatch(payload(ZVOP_DELETE_FILE, path), "deleteFile", true);
}

OutPayloadPtr ZVFacade::setSize(const std::string& path, std::int64_t length) {
    InPayloadPtr p = payload(ZVOP_SET_SIZE, path);
    p->offset = length;
    return dispatch(p, "setSize", false);
}

OutPayloadPtr ZVFacade::openFile(const std::string& path) {
    return dispatch(payload(ZVOP_OPEN_FILE, path), "openFile", false);
}

// Not a request of its own: closing a descriptor waits for nothing and cannot fail.
void ZVFacade::releaseFile(const std::string& path) { ZVLocalFS::instance().releaseFile(path); }

}  // namespace Zarvex
