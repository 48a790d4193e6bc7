#pragma once

// The drive object: the drive's own settings (lock on edit, muted messages, open the drive on
// start, the download limit, the mount point), mounting and unmounting, the cache reset, and the
// pass-throughs through which the shell reaches the session. All of it runs on the thread that
// drives the session (the GUI thread, the headless runner or a test), except the mounted flag,
// which the mount thread writes.

#include "common/StaticUtils.h"
#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zarvex {

class FuseThread;

class ZVFuse {
public:
    static ZVFuse& instance();
    ~ZVFuse();
    ZVFuse(const ZVFuse&) = delete;
    ZVFuse& operator=(const ZVFuse&) = delete;

    /// Runs once at construction; false only when the mount-point folder could not be made.
    bool initialize();

    // ---- settings
    void setLockOnEdit(bool on);
    void setLockOnWriteRequired(bool on);
    bool getLockOnEdit() const { return lockOnEdit_; }
    void setMuteMessages(bool on);
    bool getMuteMessages() const { return muteMessages_; }
    void setOpenExplorerOnStartup(bool on);
    bool getOpenExplorerOnStartup() const { return openExplorerOnStartup_; }
    void setMaxDownloadSize(int megabytes);
    std::int64_t getMaxDownloadSize() const { return maxDownloadSize_ / 1048576; }
    void setLanguage(const std::string& language);
    std::string getMountPoint() const { return mountPoint_; }
    bool isMounted() const { return mounted_.load(); }
    void setIsMounted(bool mounted) { mounted_ = mounted; }
    /// No account is saved: CONFIG lacks one of "url", "SS", "EE".
    bool isConfigEmpty();
    void deleteSavedPassword();
    RecordList getServerSettings();
    void setServerSettings(RecordList& settings);

    // ---- session pass-throughs
    bool setupServerConnections(std::string& message, std::string& errorClass, CookieList cookies);
    bool do2FA(const std::string& code, std::string& message);
    bool is2FARequired();
    bool isDevAuthCodeRequired();
    bool isSessionTimedOut();
    bool isUploadInProgress();
    void getRmcCommands(RecordList& out);
    void sendLogs(std::string& serverFolder);
    std::string getRecoveredFolderPath();
    void clearRecoveredFolder();
    void insertActivityMessage(const std::string& text, int type);
    void getActivityMessages(std::map<int, std::string>& out);
    void getUploadQueue(std::vector<std::string>& out);

    // ---- mounting
    /// Picks the mount point (written into mountPoint), clears the cache and starts the mount
    /// thread; whether the mount worked shows through isMounted(). Always true.
    bool setupFUSE(std::string& mountPoint);
    /// Unmounts first, then ends the session, so no request falls between the two.
    void unMount();
    void shutdownDrive() { unMount(); }
    /// As unMount, and the mounted flag is cleared whatever the mount thread did.
    void unMountRemoteMorvix();
    void quickCleanup() { unMountRemoteMorvix(); }
    /// Saves what is unsent in Recovered, then removes the content cache folder.
    void deleteCache();
    void clearCache() { deleteCache(); }
    /// An administrator's remote wipe: unmounts, ends the session dropping what is unsent, and
    /// removes the content cache, the upload copies, Recovered and the stored password, device
    /// code and single-sign-on cookie. Unlike unMount and deleteCache, nothing is kept.
    void wipeClient();

    // ---- server-pushed configuration and the update check
    /// Applies a configuration the server's administrator pushed: every key of every record is
    /// logged (secrets masked); the known ones change CONFIG rows and the drive's flags at once.
    void applyConfig(const RecordList& records);
    /// Reads the published update file (http or https only; https verified strictly against the
    /// system's authorities, whatever "sslverify" says for the server) and tells
    /// whether it offers a newer version than this one. Then the download address goes into
    /// downloadAddress: the file's own when it is https on the update file's host, else empty
    /// (a refused one is logged). Otherwise downloadAddress is left alone. Blocks while the file
    /// downloads; every failure answers false.
    bool checkForUpdates(std::string& downloadAddress);
    /// The "autocheckforupdates" setting as start-up reads it: on when absent or "1".
    bool isAutoCheckForUpdatesEnabled();
    std::string version() const { return ZV_APP_VERSION; }

    /// The settings copy the drive object works from (for the mount thread).
    RecordList settings() const { return settings_; }

private:
    ZVFuse();
    void stopMountThread(const char* tag);

    bool lockOnEdit_ = false;
    bool muteMessages_ = false;
    bool openExplorerOnStartup_ = true;
    RecordList settings_;
    std::int64_t maxDownloadSize_ = 30ll * 1048576;
    std::string mountPoint_;
    std::atomic<bool> mounted_{false};
    std::unique_ptr<FuseThread> mountThread_;
};

}  // namespace Zarvex
