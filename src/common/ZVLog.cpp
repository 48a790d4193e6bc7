#include "common/ZVLog.h"

#include <Poco/Logger.h>

#include <pthread.h>

namespace {
Poco::Message::Priority priorityFor(int level) {
    switch (level) {
        case LEVEL_TRACE: return Poco::Message::PRIO_TRACE;
        case LEVEL_DEBUG: return Poco::Message::PRIO_DEBUG;
        case LEVEL_INFORMATION: return Poco::Message::PRIO_INFORMATION;
        case LEVEL_WARNING: return Poco::Message::PRIO_WARNING;
        default: return Poco::Message::PRIO_ERROR;
    }
}
}  // namespace

ZVLog::ZVLog(const std::string& tag, int level) : level_(level) {
    if (level < LEVEL_TRACE || level > LEVEL_ERROR) return;
    stream_ = std::make_unique<Poco::LogStream>(Poco::Logger::get(ZVLoggers::ZVFS), priorityFor(level));
    // The thread handle as a pointer value ("0x..."), so concurrent lines can be told apart.
    *stream_ << "[" << reinterpret_cast<const void*>(pthread_self()) << "] [" << tag << "]";
}

ZVLog::~ZVLog() = default;
