// The operation texts and the one-line description of a journal entry.

#include "engine/ZVUtil.h"

#include "common/ZVLog.h"

#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace Zarvex {

std::string ZVUtil::getOpString(int op) {
    switch (op) {
        case ZVOP_GET_FILE_LIST: return "Fetching File List";
        case ZVOP_GET_FILE_INFO: return "Fetching file information";
        case ZVOP_READ_FILE: return "Reading file";
        case ZVOP_WRITE_FILE: return "Uploading file";
        case ZVOP_CREATE_FOLDER: return "Creating folder";
        case ZVOP_CREATE_FILE: return "Creating file";
        case ZVOP_RENAME: return "Renaming";
        case ZVOP_DELETE_FILE: return "Deleting file";
        case ZVOP_SET_SIZE: return "Setting size";
        case ZVOP_OPEN_FILE: return "Opening file";
        case ZVOP_CLOSE_FILE: return "Closing file";
        default: return "UNKNOWN-OP";
    }
}

void ZVUtil::printPayload(const std::string& tag, const InPayloadPtr& request, bool prominent) {
    if (!request) return;
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ZVFS);
    const Poco::Message::Priority priority = prominent ? Poco::Message::PRIO_INFORMATION : Poco::Message::PRIO_DEBUG;
    if (!log.is(priority)) return;
    const std::string line = tag + " OP=[" + getOpString(request->op) + "]" + "PATH=[" + request->path + "]" +
                             "TOPATH=[" + request->toPath + "]" + "OFFSET=[" + std::to_string(request->offset) + "]" +
                             "SIZE=[" + std::to_string(request->size) + "]" + "SKIP=[" + (request->skip ? "1" : "0") +
                             "]";
    log.log(Poco::Message(ZVLoggers::ZVFS, line, priority));
}

}  // namespace Zarvex
