#include "platform/UserFolders.h"

#include <Poco/Path.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Zarvex::Platform {
namespace {

// The XDG rules: a variable that is unset, empty or relative is ignored.
std::string xdgOr(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return fallback;
    std::string dir(value);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

struct Mapping {
    const char* prefix;  // home-relative folder as the client names it, with its final "/"
    std::string (*base)();
};

const Mapping kMappings[] = {
    {"Library/Application Support/", &dataHome},
    {"Library/Preferences/", &configHome},
};

}  // namespace

std::string homeFolder() {
    std::string home = Poco::Path::home();
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string dataHome() { return xdgOr("XDG_DATA_HOME", homeFolder() + "/.local/share"); }

std::string runtimeFolder() {
    const std::string runtime = xdgOr("XDG_RUNTIME_DIR", "");
    struct stat st {};
    // Another user's or a shared folder would let that user hold or swap our files.
    if (!runtime.empty() && ::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return runtime;
    return dataHome();
}

std::string configHome() { return xdgOr("XDG_CONFIG_HOME", homeFolder() + "/.config"); }

std::string userPath(const std::string& homeRelative) {
    for (const Mapping& m : kMappings) {
        const std::string prefix(m.prefix);
        if (homeRelative.compare(0, prefix.size(), prefix) == 0)
            return m.base() + "/" + homeRelative.substr(prefix.size());
        // The bare folder itself, with or without its slash.
        if (homeRelative + "/" == prefix) return m.base();
    }
    return homeFolder() + "/" + homeRelative;
}

}  // namespace Zarvex::Platform
