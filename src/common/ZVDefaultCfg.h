#pragma once

// Defaults an administrator pre-sets for a user, from the property list
// "<Preferences>/<application id>.defaultcfg.plist" (see ZV_APPLICATION_ID).

#include <map>
#include <string>

#ifndef ZV_MAKER_DOMAIN
#define ZV_MAKER_DOMAIN "net.zarvexdrive"
#endif

namespace Zarvex {

/// Reverse-domain identifier of the application; names the defaults file users already have, so
/// it must not change.
inline const std::string ZV_APPLICATION_ID = std::string(ZV_MAKER_DOMAIN) + ".zarvex";

/// The user's home folder with one trailing "/" removed. Any thread.
std::string getCurrentHomePath();

/// Immutable after construction; safe to read from any thread.
class ZVDefaultCfg {
public:
    /// Reads the file afresh; a missing or broken file leaves an empty or partial map, never throws.
    ZVDefaultCfg();
    virtual ~ZVDefaultCfg() = default;

    /// `expandString` of the value of `key`, "" when absent.
    std::string getExpandedString(const std::string& key) const;
    /// Replaces every "${USER}" by $USER (left as is when USER is unset), then every "${HOME}" by
    /// the home folder.
    static std::string expandString(const std::string& text);
    /// Where the defaults file is looked for.
    static std::string getPlistPath();

    std::map<std::string, std::string> defaults;  // key -> text exactly as in the file
};

}  // namespace Zarvex
