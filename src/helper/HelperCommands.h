#pragma once

// The helper's five commands and its command table. Every handler runs as root on the service's
// only thread; CreateMountPath changes the process's effective identity while it works and
// always restores root before it returns.

#include "helper/HelperPlatform.h"
#include "helper/HelperTool.h"

#include <array>
#include <functional>
#include <set>
#include <string>

namespace Zarvex::Helper {

// Request and response keys of the commands; the mount tool sends and reads them.
inline constexpr const char* kVersionKey = "Version";
inline constexpr const char* kPathKey = "Path";
inline constexpr const char* kSysctlsKey = "Sysctls";
inline constexpr const char* kUIDKey = "UID";
inline constexpr const char* kGIDKey = "GID";

/// Build settings of the commands, with the defaults the program uses.
struct HelperCommandSettings {
    /// Folders directly under it are made by root and handed to the user; must end with "/".
    std::string mountRoot = "/Volumes/";
    /// The tunables SetSysctls may set, by dotted name.
    std::set<std::string> allowedSysctls = defaultAllowedSysctls();
    /// The module UnloadKext unloads.
    std::string moduleName = defaultModuleName();
    /// A root-owned folder where LoadKext makes its private copy of a bundle.
    std::string stagingFolder = "/run";

    static std::set<std::string> defaultAllowedSysctls();
    static std::string defaultModuleName();
};

/// What the handlers act through; the handlerContext of every row of the table.
struct HelperCommandContext {
    HelperCommandSettings settings;
    ModuleLoader* loader = nullptr;        ///< required by LoadKext and UnloadKext
    SysctlWriter* sysctls = nullptr;       ///< required by SetSysctls
    SignatureVerifier* verifier = nullptr; ///< required by LoadKext
    /// Test seam: runs, as root, right after CreateMountPath made a folder under the mount root and
    /// before it hands the folder to the user (the window in which a swap could be attempted).
    std::function<void(const std::string& path)> afterRootCreate;
};

/// The command table and its handlers, both ended by a null row, every row pointing at context.
class HelperCommandTables {
public:
    explicit HelperCommandTables(HelperCommandContext& context);
    const HelperCommandEntry* commands() const { return commands_.data(); }
    const HelperCommandProc* procs() const { return procs_.data(); }

private:
    std::array<HelperCommandEntry, 6> commands_;
    std::array<HelperCommandProc, 6> procs_;
};

/// The right a command's row names: the build's right prefix followed by the suffix.
std::string helperRightName(const char* suffix);

/// "CFBundleVersion" of the helper's own Info.plist as a number (2.1).
double helperBundleVersion();

std::int32_t GetVersionHandler(Authorization&, void* context, plist_t request, plist_t response, HelperLog& log,
                               uid_t clientUID, gid_t clientGID);
std::int32_t LoadKextHandler(Authorization&, void* context, plist_t request, plist_t response, HelperLog& log,
                             uid_t clientUID, gid_t clientGID);
std::int32_t UnloadKextHandler(Authorization&, void* context, plist_t request, plist_t response, HelperLog& log,
                               uid_t clientUID, gid_t clientGID);
std::int32_t SetSysctlsHandler(Authorization&, void* context, plist_t request, plist_t response, HelperLog& log,
                               uid_t clientUID, gid_t clientGID);
std::int32_t CreateMountPathHandler(Authorization&, void* context, plist_t request, plist_t response, HelperLog& log,
                                    uid_t clientUID, gid_t clientGID);

}  // namespace Zarvex::Helper
