#pragma once

// The helper's service: the command table, the handling of one connection and the accept loop.
// One thread serves one connection at a time; handlers may change the process's identity while
// they run, which is sound only because nothing runs beside them.

#include "helper/HelperPlatform.h"
#include "helper/HelperProtocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Zarvex::Helper {

/// One row of the command table; a row whose commandName is null ends the table.
struct HelperCommandEntry {
    const char* commandName;          ///< as it travels in the request; unique
    const char* rightName;            ///< right the client must hold, or null for none
    const char* rightDefaultRule;     ///< rule for defining the right; null exactly when rightName is
    const char* rightDescriptionKey;  ///< localisation key of the right's description, or null
    void* handlerContext;             ///< handed to the handler unchanged
};

/// A command handler. request is read-only; response is an empty dictionary on entry. Returns a
/// status (0, 100000 + errno, or one of the protocol's negative statuses).
using HelperCommandProc = std::int32_t (*)(Authorization& auth, void* handlerContext, plist_t request,
                                           plist_t response, HelperLog& log, uid_t clientUID, gid_t clientGID);

/// Number of rows before the ending row.
std::size_t commandCount(const HelperCommandEntry* commands);

/// Ends the process with the condition's text when the tables are empty or their sizes differ.
void checkCommandTables(const HelperCommandEntry* commands, const HelperCommandProc* commandProcs);

/// Finds the request's command. Returns 0 and the row index, kStatusParamErr (name missing, not a
/// string or above 1024 UTF-16 units), kStatusMemFull, kStatusCoercion (not UTF-8), or 100002
/// (ENOENT, no such command; names are compared exactly).
std::int32_t FindCommand(plist_t request, const HelperCommandEntry* commands, std::size_t& indexOut);

/// Serves one connection: reads the authorization form and the request, looks the command up,
/// asks for its right, runs its handler and writes the answer and any descriptors it lists. A
/// failure before the answer sends nothing. Returns 0 when the exchange completed, otherwise the
/// errno value or status that broke it. Does not close fd.
int HandleConnection(HelperLog& log, const HelperCommandEntry* commands, const HelperCommandProc* commandProcs,
                     Authorizer& authorizer, int fd, uid_t clientUID, gid_t clientGID);

/// How the service runs. The periods are the service's; tests shorten them.
struct HelperServiceSettings {
    /// A listening socket handed over (fd 3 under socket activation); -1 to bind socketPath.
    int listenFd = -1;
    /// Where to bind when nothing is handed over; the socket is made mode 0666 (every local user
    /// may connect: the peer check admits only the authorised client).
    std::string socketPath = "/run/ZVFSMounterHelper.socket";
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(65)};
    HelperLog* log = nullptr;              ///< required
    Authorizer* authorizer = nullptr;      ///< required
    SignatureVerifier* verifier = nullptr; ///< required; checks the peer's executable
};

/// Runs the service until it has been idle for idleTimeout (returns 0) or start-up or the listening
/// socket fails (returns 1). Each request runs under an alarm of requestTimeout whose default
/// action ends the process. Ignores SIGPIPE for the whole process.
int BASHelperToolMain(const HelperCommandEntry* commands, const HelperCommandProc* commandProcs,
                      const HelperServiceSettings& settings);

}  // namespace Zarvex::Helper
