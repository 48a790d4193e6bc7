#pragma once

// The command events through which the sharing child windows report a finished change to the
// advanced share window, which then reloads the share.

#include <wx/event.h>

namespace Zarvex {

/// The user picker chose an account (id 10667; the string is the account).
wxDECLARE_EVENT(EVENT_ADD_USER, wxCommandEvent);
/// A user's permissions were saved (id 10000).
wxDECLARE_EVENT(EVENT_USER_PERMISSIONS_CHANGED, wxCommandEvent);
/// A group's permissions were saved (id 10000).
wxDECLARE_EVENT(EVENT_GROUP_PERMISSIONS_CHANGED, wxCommandEvent);

/// The event ids the children post with.
inline constexpr int SHARE_CHILD_EVENT_ID = 10667;
inline constexpr int PERMISSIONS_EVENT_ID = 10000;

/// Queues event on parent and has it processed at once, as the children report.
void postToParent(wxWindow* parent, wxEventType type, int id, const wxString& text = wxString());

}  // namespace Zarvex
