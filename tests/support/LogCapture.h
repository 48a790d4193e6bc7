#pragma once

// Captures every log message for the life of the object (all loggers, every level), so tests can
// check what was written and, above all, what never was.

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

class LogCapture {
public:
    struct Line {
        std::string logger;
        std::string text;
        Poco::Message::Priority priority;
    };

    LogCapture() : channel_(new Sink(*this)) {
        Poco::Logger& root = Poco::Logger::root();
        oldChannel_ = root.getChannel();
        oldLevel_ = root.getLevel();
        Poco::Logger::setChannel("", channel_);
        Poco::Logger::setLevel("", Poco::Message::PRIO_TRACE);
    }
    ~LogCapture() {
        Poco::Logger::setChannel("", oldChannel_);
        Poco::Logger::setLevel("", oldLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    /// Whether any line contains text.
    bool contains(const std::string& text) const {
        for (const auto& l : lines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    class Sink : public Poco::Channel {
    public:
        explicit Sink(LogCapture& owner) : owner_(owner) {}
        void log(const Poco::Message& msg) override {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            owner_.lines_.push_back({msg.getSource(), msg.getText(), msg.getPriority()});
        }

    private:
        LogCapture& owner_;
    };

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Poco::AutoPtr<Poco::Channel> channel_;
    Poco::Channel::Ptr oldChannel_;
    int oldLevel_;
};

}  // namespace zvtest
