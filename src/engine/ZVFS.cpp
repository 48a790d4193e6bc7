// The operation handlers.

#include "engine/ZVFS.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVFSEntry.h"
#include "engine/ZVJournal.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVRemoteFS.h"
#include "engine/ZVUtil.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace Zarvex {

namespace {

std::string folderOf(const std::string& drivePath) {
    std::string name;
    return ZVUtil::stripTrailingSlash(ZVUtil::getFolderPath(drivePath, name));
}

// A listing waits this long at most for a rename being sent (one server request).
constexpr std::chrono::seconds RENAME_IN_FLIGHT_WAIT{10};

OutPayloadPtr resultFor(const InPayloadPtr& request) {
    auto out = std::make_shared<OutPayload>();
    out->path = request->path;
    return out;
}

}  // namespace

ZVFS& ZVFS::instance() {
    static ZVFS fs;
    return fs;
}

ZVFSEntryList ZVFS::listFolder(const InPayloadPtr& request, bool& listed) {
    ZVJournal& journal = ZVJournal::instance();
    ZVRemoteFS& remote = ZVRemoteFS::instance();
    ZVUtil& util = ZVUtil::instance();
    const std::string& path = request->path;
    ZVFSEntryList list;
    JournalSnapshot snapshot;
    for (int pass = 0;; ++pass) {
        journal.setActivity();
        journal.waitWhileRenameInFlight(RENAME_IN_FLIGHT_WAIT);
        const std::uint64_t generation = journal.generation();
        snapshot = journal.getJournalEntries();
        ZVFSEntryList remoteList = remote.getRemoteFileList(path, request->forceRefresh, &listed);
        ZVLog("getFileList", LEVEL_DEBUG) << " : " << "Folder = [" << path << "] " << " Retrieved " << remoteList.size()
                                          << std::endl;
        // Items moved here by pending renames from other folders come with their server entries,
        // which the overlay then relabels.
        std::set<std::string> sources;
        for (const auto& e : snapshot) {
            if (e->op != ZVOP_RENAME || e->skip || folderOf(e->toPath) != path) continue;
            const std::string source = ZVJournal::resolveRenameSource(snapshot, e->toPath);
            if (folderOf(source) != path) sources.insert(source);
        }
        for (const std::string& source : sources)
            if (ZVFSEntryPtr node = remote.getFileInfo(source)) remoteList.push_back(node);
        ZVFSEntryList localList;
        ZVLocalFS::instance().getLocalFileList(path, localList);
        buildList(snapshot, request, remoteList, localList, list);
        if (!localList.empty()) listed = true;
        if (journal.generation() == generation || pass + 1 >= MAX_GATHER_PASSES) break;
    }
    applyJournalOnResult(request, list, snapshot);
    if (path != "/") {
        std::lock_guard<std::mutex> lock(remote.cacheMutex());
        ZVFSEntryList kept;
        for (const auto& e : list)
            if (ZVUtil::stripTrailingSlash(util.x2Local(e->value(DIRPATH_KEY))) == path) kept.push_back(e);
        list.swap(kept);
    }
    if (!listed) {
        std::error_code ec;
        listed = std::filesystem::is_directory(ZVLocalFS::instance().cacheFilePath(path), ec);
    }
    return list;
}

OutPayloadPtr ZVFS::getFileList(const InPayloadPtr& request) {
    OutPayloadPtr out = resultFor(request);
    bool listed = false;
    out->entries = listFolder(request, listed);
    ZVLog("getFileList", LEVEL_TRACE) << " : " << "--------------------------- FINAL LIST [" << request->path << "] ["
                                      << out->entries.size() << "] items ---------------------------" << std::endl;
    // A folder that could not be listed and has nothing cached is unknown, not empty.
    out->success = listed;
    if (!listed) out->error = ZVError::Io;
    return out;
}

OutPayloadPtr ZVFS::getFileInfo(const InPayloadPtr& request) {
    OutPayloadPtr out = resultFor(request);
    ZVJournal& journal = ZVJournal::instance();
    journal.setActivity();
    const std::string asked = request->path;
    ZVFSEntryList list;
    JournalSnapshot snapshot;
    for (int pass = 0;; ++pass) {
        journal.waitWhileRenameInFlight(RENAME_IN_FLIGHT_WAIT);
        const std::uint64_t generation = journal.generation();
        snapshot = journal.getJournalEntries();
        request->path = asked;
        applyJournalOnRequest(request, snapshot);
        ZVFSEntryList remoteList, localList;
        if (ZVFSEntryPtr r = ZVRemoteFS::instance().getFileInfo(request->path)) remoteList.push_back(r);
        if (ZVFSEntryPtr l = ZVLocalFS::instance().getFileInfo(request->path)) localList.push_back(l);
        buildList(snapshot, request, remoteList, localList, list);
        if (journal.generation() == generation || pass + 1 >= MAX_GATHER_PASSES) break;
    }
    applyJournalOnResult(request, list, snapshot);
    {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        ZVFSEntryList kept;
        for (const auto& e : list)
            if (ZVUtil::instance().x2Local(e->value(PATH_KEY)) == asked) kept.push_back(e);
        list.swap(kept);
    }
    out->path = request->path;
    out->entries = list;
    if (list.empty()) {
        // Nothing found because a listing could not be fetched: that is a failure, not absence.
        const ZVError why = ZVFailure::take();
        if (why != ZVError::None) {
            out->success = false;
            out->error = why;
        }
    }
    return out;
}

OutPayloadPtr ZVFS::readFile(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    out->success = ZVLocalFS::instance().readFile(request->path, request->offset, request->size, request->buffer,
                                                   out->result, request->stream);
    return out;
}

OutPayloadPtr ZVFS::writeFile(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    out->success = ZVLocalFS::instance().writeFile(request->path, request->offset, request->size, request->buffer,
                                                    request->stream);
    // A save cut short is journaled too: its replay drops the partial copy and tells the user.
    if (out->success || ZVLocalFS::instance().isFailedSave(request->path)) ZVJournal::instance().addJournalEntry(request);
    return out;
}

OutPayloadPtr ZVFS::createFile(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    ZVLocalFS& local = ZVLocalFS::instance();
    out->success = local.createFile(request->path, out->stream);
    local.closeFile(request->path, out->stream);
    if (out->success) ZVJournal::instance().addJournalEntry(request);
    return out;
}

ZVError ZVFS::folderContent(const std::string& drivePath, bool serverKnown) {
    bool listed = false;
    ZVFSEntryList entries;
    if (!serverKnown || ZVRemoteFS::instance().cacheFromServer(ZVUtil::instance().x2Remote(drivePath))) {
        auto listing = std::make_shared<InPayload>();
        listing->op = ZVOP_GET_FILE_LIST;
        listing->path = drivePath;
        entries = listFolder(listing, listed);
    }
    if (!listed) return ZVError::Io;
    return entries.empty() ? ZVError::None : ZVError::NotEmpty;
}

bool ZVFS::sendPendingFirst(const InPayloadPtr& request, const std::string& drivePath, const char* tag) {
    if (ZVJournal::instance().flushEntriesUnder(drivePath, std::chrono::minutes(2), request->interrupted.get()))
        return true;
    const bool interrupted = request->interrupted && request->interrupted->load();
    ZVLog(tag, LEVEL_ERROR) << " : " << drivePath << " : pending changes of that name could not be sent first"
                            << (interrupted ? " (the caller was interrupted)" : "") << std::endl;
    ZVFailure::set(interrupted ? ZVError::Interrupted : ZVError::Io);
    return false;
}

OutPayloadPtr ZVFS::createFolder(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    const bool officeTemp = StaticUtils::isTempOfficeFolder(request->path);
    // The server makes the folder now: what is still pending under its name (a file deleted or
    // renamed away, made before) reaches the server first, as it happened first.
    if (!officeTemp && !sendPendingFirst(request, request->path, "createFolder")) return out;
    if (!officeTemp && !ZVRemoteFS::instance().createFolder(request->path)) {
        ZVLog("createFolder", LEVEL_ERROR) << " : " << "Folder creation folder failed " << request->path << std::endl;
        return out;
    }
    out->success = ZVLocalFS::instance().createFolder(request->path);
    if (out->success) {
        request->serverDone = !officeTemp;
        ZVJournal::instance().addJournalEntry(request);
    }
    return out;
}

namespace {
std::mutex g_renameHookMutex;  // a leaf
ZVFS::RenameHook g_renameHook;  // guarded by g_renameHookMutex; tests only

ZVFS::RenameHook renameHook() {
    std::lock_guard<std::mutex> lock(g_renameHookMutex);
    return g_renameHook;
}
}  // namespace

void ZVFS::setRenameHookForTests(RenameHook hook) {
    std::lock_guard<std::mutex> lock(g_renameHookMutex);
    g_renameHook = std::move(hook);
}

OutPayloadPtr ZVFS::rename(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    ZVUtil& util = ZVUtil::instance();
    // A folder is renamed on the server at once: no replay may be sending something under its old
    // name meanwhile, or that change would miss the folder.
    // Looked up, not only read from what is held: a listing dropped after a replay must not make
    // a folder pass for a file here.
    bool knownFolder = false;
    if (ZVFSEntryPtr node = ZVRemoteFS::instance().findNode(util.x2Remote(request->path))) {
        std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
        knownFolder = node->isFolder();
    }
    const std::string from = util.x2Remote(request->path);
    const std::string to = util.x2Remote(request->toPath);
    // The server renames a folder now, so what it may replace is decided on what the volume shows
    // before anything is sent: only an empty folder; never one with content, nor an item the
    // volume does not show.
    bool replace = false;
    if (knownFolder) {
        if (!sendPendingFirst(request, request->toPath, "rename")) return out;
        auto info = std::make_shared<InPayload>();
        info->op = ZVOP_GET_FILE_INFO;
        info->path = request->toPath;
        OutPayloadPtr shown = getFileInfo(info);
        if (shown->entries.size() == 1) {
            bool targetFolder = false;
            {
                std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
                targetFolder = shown->entries.front()->isFolder();
            }
            bool serverKnown = false;
            const bool serverFolder = ZVRemoteFS::instance().isRemoteFolder(request->toPath, &serverKnown);
            const ZVError content = targetFolder ? folderContent(request->toPath, serverKnown && serverFolder)
                                                 : ZVError::Io;
            if (content != ZVError::None) {
                ZVLog("rename", LEVEL_ERROR) << " : " << "Rename failed " << request->path << " ==> "
                                             << request->toPath << " : the target is not an empty folder" << std::endl;
                out->error = content;
                return out;
            }
            replace = true;
        } else if (shown->error != ZVError::None) {
            out->error = shown->error;
            return out;
        }
    }
    const ZVJournal::ReplayHold hold(knownFolder ? request->path : std::string(), std::chrono::minutes(2));
    bool folder = false;
    if (!ZVRemoteFS::instance().rename(request->path, request->toPath, &folder, replace)) {
        ZVLog("rename", LEVEL_ERROR) << " : " << "Rename failed " << request->path << " ==> " << request->toPath
                                     << std::endl;
        return out;
    }
    ZVLocalFS& local = ZVLocalFS::instance();
    // From the cache copy's move until the entry below is queued, a replay missing the copy at the
    // old name waits for that entry instead of taking the file for deleted.
    const ZVJournal::LocalRename renaming(request->path);
    if (!local.rename(request->path, request->toPath)) {
        // The server moved the folder already: moved back, so server and volume agree again.
        if (folder) ZVRemoteFS::instance().undoFolderRename(request->path, request->toPath);
        return out;
    }
    if (RenameHook hook = renameHook()) hook(*request);
    if (folder) {
        local.moveRecords(from, to);
    } else {
        // A file renamed over an existing server file replaces that version: record it as the one
        // the upload may overwrite, so the replay can tell a later change on the server from it.
        ZVLocalFS::DownloadRecord existing;
        if (!local.getDownloadRecord(to, existing)) {
            if (ZVFSEntryPtr target = ZVRemoteFS::instance().findCachedNode(to)) {
                std::string size, modified;
                bool file = false;
                {
                    std::lock_guard<std::mutex> lock(ZVRemoteFS::instance().cacheMutex());
                    file = !target->isFolder();
                    size = target->value(FULL_SIZE_KEY);
                    modified = ZVUtil::getProperEpochTimeKey(target->record);
                }
                if (file && !size.empty())
                    local.updateCachedRecord(to, std::atoll(size.c_str()),
                                             modified.empty() ? -1 : std::atoll(modified.c_str()));
            }
        }
    }
    request->serverDone = folder;
    ZVJournal::instance().addJournalEntry(request);
    out->success = true;
    return out;
}

OutPayloadPtr ZVFS::deleteFile(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    ZVLocalFS& local = ZVLocalFS::instance();
    std::error_code ec;
    bool known = false;
    const bool folder = std::filesystem::is_directory(local.cacheFilePath(request->path), ec) ||
                        ZVRemoteFS::instance().isRemoteFolder(request->path, &known);
    if (folder) {
        // The server deletes the folder at once, so whatever pending change moves something out
        // of it (or into it) must reach the server before.
        if (!sendPendingFirst(request, request->path, "deleteFile")) return out;
        // Never a whole server folder: what the drive shows in it must be empty.
        const ZVError content = folderContent(request->path, known);
        if (content != ZVError::None) {
            ZVLog("deleteFile", LEVEL_ERROR) << " : " << "delete failed " << request->path
                                             << (content == ZVError::NotEmpty ? " : folder not empty"
                                                                              : " : folder cannot be listed")
                                             << std::endl;
            out->error = content;
            return out;
        }
    }
    bool serverFolder = false;
    if (!ZVRemoteFS::instance().deleteItem(request->path, &serverFolder)) {
        ZVLog("deleteFile", LEVEL_ERROR) << " : " << "delete failed " << request->path << std::endl;
        return out;
    }
    out->success = local.deleteFile(request->path, request->stream);
    if (out->success) {
        request->serverDone = serverFolder;
        ZVJournal::instance().addJournalEntry(request);
    }
    return out;
}

OutPayloadPtr ZVFS::setSize(const InPayloadPtr& request) {
    ZVJournal::instance().setActivity();
    OutPayloadPtr out = resultFor(request);
    ZVLocalFS& local = ZVLocalFS::instance();
    out->success = local.setSize(request->path, request->offset, request->stream);
    local.closeFile(request->path, request->stream);
    if (out->success) {
        // A size change is a change of the file's content: it reaches the server like a write.
        auto change = std::make_shared<InPayload>();
        change->op = ZVOP_WRITE_FILE;
        change->path = request->path;
        ZVJournal::instance().addJournalEntry(change);
    }
    return out;
}

OutPayloadPtr ZVFS::openFile(const InPayloadPtr& request) {
    OutPayloadPtr out = resultFor(request);
    out->success = ZVLocalFS::instance().openFile(request->path, request->writeMode, &out->stream);
    return out;
}

OutPayloadPtr ZVFS::closeFile(const InPayloadPtr& request) {
    OutPayloadPtr out = resultFor(request);
    ZVLocalFS::instance().closeFile(request->path, request->stream);
    out->success = true;
    return out;
}

}  // namespace Zarvex
