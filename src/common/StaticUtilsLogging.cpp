// The one-time logging set-up: pattern, rotating file in the data folder, level, banner.

#include <Poco/AutoPtr.h>
#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/PatternFormatter.h>
#include <Poco/String.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "common/StaticUtils.h"
#include "common/ZVLog.h"

namespace Zarvex {
namespace {

// Persistent format: log readers and support tools parse these lines.
const std::string kLogPattern = "%Y-%m-%d %H:%M:%S:%i [%I] [%T]:%q: %t";

/// The log file channel that keeps a rotated log for its owner alone: rotation renames the file
/// (the archive keeps its permissions) and starts a new one with the process's default ones, so
/// the new file is made private as soon as a line shows the file has shrunk. The first file is
/// made private before the channel opens it.
class PrivateFileChannel : public Poco::FileChannel {
public:
    void log(const Poco::Message& msg) override {
        Poco::FileChannel::log(msg);
        const Poco::UInt64 now = size();
        if (now < lastSize_.exchange(now)) StaticUtils::makeFilePrivate(path());
    }

private:
    std::atomic<Poco::UInt64> lastSize_{0};  // the file's size after the previous line
};

int levelFor(const std::string& text) {
    if (text == "trace") return Poco::Message::PRIO_TRACE;
    if (text == "debug") return Poco::Message::PRIO_DEBUG;
    return Poco::Message::PRIO_INFORMATION;
}

}  // namespace

void StaticUtils::setupLogging(const RecordList& settings, const std::string& productName) {
    std::string level = "information";
    if (!settings.empty() && settings.front()) {
        auto it = settings.front()->find("loglevel");
        if (it != settings.front()->end()) level = it->second;
    }

    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(kLogPattern));
    formatter->setProperty("times", "local");
    Poco::AutoPtr<Poco::FormattingChannel> formatting(new Poco::FormattingChannel(formatter));
    Poco::AutoPtr<Poco::FileChannel> file(new PrivateFileChannel);
    file->setProperty(Poco::FileChannel::PROP_ROTATION, "2 M");
    file->setProperty(Poco::FileChannel::PROP_PURGECOUNT, "1");

    const std::string folder = getDataFolder();
    createPrivateFolder(folder);
    const std::string name = Poco::remove(productName, ' ') + ".log";
    std::string path = folder + "/" + name;
    std::cout << "LOG FILE NAME is " << path << std::endl;
    path = Poco::Path(path).makeAbsolute().toString();

    Poco::File logFile(path);
    if (logFile.exists()) {
        std::cout << "LOG FILE EXISTS ";
        if (!logFile.canWrite()) {
            std::cout << "FILE NOT WRITEABLE! " << std::endl;
            return;
        }
    }

    if (!makeFilePrivate(path)) std::cout << "LOG FILE NOT PRIVATE! " << std::strerror(errno) << std::endl;
    file->setProperty(Poco::FileChannel::PROP_PATH, path);
    formatting->setChannel(file);
    formatting->open();

    // Every logger, already made or made later, writes through this channel at this level.
    const int priority = levelFor(level);
    Poco::Logger::root().setChannel(formatting);
    Poco::Logger::root().setLevel(priority);
    Poco::Logger::setChannel("", formatting);
    Poco::Logger::setLevel("", priority);

    Poco::Logger& root = Poco::Logger::get(ZVLoggers::ROOT);
    const std::string date = "Date :  " + Poco::DateTimeFormatter::format(Poco::DateTime(), "%Y-%m-%d %H:%M:%S");
    const std::string version = "Version : " + ZV_APP_VERSION;
    root.information("*********** " + productName + " LOG **********");
    root.information(date);
    root.information(version);
    std::cout << date << std::endl << version << std::endl;
}

}  // namespace Zarvex
