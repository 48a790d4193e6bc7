// File rules (download limit, lock on edit), the server's information and lock record of a path,
// the per-path exclusive access, the end of a session and the record dumps.

#include "engine/ZVUtil.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocker.h"
#include "engine/ZVRemoteFS.h"

#include <Poco/Logger.h>

#include <cerrno>
#include <cstdlib>

namespace Zarvex {

namespace {

const char* const kOfficeExtensions[] = {"doc", "docx", "xls", "xlsx", "ppt", "pptx"};
const char* const kSecretKeys[] = {"password", "devauthcode", "ssocookie", "httpproxypassword", "RMC_CLIENT_ID",
                                   "SharePassword"};

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool ZVUtil::isDownloadable(const std::string& serverPath) {
    if (isAutoLockFile(serverPath)) return true;
    const ZVFSEntryPtr entry = ZVRemoteFS::instance().findNode(stripTrailingSlash(serverPath));
    if (!entry) {
        ZVLog("isDownloadable", LEVEL_ERROR) << " : " << serverPath << " not found. Cannot download!" << std::endl;
        return false;
    }
    std::string fullsize, name;
    bool hasSize = false;
    {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        hasSize = entry->record && entry->record->count(FULL_SIZE_KEY) > 0;
        fullsize = entry->value(FULL_SIZE_KEY);
        name = entry->value(NAME_KEY);
    }
    if (!hasSize) return true;
    std::int64_t size = 0;
    if (!StaticUtils::parseInt64(fullsize, size)) {
        ZVLog("isDownloadable", LEVEL_ERROR) << " : " << "Failed getting fullsize for " << name << std::endl;
        return false;
    }
    const std::int64_t limit = StaticUtils::maxDLSize();
    if (limit != 0 && size >= limit) {
        ZVLog("isDownloadable", LEVEL_INFORMATION) << " : " << serverPath << " is above single file download limit ["
                                                   << fullsize << " Bytes >  Limit " << limit << " Bytes]" << std::endl;
        ZVFailure::set(ZVError::TooLarge);
        return false;
    }
    return true;
}

bool ZVUtil::isAutoLockFile(const std::string& path) {
    if (StaticUtils::isTempFile(path)) return false;
    std::string name, folder;
    StaticUtils::splitFolder(path, name, folder, StaticUtils::FolderSeparator::SlashOnly);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = asciiLower(name.substr(dot + 1));
    if (!StaticUtils::isOfficeHelperDisabled() && StaticUtils::isAutoLockOnEditEnabled()) {
        for (const char* office : kOfficeExtensions) {
            if (ext == office) {
                ZVLog("isAutoLockFile", LEVEL_DEBUG) << " : " << "Office helper plugin detected. Not autolocking"
                                                     << std::endl;
                return false;
            }
        }
    }
    return getAutoLockSet().count(ext) > 0;
}

std::set<std::string> ZVUtil::getAutoLockSet() {
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        if (autoLockSetBuilt_) return autoLockSet_;
    }
    // Read the settings before taking the session mutex: getCachedSettings takes it itself.
    std::string list = "txt,rtf,doc,docx,xls,xlsx,ppt,pptx,indd";
    if (hasCachedSetting("autolocktypes")) list = getCachedSetting("autolocktypes");
    for (char& c : list)
        if (c == ',') c = ' ';
    std::set<std::string> set;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ' ' || list[i] == '\n') {
            set.insert(list.substr(start, i - start));
            start = i + 1;
        }
    }
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (!autoLockSetBuilt_) {
        autoLockSet_ = std::move(set);
        autoLockSetBuilt_ = true;
    }
    return autoLockSet_;
}

void ZVUtil::resetAutoLockSetForTests() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    autoLockSet_.clear();
    autoLockSetBuilt_ = false;
}

bool ZVUtil::getFileInfoWrap(const std::string& serverPath, Record& info, bool* absent) {
    if (absent) *absent = false;
    const ZVConnectorPtr c = connector();
    if (!c) return false;
    Record got = std::make_shared<RecordMap>();
    if (!c->getFileInfo(serverPath, got, absent)) return false;
    info = got;
    if ((*info)[TYPE_KEY] == DIR_TYPE_VALUE) return true;
    std::int64_t size = 0;
    auto it = info->find(FULL_SIZE_KEY);
    if (it != info->end() && StaticUtils::parseInt64(it->second, size)) return true;
    ZVLog("getFileInfoWrap", LEVEL_ERROR) << " : " << "WARNING: Fullsize key not present for " << (*info)[NAME_KEY]
                                          << " Assuming file is not present" << std::endl;
    if (absent) *absent = true;
    return false;
}

bool ZVUtil::isFileLockedInServer(const std::string& serverPath, Record& info) {
    const ZVConnectorPtr c = connector();
    if (!c) return false;
    Record got = std::make_shared<RecordMap>();
    if (!c->getFileLockInfo(serverPath, got)) return false;
    info = got;
    return true;
}

void ZVUtil::getXlFileAccess(const std::string& path) {
    ZVLog("getXlFileAccess", LEVEL_DEBUG) << " : " << "Attempting to get XL Access for " << path << std::endl;
    if (StaticUtils::isTempFile(path)) {
        ZVLog("getXlFileAccess", LEVEL_TRACE) << " : " << path << " ignore XL access" << std::endl;
        return;
    }
    std::shared_ptr<XlLock> entry;
    {
        std::lock_guard<std::mutex> lock(xlMapMutex_);
        std::shared_ptr<XlLock>& slot = xlLocks_[path];
        if (!slot) slot = std::make_shared<XlLock>();
        ++slot->users;
        entry = slot;
    }
    entry->lock.lock();
    ZVLog("getXlFileAccess", LEVEL_DEBUG) << " : " << "Taken XL Access for " << path << std::endl;
}

void ZVUtil::releaseXlFileAccess(const std::string& path) {
    if (StaticUtils::isTempFile(path)) {
        ZVLog("releaseXlFileAccess", LEVEL_DEBUG) << " : " << path << " ignore XL access" << std::endl;
        return;
    }
    std::lock_guard<std::mutex> lock(xlMapMutex_);
    ZVLog("releaseXlFileAccess", LEVEL_DEBUG) << " : " << "Releasing XL Access for " << path << std::endl;
    auto it = xlLocks_.find(path);
    if (it == xlLocks_.end()) {
        ZVLog("releaseXlFileAccess", LEVEL_INFORMATION) << " : " << "Warning. Unable to find a lock for " << path
                                                        << std::endl;
        return;
    }
    it->second->lock.unlock();
    if (--it->second->users == 0) xlLocks_.erase(it);
    ZVLog("releaseXlFileAccess", LEVEL_DEBUG) << " : " << "Released XL Access for " << path << std::endl;
}

std::string ZVUtil::getProperEpochTimeKey(const Record& record) {
    if (!record) return "";
    auto it = record->find(MODIFIED_EPOCH_KEY_UTC);
    if (it != record->end()) return it->second;
    it = record->find(MODIFIED_EPOCH_KEY);
    return it == record->end() ? std::string() : it->second;
}

bool ZVUtil::isJournalChangesPending() { return !ZVJournal::instance().getJournalEntries().empty(); }

void ZVUtil::processExiting(bool discardPendingChanges) {
    ZVLog("processExiting", LEVEL_INFORMATION) << " : " << std::endl;
    ZVJournal::instance().setExiting(discardPendingChanges);
    // Locks go back while the connector is still there.
    ZVLocker::instance().stop();
    ZVRemoteFS::instance().dropCachedFolderData("");
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        sessionConnector_.reset();
    }
    connectionInitialized_ = false;
}

std::string ZVUtil::dumpValue(const std::string& key, const std::string& value) {
    for (const char* secret : kSecretKeys)
        if (asciiLower(key) == asciiLower(secret)) return SECRET_MASK;
    return value;
}

void ZVUtil::printXmlData(const std::string&, const RecordList& list) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (!log.debug()) return;
    int n = 0;
    for (const Record& record : list) {
        log.debug("==== RECORD " + std::to_string(n++) + " ====");
        if (!record) continue;
        for (const auto& [key, value] : *record) log.debug(key + " : " + dumpValue(key, value));
    }
    log.debug(std::string(35, '='));
}

void ZVUtil::printDictionaryData(const std::string& tag, const Record& record) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (record && log.information())
        for (const auto& [key, value] : *record) log.information(tag + " : " + key + " : " + dumpValue(key, value));
    log.debug(std::string(35, '='));
}

void ZVUtil::printFolderContentData(const std::string& tag, const ZVFSEntryList& entries) {
    ZVLog("printFolderContentData", LEVEL_INFORMATION) << " : " << tag << " " << std::string(49, '*') << std::endl;
    for (const ZVFSEntryPtr& entry : entries)
        if (entry) printDictionaryData("printFolderContentData", entry->record);
}

}  // namespace Zarvex
