#include "engine/ZVController.h"

#include "engine/ZVFS.h"
#include "engine/ZVJournal.h"

#include <thread>

namespace Zarvex {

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
    std::thread([this, request, promise] {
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
    }).detach();
    return future;
}

}  // namespace Zarvex
