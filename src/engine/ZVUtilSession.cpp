// The session: sign-in by login mode, the second factor and device approval, the server
// configuration after sign-in, the settings cache and the small session getters.

#include "engine/ZVUtil.h"

#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVLocker.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Zarvex {

namespace {

std::string connectorErrorPrefix() { return ConnectorErrorErrorCode().getCode(); }

}  // namespace

ZVUtil& ZVUtil::instance() {
    static ZVUtil util;
    return util;
}

boost::shared_ptr<ZVConnector> ZVUtil::connector() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return sessionConnector_;
}

RecordList ZVUtil::getCachedSettings(bool refresh) {
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        if (!cachedSettings_.empty() && !refresh) return cachedSettings_;
    }
    // Read outside the mutex: the settings sources take their own locks and may be slow.
    RecordList fresh = StaticUtils::getAllSettings(false);
    std::lock_guard<std::mutex> lock(sessionMutex_);
    cachedSettings_ = fresh;
    sessionFolder_.reset();
    ++settingsGeneration_;
    return cachedSettings_;
}

std::string ZVUtil::getCachedSetting(const std::string& key) { return StaticUtils::firstValue(getCachedSettings(false), key); }

bool ZVUtil::hasCachedSetting(const std::string& key) {
    bool present = false;
    StaticUtils::firstValue(getCachedSettings(false), key, &present);
    return present;
}

std::string ZVUtil::getProfile() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return profile_;
}

std::string ZVUtil::lastErrorOr(const std::string& fallback) const {
    const ZVConnectorPtr c = connector();
    std::string text = c ? c->getLastError() : std::string();
    return text.empty() ? fallback : text;
}

void ZVUtil::initialize(std::string& message, std::string& errorClass, CookieList cookies) {
    ZVJournal::instance().initialize();
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        productName_ = StaticUtils::getProductName();
    }
    if (!connectionInitialized_) initializeConnection(message, errorClass, std::move(cookies));
}

RecordList ZVUtil::connectionSettings() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (sessionSettings_.empty() || !sessionSettings_.front()) return sessionSettings_;
    const Record& first = sessionSettings_.front();
    auto enabled = first->find("httpproxyenabled");
    if (enabled == first->end() || enabled->second != "0") return sessionSettings_;
    // A switched-off proxy must not reach the connector, which applies any host and port it gets.
    Record copy = std::make_shared<RecordMap>(*first);
    for (const char* key : {"httpproxyhost", "httpproxyport", "httpproxyuser", "httpproxypassword"}) copy->erase(key);
    RecordList list = sessionSettings_;
    list.front() = copy;
    return list;
}

ZVConnectorPtr ZVUtil::makeConnector(const RecordList& settings, const CookieList& cookies) {
    std::string agent;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        agent = productName_;
    }
    return ZVConnectorPtr(new ZVConnector(settings, true, agent, cookies));
}

void ZVUtil::initializeConnection(std::string& message, std::string& errorClass, CookieList cookies) {
    // Whatever the previous session left unsent is saved before anything of the new one starts.
    ZVJournal::instance().rescuePendingChanges();

    connectionInitialized_ = false;
    twoFARequired_ = false;
    devAuthCodeRequired_ = false;
    sessionTimedOut_ = false;

    const RecordList settings = getCachedSettings(true);
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        sessionSettings_ = settings;
    }
    if (settings.empty()) {
        ZVLog("initializeConnection", LEVEL_ERROR) << " : " << " : Server configuration setting data is empty!"
                                                   << std::endl;
        return;
    }
    const std::string profile = StaticUtils::firstValue(settings, PROFILE_KEY);
    if (!isSafeFolderName(profile) || !isSafeFolderName(StaticUtils::urlName())) {
        // The cache folder is named after both; a name that leaves the cache base is refused
        // before anything is made or wiped for it.
        message = connectorErrorPrefix() + "The account name cannot be used for the local cache folder";
        ZVLog("initializeConnection", LEVEL_ERROR) << " : " << message << std::endl;
        errorClass = "General Exception";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        profile_ = profile;
    }
    const int mode = getLoginMode();
    const RecordList connection = connectionSettings();

    ZVConnectorPtr previous;
    switch (mode) {
        case 2: {
            ZVLog("initializeConnection", LEVEL_INFORMATION)
                << " : " << "IN SSO MODE. Authentication completed by external IDP" << std::endl;
            ZVConnectorPtr c = makeConnector(connection, cookies);
            c->loginType = 2;
            {
                std::lock_guard<std::mutex> lock(sessionMutex_);
                previous = sessionConnector_;
                sessionConnector_ = c;
            }
            if (c->registerRMCClient()) {
                postAuthSuccessFlow(message);
            } else {
                ZVLog("initializeConnection", LEVEL_ERROR)
                    << " : " << "Failed to register client for RMC management" << std::endl;
                message = "Failed to register client for RMC management";
                std::lock_guard<std::mutex> lock(sessionMutex_);
                sessionConnector_.reset();
            }
            break;
        }
        case 1:
        case 0: {
            ZVConnectorPtr c = makeConnector(connection, CookieList());
            {
                std::lock_guard<std::mutex> lock(sessionMutex_);
                previous = sessionConnector_;
                sessionConnector_ = c;
            }
            if (mode == 1 && StaticUtils::firstValue(settings, DEV_AUTH_CODE_KEY).empty())
                doDeviceAuthFlow(message);
            else
                doLoginFlow(message);
            break;
        }
        default:
            break;
    }
    const ZVConnectorPtr c = connector();
    errorClass = c ? c->getLastErrorClass() : std::string("General Exception");
}

int ZVUtil::getLoginMode() {
    const RecordList settings = getCachedSettings(true);
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        sessionSettings_ = settings;
    }
    bool present = false;
    const std::string value = StaticUtils::firstValue(settings, LOGINMODE_KEY, &present);
    if (!present) return 0;
    int mode = 0;
    if (!StaticUtils::parseInt32(value, mode)) {
        ZVLog("getLoginMode", LEVEL_ERROR) << " : " << "Login mode is invalid!" << std::endl;
        return 0;
    }
    return mode;
}

// The second-factor, expired-session and refused-code outcomes shared by both sign-in paths.
void ZVUtil::postLoginFailureEvents(const std::string& tag, bool& handled) {
    handled = true;
    const ZVConnectorPtr c = connector();
    if (c->is2FARequired()) {
        twoFARequired_ = true;
        ZVLog(tag, LEVEL_INFORMATION) << " : " << ": 2FA Code required to proceed" << std::endl;
        uiPostEvent(SHOW_2FA_DIALOG, "", 1);
    } else if (c->isDevAuthSessionTimeout()) {
        sessionTimedOut_ = true;
        ZVLog(tag, LEVEL_INFORMATION) << " : " << ": Auth timed out. User relogin in browser required to proceed"
                                      << std::endl;
        const std::string reason = lastErrorOr("Authentication timed out. User relogin in browser required to proceed");
        uiPostEvent(SHOW_NOTIFICATION, connectorErrorPrefix() + reason, 1);
        uiPostEvent(SHOW_DEV_SESSION_TIMEOUT_DIALOG, "", 1);
    } else if (c->isDevAuthInvalidCode()) {
        devAuthCodeRequired_ = true;
        ZVLog(tag, LEVEL_INFORMATION) << " : : Auth code is invalid. Device reauthorization required" << std::endl;
        const std::string reason = lastErrorOr("Authentication code is invalid. Device re-authorization required");
        uiPostEvent(SHOW_NOTIFICATION, connectorErrorPrefix() + reason, 1);
        uiPostEvent(SHOW_SETTINGS_DIALOG, "Device code invalid", 1);
    } else {
        handled = false;
    }
}

void ZVUtil::doLoginFlow(std::string& message) {
    connectionInitialized_ = false;
    const ZVConnectorPtr c = connector();
    if (!c) return;
    if (c->Authenticate(true)) {
        postAuthSuccessFlow(message);
        return;
    }
    bool handled = false;
    postLoginFailureEvents("doLoginFlow", handled);
    if (handled) return;
    message = lastErrorOr("Failed authenticating with Server");
    ZVLog("doLoginFlow", LEVEL_ERROR) << " : " << message << std::endl;
    message = connectorErrorPrefix() + message;
}

void ZVUtil::do2FA(const std::string& code, std::string& message) {
    connectionInitialized_ = false;
    const ZVConnectorPtr c = connector();
    if (!c) return;
    if (c->do2FAVerification(code)) {
        postAuthSuccessFlow(message);
        return;
    }
    bool handled = false;
    postLoginFailureEvents("do2FA", handled);
    if (handled) return;
    ZVLog("do2FA", LEVEL_ERROR) << " : " << " : Error authenticating with Zarvex server!" << std::endl;
    message = connectorErrorPrefix() + lastErrorOr("Failed authenticating with Server");
    uiPostEvent(SHOW_NOTIFICATION, message, 1);
    uiPostEvent(SHOW_SETTINGS_DIALOG, "", 1);
}

void ZVUtil::doDeviceAuthFlow(std::string& message) {
    const ZVConnectorPtr c = connector();
    if (!c) return;
    if (c->requestDeviceAccess()) {
        message = lastErrorOr("Authentication code is required to complete this process");
        devAuthCodeRequired_ = true;
        ZVLog("doDeviceAuthFlow", LEVEL_INFORMATION) << " : " << ": Dev auth Code required to proceed" << std::endl;
        uiPostEvent(SHOW_DEV_AUTH_DIALOG, message, 1);
        return;
    }
    ZVLog("doDeviceAuthFlow", LEVEL_ERROR) << " : " << " :Error authenticating with  server!" << std::endl;
    message = connectorErrorPrefix() + lastErrorOr("Unable to authenticate with server");
    uiPostEvent(SHOW_NOTIFICATION, message, 1);
}

void ZVUtil::postStatusFailure(const std::string& reason) {
    uiPostEvent(SHOW_NOTIFICATION, connectorErrorPrefix() + reason, 1);
    uiPostEvent(SHOW_SETTINGS_DIALOG, "", 1);
}

void ZVUtil::postAuthSuccessFlow(std::string&) {
    ZVLog("postAuthSuccessFlow", LEVEL_INFORMATION) << " : " << "Authentication succeeded " << std::endl;
    const ZVConnectorPtr c = connector();
    if (!c) return;
    RecordList status;
    if (!c->getServerStatus(status, true)) {
        postStatusFailure(lastErrorOr("Error connecting to server to read server status!"));
        return;
    }
    {
        // What the server answered is the configuration now, even an empty one: nothing of a
        // previous server's configuration may outlive a status that came without a record.
        std::lock_guard<std::mutex> lock(sessionMutex_);
        serverConfig_ = status;
    }
    if (status.empty() || !status.front()) {
        postStatusFailure(lastErrorOr("Invalid server status record retrieved!"));
        return;
    }
    ZVLog("postAuthSuccessFlow", LEVEL_INFORMATION)
        << " : " << "Server Version = " << StaticUtils::firstValue(status, APPVERSION_KEY) << std::endl;
    getDateTimeFormat();
    bool hasProfile = false;
    const std::string current = StaticUtils::firstValue(status, "currentprofile", &hasProfile);
    if (hasProfile) {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        profile_ = current;
    }
    setupTranslations();
    // The content cache starts empty for every session; what a killed process left unsent is
    // found and kept first (this needs the session's translations).
    ZVLocalFS::instance().initialize();
    ZVLocker::instance().start();
    connectionInitialized_ = true;
}

std::string ZVUtil::getDateTimeFormat() {
    RecordList config;
    const std::string url = getCachedSetting(URL_KEY);
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        // Kept once computed, unless the session now talks to another server.
        if (serverConfig_.empty() || (!dateTimeFormat_.empty() && dateTimeFormatUrl_ == url)) return dateTimeFormat_;
        config = serverConfig_;
    }
    bool present = false;
    std::string date = StaticUtils::firstValue(config, "dateformat", &present);
    if (!present) date = StaticUtils::firstValue(config, "defaultdateformat");
    std::string time = StaticUtils::firstValue(config, "timeformat", &present);
    if (!present) time = StaticUtils::firstValue(config, "defaulttimeformat");
    const std::string format = getPocoDateTimeFormat(date, time);
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        dateTimeFormat_ = format;
        dateTimeFormatUrl_ = url;
    }
    FsDB::instance().setConfigValue("config", "datetimeformat", format);
    return format;
}

std::string ZVUtil::getLanguage() {
    const std::string language = getCachedSetting("currentlanguage");
    return language.empty() ? "english" : language;
}

std::string ZVUtil::getServerAPILevel() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    bool present = false;
    const std::string level = StaticUtils::firstValue(serverConfig_, "apilevel", &present);
    return present ? level : "0";
}

std::string ZVUtil::getPackedCookies() const {
    const ZVConnectorPtr c = connector();
    if (!c) return "";
    std::string hash, seed, user;
    for (const auto& cookie : c->getCookies()) {
        if (cookie.getName() == "morvix-login-hash") hash = cookie.getValue();
        if (cookie.getName() == "morvix-login-seed") seed = cookie.getValue();
        if (cookie.getName() == "morvix-login-user") user = cookie.getValue();
    }
    return hash + "#" + seed + "#" + user;
}

}  // namespace Zarvex
