// The content cache: set-up, local listings, download records, downloads and validation.

#include "engine/ZVLocalFS.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"
#include "platform/OwnFolders.h"

#include <Poco/Random.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

namespace Zarvex {

namespace fs = std::filesystem;

namespace {


std::int64_t fileSeconds(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

// The server folder holding serverPath, without its trailing "/".
std::string parentFolder(const std::string& serverPath) {
    std::string name;
    return ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(serverPath, name));
}

void setFileSeconds(const std::string& path, std::int64_t seconds) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_usec = times[1].tv_usec = 0;
    ::utimes(path.c_str(), times);
}

// The server's modification time of a record: "modifiedepochutc", else "modifiedepoch".
std::int64_t serverSeconds(const Record& record) {
    std::int64_t v = -1;
    return StaticUtils::parseInt64(ZVUtil::getProperEpochTimeKey(record), v) ? v : -1;
}

}  // namespace

void tellRefusedPath(const Platform::OwnPathResult& result) {
    if (result.ok) return;
    ZVLog("makePrivateFolders", LEVEL_ERROR) << " : " << "Refusing " << result.reason << std::endl;
    if (!result.refused) return;
    // Told once per reason: the same folder is asked for by every file operation under it.
    static std::mutex toldMutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        if (!told.insert(result.reason).second) return;
    }
    uiPostEvent(SHOW_NOTIFICATION, "The drive's local folder cannot be used safely: " + result.reason, 1);
}

// Everything the engine keeps lies in the session folder, the parent of Cache, Recovered and
// Transfers: from it on nothing may be a link ("" when there is no session folder).
std::string sessionRoot() {
    const std::string transfers = ZVUtil::instance().getTransferFolder();
    return transfers.empty() ? "" : fs::path(transfers).parent_path().lexically_normal().string();
}

bool makePrivateFolders(const std::string& path) {
    if (path.empty()) return false;
    // A ".." would make the folder "made" here one that already existed above: never followed.
    for (const fs::path& part : fs::path(path))
        if (part == "..") return false;
    const Platform::OwnPathResult made =
        Platform::makeOwnFolder(fs::absolute(path).lexically_normal().string(), 0700, 0700, sessionRoot());
    tellRefusedPath(made);
    return made.ok;
}

bool isOwnFolder(const std::string& path) {
    const Platform::OwnPathResult checked =
        Platform::checkOwnFolder(fs::absolute(path).lexically_normal().string(), sessionRoot());
    tellRefusedPath(checked);
    return checked.ok;
}

void makePrivateFile(const std::string& path) { tellRefusedPath(Platform::makeOwnFilePrivate(path, false)); }

ZVLocalFS& ZVLocalFS::instance() {
    static ZVLocalFS cache;
    return cache;
}

std::string ZVLocalFS::cacheRoot() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return cacheRoot_;
}

std::string ZVLocalFS::cacheFilePath(const std::string& drivePath) const {
    const std::string root = cacheRoot();
    const std::string file = ZVUtil::pathUnder(root, ZVUtil::instance().cacheSpelling(drivePath));
    // The operations on the copy refuse the empty path; the request says why.
    if (file.empty() && !root.empty()) ZVFailure::set(ZVError::Invalid);
    return file;
}

std::string ZVLocalFS::downloadError() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return downloadError_;
}

bool ZVLocalFS::takeReplacedCopy(const std::string& drivePath) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return replacedCopies_.erase(drivePath) > 0;
}

void ZVLocalFS::noteReplacedCopyLocked(const std::string& cacheFile) {
    if (cacheRoot_.empty() || cacheFile.compare(0, cacheRoot_.size(), cacheRoot_) != 0) return;
    // The cache keeps the server's form of a name; the volume asks by the composed one.
    ZVUtil& util = ZVUtil::instance();
    replacedCopies_.insert(util.x2Local(util.x2Remote(cacheFile.substr(cacheRoot_.size()))));
}

void ZVLocalFS::clearRecordsForTests() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    records_.clear();
    replacedCopies_.clear();
    discardedSaves_.clear();
    downloadError_.clear();
}

void ZVLocalFS::recoverLeftovers(const std::string& root) {
    // A process that was killed left its cache behind. Downloads carry the server's size and time,
    // so a file that differs from the server (or that the server lacks) holds unsent changes.
    ZVUtil& util = ZVUtil::instance();
    int kept = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // A link is never followed out of the cache, nor its target taken for a change.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        const std::string file = it->path().string();
        const std::string drivePath = file.substr(root.size());
        if (StaticUtils::isTempFile(drivePath)) continue;
        const std::string serverPath = util.x2Remote(drivePath);
        Record info;
        bool differs = true;
        if (util.getFileInfoWrap(serverPath, info)) {
            std::int64_t size = -1;
            StaticUtils::parseInt64(recordValue(info, FULL_SIZE_KEY), size);
            const auto local = static_cast<std::int64_t>(it->file_size(ec));
            differs = size != local || serverSeconds(info) != fileSeconds(file);
        }
        if (differs && !util.moveToRecoveredQuietly(serverPath, file).empty()) ++kept;
    }
    if (kept > 0) {
        const std::string text = std::to_string(kept) + (kept == 1 ? " file" : " files") +
                                 " changed locally and not sent to the server before the drive stopped, saved in " +
                                 util.getRecoveredFolder();
        ZVLog("initialize", LEVEL_WARNING) << " : " << text << std::endl;
        ZVNotifier::instance().insertActivityMessage(text);
        uiPostEvent(SHOW_NOTIFICATION, text, 1);
    }
}

void ZVLocalFS::initialize() {
    ZVUtil& util = ZVUtil::instance();
    ZVJournal::instance().rescuePendingChanges();
    const std::string root = util.getCachePath(true);
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        cacheRoot_ = ZVUtil::pathUnder(root, "");  // as every cache file path is written
        replacedCopies_.clear();
    }
    if (root.empty()) {
        ZVLog("initialize", LEVEL_ERROR) << " : " << "No usable cache folder for this account" << std::endl;
        return;
    }
    // Only a cache this process has not set up can hold a killed process's unsent changes; ours
    // went through the journal's rescue above, and saving them again would double every copy.
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        ours = !preparedRoots_.insert(root).second;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(root, ec))) {
        // Walked, moved from and removed only when it is our own folder reached without a link:
        // otherwise the files moved or removed would be somebody else's.
        if (!isOwnFolder(root)) return;
        if (!ours) recoverLeftovers(root);
        fs::remove_all(root, ec);
    }
    const std::string transfers = util.getTransferFolder();
    if (!transfers.empty()) fs::remove_all(transfers, ec);
    {
        // The records describe the cache files just removed; kept, they would vouch for server
        // versions no local copy rests on any more.
        std::lock_guard<std::mutex> lock(recordMutex_);
        records_.clear();
        discardedSaves_.clear();  // their copies went with the cache
    }
    makePrivateFolders(root);
    const std::string recovered = util.getRecoveredFolder();
    if (!recovered.empty()) makePrivateFolders(recovered);
}

Record ZVLocalFS::buildRec(const std::string& cacheFile) {
    Record r = std::make_shared<RecordMap>();
    std::string name;
    ZVUtil::getFolderPath(cacheFile, name);
    const std::string root = cacheRoot();
    const std::string serverPath = ZVUtil::instance().x2Remote(cacheFile.substr(std::min(root.size(), cacheFile.size())));
    std::string ignored;
    struct stat st {};
    const bool ok = ::stat(cacheFile.c_str(), &st) == 0;
    const bool dir = ok && S_ISDIR(st.st_mode);
    (*r)[NAME_KEY] = name;
    (*r)[PATH_KEY] = serverPath;
    (*r)[FULLFILENAME_KEY] = serverPath;
    (*r)[DIRPATH_KEY] = ZVUtil::getFolderPath(serverPath, ignored);
    if (!dir) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot + 1 < name.size()) (*r)[EXT_KEY] = name.substr(dot + 1);
    }
    (*r)[TYPE_KEY] = dir ? DIR_TYPE_VALUE : "file";
    const std::string size = dir ? "0" : std::to_string(ok ? static_cast<long long>(st.st_size) : 0LL);
    (*r)[SIZE_KEY] = size;
    (*r)[FULL_SIZE_KEY] = size;
    const std::string mtime = std::to_string(ok ? static_cast<long long>(st.st_mtime) : 0LL);
    (*r)[MODIFIED_EPOCH_KEY] = mtime;
    (*r)[MODIFIED_EPOCH_KEY_UTC] = mtime;
    return r;
}

void ZVLocalFS::getLocalFileList(const std::string& drivePath, ZVFSEntryList& entries) {
    entries.clear();
    const std::string folder = cacheFilePath(drivePath);
    try {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return;
        std::vector<std::string> members;
        for (const auto& member : fs::directory_iterator(folder)) members.push_back(member.path().string());
        ZVLog("getLocalFileList", LEVEL_DEBUG) << " : " << "Found " << members.size() << " items in " << folder
                                               << std::endl;
        for (const std::string& m : members) entries.push_back(std::make_shared<ZVFSEntry>(buildRec(m), true));
    } catch (const std::exception& e) {
        ZVLog("getLocalFileList", LEVEL_DEBUG) << " : " << folder << " Caught exception :" << e.what() << std::endl;
    }
}

ZVFSEntryPtr ZVLocalFS::getFileInfo(const std::string& drivePath) {
    const std::string file = cacheFilePath(drivePath);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return nullptr;
    return std::make_shared<ZVFSEntry>(buildRec(file), true);
}

std::int64_t ZVLocalFS::getCachedFileSize(const std::string& serverPath) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    auto it = records_.find(serverPath);
    return it == records_.end() ? -1 : it->second.size;
}

bool ZVLocalFS::getDownloadRecord(const std::string& serverPath, DownloadRecord& out) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    auto it = records_.find(serverPath);
    if (it == records_.end()) return false;
    out = it->second;
    return true;
}

void ZVLocalFS::updateCachedRecord(const std::string& serverPath, std::int64_t size, std::int64_t serverModified) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    DownloadRecord& r = records_[serverPath];
    r.size = size;
    r.serverModified = serverModified;
    r.established = Poco::Timestamp();
}

void ZVLocalFS::moveRecords(const std::string& fromServerPath, const std::string& toServerPath) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // What stood at the target was replaced: its records no longer describe anything there.
    auto under = [](const std::string& key, const std::string& base) {
        return key == base || (key.size() > base.size() && key.compare(0, base.size(), base) == 0 && key[base.size()] == '/');
    };
    for (auto it = records_.begin(); it != records_.end();)
        it = under(it->first, toServerPath) ? records_.erase(it) : std::next(it);
    std::map<std::string, DownloadRecord> moved;
    for (auto it = records_.begin(); it != records_.end();) {
        const std::string& key = it->first;
        const bool below = key.size() > fromServerPath.size() && key.compare(0, fromServerPath.size(), fromServerPath) == 0 &&
                           key[fromServerPath.size()] == '/';
        if (key == fromServerPath || below) {
            moved[toServerPath + key.substr(fromServerPath.size())] = it->second;
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, record] : moved) records_[key] = record;
}

std::string ZVLocalFS::contentSource(const std::string& drivePath) {
    ZVUtil& util = ZVUtil::instance();
    const std::string source = ZVJournal::resolveRenameSource(ZVJournal::instance().getJournalEntries(), drivePath);
    return util.x2Remote(source);
}

bool ZVLocalFS::downloadFromServer(const std::string& serverPath, const std::string& cacheFile,
                                   const std::string& sourceServerPath, const Record& expected) {
    ZVUtil& util = ZVUtil::instance();
    const std::string source = sourceServerPath.empty() ? serverPath : sourceServerPath;
    // Without a session nothing can be fetched, whatever the listing would say.
    if (!util.connector()) {
        ZVLog("downloadFromServer", LEVEL_ERROR) << " : " << " Failed downloading " << source << ": not signed in"
                                                 << std::endl;
        ZVFailure::set(ZVError::NoSession);
        return false;
    }
    if (!util.isDownloadable(source)) return false;
    std::string name;
    const std::string folder = ZVUtil::getFolderPath(cacheFile, name);
    makePrivateFolders(ZVUtil::stripTrailingSlash(folder));
    ZVLog("downloadFromServer", LEVEL_INFORMATION) << " : " << "**REMOTE CALL**  :Download from server [" << source
                                                   << "] --> [" << cacheFile << "]" << std::endl;
    ZVNotifier::instance().insertActivityMessage("Download " + source);
    const ZVConnectorPtr c = util.connector();
    if (!c) {
        ZVFailure::set(ZVError::NoSession);
        return false;
    }
    // The bytes land outside the cache tree and move into place only once whole, so no reader
    // ever sees a partial file under the item's name.
    const std::string transfers = util.getTransferFolder();
    if (transfers.empty() || !makePrivateFolders(transfers)) {
        ZVFailure::set(ZVError::Io);
        return false;
    }
    std::string sourceName;
    ZVUtil::getFolderPath(source, sourceName);
    Poco::Random random;
    random.seed();
    const std::string staged = transfers + "/" + name + ".download." + std::to_string(random.next());
    std::string error;
    const bool ok = c->downloadFile(source, sourceName, staged, error, "", -1, -1);
    std::error_code ec;
    if (!ok || !fs::is_regular_file(staged, ec)) {
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            downloadError_ = error;
        }
        fs::remove(staged, ec);
        ZVLog("downloadFromServer", LEVEL_ERROR) << " : " << " Failed downloading " << source << std::endl;
        // A file the server answers it no longer has is gone, not a failure to fetch it.
        Record info;
        bool absent = false;
        // Not while a pending rename names another source: the item itself still exists then.
        // Its listing is left alone: renames pending around it may still be answered from it.
        if (source == serverPath && !util.getFileInfoWrap(source, info, &absent) && absent) {
            ZVFailure::set(ZVError::NotFound);
            return false;
        }
        ZVFailure::set(error.find("No space") != std::string::npos || error.find("no space") != std::string::npos
                           ? ZVError::NoSpace
                           : ZVError::Io);
        return false;
    }
    makePrivateFile(staged);
    const auto size = static_cast<std::int64_t>(fs::file_size(staged, ec));
    // The server's time of this version: from the listing when it describes what arrived, else
    // asked afresh, so the cache file carries exactly the server's size and time.
    std::int64_t modified = -1;
    std::int64_t known = -1;
    if (expected && StaticUtils::parseInt64(recordValue(expected, FULL_SIZE_KEY), known) && known == size)
        modified = serverSeconds(expected);
    if (modified < 0) {
        ZVFSEntryPtr node = ZVRemoteFS::instance().findCachedNode(source);
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        std::int64_t listed = -1;
        if (node && StaticUtils::parseInt64(node->value(FULL_SIZE_KEY), listed) && listed == size) modified = serverSeconds(node->record);
    }
    if (modified < 0) {
        Record info;
        if (util.getFileInfoWrap(source, info)) modified = serverSeconds(info);
    }
    if (modified >= 0) setFileSeconds(staged, modified);
    fs::rename(staged, cacheFile, ec);
    if (ec) {
        ZVLog("downloadFromServer", LEVEL_ERROR) << " : " << " Failed placing " << cacheFile << ": " << ec.message()
                                                 << std::endl;
        fs::remove(staged, ec);
        ZVFailure::set(ZVError::Io);
        return false;
    }
    std::lock_guard<std::mutex> lock(recordMutex_);
    ZVLog("downloadFromServer", LEVEL_INFORMATION) << " : " << "******** CACHING DOWNLOADED FIZE SIZE FOR " << source
                                                   << " : " << size << std::endl;
    DownloadRecord& r = records_[source];
    r.size = size;
    r.serverModified = modified;
    r.established = Poco::Timestamp();
    noteReplacedCopyLocked(cacheFile);
    return true;
}

bool ZVLocalFS::downloadIfNeeded(const std::string& serverPath, const std::string& cacheFile,
                                 const std::string& drivePath) {
    ZVLog("downloadIfNeeded", LEVEL_TRACE) << " : " << " >> " << serverPath << std::endl;
    ZVUtil& util = ZVUtil::instance();
    // One request makes a copy current at a time; a write already holds this path and re-enters.
    XlAccess access(cacheFile);
    std::error_code ec;
    if (!fs::exists(cacheFile, ec)) {
        ZVLog("downloadIfNeeded", LEVEL_DEBUG) << " : " << serverPath << " will be downloaded from server before serving data"
                                               << std::endl;
        // A pending rename means the content still lies on the server under its old name. While
        // it is fetched from there no rename of that name may be replayed, or the name could hold
        // other content by the time it is read.
        std::string source = contentSource(drivePath);
        for (int attempt = 0; source != serverPath && attempt < 3; ++attempt) {
            const ZVJournal::ReplayHold hold(util.x2Local(source), std::chrono::seconds(30));
            const std::string now = contentSource(drivePath);  // no rename of it is under way now
            if (now == source) return downloadFromServer(serverPath, cacheFile, source);
            source = now;
        }
        return downloadFromServer(serverPath, cacheFile, source == serverPath ? std::string() : source);
    }
    DownloadRecord record;
    if (!getDownloadRecord(serverPath, record)) return true;

    std::int64_t period = 60;
    if (util.hasCachedSetting("cachevalidationseconds")) {
        const std::string text = util.getCachedSetting("cachevalidationseconds");
        std::int64_t v = 0;
        if (StaticUtils::parseInt64(text, v) && v >= INT32_MIN && v <= INT32_MAX) {
            period = v;
        } else {
            ZVLog("downloadIfNeeded", LEVEL_ERROR) << " : " << "Failed converting " << text << " to valid number!"
                                                   << std::endl;
        }
    }
    if (Poco::Timestamp() - record.established <= period * 1000000) return true;

    Record info;
    bool absent = false;
    if (!util.getFileInfoWrap(serverPath, info, &absent)) {
        // A failed request keeps the copy; an answer that the file is gone does not, unless a
        // change of it here still waits to reach the server.
        if (!absent || ZVJournal::instance().isJournalProcessingRequired(drivePath)) return true;
        ZVLog("downloadIfNeeded", LEVEL_INFORMATION) << " : " << serverPath
                                                     << " is no longer on the server; its copy is dropped" << std::endl;
        fs::remove(cacheFile, ec);
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            records_.erase(serverPath);
            noteReplacedCopyLocked(cacheFile);
        }
        ZVRemoteFS::instance().dropCachedFolderData(parentFolder(serverPath));
        ZVFailure::set(ZVError::NotFound);
        return false;
    }
    std::int64_t size = -1;
    StaticUtils::parseInt64(recordValue(info, FULL_SIZE_KEY), size);
    const std::int64_t modified = serverSeconds(info);
    const bool same = size == record.size &&
                      (record.serverModified < 0 || modified < 0 || modified == record.serverModified);
    if (same) {
        updateCachedRecord(serverPath, record.size, record.serverModified);
        return true;
    }
    if (ZVJournal::instance().isPendingUpload(serverPath)) {
        // Every open checks again while the write waits: a version kept already is not copied
        // and told again, a newer local one is.
        if (util.newestRecoveredHolds(serverPath, cacheFile)) return true;
        ZVLog("downloadIfNeeded", LEVEL_INFORMATION) << " : " << "Possible Conflict Detected: Last Known Downloaded Size = "
                                                     << record.size << " Current Remote Size=" << size << std::endl;
        ZVLog("downloadIfNeeded", LEVEL_INFORMATION)
            << " : " << serverPath
            << " Possible conflict detected  or multiple changes to the same file. File copied to recovered as a precaution"
            << std::endl;
        util.copyToRecoveredLocation(serverPath, cacheFile);
        return true;
    }
    ZVLog("downloadIfNeeded", LEVEL_INFORMATION) << " : " << serverPath
                                                 << " has changed since last cache. Requires redownload. Remote size="
                                                 << size << " Last download size=" << record.size << std::endl;
    // The listing may still describe the old version: the time just asked for is the new one's.
    if (!downloadFromServer(serverPath, cacheFile, std::string(), info)) return false;
    if (!ZVRemoteFS::instance().cacheFromServer(parentFolder(serverPath))) return false;
    ZVLog("downloadIfNeeded", LEVEL_TRACE) << " : " << " << " << serverPath << std::endl;
    return true;
}

}  // namespace Zarvex
