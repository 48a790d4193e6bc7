#include "helper/HelperCommands.h"

#include "helper/HelperBuildSettings.h"
#include "helper/KextBundle.h"
#include "helper/MountPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zarvex::Helper {
namespace {

// The helper's Info.plist, carried in the executable; GetVersion reports its "CFBundleVersion".
constexpr const char kHelperInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>ZVFSMounterHelper</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>ZVFSMounterHelper</string>
	<key>CFBundleVersion</key>
	<string>2.1</string>
</dict>
</plist>
)";

// The standard rule that asks for an administrator's credentials.
constexpr const char* kRuleAuthenticateAdmin = "authenticate-admin";
constexpr std::size_t kMaxPathBytes = 1023;

const std::string kLoadKextRight = helperRightName(".Mounter.LoadKext");
const std::string kUnloadKextRight = helperRightName(".Mounter.UnloadKext");
const std::string kSetSysctlsRight = helperRightName(".Mounter.SetSysctls");
const std::string kCreateMountPointRight = helperRightName(".Mounter.CreateMountPoint");

HelperCommandContext& contextOf(void* handlerContext) {
    if (handlerContext == nullptr) {
        std::fprintf(stderr, "helper command run without its context\n");
        std::abort();
    }
    return *static_cast<HelperCommandContext*>(handlerContext);
}

std::string withError(const std::string& path, int err) { return path + ": " + std::strerror(err); }

std::set<std::string> splitNames(const char* text) {
    std::set<std::string> names;
    std::string current;
    for (const char* c = text;; ++c) {
        if (*c == ';' || *c == ',' || *c == '\0') {
            if (!current.empty()) names.insert(current);
            current.clear();
            if (*c == '\0') break;
        } else {
            current += *c;
        }
    }
    return names;
}

bool isDirectChildOf(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path.find('/', root.size()) == std::string::npos;
}

// Makes a folder directly under the mount root as root and hands it to the user. The new folder is
// opened without following a link before it is handed over, so a link swapped in for it is never
// changed.
int createForUser(HelperCommandContext& context, const std::string& path, uid_t uid, gid_t gid) {
    const std::string name = path.substr(context.settings.mountRoot.size());
    UniqueFd root(::open(context.settings.mountRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return errno;
    if (::mkdirat(root.get(), name.c_str(), 0755) != 0) return errno;
    if (context.afterRootCreate) context.afterRootCreate(path);
    UniqueFd created(::openat(root.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!created.valid()) return errno;
    if (::fchown(created.get(), uid, gid) != 0) return errno;
    return 0;
}

}  // namespace

std::set<std::string> HelperCommandSettings::defaultAllowedSysctls() { return splitNames(ZV_HELPER_SYSCTLS); }

std::string HelperCommandSettings::defaultModuleName() { return ZV_HELPER_MODULE_NAME; }

std::string helperRightName(const char* suffix) { return std::string(ZV_HELPER_RIGHT_PREFIX) + suffix; }

HelperCommandTables::HelperCommandTables(HelperCommandContext& context)
    : commands_{{
          {"GetVersion", nullptr, nullptr, nullptr, &context},
          {"LoadKext", kLoadKextRight.c_str(), kRuleAuthenticateAdmin, nullptr, &context},
          {"UnloadKext", kUnloadKextRight.c_str(), kRuleAuthenticateAdmin, nullptr, &context},
          {"SetSysctls", kSetSysctlsRight.c_str(), kRuleAuthenticateAdmin, nullptr, &context},
          {"CreateMountPath", kCreateMountPointRight.c_str(), kRuleAuthenticateAdmin, nullptr, &context},
          {nullptr, nullptr, nullptr, nullptr, nullptr},
      }},
      procs_{{GetVersionHandler, LoadKextHandler, UnloadKextHandler, SetSysctlsHandler, CreateMountPathHandler,
              nullptr}} {}

double helperBundleVersion() {
    plist_t parsed = nullptr;
    plist_from_xml(kHelperInfoPlist, sizeof kHelperInfoPlist - 1, &parsed);
    Plist info(parsed);
    std::string version;
    if (!info || !plistString(plist_dict_get_item(info.get(), "CFBundleVersion"), version)) {
        std::fprintf(stderr, "the helper's Info.plist has no CFBundleVersion string\n");
        std::abort();
    }
    return std::strtod(version.c_str(), nullptr);
}

std::int32_t GetVersionHandler(Authorization&, void*, plist_t, plist_t response, HelperLog&, uid_t, gid_t) {
    plist_dict_set_item(response, kVersionKey, plist_new_real(helperBundleVersion()));
    return 0;
}

std::int32_t LoadKextHandler(Authorization&, void* handlerContext, plist_t request, plist_t, HelperLog& log, uid_t,
                             gid_t) {
    HelperCommandContext& context = contextOf(handlerContext);
    std::string path;
    if (!plistString(plist_dict_get_item(request, kPathKey), path)) return MapErrnoToStatus(EINVAL);
    if (path.size() > kMaxPathBytes) return MapErrnoToStatus(ENAMETOOLONG);
    log.write(kLogDebug, "Loading kernel extension: " + path);

    // One descriptor for the bundle folder serves both the check and the copy.
    UniqueFd bundle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!bundle.valid() || !ValidateBundleSignature(bundle.get(), *context.verifier, log))
        return MapErrnoToStatus(EINVAL);

    std::string bundleName = path;
    while (bundleName.size() > 1 && bundleName.back() == '/') bundleName.pop_back();
    bundleName = bundleName.substr(bundleName.rfind('/') + 1);
    StagedBundle staged;
    if (const int err = PrepareKext(bundle.get(), bundleName, context.settings.stagingFolder, staged); err != 0) {
        log.write(kLogDebug, "Failed to prepare kernel extension: " + withError(path, err));
        return MapErrnoToStatus(err);
    }
    UniqueFd stagedBundle(::open(staged.bundlePath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!stagedBundle.valid() || !ValidateBundleSignature(stagedBundle.get(), *context.verifier, log))
        return MapErrnoToStatus(EINVAL);

    switch (context.loader->load(staged.bundlePath(), staged.executablePath())) {
        case ModuleResult::Ok: return 0;
        case ModuleResult::PolicyRefused: return MapErrnoToStatus(EPERM);
        case ModuleResult::NotFound: return MapErrnoToStatus(ENOENT);
        case ModuleResult::Failed: break;
    }
    return kStatusKextFailed;
}

std::int32_t UnloadKextHandler(Authorization&, void* handlerContext, plist_t, plist_t, HelperLog&, uid_t, gid_t) {
    HelperCommandContext& context = contextOf(handlerContext);
    return context.loader->unload(context.settings.moduleName) == ModuleResult::Ok ? 0 : kStatusKextFailed;
}

std::int32_t SetSysctlsHandler(Authorization&, void* handlerContext, plist_t request, plist_t, HelperLog& log, uid_t,
                               gid_t) {
    HelperCommandContext& context = contextOf(handlerContext);
    plist_t sysctls = plist_dict_get_item(request, kSysctlsKey);
    if (sysctls == nullptr || plist_get_node_type(sysctls) != PLIST_DICT) return MapErrnoToStatus(EINVAL);

    int firstFailure = 0;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(sysctls, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(sysctls, iterator, &key, &value);
        if (key == nullptr) break;
        const std::string name(key);
        std::free(key);
        if (value == nullptr || plist_get_node_type(value) != PLIST_DATA) continue;
        if (name.size() > kMaxPathBytes || context.settings.allowedSysctls.count(name) == 0) continue;
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(value, &length);
        const std::vector<unsigned char> data(bytes, bytes + length);
        if (const int err = context.sysctls->write(name, data); err != 0) {
            log.write(kLogDebug, withError(name, err));
            if (firstFailure == 0) firstFailure = err;
        }
    }
    std::free(iterator);
    return MapErrnoToStatus(firstFailure);
}

std::int32_t CreateMountPathHandler(Authorization&, void* handlerContext, plist_t request, plist_t, HelperLog& log,
                                    uid_t clientUID, gid_t clientGID) {
    HelperCommandContext& context = contextOf(handlerContext);
    std::string path;
    if (!plistString(plist_dict_get_item(request, kPathKey), path)) return MapErrnoToStatus(EINVAL);
    if (path.size() > kMaxPathBytes) return MapErrnoToStatus(ENAMETOOLONG);
    std::int32_t uidValue, gidValue;
    if (!plistInt32(plist_dict_get_item(request, kUIDKey), uidValue) ||
        !plistInt32(plist_dict_get_item(request, kGIDKey), gidValue))
        return MapErrnoToStatus(EINVAL);
    const auto uid = static_cast<uid_t>(uidValue);
    const auto gid = static_cast<gid_t>(gidValue);
    if (clientUID != 0 && (uid != clientUID || gid != clientGID)) return MapErrnoToStatus(EPERM);
    log.write(kLogDebug, "Creating mount path: " + path);

    int result;
    {
        EffectiveUser user(uid, gid);
        result = user.actAsUser();
        while (result == 0) {
            const PathResolution resolution = resolveMountPath(path);
            if (resolution.kind == PathResolution::Kind::Folder) break;
            if (resolution.kind == PathResolution::Kind::NotFolder) {
                log.write(kLogDebug, resolution.path + ": not a directory");
                result = ENOTDIR;
                break;
            }
            if (resolution.kind == PathResolution::Kind::Failed) {
                log.write(kLogDebug, withError(resolution.path, resolution.error));
                result = resolution.error;
                break;
            }
            const std::string& missing = resolution.path;
            if (isDirectChildOf(missing, context.settings.mountRoot)) {
                result = user.becomeRoot();
                if (result == 0) result = createForUser(context, missing, uid, gid);
                if (result != 0) {
                    log.write(kLogDebug, withError(missing, result));
                    break;
                }
                result = user.actAsUser();
            } else if (::mkdir(missing.c_str(), 0755) != 0) {
                result = errno;
                log.write(kLogDebug, withError(missing, result));
            }
        }
    }  // root again here, or the process has ended
    return MapErrnoToStatus(result);
}

}  // namespace Zarvex::Helper
