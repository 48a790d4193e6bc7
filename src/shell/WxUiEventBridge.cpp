#include "shell/WxUiEventBridge.h"

#include <wx/window.h>

#include <array>
#include <memory>
#include <mutex>

namespace Zarvex {

namespace wxUiEvents {
// Defined in code order in this one unit, so the types are allocated in code order.
wxDEFINE_EVENT(CREATE_PROGRESS_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(UPDATE_PROGRESS_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(PULSE_PROGRESS_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(CLOSE_PROGRESS_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_NOTIFICATION, wxThreadEvent);
wxDEFINE_EVENT(LOGOUT_CLIENT, wxThreadEvent);
wxDEFINE_EVENT(COPY_CLIPBOARD, wxThreadEvent);
wxDEFINE_EVENT(SHOW_2FA_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_DEV_AUTH_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_DEV_SESSION_TIMEOUT_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_SETTINGS_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_QUICKSHARE_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_SHARING_ADVANCED_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SHOW_SEARCH_DIALOG, wxThreadEvent);
wxDEFINE_EVENT(SSO_LOGIN_OK, wxThreadEvent);
wxDEFINE_EVENT(UNMOUNT_DRIVE, wxThreadEvent);
wxDEFINE_EVENT(SHOW_ZVPROPERTIES_DIALOG, wxThreadEvent);
}  // namespace wxUiEvents

namespace {

// Indexed by code; holds addresses only, so it is ready before any dynamic initialisation.
const std::array<const wxEventTypeTag<wxThreadEvent>*, UI_EVENT_COUNT> kEventTypes = {
    &wxUiEvents::CREATE_PROGRESS_DIALOG,       &wxUiEvents::UPDATE_PROGRESS_DIALOG,
    &wxUiEvents::PULSE_PROGRESS_DIALOG,        &wxUiEvents::CLOSE_PROGRESS_DIALOG,
    &wxUiEvents::SHOW_NOTIFICATION,            &wxUiEvents::LOGOUT_CLIENT,
    &wxUiEvents::COPY_CLIPBOARD,               &wxUiEvents::SHOW_2FA_DIALOG,
    &wxUiEvents::SHOW_DEV_AUTH_DIALOG,         &wxUiEvents::SHOW_DEV_SESSION_TIMEOUT_DIALOG,
    &wxUiEvents::SHOW_SETTINGS_DIALOG,         &wxUiEvents::SHOW_QUICKSHARE_DIALOG,
    &wxUiEvents::SHOW_SHARING_ADVANCED_DIALOG, &wxUiEvents::SHOW_SEARCH_DIALOG,
    &wxUiEvents::SSO_LOGIN_OK,                 &wxUiEvents::UNMOUNT_DRIVE,
    &wxUiEvents::SHOW_ZVPROPERTIES_DIALOG,
};
static_assert(SHOW_ZVPROPERTIES_DIALOG + 1 == UI_EVENT_COUNT, "one event type per code");

constexpr std::size_t kTargetCount = 4;

// Guards the target pointers: written on the GUI thread, read by the sink on posting threads.
// Taken inside the engine's sink mutex, never the other way round.
std::mutex& targetsMutex() {
    static std::mutex m;
    return m;
}
std::array<wxWindow*, kTargetCount>& targetsLocked() {
    static std::array<wxWindow*, kTargetCount> targets{};
    return targets;
}

// The sink: only builds and queues, never waits for the GUI thread.
void queueOnTarget(uiEventType code, const std::string& text, int value) {
    // The event owns its own copy of the text, so the poster may drop its string at once.
    auto event = std::make_unique<wxThreadEvent>(wxUiEventType(code), wxID_ANY);
    event->SetString(wxString::FromUTF8(text.data(), text.size()));
    event->SetInt(value);

    std::lock_guard<std::mutex> lock(targetsMutex());
    wxWindow* window = targetsLocked()[static_cast<std::size_t>(uiEventTargetFor(code))];
    if (!window) return;  // not created yet, or already torn down: dropped
    window->GetEventHandler()->QueueEvent(event.release());
}

}  // namespace

const wxEventTypeTag<wxThreadEvent>& wxUiEventType(uiEventType code) {
    return *kEventTypes.at(static_cast<std::size_t>(code));
}

UiEventTarget uiEventTargetFor(uiEventType code) {
    switch (code) {
        case SHOW_2FA_DIALOG: return UiEventTarget::TwoFactorDialog;
        case SHOW_DEV_AUTH_DIALOG: return UiEventTarget::DeviceAuthDialog;
        case SHOW_DEV_SESSION_TIMEOUT_DIALOG: return UiEventTarget::SessionTimeoutDialog;
        default: return UiEventTarget::LoginDialog;
    }
}

void setUiEventTarget(UiEventTarget target, wxWindow* window) {
    std::lock_guard<std::mutex> lock(targetsMutex());
    targetsLocked()[static_cast<std::size_t>(target)] = window;
}

void installWxUiEventBridge() { setUiEventSink(&queueOnTarget); }

void teardownWxUiEventBridge() {
    {
        std::lock_guard<std::mutex> lock(targetsMutex());
        targetsLocked().fill(nullptr);
    }
    setUiEventSink(nullptr);
}

}  // namespace Zarvex
