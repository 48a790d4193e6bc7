// The merged settings record, its database rows, the stored credentials and their encryption.

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Crypto/Crypto.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <array>
#include <mutex>
#include <optional>

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVDefaultCfg.h"
#include "common/ZVLog.h"
#include "platform/CredentialStore.h"

namespace Zarvex {
namespace {

const std::string kConfigKey = "config";

// Persistent row names of the stored credentials: existing databases hold these.
const std::string kPasswordRow = "EE";
const std::string kProxyPasswordRow = "PP";
const std::string kDeviceCodeRow = "DD";
const std::string kSsoCookieRow = "SSO";
const std::string kLegacySeedRow = "SS";  // key seed of older databases; emptied once in the store

// Persistent encryption parameters: changing any makes every stored credential unreadable.
const std::string kCipherName = "aes-256-cbc";
constexpr int kKeyIterations = 2000;

const std::string kFriendlyName = "friendlyname";

// The 29 keys completed from the defaults list, in this order.
const std::array<std::string, 29> kDefaultedKeys = {
    URL_KEY,          PROFILE_KEY,          AUTO_CHECK_FOR_UPDATES,      HTTP_PROXY_ENABLED, HTTP_PROXY_HOST,
    HTTP_PROXY_PORT,  HTTP_PROXY_USER,      HTTP_PROXY_PASSWORD,         MAX_DOWNLOAD_SIZE_IN_MB,
    SSL_LEVEL,        MOUNTPOINTOVERRIDE_KEY, CACHE_LOCATION,            DEFAULT_STORAGE_SIZE_KEY_IN_GB,
    SSL_VERIFY,       LOGINMODE_KEY,        LOCK_ON_UPDATE,              MUTE_MESSAGES,      OFFICE_HELPER_DISABLED,
    SHOW_DASHBOARD_ON_STARTUP, OPEN_EXPLORER_ON_STARTUP, USE_UNIQUE_MOUNT_LABEL, ALLOW_THUMBS_DB_UPLOAD,
    DISABLE_AUTO_LOGIN, MULTIMOUNT,         CURRENT_LANGUAGE,            HARD_DELETE_KEY,
    "cachevalidationseconds", "autounlockseconds", "autolocktypes"};

struct DefaultsName {
    const std::string& key;
    const char* name;
};

// Setting keys whose name in the defaults list differs; every other key is looked up as itself.
const std::array<DefaultsName, 7> kDefaultsNames = {{
    {AUTO_CHECK_FOR_UPDATES, "checkupdates"},
    {CACHE_LOCATION, "drivecachelocation"},
    {MOUNTPOINTOVERRIDE_KEY, "drivemountpoint"},
    {LOGINMODE_KEY, "driveloginmode"},
    {LOCK_ON_UPDATE, "drivelockonupdate"},
    {MUTE_MESSAGES, "drivemutemessages"},
    {OPEN_EXPLORER_ON_STARTUP, "driveopenexploreronstartup"},
}};

struct DbSetting {
    const std::string& name;  // row NAME and record key
    const char* defaultValue;
};

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }

std::string getRow(FsDB& db, const std::string& name, const std::string& defaultValue = "") {
    return db.getConfigValue(kConfigKey, name, defaultValue);
}

// The key seed of the stored credentials: the credential store's, else the legacy row's, which is
// moved into the store as soon as the store can take it.
std::string readKeySeed(FsDB& db) {
    Platform::CredentialStore& store = Platform::credentialStore();
    std::string seed;
    const Platform::SecretStatus status = store.read(db.path(), seed);
    if (status == Platform::SecretStatus::Found) return seed;
    const std::string legacy = getRow(db, kLegacySeedRow);
    if (legacy.empty()) return "";
    // The legacy seed is already in the database; reading it while the store is away exposes nothing.
    if (status == Platform::SecretStatus::NotFound && store.write(db.path(), legacy))
        db.setConfigValue(kConfigKey, kLegacySeedRow, "");
    return legacy;
}

void readCredential(FsDB& db, Record& record, const std::string& row, const std::string& key, const std::string& seed) {
    const std::string stored = getRow(db, row);
    if (!stored.empty() && !seed.empty()) (*record)[key] = StaticUtils::decryptAES(stored, seed);
}

using Encryptor = std::function<std::string(const std::string& text, const std::string& seed)>;

std::mutex seamMutex;                        // guards seedSource and encryptor
std::function<std::string()> seedSource;     // replaces the random UUID when set
Encryptor encryptor;                         // replaces encryptAES in setSettings when set

std::optional<std::string> newKeySeed() {
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        source = seedSource;
    }
    try {
        const std::string seed =
            source ? source() : Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
        if (!seed.empty()) return seed;
    } catch (...) {
    }
    return std::nullopt;
}

Poco::Crypto::Cipher::Ptr makeCipher(const std::string& seed) {
    static const bool initialised = (Poco::Crypto::initializeCrypto(), true);
    (void)initialised;
    const std::string passphrase =
        Poco::UUIDGenerator::defaultGenerator().createFromName(Poco::UUID::uri(), seed).toString();
    Poco::Crypto::CipherKey key(kCipherName, passphrase, seed, kKeyIterations);
    return Poco::Crypto::Cipher::Ptr(Poco::Crypto::CipherFactory::defaultFactory().createCipher(key));
}

}  // namespace

void StaticUtils::setKeySeedSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(seamMutex);
    seedSource = std::move(source);
}

void StaticUtils::setCredentialEncryptor(Encryptor replacement) {
    std::lock_guard<std::mutex> lock(seamMutex);
    encryptor = std::move(replacement);
}

std::string StaticUtils::encryptAES(const std::string& text, const std::string& seed) {
    try {
        return makeCipher(seed)->encryptString(text, Poco::Crypto::Cipher::ENC_BASE64);
    } catch (...) {
        return "";
    }
}

std::string StaticUtils::decryptAES(const std::string& text, const std::string& seed) {
    try {
        return makeCipher(seed)->decryptString(text, Poco::Crypto::Cipher::ENC_BASE64);
    } catch (...) {
        return "";
    }
}

RecordList StaticUtils::getDBSettings(bool log) {
    FsDB& db = FsDB::instance();
    Record record = std::make_shared<RecordMap>();
    auto& r = *record;
    const std::string seed = readKeySeed(db);

    r[URL_KEY] = getRow(db, URL_KEY);
    r[PROFILE_KEY] = getRow(db, PROFILE_KEY);
    readCredential(db, record, kPasswordRow, PASSWORD_KEY, seed);
    readCredential(db, record, kDeviceCodeRow, DEV_AUTH_CODE_KEY, seed);
    readCredential(db, record, kSsoCookieRow, SSO_COOKIE_KEY, seed);
    for (const std::string* name : {&MOUNTPOINT_KEY, &REMOTEANS_KEY, &RMC_CLIENT_ID, &RMC_CLIENT_DISP_NAME})
        r[*name] = getRow(db, *name);
    r[RMC_CLIENT_APP_VERSION] = ZV_APP_VERSION;
    r[RMC_CLIENT_OS_TYPE] = Poco::Environment::osDisplayName();
    r[RMC_CLIENT_OS_VERSION] = Poco::Environment::osVersion();
    r[RMC_CLIENT_TYPE] = "1";

    static const std::array<DbSetting, 13> kMiddleRows = {{
        {kFriendlyName, ""},
        {LOGINMODE_KEY, ""},
        {OPEN_EXPLORER_ON_STARTUP, "1"},
        {SHOW_DASHBOARD_ON_STARTUP, "1"},
        {MAX_DOWNLOAD_SIZE_IN_MB, ""},
        {LOCK_ON_UPDATE, ""},
        {CACHE_LOCATION, ""},
        {DISABLE_AUTO_LOGIN, ""},
        {AUTO_CHECK_FOR_UPDATES, ""},
        {CURRENT_LANGUAGE, ""},
        {MUTE_MESSAGES, "0"},
        {OFFICE_HELPER_DISABLED, "0"},
        {HTTP_PROXY_ENABLED, ""},
    }};
    for (const DbSetting& s : kMiddleRows) r[s.name] = getRow(db, s.name, s.defaultValue);

    if (r[HTTP_PROXY_ENABLED].empty()) {
        for (const std::string* key : {&HTTP_PROXY_HOST, &HTTP_PROXY_PORT, &HTTP_PROXY_USER, &HTTP_PROXY_PASSWORD})
            r[*key] = "";
    } else {
        for (const std::string* key : {&HTTP_PROXY_HOST, &HTTP_PROXY_PORT, &HTTP_PROXY_USER}) r[*key] = getRow(db, *key);
        readCredential(db, record, kProxyPasswordRow, HTTP_PROXY_PASSWORD, seed);
    }

    r["cachevalidationseconds"] = getRow(db, "cachevalidationseconds", "30");
    r["autounlockseconds"] = getRow(db, "autounlockseconds", "30");
    r["autolocktypes"] = getRow(db, "autolocktypes", "txt, rtf, doc, docx, xls, xlsx, ppt, pptx, indd");

    if (log)
        rootLog().information(std::string("getDBSettings") + ": URL: [" + r[URL_KEY] + "] PROFILE: [" + r[PROFILE_KEY] +
                              "] MOUNTPOINT: [" + r[MOUNTPOINT_KEY] + "]");
    return {record};
}

void StaticUtils::updateWithDefaultCfg(RecordList& settings, const std::string& key) {
    if (settings.empty() || !settings.front()) return;
    auto& record = *settings.front();
    auto it = record.find(key);
    if (it != record.end() && !it->second.empty()) return;
    std::string name = key;
    for (const DefaultsName& d : kDefaultsNames)
        if (d.key == key) name = d.name;
    const std::string value = ZVDefaultCfg().getExpandedString(name);
    if (!value.empty()) record[key] = value;
}

RecordList StaticUtils::getAllSettings(bool dump) {
    const RecordList db = getDBSettings(false);
    RecordList result = readXml(MORVIX_CONFIG);
    if (result.empty() || !result.front()) {
        rootLog().error(" Invalid or non existent config.xml. Terminating");
        return {};
    }
    if (dump) {
        rootLog().information("+++++++++++++++++++++ DB VALUES +++++++++++++++++++++++++");
        printXmlData(db);
        rootLog().information("+++++++++++++++++++++ CONFIG VALUES +++++++++++++++++++++++++");
        printXmlData(result);
    }
    // "config.xml" wins, even with an empty value.
    for (const auto& [key, value] : *db.front()) result.front()->emplace(key, value);
    if (dump) {
        rootLog().information("+++++++++++++++++++++ BEFORE DEFAULTS +++++++++++++++++++++++++");
        printXmlData(result);
    }
    for (const std::string& key : kDefaultedKeys) updateWithDefaultCfg(result, key);
    if (dump) {
        rootLog().information("+++++++++++++++++++++ AFTER DEFAULTS +++++++++++++++++++++++++");
        printXmlData(result);
    }
    return result;
}

bool StaticUtils::setSettings(RecordList& settings) {
    if (settings.empty() || !settings.front()) return false;
    auto& r = *settings.front();
    FsDB& db = FsDB::instance();
    // A row that could not be written makes the whole save a failure, so the caller never takes
    // settings for stored that are not.
    bool ok = true;
    auto write = [&db, &ok](const std::string& name, const std::string& value) {
        if (!db.setConfigValue(kConfigKey, name, value)) ok = false;
    };

    ZVLog("setSettings", LEVEL_INFORMATION) << " : " << "setSettings" << ": URL: [" << r[URL_KEY] << "] PROFILE: ["
                                            << r[PROFILE_KEY] << "] MOUNTPOINT: [" << r[MOUNTPOINT_KEY] << "]"
                                            << std::endl;

    // A device code belongs to one account on one server.
    if (r[LOGINMODE_KEY] == "1" &&
        (r[URL_KEY] != getRow(db, URL_KEY) || r[PROFILE_KEY] != getRow(db, PROFILE_KEY)))
        r[DEV_AUTH_CODE_KEY] = "";

    for (const std::string* name : {&kFriendlyName, &URL_KEY, &PROFILE_KEY, &MOUNTPOINT_KEY})
        write(*name, r[*name]);

    // All four credentials are encrypted before anything is stored, so a failure leaves the old
    // rows and their seed together.
    std::optional<std::array<std::string, 4>> encrypted;
    const std::optional<std::string> seed = newKeySeed();
    if (!seed) {
        ZVLog("setSettings", LEVEL_ERROR) << " : " << "Unique IDs could not be generated. Aborting" << std::endl;
        ok = false;
    } else {
        Encryptor encrypt;
        {
            std::lock_guard<std::mutex> lock(seamMutex);
            encrypt = encryptor;
        }
        if (!encrypt) encrypt = &StaticUtils::encryptAES;
        std::array<std::string, 4> values = {encrypt(r[PASSWORD_KEY], *seed), encrypt(r[HTTP_PROXY_PASSWORD], *seed),
                                             encrypt(r[DEV_AUTH_CODE_KEY], *seed), encrypt(r[SSO_COOKIE_KEY], *seed)};
        bool allEncrypted = true;
        for (const std::string& v : values) allEncrypted = allEncrypted && !v.empty();
        if (allEncrypted) {
            encrypted = values;
        } else {
            ZVLog("setSettings", LEVEL_ERROR) << " : " << "Encryption failed; the stored credentials are kept"
                                              << std::endl;
            ok = false;
        }
    }
    if (encrypted && !Platform::credentialStore().write(db.path(), *seed)) {
        // Without the store the seed has nowhere safe to go: store no credentials at all.
        ZVLog("setSettings", LEVEL_WARNING) << " : " << "Credential store unavailable; credentials are not saved"
                                            << std::endl;
        encrypted = std::array<std::string, 4>{};
        ok = false;
    }
    if (encrypted) {
        write(kLegacySeedRow, "");
        write(kPasswordRow, (*encrypted)[0]);
    }

    for (const std::string* name : {&HTTP_PROXY_ENABLED, &HTTP_PROXY_HOST, &HTTP_PROXY_PORT, &HTTP_PROXY_USER})
        write(*name, r[*name]);
    if (encrypted) write(kProxyPasswordRow, (*encrypted)[1]);
    write(HTTP_PROXY_PASSWORD, "");

    write(LOGINMODE_KEY, r[LOGINMODE_KEY]);
    if (encrypted) {
        write(kDeviceCodeRow, (*encrypted)[2]);
        write(kSsoCookieRow, (*encrypted)[3]);
    }

    for (const std::string* name : {&MUTE_MESSAGES, &LOCK_ON_UPDATE, &MAX_DOWNLOAD_SIZE_IN_MB, &OFFICE_HELPER_DISABLED,
                                    &OPEN_EXPLORER_ON_STARTUP, &SHOW_DASHBOARD_ON_STARTUP, &CURRENT_LANGUAGE}) {
        auto it = r.find(*name);
        if (it != r.end()) write(*name, it->second);
    }
    return ok;
}

bool StaticUtils::isSecretSetting(const std::string& key) {
    return key == PASSWORD_KEY || key == RMC_CLIENT_ID || key == DEV_AUTH_CODE_KEY || key == HTTP_PROXY_PASSWORD ||
           key == SSO_COOKIE_KEY;
}

void StaticUtils::printXmlData(const RecordList& records) {
    Poco::Logger& log = rootLog();
    int number = 0;
    for (const Record& record : records) {
        log.information("==== RECORD " + std::to_string(number++) + " ====");
        if (!record) continue;
        for (const auto& [key, value] : *record)
            log.information(key + " : " + (isSecretSetting(key) ? SECRET_MASK : value));
    }
    log.information("===================================");
}

}  // namespace Zarvex
