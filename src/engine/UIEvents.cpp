#include "engine/UIEvents.h"

#include <mutex>

namespace Zarvex {

namespace {
// Last in the engine's lock order: held only while the sink queues.
std::mutex& bridgeMutex() {
    static std::mutex m;
    return m;
}
UiEventSink& currentSink() {
    static UiEventSink sink;
    return sink;
}
}  // namespace

void setUiEventSink(UiEventSink sink) {
    std::lock_guard<std::mutex> lock(bridgeMutex());
    currentSink() = std::move(sink);
}

void uiPostEvent(int code, const std::string& text, int value) {
    if (static_cast<unsigned>(code) >= static_cast<unsigned>(UI_EVENT_COUNT)) return;
    std::lock_guard<std::mutex> lock(bridgeMutex());
    if (currentSink()) currentSink()(static_cast<uiEventType>(code), text, value);
}

void postEventDelegateHandler(int code, const std::string& text, int value) { uiPostEvent(code, text, value); }

}  // namespace Zarvex
