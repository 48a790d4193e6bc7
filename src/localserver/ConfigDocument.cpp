#include "localserver/ConfigDocument.h"

#include <utility>
#include <vector>

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnector.h"
#include "engine/ZVUtil.h"
#include "localserver/RequestHandlers.h"

namespace Zarvex {

namespace {

/// A setting of the first record; `fallback` when absent.
std::string settingOr(const RecordList& settings, const std::string& key, const std::string& fallback) {
    if (settings.empty() || !settings.front()) return fallback;
    const auto it = settings.front()->find(key);
    return it != settings.front()->end() ? it->second : fallback;
}

}  // namespace

ClientConfiguration readClientConfiguration() {
    ZVUtil& util = ZVUtil::instance();
    const RecordList settings = util.getCachedSettings(false);
    ClientConfiguration c;
    c.sslLevel = settingOr(settings, SSL_LEVEL, "CLIENT_USE");
    c.sslVerify = settingOr(settings, SSL_VERIFY, "VERIFY_STRICT");
    if (c.sslVerify != "VERIFY_STRICT" && c.sslVerify != "VERIFY_NONE") {
        ZVLog("handleRequest", LEVEL_ERROR) << " : " << " The supplied default for sslverify " << c.sslVerify
                                            << " is invalid. Ignoring" << std::endl;
        c.sslVerify = "VERIFY_STRICT";
    }
    c.profileName = util.getProfile();
    c.networkFolderDisplayName = util.networkShareName();
    c.teamFolderDisplayName = util.teamFolderName();
    c.teamFolderUserName = util.teamFolderAccountName();
    c.autoLockOnEdit = StaticUtils::isAutoLockOnEditEnabled();
    c.language = util.getLanguage();
    c.apiLevel = util.getServerAPILevel();
    c.officeHelperDisabled = StaticUtils::isOfficeHelperDisabled();
    c.extra = util.getPackedCookies();
    return c;
}

std::string configurationDocument(const ClientConfiguration& c) {
    // Order of the elements is the local components' format.
    const std::vector<std::pair<const char*, std::string>> elements = {
        {"profilename", ZVConnector::encode(c.profileName)},
        {"teamfolderdisplayname", ZVConnector::encode(c.teamFolderDisplayName)},
        {"teamfolderusername", ZVConnector::encode(c.teamFolderUserName)},
        {"networkfolderdisplayname", ZVConnector::encode(c.networkFolderDisplayName)},
        {"defaultlockstatus", c.autoLockOnEdit ? "1" : "0"},
        {"defaultreadlockstatus", "0"},
        {"language", c.language},
        {"ssllevel", c.sslLevel},
        {"sslverify", c.sslVerify},
        {"apilevel", c.apiLevel},
        {"disableofficehelper", c.officeHelperDisabled ? "1" : "0"},
        {"extra", c.extra},
    };
    std::string xml = "<commands><data>";
    for (const auto& [name, value] : elements)
        xml += std::string("<") + name + ">" + escapeMarkup(value) + "</" + name + ">";
    return xml + "</data></commands>";
}

std::string configurationPassphrase(const std::string& seed) {
    const RecordList settings = ZVUtil::instance().getCachedSettings(false);
    std::string key = settingOr(settings, LOCAL_PEER_KEY, "");
    if (key.empty()) key = DEFAULT_LOCAL_PEER_KEY;
    return settingOr(settings, RMC_CLIENT_ID, "") + key + seed;
}

}  // namespace Zarvex
