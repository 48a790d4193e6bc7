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
    // Looked up once: Logger::get takes a process-wide lock, and engine lines come from every
    // request. A line below the logger's level costs no stream at all.
    static Poco::Logger& logger = Poco::Logger::get(ZVLoggers::ZVFS);
    if (!logger.is(priorityFor(level))) return;
    stream_ = std::make_unique<Poco::LogStream>(logger, priorityFor(level));
    // The thread handle as a pointer value ("0x..."), so concurrent lines can be told apart.
    *stream_ << "[" << reinterpret_cast<const void*>(pthread_self()) << "] [" << tag << "]";
}

ZVLog::~ZVLog() = default;
