/*
 * Loads an optional property list of preset texts once, at construction, and fills in their
 * placeholders at each lookup, so USER and the home folder count as they are at the time of the
 * call.
 */
#include "common/ZVDefaultCfg.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <cstdlib>

#include "common/PLISTHandler.h"
#include "platform/UserFolders.h"

namespace Zarvex {

std::string getCurrentHomePath() {
    std::string home = Poco::Path::home();
    if (!home.empty() && home.back() == '/') home.pop_back();
    return home;
}

std::string ZVDefaultCfg::getPlistPath() {
    return Platform::userPath("Library/Preferences/" + ZV_APPLICATION_ID + ".defaultcfg.plist");
}

ZVDefaultCfg::ZVDefaultCfg() {
    try {
        const std::string path = getPlistPath();
        if (!Poco::File(path).exists()) return;
        Poco::FileInputStream in(path);
        readPlist(in, defaults);
    } catch (...) {
        // A broken defaults file only means fewer defaults.
    }
}

std::string ZVDefaultCfg::getExpandedString(const std::string& key) const {
    auto it = defaults.find(key);
    return expandString(it != defaults.end() ? it->second : std::string());
}

std::string ZVDefaultCfg::expandString(const std::string& text) {
    std::string result = text;
    if (const char* user = std::getenv("USER")) Poco::replaceInPlace(result, std::string("${USER}"), std::string(user));
    // Runs second, so a "${HOME}" brought in by the user name is expanded too. As the home path
    // has lost its final slash, "${HOME}/Docs" becomes "/Users/me/Docs", without a double slash.
    Poco::replaceInPlace(result, std::string("${HOME}"), getCurrentHomePath());
    return result;
}

}  // namespace Zarvex
