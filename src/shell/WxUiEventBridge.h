#pragma once

// The shell's half of the UI event bridge: turns each request that uiPostEvent accepts into a
// wxThreadEvent queued on the window that handles its code, so that the handler runs later on the
// GUI thread. Worker threads never touch a window themselves.
//
// Locks: the engine holds its sink mutex while the sink below runs; the sink then takes the
// targets mutex of this file. Both come last in the engine's lock order, and nothing here calls
// back into the engine while holding either.

#include "engine/UIEvents.h"

#include <wx/event.h>

class wxWindow;

namespace Zarvex {

/// One toolkit event type per request code, named like the code and allocated once, in code order,
/// by static initialisation. Every event queued under them is a wxThreadEvent with id -1 whose
/// GetString() is the poster's text (converted from UTF-8) and GetInt() the poster's value.
namespace wxUiEvents {
wxDECLARE_EVENT(CREATE_PROGRESS_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(UPDATE_PROGRESS_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(PULSE_PROGRESS_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(CLOSE_PROGRESS_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_NOTIFICATION, wxThreadEvent);
wxDECLARE_EVENT(LOGOUT_CLIENT, wxThreadEvent);
wxDECLARE_EVENT(COPY_CLIPBOARD, wxThreadEvent);
wxDECLARE_EVENT(SHOW_2FA_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_DEV_AUTH_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_DEV_SESSION_TIMEOUT_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_SETTINGS_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_QUICKSHARE_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_SHARING_ADVANCED_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SHOW_SEARCH_DIALOG, wxThreadEvent);
wxDECLARE_EVENT(SSO_LOGIN_OK, wxThreadEvent);
wxDECLARE_EVENT(UNMOUNT_DRIVE, wxThreadEvent);
wxDECLARE_EVENT(SHOW_ZVPROPERTIES_DIALOG, wxThreadEvent);
}  // namespace wxUiEvents

/// The event type of a code; for binding handlers (`Bind(wxUiEventType(SHOW_2FA_DIALOG), ...)`).
const wxEventTypeTag<wxThreadEvent>& wxUiEventType(uiEventType code);

/// The four windows UI events are queued on.
enum class UiEventTarget {
    LoginDialog,           ///< the login dialog: every code not named below
    TwoFactorDialog,       ///< SHOW_2FA_DIALOG
    DeviceAuthDialog,      ///< SHOW_DEV_AUTH_DIALOG
    SessionTimeoutDialog,  ///< SHOW_DEV_SESSION_TIMEOUT_DIALOG
};

/// The window that receives a code.
UiEventTarget uiEventTargetFor(uiEventType code);

/// Stores one target window (nullptr clears it) under the targets mutex. GUI thread; start-up sets
/// each target once its window exists. Events for a target that is not set are dropped.
void setUiEventTarget(UiEventTarget target, wxWindow* window);

/// Makes uiPostEvent queue toolkit events on the targets. GUI thread, once the wxApp exists.
void installWxUiEventBridge();

/// Clears the four targets and the engine's sink. GUI thread, before the targets are destroyed:
/// once it returns no post can reach them, and events already queued die with their windows.
void teardownWxUiEventBridge();

}  // namespace Zarvex
