#pragma once

// What the login dialog shares with the watcher thread of a running single-sign-on helper.

#include <memory>

class MyDialog;

/// The watch of one dialog: the watcher queues the dialog's onSsoHelperEnded only while the dialog
/// is set; the dialog's destructor releases it first.
std::shared_ptr<SsoHelperWatch> newSsoHelperWatch(MyDialog* dialog);
void releaseSsoHelperWatch(const std::shared_ptr<SsoHelperWatch>& watch);
