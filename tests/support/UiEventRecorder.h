#pragma once

// Records every UI request the engine posts, in place of the desktop shell's bridge.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/UIEvents.h"

namespace zvtest {

struct UiEvent {
    int code;
    std::string text;
    int value;
    bool operator==(const UiEvent& o) const { return code == o.code && text == o.text && value == o.value; }
};

class UiEventRecorder {
public:
    UiEventRecorder() {
        Zarvex::setUiEventSink([this](Zarvex::uiEventType code, const std::string& text, int value) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({static_cast<int>(code), text, value});
            changed_.notify_all();
        });
    }
    ~UiEventRecorder() { Zarvex::setUiEventSink(nullptr); }
    UiEventRecorder(const UiEventRecorder&) = delete;
    UiEventRecorder& operator=(const UiEventRecorder&) = delete;

    std::vector<UiEvent> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    /// Texts of the SHOW_NOTIFICATION events so far.
    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.code == Zarvex::SHOW_NOTIFICATION) out.push_back(e.text);
        return out;
    }
    /// Whether some SHOW_NOTIFICATION text so far contains `part`.
    bool notifiedWith(const std::string& part) const {
        for (const std::string& text : notifications())
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
    /// Waits until some recorded event satisfies pred; false after timeout.
    bool waitFor(const std::function<bool(const UiEvent&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_)
                if (pred(e)) return true;
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UiEvent> events_;
};

}  // namespace zvtest
