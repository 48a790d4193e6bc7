/*
 * Keeps the drive's own settings in step with the configuration database, prepares the mount-point
 * folder, and orders the mounting, unmounting, cache removal and wipe. Construction runs
 * initialize(), which loads the settings into members; the flag and limit setters later write a
 * row together with its member. setupFUSE() empties the cache and starts a FuseThread, after which
 * mounted_ tells whether the volume is up: the FUSE init callback sets it and the end of the mount
 * loop clears it. Unmounting and wiping consult that flag, stop the mount thread, and end the
 * ZVUtil session last.
 */
#include "drive/ZVFuse.h"

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "drive/FuseThread.h"
#include "engine/UIEvents.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"
#include "platform/OwnFolders.h"

#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/UUIDGenerator.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace Zarvex {

namespace {

Poco::Logger& driveLog() { return Poco::Logger::get(ZVLoggers::DRIVE); }

const std::string kConfig = "config";

}  // namespace

ZVFuse& ZVFuse::instance() {
    static ZVFuse drive;
    return drive;
}

ZVFuse::ZVFuse() {
    driveLog().information("ZVFuse");
    settings_ = ZVUtil::instance().getCachedSettings(false);
    // Runs while the static in instance() is still being built, so nothing reached from here may
    // call ZVFuse::instance(). The result is dropped: a folder that cannot be used shows in the
    // log only, or also in a notification when it was refused.
    initialize();
}

// The body only takes the volume down. The thread object goes afterwards with mountThread_, whose
// destructor joins a finished loop and detaches one that would not end.
ZVFuse::~ZVFuse() {
    driveLog().information("~ZVFuse");
    if (mounted_) stopMountThread("~ZVFuse");
}

bool ZVFuse::initialize() {
    // Must not run while a volume is up: with the flag cleared, the unmounting methods would skip
    // stopping the mount thread.
    mounted_ = false;
    FsDB& db = FsDB::instance();
    db.clearActivities();
    settings_ = ZVUtil::instance().getCachedSettings(false);
    db.setConfigValue(kConfig, RMC_CLIENT_DISP_NAME, StaticUtils::getProductName());
    // Generated only while the row is empty, so an identifier once stored is kept.
    if (StaticUtils::firstValue(settings_, RMC_CLIENT_ID).empty())
        db.setConfigValue(kConfig, RMC_CLIENT_ID, Poco::UUIDGenerator::defaultGenerator().createRandom().toString());

    // Reused by the three lookups below. An absent row gets its default through the setter, which
    // also stores it; a present one is only read, and anything but "1" counts as off.
    bool present = false;
    const std::string lock = StaticUtils::firstValue(settings_, "lockonupdate", &present);
    if (!present) setLockOnWriteRequired(false);
    else lockOnEdit_ = lock == "1";
    const std::string mute = StaticUtils::firstValue(settings_, "mutemessages", &present);
    if (!present) setMuteMessages(false);
    else muteMessages_ = mute == "1";
    const std::string open = StaticUtils::firstValue(settings_, "openexploreronstartup", &present);
    if (!present) setOpenExplorerOnStartup(true);
    else openExplorerOnStartup_ = open == "1";

    const std::string limit = StaticUtils::firstValue(settings_, "maxdownloadsizeinmb", &present);
    std::int64_t megabytes = 0;
    if (!present || limit.empty()) {
        maxDownloadSize_ = 30ll * 1048576;
        db.setConfigValue(kConfig, "maxdownloadsizeinmb", "30");
    } else {
        // A negative limit would refuse every download: it is as bad a value as letters.
        if (!StaticUtils::parseInt64(limit, megabytes) || megabytes < 0) {
            driveLog().error("initialize Error casting " + limit + " to a valid number!");
            megabytes = 30;
            db.setConfigValue(kConfig, "maxdownloadsizeinmb", "30");
        }
        // Held in bytes: "50" becomes 52428800. "0" passes the check above and gives a limit of
        // zero bytes, while "-5" or "abc" ends as 30 MB here and in the database.
        maxDownloadSize_ = megabytes * 1048576;
        driveLog().information("initialize Max single file cache limit = " +
                               std::to_string(maxDownloadSize_ / 1048576) + " MB");
    }

    const std::string mount = StaticUtils::firstValue(settings_, MOUNTPOINT_KEY);
    mountPoint_ = mount.empty() ? Poco::Path::home() + "zezerovezu/" : mount;
    // Made the user's alone, whatever the umask, so nobody else can drop a file into it (a
    // non-empty folder cannot be mounted on); parents made in the home as home folders are.
    std::string folder = Poco::Path(mountPoint_).makeAbsolute().toString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    // lstat looks at the item itself, so a symbolic link is not taken for a folder below. That
    // needs the trailing slashes trimmed first, since "link/" would be followed.
    const bool there = ::lstat(folder.c_str(), &st) == 0;
    // A folder that cannot even be looked at (a drive left mounted by a killed process) is left
    // to the mount, which reports it.
    if (!there && errno != ENOENT) return true;
    // An existing folder is only checked; an absent one, or an item that is no folder, goes to
    // makeOwnFolder.
    const Platform::OwnPathResult made = there && S_ISDIR(st.st_mode) ? Platform::checkOwnFolder(folder)
                                                                      : Platform::makeOwnFolder(folder, 0700, 0755);
    if (!made.ok) {
        driveLog().error("initialize : cannot use the mount point: " + made.reason);
        if (made.refused) uiPostEvent(SHOW_NOTIFICATION, "The drive cannot be mounted: " + made.reason, 1);
        return false;
    }
    return true;
}

void ZVFuse::setLockOnEdit(bool on) {
    FsDB::instance().setConfigValue(kConfig, "lockonupdate", on ? "1" : "0");
    lockOnEdit_ = on;
}
void ZVFuse::setLockOnWriteRequired(bool on) { setLockOnEdit(on); }
void ZVFuse::setMuteMessages(bool on) {
    FsDB::instance().setConfigValue(kConfig, "mutemessages", on ? "1" : "0");
    muteMessages_ = on;
}
void ZVFuse::setOpenExplorerOnStartup(bool on) {
    FsDB::instance().setConfigValue(kConfig, "openexploreronstartup", on ? "1" : "0");
    openExplorerOnStartup_ = on;
}
void ZVFuse::setMaxDownloadSize(int megabytes) {
    // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int holds.
    maxDownloadSize_ = static_cast<std::int64_t>(megabytes) * 1048576;
    FsDB::instance().setConfigValue(kConfig, "maxdownloadsizeinmb", std::to_string(megabytes));
}
void ZVFuse::setLanguage(const std::string& language) {
    FsDB::instance().setConfigValue(kConfig, "currentlanguage", language);
}

bool ZVFuse::isConfigEmpty() {
    FsDB& db = FsDB::instance();
    return !(db.doesConfigExist(kConfig, URL_KEY) && db.doesConfigExist(kConfig, "SS") &&
             db.doesConfigExist(kConfig, "EE"));
}

void ZVFuse::deleteSavedPassword() {
    FsDB::instance().setConfigValue(kConfig, "EE", "");
    FsDB::instance().setConfigValue(kConfig, "SS", "");
}

RecordList ZVFuse::getServerSettings() { return ZVUtil::instance().getCachedSettings(false); }
void ZVFuse::setServerSettings(RecordList& settings) { StaticUtils::setSettings(settings); }

bool ZVFuse::setupServerConnections(std::string& message, std::string& errorClass, CookieList cookies) {
    ZVUtil& util = ZVUtil::instance();
    util.resetConnection();
    // The outcome is read from the session's state afterwards; message and errorClass carry the
    // explanation to the caller.
    util.initialize(message, errorClass, std::move(cookies));
    return util.isConnectionInitialized();
}

bool ZVFuse::do2FA(const std::string& code, std::string& message) {
    ZVUtil::instance().do2FA(code, message);
    return ZVUtil::instance().isConnectionInitialized();
}

bool ZVFuse::is2FARequired() { return ZVUtil::instance().is2FARequired(); }
bool ZVFuse::isDevAuthCodeRequired() { return ZVUtil::instance().isDevAuthCodeRequired(); }
bool ZVFuse::isSessionTimedOut() { return ZVUtil::instance().isSessionTimedOut(); }
bool ZVFuse::isUploadInProgress() { return ZVUtil::instance().isJournalChangesPending(); }
void ZVFuse::getRmcCommands(RecordList& out) { ZVUtil::instance().getRmcCommands(out); }
void ZVFuse::sendLogs(std::string& serverFolder) { ZVUtil::instance().sendLogsToServer(serverFolder); }
std::string ZVFuse::getRecoveredFolderPath() { return ZVUtil::instance().getRecoveredFolder(); }
void ZVFuse::clearRecoveredFolder() { ZVUtil::instance().deleteRecoveredFolder(); }
void ZVFuse::insertActivityMessage(const std::string& text, int) { ZVNotifier::instance().insertActivityMessage(text); }
void ZVFuse::getActivityMessages(std::map<int, std::string>& out) { ZVNotifier::instance().getActivityMessages(out); }
void ZVFuse::getUploadQueue(std::vector<std::string>& out) { ZVNotifier::instance().getUploadQueue(out); }

bool ZVFuse::setupFUSE(std::string& mountPoint) {
    driveLog().trace("setupFUSE");
    const RecordList fresh = getServerSettings();
    if (mounted_) unMount();
    mountPoint = StaticUtils::firstValue(fresh, MOUNTPOINT_KEY);
    bool overridden = false;
    const std::string override = StaticUtils::firstValue(settings_, "mountoptionsoverride", &overridden);
    // Presence of the row decides, and the override wins over the mount point in the server
    // settings.
    if (overridden) mountPoint = override;
    // A relative mount point is taken from the caller's folder; the mount table names it whole.
    if (!mountPoint.empty()) mountPoint = Poco::Path(mountPoint).absolute().toString();
    const std::string url = StaticUtils::firstValue(fresh, URL_KEY);
    driveLog().information("setupFUSE : Mounting " + url + " to " + mountPoint);
    insertActivityMessage("Mounting " + url + " to " + mountPoint, 0);
    insertActivityMessage("Clearing cache ", 0);
    // Done before the mount thread starts, so no request is served from the folder while it is
    // being removed.
    deleteCache();
    // Replacing the pointer destroys any earlier FuseThread, which joins or detaches its thread
    // before the new one starts.
    mountThread_ = std::make_unique<FuseThread>(fresh, mountPoint);
    // Must precede start(): the debug flag is a plain bool that the new thread reads when it
    // builds its options.
    if (StaticUtils::firstValue(settings_, "loglevel") == "trace") mountThread_->setDebug(true);
    mountThread_->start();
    driveLog().information("setupFUSE FUSE thread started");
    return true;
}

void ZVFuse::stopMountThread(const char* tag) {
    ZVLog(tag, LEVEL_INFORMATION) << " : " << "Exiting on user action." << std::endl;
    // Blocks the caller: up to three waits of 10 s, then a lazy detach and three more, so about a
    // minute at worst. Callers go on even if the loop has not ended.
    if (mountThread_) mountThread_->stopActivity();
}

void ZVFuse::unMount() {
    // The volume goes first: once the session ends, no request may still be on its way in.
    if (mounted_) stopMountThread("unMount");
    else ZVLog("unMount", LEVEL_INFORMATION) << " : " << "Exiting on user action." << std::endl;
    // Runs whether or not a volume was up, so a session whose mount failed is ended too.
    ZVUtil::instance().processExiting();
}

void ZVFuse::unMountRemoteMorvix() {
    if (mounted_) stopMountThread("unMountRemoteMorvix");
    else ZVLog("unMountRemoteMorvix", LEVEL_INFORMATION) << " : " << "Exiting on user action." << std::endl;
    ZVUtil::instance().processExiting();
    // A loop that outlived the waits has not cleared the flag itself; left set, the next
    // setupFUSE() would unmount again first.
    mounted_ = false;
}

void ZVFuse::deleteCache() {
    ZVLog("deleteCache", LEVEL_INFORMATION) << " : " << std::endl;
    // Nothing unsent is wiped with the cache.
    ZVJournal::instance().rescuePendingChanges();
    const std::string cache = ZVUtil::instance().getCachePath(false);
    if (cache.empty()) return;
    std::error_code ec;
    // The error_code form does not throw, so a file that cannot be removed is logged and mounting
    // goes on.
    std::filesystem::remove_all(cache, ec);
    if (ec) ZVLog("deleteCache", LEVEL_INFORMATION) << " : " << " Exception " << ec.message() << std::endl;
}

void ZVFuse::wipeClient() {
    ZVLog("wipeClient", LEVEL_INFORMATION) << " : " << "Wiping the account's local data" << std::endl;
    if (mounted_) stopMountThread("wipeClient");
    ZVUtil& util = ZVUtil::instance();
    // Both paths are fetched before processExiting(), as getCachePath() may have nothing to give
    // once the session is over.
    const std::string cache = util.getCachePath(false);
    const std::string transfers = util.getTransferFolder();
    util.processExiting(true);
    mounted_ = false;
    // Each folder is tried on its own: a failure on the cache is logged and the transfer copies
    // are still removed.
    for (const std::string& folder : {cache, transfers}) {
        if (folder.empty()) continue;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec) ZVLog("wipeClient", LEVEL_ERROR) << " : " << "Could not remove [" << folder << "]: " << ec.message() << std::endl;
    }
    util.deleteRecoveredFolder();
    // The rows are blanked, not deleted, and the server address is not among them.
    for (const char* row : {"EE", "DD", "SSO", "SS"}) FsDB::instance().setConfigValue(kConfig, row, "");
}

}  // namespace Zarvex
