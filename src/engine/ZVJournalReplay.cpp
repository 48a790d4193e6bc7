// The replay of one journal entry against the server: uploads of new and written files, folder
// creations, renames and deletions, each decided from the server's current state. A local version
// that cannot be sent safely is kept in Recovered and the user is told.

#include "engine/ZVJournal.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <Poco/Exception.h>
#include <Poco/Random.h>
#include <Poco/Timestamp.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace Zarvex {

namespace {

namespace fs = std::filesystem;

const std::string kDeletedOriginal = "File upload aborted because original file is deleted";

std::string uncheckedText(const std::string& drivePath) {
    return "File " + drivePath +
           " could not be checked against the server copy. Local updates were copied to the recovered folder";
}

// A conflict the content cache's validation met first: it saved these very bytes in Recovered
// and told the user, so a second copy and notice would only repeat them.
bool alreadyRecovered(const std::string& serverPath, const std::string& cacheFile) {
    if (!ZVUtil::instance().newestRecoveredHolds(serverPath, cacheFile)) return false;
    ZVLog("alreadyRecovered", LEVEL_INFORMATION) << " : " << "Local version of " << serverPath
                                                 << " is already kept in Recovered" << std::endl;
    return true;
}

void tell(const std::string& text) {
    ZVNotifier::instance().insertActivityMessage(text);
    ZVNotifier::instance().addNotification(text);
}

std::int64_t toInt64(const std::string& text, bool& ok) {
    std::int64_t v = 0;
    ok = StaticUtils::parseInt64(text, v);
    return ok ? v : 0;
}

std::string value(const Record& r, const std::string& key) {
    if (!r) return "";
    auto it = r->find(key);
    return it == r->end() ? std::string() : it->second;
}

struct Names {
    std::string server, folder, name;
};
Names namesOf(const std::string& drivePath) {
    Names n;
    n.server = ZVUtil::instance().x2Remote(drivePath);
    n.folder = ZVUtil::getFolderPath(n.server, n.name);
    return n;
}

std::string lastError() {
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    return c ? c->getLastError() : std::string("Not signed in");
}

}  // namespace

void ZVJournal::tellFailedSave(const std::string& drivePath) {
    const std::string text = drivePath + " could not be saved: the cache disk is full or failing. The server keeps "
                                         "its version; please save the file again";
    ZVLog("tellFailedSave", LEVEL_ERROR) << " : " << text << std::endl;
    ZVNotifier::instance().insertActivityMessage(text);
    uiPostEvent(SHOW_NOTIFICATION, text, 1);
}

void ZVJournal::giveUpEntry(const InPayloadPtr& entry) {
    const std::string& path = entry->op == ZVOP_RENAME ? entry->toPath : entry->path;
    const std::string text = "The change of " + path + " could not be sent to the server";
    ZVLog("giveUpEntry", LEVEL_ERROR) << " : " << text << std::endl;
    const std::string cacheFile = ZVLocalFS::instance().cacheFilePath(path);
    std::error_code ec;
    if (fs::symlink_status(cacheFile, ec).type() == fs::file_type::regular)
        ZVUtil::instance().copyToRecoveredLocation(ZVUtil::instance().x2Remote(path), cacheFile);
    tell(text);
}

bool ZVJournal::serverUnreachable() {
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    if (!c) return false;  // the session ended: waiting will not bring it back
    Record probe = std::make_shared<RecordMap>();
    RecordList entries, meta;
    std::string error;
    return !c->getFileList("", entries, meta, error, 0, false, false);
}

bool ZVJournal::worthRetrying() { return ZVConnector::lastFailureWasTransient() || serverUnreachable(); }

bool ZVJournal::remoteHas(const std::string& serverPath, Record& info, int attempt, bool& retry) {
    retry = false;
    if (ZVUtil::instance().getFileInfoWrap(serverPath, info)) return true;
    if (exiting_ || !worthRetrying()) return false;
    // No answer is not "not there": wait, and once the tries are spent send the change anyway,
    // so that its failure is told.
    retry = attempt < 3;
    return true;
}

std::vector<const InPayload*> ZVJournal::namingAfterReplaying(const std::string& drivePath) const {
    std::vector<const InPayload*> out;
    if (!replaying_) return out;
    if (!entries_.empty() && entries_.front() == replaying_) {
        // The entry being sent is the first of the queue: every other entry comes after it.
        for (const InPayload* e : entriesNaming(drivePath))
            if (e != replaying_.get()) out.push_back(e);
        return out;
    }
    bool afterCurrent = false;
    for (const auto& e : entries_) {
        if (e == replaying_) afterCurrent = true;
        else if (afterCurrent && (e->path == drivePath || e->toPath == drivePath)) out.push_back(e.get());
    }
    return out;
}

bool ZVJournal::movedOnSinceTaken(const InPayloadPtr& copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!replaying_) return false;
    if (replaying_->path != copy->path) return true;  // a folder rename moved it meanwhile
    for (const InPayload* e : namingAfterReplaying(copy->path)) {
        if (e->skip) continue;
        // Only up to the path's next change of hands: a rename after the file was deleted, or
        // after something else was renamed onto its name, takes a later file away, not this one
        // (following it would never move this entry, and the entry would be given up).
        if (e->serverDone) {
            if (e->path == copy->path || e->toPath == copy->path) return false;
            continue;
        }
        if (e->op == ZVOP_RENAME && e->path == copy->path) return true;
        if ((e->op == ZVOP_DELETE_FILE || e->op == ZVOP_CREATE_FOLDER) && e->path == copy->path) return false;
        if (e->op == ZVOP_RENAME && e->toPath == copy->path) return false;
    }
    return false;
}

bool ZVJournal::laterUploadPending(const std::string& drivePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const InPayload* e : namingAfterReplaying(drivePath)) {
        if (!e->skip && (e->op == ZVOP_WRITE_FILE || e->op == ZVOP_CREATE_FILE) && e->path == drivePath)
            return true;
    }
    return false;
}

bool ZVJournal::processJournalRec(const InPayloadPtr& entry, int attempt) {
    if (entry->skip) return true;
    ZVUtil::printPayload("processJournalRec", entry, true);
    try {
        switch (entry->op) {
            case ZVOP_WRITE_FILE:
            case ZVOP_CREATE_FILE: return handleCreateFileOP(entry, attempt);
            case ZVOP_CREATE_FOLDER: return handleCreateFolderOP(entry, attempt);
            case ZVOP_RENAME: return handleRenameOP(entry, attempt);
            case ZVOP_DELETE_FILE: return handleDeleteOP(entry, attempt);
            default:
                ZVLog("processJournalRec", LEVEL_ERROR) << " : " << " UNHANDLED JOURNAL OP: "
                                                        << ZVUtil::getOpString(entry->op) << std::endl;
        }
    } catch (const Poco::Exception& e) {
        ZVLog("processJournalRec", LEVEL_ERROR) << " : " << "Caught Exception [" << e.name() << "][" << e.message()
                                                << "]" << std::endl;
        ZVUtil::printPayload("EXCEPTION: JOURNAL OP", entry, true);
    } catch (const std::exception& e) {
        ZVLog("processJournalRec", LEVEL_ERROR) << " : " << "Caught Exception [std::exception][" << e.what() << "]"
                                                << std::endl;
        ZVUtil::printPayload("EXCEPTION: JOURNAL OP", entry, true);
    }
    return true;
}

bool ZVJournal::handleCreateFileOP(const InPayloadPtr& entry, int attempt) {
    const std::string& path = entry->path;
    if (StaticUtils::isTempFile(path)) {
        ZVLog("handleCreateFileOP", LEVEL_INFORMATION) << " : " << "Ignoring temp file " << path << std::endl;
        return true;
    }
    if (ZVLocalFS::instance().discardFailedSave(path)) {
        tellFailedSave(path);
        return true;
    }
    const std::string cacheFile = ZVLocalFS::instance().cacheFilePath(path);
    std::error_code ec;
    if (fs::symlink_status(cacheFile, ec).type() != fs::file_type::regular) {
        // Renamed away (or its folder renamed) since the entry was taken: its content follows it.
        // A rename that moved the cache copy but has not queued its entry yet is waited for: the
        // entry would otherwise be dropped and the rename carry the server's older copy along.
        bool moved = movedOnSinceTaken(entry);
        if (!moved && waitForLocalRename(path)) moved = movedOnSinceTaken(entry);
        if (moved) {
            ZVLog("handleCreateFileOP", LEVEL_INFORMATION) << " : " << " Local file " << cacheFile
                                                           << " moved on before its upload. Journal OP "
                                                           << ZVUtil::getOpString(entry->op) << " follows it" << std::endl;
            followFile_ = true;
            return true;
        }
        // Gone, or a folder of the same name made since: the file was deleted before it was sent
        // (its deletion has an entry of its own), so there is nothing to send for it.
        ZVLog("handleCreateFileOP", LEVEL_INFORMATION) << " : " << " Local file " << cacheFile << " not found. Journal OP "
                                                       << ZVUtil::getOpString(entry->op) << " ignored" << std::endl;
        return true;
    }
    const Names n = namesOf(path);
    bool unknown = false;
    if (!isOkToUpload(path, &unknown)) {
        // No usable answer about the server copy: ask again later, and never write over it blind.
        if (unknown && attempt < 3 && !exiting_) return false;
        if (unknown) {
            tell(uncheckedText(path));
            ZVUtil::instance().copyToRecoveredLocation(n.server, cacheFile);
            return true;
        }
        if (alreadyRecovered(n.server, cacheFile)) return true;
        tell("File " + path +
             " has changed in server. Local updates cannot be uploaded. Please close and reopen the file to reload "
             "server copy");
        ZVUtil::instance().copyToRecoveredLocation(n.server, cacheFile);
        return true;
    }
    ZVLog("handleCreateFileOP", LEVEL_INFORMATION) << " : " << " EXECUTING JOURNAL: [" << ZVUtil::getOpString(entry->op)
                                                   << "] " << cacheFile << " ---> " << n.folder << std::endl;
    tell("Uploading " + path);
    std::string error;
    bool vanished = false;
    if (uploadFile(n.folder, cacheFile, path, error, vanished, entry)) {
        tell("File " + n.name + " uploaded successfully.");
        return true;
    }
    if (vanished) {
        ZVLog("handleCreateFileOP", LEVEL_INFORMATION) << " : " << " Local file " << cacheFile
                                                       << " moved on before its upload. Journal OP "
                                                       << ZVUtil::getOpString(entry->op) << " follows it" << std::endl;
        followFile_ = true;
        return true;
    }
    const std::string last = lastError();
    if (last == kDeletedOriginal) {
        uiPostEvent(SHOW_NOTIFICATION, "File upload aborted because original file has been deleted!", 1);
        ZVLog("handleCreateFileOP", LEVEL_ERROR) << " : " << " Failed uploading file " << cacheFile << " to "
                                                 << n.folder << " because original file is deleted." << std::endl;
        followFile_ = true;  // or renamed: then the content goes up under the new name
        return true;
    }
    if (attempt < 3 && !exiting_ && (worthRetrying() || uploadNotKept_)) return false;
    ZVLog("handleCreateFileOP", LEVEL_ERROR) << " : " << " Failed uploading " << cacheFile << " to " << n.folder
                                             << " with message [" << error << "]" << std::endl;
    const std::string text = error.empty() ? "File " + n.name + " upload failed! It will be copied to recovered folder"
                                           : error;
    ZVNotifier::instance().addNotification(text);
    ZVNotifier::instance().insertActivityMessage(text);
    ZVUtil::instance().copyToRecoveredLocation(n.server, cacheFile);
    return true;
}

bool ZVJournal::handleCreateFolderOP(const InPayloadPtr& entry, int attempt) {
    const std::string& path = entry->path;
    if (StaticUtils::isTempOfficeFolder(path)) {
        ZVLog("handleCreateFolderOP", LEVEL_INFORMATION) << " : " << "Ignoring temporary file " << path << std::endl;
        return true;
    }
    const Names n = namesOf(path);
    Record info;
    if (entry->serverDone || ZVUtil::instance().getFileInfoWrap(n.server, info)) return true;
    ZVLog("handleCreateFolderOP", LEVEL_INFORMATION) << " : " << " EXECUTING JOURNAL: ["
                                                     << ZVUtil::getOpString(entry->op) << "]  " << n.server << std::endl;
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    if (!c || !c->createRemoteFolder(n.name, n.folder)) {
        const std::string last = lastError();
        if (attempt < 3 && !exiting_ && worthRetrying()) return false;
        ZVLog("handleCreateFolderOP", LEVEL_ERROR) << " : " << " Failed creating folder " << n.server
                                                   << " with message [" << last << "]" << std::endl;
        tell("Folder " + path + " could not be created on the server: " + last);
    }
    addFolderToRefresh(n.folder);
    return true;
}

bool ZVJournal::handleRenameOP(const InPayloadPtr& entry, int attempt) {
    const Names from = namesOf(entry->path);
    const Names to = namesOf(entry->toPath);
    ZVLog("handleRenameOP", LEVEL_INFORMATION) << " : " << " EXECUTING JOURNAL: [" << ZVUtil::getOpString(entry->op)
                                               << "]  " << from.server << " ==> " << to.server << std::endl;
    if (entry->serverDone) {
        addFolderToRefresh(from.folder);
        addFolderToRefresh(to.folder);
        return true;
    }
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    if (StaticUtils::isTempFile(entry->toPath)) {
        ZVLog("handleRenameOP", LEVEL_INFORMATION) << " : " << " Not uploading temp file " << entry->toPath << std::endl;
        Record source;
        bool retry = false;
        const bool hidden = to.name.rfind(".fuse_hidden", 0) == 0;
        const bool known = hidden && remoteHas(from.server, source, attempt, retry);
        if (retry) return false;
        if (hidden && !known) {
            // A file that never reached the server has nothing there to delete.
            ZVLog("handleRenameOP", LEVEL_DEBUG) << " : " << " Remote file " << from.server
                                                 << " does not exist. Skipping OP " << ZVUtil::getOpString(entry->op)
                                                 << std::endl;
        } else if (hidden) {
            // A file deleted while open: the filesystem layer parked it under a hidden name.
            ZVNotifier::instance().insertActivityMessage("Deleting " + entry->path);
            ZVLog("handleRenameOP", LEVEL_INFORMATION) << " : " << "Converting RENAME to DELETE: Deleting file "
                                                       << from.server << std::endl;
            if (!c || !c->deleteRemoteFile(from.folder, from.name)) {
                const std::string last = lastError();
                if (attempt < 3 && !exiting_ && worthRetrying()) return false;
                ZVLog("handleRenameOP", LEVEL_ERROR) << " : " << " Failed deleting  " << from.server
                                                     << " with message [" << last << "]" << std::endl;
                tell("Deleting " + entry->path + " on the server failed: " + last);
            }
            addFolderToRefresh(from.folder);
        }
        return true;
    }
    Record info;
    bool retry = false;
    bool sourceKnown = remoteHas(from.server, info, attempt, retry);
    if (retry) return false;
    // A file rename: a folder of the source's name on the server was made after the file left
    // that name, so the file itself never reached the server.
    if (sourceKnown && value(info, TYPE_KEY) == DIR_TYPE_VALUE) sourceKnown = false;
    if (sourceKnown) {
        // The version that moves: the one the drive showed (its download record, else the
        // listing it was shown from) when the server still has exactly that.
        ZVLocalFS& local = ZVLocalFS::instance();
        ZVLocalFS::DownloadRecord base;
        bool ok = false;
        const std::int64_t size = toInt64(value(info, FULL_SIZE_KEY), ok);
        const std::int64_t modified = toInt64(ZVUtil::getProperEpochTimeKey(info), ok);
        bool shown = false;
        if (!local.getDownloadRecord(from.server, base)) {
            if (ZVFSEntryPtr node = ZVRemoteFS::instance().findCachedNode(from.server)) {
                std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
                shown = node->value(FULL_SIZE_KEY) == value(info, FULL_SIZE_KEY) &&
                        ZVUtil::getProperEpochTimeKey(node->record) == ZVUtil::getProperEpochTimeKey(info);
            }
        }
        if (c && c->renameOrMoveRemoteFile(from.server, to.server, true)) {
            // The server version the local copy rests on now lives under the new name.
            local.moveRecords(from.server, to.server);
            if (shown) local.updateCachedRecord(to.server, size, modified);
        } else {
            const std::string last = lastError();
            if (attempt < 3 && !exiting_ && worthRetrying()) return false;
            ZVLog("handleRenameOP", LEVEL_ERROR) << " : " << " Failed renaming  " << from.server << " with message ["
                                                 << last << "]" << std::endl;
            tell("Renaming " + entry->path + " to " + entry->toPath + " on the server failed: " + last);
        }
        addFolderToRefresh(from.folder);
        addFolderToRefresh(to.folder);
        return true;
    }
    // The source never reached the server: the target's content must be uploaded (unless a later
    // entry uploads it anyway).
    if (laterUploadPending(entry->toPath)) return true;
    const std::string cacheFile = ZVLocalFS::instance().cacheFilePath(entry->toPath);
    std::error_code ec;
    if (!fs::is_regular_file(cacheFile, ec)) {
        // The content moved on or was deleted since. What the server holds under the target was
        // replaced by it here, so it must not stay for a later rename to pick up, unless someone
        // changed it on the server since: then it is theirs and stays.
        Record target;
        if (ZVUtil::instance().getFileInfoWrap(to.server, target) && value(target, TYPE_KEY) != DIR_TYPE_VALUE &&
            isOkToUpload(entry->toPath) && c && c->deleteRemoteFile(to.folder, to.name)) {
            ZVLog("handleRenameOP", LEVEL_INFORMATION) << " : " << "Removed replaced " << to.server << std::endl;
            ZVLocalFS::instance().moveRecords(from.server, to.server);
            addFolderToRefresh(to.folder);
        }
        return true;
    }
    bool unknown = false;
    if (!isOkToUpload(entry->toPath, &unknown)) {
        if (unknown && attempt < 3 && !exiting_) return false;
        if (!unknown && alreadyRecovered(to.server, cacheFile)) return true;
        const std::string text = unknown ? uncheckedText(entry->toPath)
                                         : "File " + entry->toPath +
                                               " has changed in server. Local updates cannot be uploaded. Please "
                                               "close and reopen the file to reload server copy";
        ZVNotifier::instance().addNotification(text);
        ZVNotifier::instance().insertActivityMessage(text);
        ZVUtil::instance().copyToRecoveredLocation(to.server, cacheFile);
        return true;
    }
    ZVLog("handleRenameOP", LEVEL_INFORMATION) << " : " << " Uploading " << cacheFile << " to " << to.folder
                                               << std::endl;
    ZVNotifier::instance().addNotification("Sending " + entry->toPath);
    ZVNotifier::instance().insertActivityMessage("Sending " + entry->toPath);
    std::string error;
    bool vanished = false;
    if (uploadFile(to.folder, cacheFile, entry->toPath, error, vanished)) {
        addFolderToRefresh(from.folder);
        addFolderToRefresh(to.folder);
        return true;
    }
    if (vanished) {
        followFile_ = true;  // deleted or renamed on since: replayed again once digested with that change
        return true;
    }
    if (lastError() == kDeletedOriginal) {
        uiPostEvent(SHOW_NOTIFICATION, "File upload aborted because original file has been deleted!", 1);
        ZVLog("handleRenameOP", LEVEL_ERROR) << " : " << " Failed uploading file " << cacheFile << " to " << to.folder
                                             << " because original file is deleted." << std::endl;
        followFile_ = true;
        return true;
    }
    if (attempt < 3 && !exiting_ && (worthRetrying() || uploadNotKept_)) return false;
    ZVLog("handleRenameOP", LEVEL_ERROR) << " : " << " Failed uploading " << cacheFile << " to " << to.folder
                                         << " with message [" << error << "]" << std::endl;
    const std::string text =
        error.empty() ? "File " + to.name + " upload failed [" + "] It will be copied to recovered folder" : error;
    ZVNotifier::instance().addNotification(text);
    ZVNotifier::instance().insertActivityMessage(text);
    ZVUtil::instance().copyToRecoveredLocation(to.server, cacheFile);
    return true;
}

bool ZVJournal::handleDeleteOP(const InPayloadPtr& entry, int attempt) {
    const Names n = namesOf(entry->path);
    ZVLog("handleDeleteOP", LEVEL_INFORMATION) << " : " << " EXECUTING JOURNAL: [" << ZVUtil::getOpString(entry->op)
                                               << "]  " << n.server << std::endl;
    Record info;
    bool retry = false;
    if (entry->serverDone || !remoteHas(n.server, info, attempt, retry)) {
        if (retry) return false;
        ZVLog("handleDeleteOP", LEVEL_DEBUG) << " : " << " Remote file " << n.server << " does not exist. Skipping OP "
                                             << ZVUtil::getOpString(entry->op) << std::endl;
        if (entry->serverDone) addFolderToRefresh(n.folder);
        return true;
    }
    ZVNotifier::instance().insertActivityMessage("Deleting " + entry->path);
    const ZVConnectorPtr c = ZVUtil::instance().connector();
    if (!c || !c->deleteRemoteFile(n.folder, n.name)) {
        const std::string last = lastError();
        if (attempt < 3 && !exiting_ && worthRetrying()) return false;
        ZVLog("handleDeleteOP", LEVEL_ERROR) << " : " << " Failed deleting  " << n.server << " with message [" << last
                                             << "]" << std::endl;
        tell("Deleting " + entry->path + " on the server failed: " + last);
        addFolderToRefresh(n.folder);
        return true;
    }
    if (value(info, TYPE_KEY) == DIR_TYPE_VALUE)
        addFolderToRefresh(n.folder);
    else
        addFileToUpdate(n.server, nullptr);
    return true;
}

bool ZVJournal::isOkToUpload(const std::string& drivePath, bool* unknown) {
    if (unknown) *unknown = false;
    const std::string serverPath = ZVUtil::instance().x2Remote(drivePath);
    ZVLocalFS::DownloadRecord record;
    const bool hasRecord = ZVLocalFS::instance().getDownloadRecord(serverPath, record);
    Record info;
    bool absent = false;
    if (!ZVUtil::instance().getFileInfoWrap(serverPath, info, &absent)) {
        if (absent) return true;  // nothing there to overwrite
        // No answer is not "not there": sent blindly, the upload could replace a newer copy.
        ZVLog("isOkToUpload", LEVEL_ERROR) << " : " << "The server copy of [" << serverPath
                                           << "] could not be checked. DO NOT UPLOAD NOW! " << std::endl;
        if (unknown) *unknown = true;
        return false;
    }
    bool ok = false;
    std::int64_t size = toInt64(value(info, FULL_SIZE_KEY), ok);
    if (!ok) {
        ZVLog("isOkToUpload", LEVEL_ERROR) << " : " << "WARNING: Fullsize key not present for " << value(info, NAME_KEY)
                                           << " Assuming 0 " << std::endl;
        size = 0;
    }
    const std::int64_t modified = toInt64(ZVUtil::getProperEpochTimeKey(info), ok);
    const std::int64_t serverModified = ok ? modified : -1;
    if (!hasRecord) {
        // A new local file whose name meanwhile appeared on the server with content of its own.
        if (size > 0) {
            ZVLog("isOkToUpload", LEVEL_ERROR) << " : " << "CONFLICT: [" << serverPath
                                               << "] appeared on the server meanwhile. DO NOT UPLOAD! " << std::endl;
            return false;
        }
        return true;
    }
    ZVLog("isOkToUpload", LEVEL_DEBUG) << " : " << " Cached Size = " << record.size << " Remote copy size = " << size
                                       << std::endl;
    const bool timeDiffers = record.serverModified >= 0 && serverModified >= 0 && record.serverModified != serverModified;
    if (record.size != size || timeDiffers) {
        ZVLog("isOkToUpload", LEVEL_ERROR) << " : " << "CONFLICT: Remote copy of [" << serverPath << "] has changed. ["
                                           << record.size << "] != [" << size << "] DO NOT UPLOAD! " << std::endl;
        return false;
    }
    return true;
}

bool ZVJournal::uploadFile(const std::string& serverFolder, const std::string& cacheFile,
                           const std::string& drivePath, std::string& error, bool& vanished,
                           const InPayloadPtr& taken) {
    vanished = false;
    uploadNotKept_ = false;
    if (StaticUtils::isTempFile(cacheFile)) {
        ZVLog("uploadFile", LEVEL_DEBUG) << " : " << "IGNORING TEMP FILE : " << cacheFile << std::endl;
        ZVNotifier::instance().insertActivityMessage("Ignoring temporary file " + cacheFile);
        return true;
    }
    ZVUtil& util = ZVUtil::instance();
    const ZVConnectorPtr c = util.connector();
    if (!c) {
        error.clear();
        return false;
    }
    const std::string transfers = util.getTransferFolder();
    std::string name;
    ZVUtil::getFolderPath(cacheFile, name);
    Poco::Random random;
    random.seed(static_cast<Poco::UInt32>(Poco::Timestamp().epochTime()));
    const std::string copy = transfers + "/" + name + ".uploadtmp." + std::to_string(random.next() % 100000000 + 1);
    std::error_code ec;
    bool ok = false;
    auto send = [&](const std::string& file, std::int64_t& size) {
        size = static_cast<std::int64_t>(fs::file_size(file, ec));
        if (size > 0) return c->chunkedUploadFile(serverFolder, file, error, cancelUpload_, "explorer", 20971520, "", cacheFile);
        return c->uploadFile(serverFolder, file, error, "explorer", -1, cacheFile);
    };
    try {
        std::int64_t size = 0;
        bool sent = false;
        {
            // No write may change the file while it is copied; the copy keeps the file's time,
            // which the server then takes as the uploaded file's own.
            XlAccess access(cacheFile);  // the key the local operations hold it by
            // Renamed away since the entry was taken, a new file may stand under the name: its
            // bytes are not this entry's (the pending rename would carry them onto the other name).
            if (!fs::is_regular_file(cacheFile, ec) || (taken && movedOnSinceTaken(taken))) {
                vanished = true;
                error.clear();
                return false;
            }
            std::error_code copied;
            if (transfers.empty() || !makePrivateFolders(transfers)) copied = std::make_error_code(std::errc::io_error);
            else fs::copy_file(cacheFile, copy, fs::copy_options::overwrite_existing, copied);
            if (copied) {
                // No room for a copy (a full cache disk): the file itself goes up, kept from
                // writes until it is sent, rather than the change being given up.
                ZVLog("uploadFile", LEVEL_ERROR) << " : " << "copy of " << cacheFile << " failed (" << copied.message()
                                                 << "): sending the file itself" << std::endl;
                fs::remove(copy, ec);
                ok = send(cacheFile, size);
                sent = true;
            } else {
                fs::last_write_time(copy, fs::last_write_time(cacheFile, ec), ec);
            }
        }
        if (!sent) {
            makePrivateFile(copy);
            ok = send(copy, size);
        }
        const std::string serverPath = util.x2Remote(drivePath);
        Record info;
        bool absent = false;
        const bool checked = ok && util.getFileInfoWrap(serverPath, info, &absent);
        bool sizeRead = false;
        if (ok && (absent || (checked && toInt64(value(info, FULL_SIZE_KEY), sizeRead) != size && sizeRead))) {
            // Answered "OK" yet not kept as sent: the change is not on the server, and the cache
            // must not be emptied as if it were.
            ZVLog("uploadFile", LEVEL_ERROR) << " : " << "The server does not hold the upload of " << cacheFile
                                             << " to " << serverFolder << std::endl;
            error = "The server did not keep the uploaded file";
            uploadNotKept_ = true;
            ok = false;
        } else if (ok) {
            // Remember the version the server now holds, as it reports it.
            bool parsed = false;
            std::int64_t modified = -1;
            if (checked) {
                modified = toInt64(ZVUtil::getProperEpochTimeKey(info), parsed);
                if (!parsed) modified = -1;
                addFileToUpdate(serverPath, info);
            } else {
                addFolderToRefresh(serverFolder);
            }
            ZVLocalFS::instance().updateCachedRecord(serverPath, size, modified);
            ZVLog("uploadFile", LEVEL_DEBUG) << " : " << "Updating cache record after upload: " << drivePath
                                             << std::endl;
        } else {
            const std::string last = c->getLastError();
            if (last == kDeletedOriginal)
                c->setLastError(last);
            else
                ZVLog("uploadFile", LEVEL_ERROR) << " : " << " Failed uploading file " << cacheFile << " to "
                                                 << serverFolder << std::endl;
        }
    } catch (const Poco::Exception& e) {
        ZVLog("uploadFile", LEVEL_ERROR) << " : " << "Caught Exception [" << e.name() << "][" << e.message() << "]"
                                         << std::endl;
        ok = false;
    } catch (const std::exception& e) {
        ZVLog("uploadFile", LEVEL_ERROR) << " : " << "Caught Exception [std::exception][" << e.what() << "]"
                                         << std::endl;
        ok = false;
    }
    fs::remove(copy, ec);
    return ok;
}

}  // namespace Zarvex
