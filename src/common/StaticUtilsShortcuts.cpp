// Single-setting shortcuts: download limit, preference switches and the server's folder name.

#include <charconv>
#include <cstdint>

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

namespace Zarvex {
namespace {

const std::string kConfigKey = "config";
constexpr Poco::Int64 kMiB = 1048576;
const std::string kDefaultMaxDownloadMB = "50";

// An optional sign, then decimal digits only, in the type's range; nothing else.
template <typename T>
bool parseWhole(const std::string& text, T& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || (begin != text.data() && *begin == '-')) return false;
    const auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

std::string mergedValue(const std::string& key) {
    const RecordList settings = StaticUtils::getAllSettings(false);
    if (settings.empty() || !settings.front()) return "";
    auto it = settings.front()->find(key);
    return it != settings.front()->end() ? it->second : "";
}

}  // namespace

Poco::Int64 StaticUtils::maxDLSize() {
    FsDB& db = FsDB::instance();
    const std::string stored = db.getConfigValue(kConfigKey, MAX_DOWNLOAD_SIZE_IN_MB, kDefaultMaxDownloadMB);
    std::int32_t mb = 0;
    // A negative limit has no meaning; 0 stays "no limit".
    if (StaticUtils::parseInt32(stored, mb) && mb >= 0) return static_cast<Poco::Int64>(mb) * kMiB;
    ZVLog("maxDLSize", LEVEL_ERROR) << " : " << "Bad max download size[" << stored << "] Using a default of 50MB"
                                    << std::endl;
    db.setConfigValue(kConfigKey, MAX_DOWNLOAD_SIZE_IN_MB, kDefaultMaxDownloadMB);
    return 50 * kMiB;
}

bool StaticUtils::isMuteMessagesEnabled() {
    return FsDB::instance().getConfigValue(kConfigKey, MUTE_MESSAGES, "0") == "1";
}

bool StaticUtils::isAutoLockOnEditEnabled() {
    return FsDB::instance().getConfigValue(kConfigKey, LOCK_ON_UPDATE, "1") == "1";
}

bool StaticUtils::isOfficeHelperDisabled() { return mergedValue(OFFICE_HELPER_DISABLED) == "1"; }

void StaticUtils::setOfficeHelperDisabled(bool disabled) {
    FsDB::instance().setConfigValue(kConfigKey, OFFICE_HELPER_DISABLED, disabled ? "1" : "0");
}

std::string StaticUtils::urlName() {
    const RecordList settings = getAllSettings(false);
    std::string text;
    if (!settings.empty() && settings.front() && settings.front()->count(PROFILE_KEY) != 0) {
        auto it = settings.front()->find(URL_KEY);
        if (it != settings.front()->end()) text = it->second;
    }
    if (text.find("http://") != std::string::npos)
        text.erase(0, 7);
    else if (text.find("https://") != std::string::npos)
        text.erase(0, 8);
    // Host and port only: a path in the address must never become nested folders.
    const std::size_t end = text.find_first_of("/\\?#");
    if (end != std::string::npos) text.erase(end);
    for (char& c : text)
        if (c == ':') c = '_';
    return stripTrailingSlash(text);
}

bool StaticUtils::parseInt32(const std::string& text, std::int32_t& out) { return parseWhole(text, out); }
bool StaticUtils::parseInt64(const std::string& text, std::int64_t& out) { return parseWhole(text, out); }

std::string StaticUtils::firstValue(const RecordList& list, const std::string& key, bool* present) {
    if (present) *present = false;
    if (list.empty() || !list.front()) return "";
    auto it = list.front()->find(key);
    if (it == list.front()->end()) return "";
    if (present) *present = true;
    return it->second;
}

}  // namespace Zarvex
