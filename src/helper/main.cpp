// ZVFSMounterHelper: the privileged mount helper. Started as root by the service manager when a
// client connects to its socket (handed over as fd 3), or by hand, when it binds the socket itself.

#include "helper/HelperBuildSettings.h"
#include "helper/HelperCommands.h"
#include "helper/HelperPlatform.h"
#include "helper/HelperTool.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The socket-activation hand-over: LISTEN_PID names this process and LISTEN_FDS is at least 1.
int handedOverSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (pid == nullptr || fds == nullptr) return -1;
    if (std::strtol(pid, nullptr, 10) != static_cast<long>(::getpid()) || std::strtol(fds, nullptr, 10) < 1) return -1;
    return 3;
}

}  // namespace

int main() {
    using namespace Zarvex::Helper;
    SyslogHelperLog log;
    RootPeerAuthorizer authorizer;
    DigestAllowlist verifier(parseDigestList(ZV_HELPER_CLIENT_DIGESTS), parseDigestList(ZV_HELPER_MODULE_DIGESTS));
    KernelModuleLoader loader;
    ProcSysWriter sysctls;

    HelperCommandContext context;
    context.loader = &loader;
    context.sysctls = &sysctls;
    context.verifier = &verifier;
    const HelperCommandTables tables(context);

    HelperServiceSettings settings;
    settings.listenFd = handedOverSocket();
    settings.log = &log;
    settings.authorizer = &authorizer;
    settings.verifier = &verifier;
    return BASHelperToolMain(tables.commands(), tables.procs(), settings);
}
