#pragma once

// Shared pieces of the connector tests: settings records for a stand-in server, a capture of the
// "root" logger's lines, and a fixture that starts the stand-in and builds connectors against it.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "support/TestServerFixture.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvconn {

using Settings = RecordMap;

/// A settings list whose first record is the given settings.
inline RecordList settingsList(const Settings& values) {
    return RecordList{std::make_shared<RecordMap>(values)};
}

/// The settings of a password sign-in as user1 against baseUrl, with a full remote-client block.
inline Settings user1Settings(const std::string& baseUrl) {
    return {
        {Zarvex::URL_KEY, baseUrl},
        {Zarvex::PROFILE_KEY, "user1"},
        {Zarvex::PASSWORD_KEY, "pw1"},
        {Zarvex::RMC_CLIENT_ID, "client-uuid-1"},
        {Zarvex::RMC_CLIENT_DISP_NAME, "ZarvexDrive"},
        {Zarvex::RMC_CLIENT_APP_VERSION, "1.0.0"},
        {Zarvex::RMC_CLIENT_OS_TYPE, "Linux"},
        {Zarvex::RMC_CLIENT_OS_VERSION, "Debian 12"},
        {Zarvex::RMC_CLIENT_TYPE, "7"},
    };
}

/// Every line the "root" logger (and its children) writes while it lives; thread-safe.
class LogCapture {
public:
    /// Captures the logger "root" and the library's root logger (the empty name); with
    /// everyLogger, every logger that exists now (the engine's "ZVFS" among them).
    explicit LogCapture(bool everyLogger = false) : channel_(new Capture), loggers_(loggers(everyLogger)) {
        for (Poco::Logger* logger : loggers_) {
            saved_.push_back({logger->getChannel(), logger->getLevel()});
            logger->setChannel(channel_);
            logger->setLevel(Poco::Message::PRIO_TRACE);
        }
    }
    ~LogCapture() {
        for (size_t i = 0; i < loggers_.size(); ++i) {
            loggers_[i]->setChannel(saved_[i].first);
            loggers_[i]->setLevel(saved_[i].second);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const { return channel_->lines(); }
    /// Whether some line contains text.
    bool contains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    /// Whether some line at that priority contains text.
    bool contains(const std::string& text, Poco::Message::Priority priority) const {
        for (const auto& entry : channel_->entries())
            if (entry.first == priority && entry.second.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }
    void clear() { channel_->clear(); }

private:
    class Capture : public Poco::Channel {
    public:
        // Taking the mutex orders the last line another thread wrote before the lines are freed.
        ~Capture() override { std::lock_guard<std::mutex> lock(mutex_); }
        void log(const Poco::Message& msg) override {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.emplace_back(msg.getPriority(), msg.getText());
        }
        std::vector<std::pair<Poco::Message::Priority, std::string>> entries() const {
            std::lock_guard<std::mutex> lock(mutex_);
            return entries_;
        }
        std::vector<std::string> lines() const {
            std::vector<std::string> out;
            for (const auto& e : entries()) out.push_back(e.second);
            return out;
        }
        void clear() {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.clear();
        }

    private:
        mutable std::mutex mutex_;  // guards entries_
        std::vector<std::pair<Poco::Message::Priority, std::string>> entries_;
    };
    static std::vector<Poco::Logger*> loggers(bool everyLogger) {
        std::vector<Poco::Logger*> out = {&Poco::Logger::get(ZVLoggers::ROOT), &Poco::Logger::root()};
        if (!everyLogger) return out;
        out.push_back(&Poco::Logger::get(ZVLoggers::ZVFS));  // made now if no line was written yet
        std::vector<std::string> names;
        Poco::Logger::names(names);
        for (const std::string& name : names) {
            Poco::Logger* logger = &Poco::Logger::get(name);
            if (std::find(out.begin(), out.end(), logger) == out.end()) out.push_back(logger);
        }
        return out;
    }
    Poco::AutoPtr<Capture> channel_;
    std::vector<Poco::Logger*> loggers_;
    std::vector<std::pair<Poco::Channel::Ptr, int>> saved_;
};

/// Polls cond until it holds or the deadline passes.
template <typename Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// The ways a chunked reply to path is cut short, each named: after a first chunk of firstChunk
/// bytes without the last chunk, with every byte but without the last chunk, and in the middle of
/// the second chunk.
inline std::vector<std::pair<std::string, zvtest::Fault>> chunkedCuts(const std::string& path, std::size_t firstChunk) {
    return {{"first chunk only, no last chunk", zvtest::Fault::chunkedWithoutLastChunk(path, firstChunk)},
            {"every byte, no last chunk", zvtest::Fault::chunkedWithoutLastChunk(path)},
            {"cut inside the second chunk", zvtest::Fault::chunkedCutInChunk(path, firstChunk)}};
}

/// The stand-in server plus connectors built against it.
class ConnectorFixture : public zvtest::TestServerFixture {
protected:
    Settings settings() const { return user1Settings(baseUrl()); }
    /// A connector on the given settings, not signed in.
    std::unique_ptr<Zarvex::ZVConnector> connector(const Settings& values, const std::string& agent = "ZarvexDrive") {
        return std::make_unique<Zarvex::ZVConnector>(settingsList(values), false, agent, Zarvex::CookieList());
    }
    /// A connector signed in as user1 with the password.
    std::unique_ptr<Zarvex::ZVConnector> signedIn() {
        auto c = connector(settings());
        EXPECT_TRUE(c->Authenticate(true)) << c->getLastError();
        return c;
    }
    /// The only request logged for path (fails the test when there is not exactly one).
    zvtest::LoggedRequest onlyRequest(const std::string& path) {
        auto log = server().requests(path);
        EXPECT_EQ(log.size(), 1u) << path;
        return log.empty() ? zvtest::LoggedRequest{} : log.back();
    }
};

/// The stand-in with a third account, user3/pw3, whose password sign-in asks for the second
/// factor "123456".
class TwoFactorFixture : public ConnectorFixture {
protected:
    zvtest::Options options() override {
        zvtest::Options o = ConnectorFixture::options();
        zvtest::Account twoFactor;
        twoFactor.name = "user3";
        twoFactor.password = "pw3";
        twoFactor.twoFactorCode = "123456";
        o.accounts.push_back(twoFactor);
        return o;
    }
};

}  // namespace zvconn
