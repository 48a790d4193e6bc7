#pragma once

// One log line of the engine and its neighbours, on the logger "ZVFS":
//   ZVLog(__func__, LEVEL_INFORMATION) << " : " << "text" << std::endl;
// The end of line hands the line to the logger; text not ended by it is dropped.

#include <Poco/LogStream.h>

#include <memory>
#include <ostream>
#include <string>

enum ZVLOGLEVEL {
    LEVEL_TRACE = 0,
    LEVEL_DEBUG = 1,
    LEVEL_INFORMATION = 2,
    LEVEL_WARNING = 3,
    LEVEL_ERROR = 4,
};

/// Names of the loggers in use; all are children of the root logger and take its channel and level.
namespace ZVLoggers {
inline constexpr const char* ROOT = "root";
inline constexpr const char* ZVFS = "ZVFS";
inline constexpr const char* ZVCBFS = "ZVCbfs";
inline constexpr const char* DRIVE = "zvpelvane";
inline constexpr const char* MOUNT_THREAD = "morvixcbfs";
inline constexpr const char* DIALOGS = "zarvexdrive";
inline constexpr const char* LOCAL_SERVER = "Ostrel";
inline constexpr const char* PO_MANAGER = "PoManager";
inline constexpr const char* VIRTUAL_FS = "VirtualFS";
inline constexpr const char* SELECTOR = "Selector";
inline constexpr const char* PROPERTIES = "ZV Properties";
}  // namespace ZVLoggers

namespace Zarvex {
/// How a secret (password, device code, single-sign-on cookie, proxy password, share password,
/// client id) stands in every log line and settings dump.
inline const std::string SECRET_MASK = "*********";
}  // namespace Zarvex

/// Lives on the caller's stack for one line; not shared between threads.
class ZVLog {
public:
    ZVLog(const std::string& tag, int level);
    ~ZVLog();
    ZVLog(const ZVLog&) = delete;
    ZVLog& operator=(const ZVLog&) = delete;

    template <typename T>
    ZVLog& operator<<(const T& value) {
        if (stream_) *stream_ << value;
        return *this;
    }
    ZVLog& operator<<(std::ostream& (*manip)(std::ostream&)) {
        if (stream_) *stream_ << manip;
        return *this;
    }

private:
    std::unique_ptr<Poco::LogStream> stream_;  // absent for a level outside 0..4
    int level_;
};
