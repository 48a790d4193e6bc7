#pragma once

// Requests for the screen from threads that must not touch a window: a code, a text (UTF-8) and an
// integer. The engine, the drive and the local server post them with uiPostEvent; the desktop
// shell installs the sink that turns each into a toolkit event queued on the window handling it,
// and headless tests install a recorder. The engine itself never links a GUI toolkit.

#include <functional>
#include <string>

namespace Zarvex {

/// The request codes; the numbers travel inside the process only, but every handler keys on them.
enum uiEventType {
    CREATE_PROGRESS_DIALOG = 0,
    UPDATE_PROGRESS_DIALOG = 1,
    PULSE_PROGRESS_DIALOG = 2,
    CLOSE_PROGRESS_DIALOG = 3,
    SHOW_NOTIFICATION = 4,
    LOGOUT_CLIENT = 5,
    COPY_CLIPBOARD = 6,
    SHOW_2FA_DIALOG = 7,
    SHOW_DEV_AUTH_DIALOG = 8,
    SHOW_DEV_SESSION_TIMEOUT_DIALOG = 9,
    SHOW_SETTINGS_DIALOG = 10,
    SHOW_QUICKSHARE_DIALOG = 11,
    SHOW_SHARING_ADVANCED_DIALOG = 12,
    SHOW_SEARCH_DIALOG = 13,
    SSO_LOGIN_OK = 14,
    UNMOUNT_DRIVE = 15,
    SHOW_ZVPROPERTIES_DIALOG = 16,
};
inline constexpr int UI_EVENT_COUNT = 17;

/// Receives every accepted request, on the poster's thread, under the bridge's mutex: it must only
/// queue (never wait for the GUI thread, never call back into the engine).
using UiEventSink = std::function<void(uiEventType code, const std::string& text, int value)>;

/// Replaces the sink (nullptr drops every later request). Returns once no post is inside the old
/// sink, so a caller may destroy what the old sink pointed at right afterwards.
void setUiEventSink(UiEventSink sink);

/// Queues one request and returns at once; a code outside 0..16 is dropped. Any thread.
void uiPostEvent(int code, const std::string& text, int value);

/// The function object handed to the quick-share dialog: uiPostEvent with the code unchanged.
void postEventDelegateHandler(int code, const std::string& text, int value);

}  // namespace Zarvex
