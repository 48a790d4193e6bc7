#pragma once

// The boxes the login windows share: a refused login, the warning before a plain-http login, and
// the question before a new sign-in ends a session whose changes are still being sent. All go
// through the shell's message-box seam. GUI thread.

#include "shell/LoginRules.h"

/// Shows the refusal's box (translated as it says).
void showLoginRefusal(const Zarvex::LoginRefusal& refusal);

/// Before a login to a "http://" address: warns that everything travels unencrypted. Always goes on.
void warnIfPlainHttp(const std::string& url);

/// Before a login ends the running session: when changes still wait to be sent, asks whether to
/// go on (they are kept in the Recovered folder). True when nothing waits or the user said yes.
bool confirmEndingSessionWithPendingChanges();
