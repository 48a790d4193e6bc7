#pragma once

// The client half of the helper's protocol, for a program that talks to the helper (and for the
// tests). The helper itself never calls it.

#include "helper/HelperPlatform.h"
#include "helper/HelperProtocol.h"
#include "helper/HelperTool.h"

#include <cstdint>
#include <string>

namespace Zarvex::Helper {

/// The socket a helper with this label listens on: "/run/<label>.socket".
std::string helperSocketPath(const std::string& label);

/// Sends one request to the helper at socketPath and reads its answer. The request must hold the
/// command key as a string (else kStatusParamErr). When the command is in the local table and its
/// row names a right, the right is obtained first through auth; a refusal is returned unsent. A
/// command the local table does not know is sent as it is: the helper answers it. The descriptors
/// the answer lists are received and the list replaced by the received ones, in order. Errno
/// values come back through MapErrnoToStatus; a cancel (100089 or kStatusAuthCanceled) becomes
/// kStatusUserCanceled. The caller owns responseOut exactly when the result is 0.
std::int32_t BASExecuteRequestInHelperTool(Authorization& auth, const HelperCommandEntry* commands,
                                           const std::string& socketPath, plist_t request, Plist& responseOut);

/// The status in a response; kStatusCoercion when missing or not a number. A cancel becomes
/// kStatusUserCanceled.
std::int32_t BASGetErrorFromResponse(plist_t response);

}  // namespace Zarvex::Helper
