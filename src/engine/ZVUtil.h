#pragma once

// The engine's session and utility singleton: the signed-in server session and its sign-in flows,
// the settings cache, the root folders and path translation, the cache and recovery locations,
// remote management, the file rules, the per-path exclusive access and the end of a session.
//
// Drive paths are what the volume shows ("/My Files/docs/a.txt"); server paths what the server
// knows ("/user1/docs/a.txt"); x2Remote and x2Local translate between them.
//
// Threads: sign-in, do2FA, resetConnection, processExiting and the remote-management calls run on
// the thread that drives the session (the GUI thread, or a test). Everything else is called from
// any thread. sessionMutex_ (last in the engine's lock order) guards the fields replaced at sign-in
// and is held only while one is copied or replaced.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVConnector.h"
#include "engine/ZVTypes.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Zarvex {

class ZVUtil {
public:
    static ZVUtil& instance();
    ZVUtil(const ZVUtil&) = delete;
    ZVUtil& operator=(const ZVUtil&) = delete;

    // ------------------------------------------------------------------ session and sign-in
    /// Starts the journal worker and, unless a session is up, signs in from the settings. The
    /// outcome: isConnectionInitialized(), the three flags, message and errorClass.
    void initialize(std::string& message, std::string& errorClass, CookieList cookies);
    void initializeConnection(std::string& message, std::string& errorClass, CookieList cookies);
    /// "loginmode" as a decimal int; 0 when absent or not a number (logged).
    int getLoginMode();
    void doLoginFlow(std::string& message);
    void postAuthSuccessFlow(std::string& message);
    void doDeviceAuthFlow(std::string& message);
    /// Finishes a sign-in that asked for a second factor.
    void do2FA(const std::string& code, std::string& message);
    bool isConnectionInitialized() const { return connectionInitialized_.load(); }
    /// Marks the session as not initialised; the connector stays.
    void resetConnection() { connectionInitialized_ = false; }
    /// The session's connector (a copy that keeps it alive); empty when nobody is signed in.
    boost::shared_ptr<ZVConnector> connector() const;
    /// The settings cache (a copy sharing the records); refresh reads every source again.
    RecordList getCachedSettings(bool refresh);
    /// One setting of the cached record ("" when absent); hasCachedSetting tells absent from empty.
    std::string getCachedSetting(const std::string& key);
    bool hasCachedSetting(const std::string& key);
    std::string getLanguage();
    std::string getServerAPILevel() const;
    /// The server's date-time pattern, computed once per server address and stored.
    std::string getDateTimeFormat();
    /// "hash#seed#user" of the session cookies; "" without a session.
    std::string getPackedCookies() const;
    std::string getProfile() const;
    bool is2FARequired() const { return twoFARequired_.load(); }
    bool isDevAuthCodeRequired() const { return devAuthCodeRequired_.load(); }
    bool isSessionTimedOut() const { return sessionTimedOut_.load(); }

    // ------------------------------------------------------------------ requests
    /// The operation's text ("Renaming"); "UNKNOWN-OP" for any other code.
    static std::string getOpString(int op);
    /// One line describing a journal entry, at information level when prominent, else debug.
    static void printPayload(const std::string& tag, const InPayloadPtr& request, bool prominent);

    // ------------------------------------------------------------------ roots and paths
    /// Rebuilds the root folder table from the server configuration.
    void setupTranslations();
    /// Drive path to server path ("/" -> ""). A root prefix matches whole path components only.
    std::string x2Remote(const std::string& drivePath) const;
    /// Server path to drive path ("" -> "/"), names composed (NFC) as the volume shows them.
    std::string x2Local(const std::string& serverPath) const;
    /// As x2Local, names kept in the form the server lists them.
    std::string x2LocalAsListed(const std::string& serverPath) const;
    /// A listed server path whose names are not composed: requests for its composed form (the
    /// volume's) go out in the server's own form.
    void noteServerSpelling(const std::string& serverPath);
    /// serverPath with its longest listed part in the server's own form.
    std::string serverSpelling(const std::string& serverPath) const;
    /// A drive path with its names in the server's form, as the cache tree keeps them: an upload
    /// then names the file as the server does.
    std::string cacheSpelling(const std::string& drivePath) const;
    std::string networkShareName();
    std::string teamFolderName();
    std::string teamFolderAccountName() const;
    /// Folder part (up to and with the last "/") and the last piece into name; "\\" is an
    /// ordinary character of a name. "" gives "" and leaves name alone.
    static std::string getFolderPath(const std::string& path, std::string& name);
    /// Removes one trailing "/"; "" stays.
    static std::string stripTrailingSlash(const std::string& path);
    /// Appends "/" unless present; "" stays.
    static std::string appendSlash(const std::string& path);
    /// <base>/<urlName>.<profile>/Cache, "" when the profile or address cannot be a folder name.
    std::string getCachePath(bool refresh);
    /// The cache file of a drive path.
    std::string getCachedPathForPath(const std::string& drivePath);
    /// <base>/<urlName>.<profile>/Recovered ("" as getCachePath).
    std::string getRecoveredFolder();
    /// <base>/<urlName>.<profile>/Transfers: downloads and upload copies in progress, outside the
    /// cache tree so the volume never lists them ("" as getCachePath).
    std::string getTransferFolder();
    void deleteRecoveredFolder();
    /// Copies localFile into Recovered under the drive path of serverPath; an existing copy is
    /// kept and the new one gets a unique suffix before its extension. Tells the user. False (and
    /// logged) when the file is missing or the copy failed; never throws.
    bool copyToRecoveredLocation(const std::string& serverPath, const std::string& localFile);
    /// Whether the newest Recovered copy of serverPath holds exactly localFile's bytes: that
    /// version is kept already and the user was told when it was.
    bool newestRecoveredHolds(const std::string& serverPath, const std::string& localFile);
    /// As copyToRecoveredLocation without the notification; the path of the copy or "".
    std::string copyToRecoveredQuietly(const std::string& serverPath, const std::string& localFile);
    /// As copyToRecoveredQuietly for a file about to be removed: it is moved when it can be, which
    /// needs no room on a full disk; localFile is gone when a path is returned.
    std::string moveToRecoveredQuietly(const std::string& serverPath, const std::string& localFile);
    /// root joined with relative and normalised, when that lies at or under root; else "" (and
    /// logged). Every local path the engine builds from a server or volume name goes through it.
    static std::string pathUnder(const std::string& root, const std::string& relative);
    /// Whether a profile or server folder name stays inside the cache base.
    static bool isSafeFolderName(const std::string& name);

    // ------------------------------------------------------------------ remote management
    void getRmcCommands(RecordList& out);
    void getRmcPayloadInfo(std::string& status, std::string& message);
    void sendLogsToServer(const std::string& serverFolder);

    // ------------------------------------------------------------------ file rules
    bool isDownloadable(const std::string& serverPath);
    bool isAutoLockFile(const std::string& path);
    /// Built once from "autolocktypes" (default "txt,rtf,doc,docx,xls,xlsx,ppt,pptx,indd").
    std::set<std::string> getAutoLockSet();
    /// Builds the set again at its next use. Tests only.
    void resetAutoLockSetForTests();
    /// The server has a file (with a readable size) or folder at serverPath; info gets its record.
    /// absent (when given) is true only when the server said so: false with a failed request.
    bool getFileInfoWrap(const std::string& serverPath, Record& info, bool* absent = nullptr);
    bool isFileLockedInServer(const std::string& serverPath, Record& info);
    /// Per-path exclusive access (recursive on one thread); temporary files are never locked.
    void getXlFileAccess(const std::string& path);
    void releaseXlFileAccess(const std::string& path);
    /// "modifiedepochutc" when present, else "modifiedepoch" ("" when neither).
    static std::string getProperEpochTimeKey(const Record& record);
    bool isJournalChangesPending();
    /// Ends the session: pending changes are saved in Recovered (unless discard), the journal and
    /// the locker stop (its locks given back), the listing tree and the connector are released.
    void processExiting(bool discardPendingChanges = false);
    static void printXmlData(const std::string& tag, const RecordList& list);
    static void printDictionaryData(const std::string& tag, const Record& record);
    static void printFolderContentData(const std::string& tag, const ZVFSEntryList& entries);
    /// The value a record dump shows for key: nine asterisks for a secret key.
    static std::string dumpValue(const std::string& key, const std::string& value);

private:
    ZVUtil() = default;

    struct Roots {
        std::string teamFoldersLocal, teamFolderAccount, teamFoldersRemote, networkSharesLocal, networkSharesRemote,
            myFilesLocal, myFilesRemote, sharedRemote, sharedWithMeLocal;
    };
    Roots roots() const;
    std::string sessionFolder(bool refresh, std::string* override = nullptr);
    std::string computeSessionFolder(const RecordList& settings, std::string& expanded);
    void postLoginFailureEvents(const std::string& tag, bool& handled);
    void postStatusFailure(const std::string& reason);
    std::string lastErrorOr(const std::string& fallback) const;
    RecordList connectionSettings() const;
    ZVConnectorPtr makeConnector(const RecordList& settings, const CookieList& cookies);

    mutable std::mutex spellingMutex_;  // a leaf: guards spellings_ alone
    std::map<std::string, std::string> spellings_;  // composed server path -> the server's own; spellingMutex_
    std::atomic<bool> hasSpellings_{false};
    mutable std::mutex sessionMutex_;
    ZVConnectorPtr sessionConnector_;  // guarded by sessionMutex_
    std::atomic<bool> connectionInitialized_{false};
    std::string profile_;        // guarded by sessionMutex_
    RecordList serverConfig_;    // guarded by sessionMutex_
    Roots roots_;                // guarded by sessionMutex_
    std::string networkShareDisplayName_;  // guarded by sessionMutex_
    std::string teamFolderDisplayName_;    // guarded by sessionMutex_
    RecordList sessionSettings_;           // guarded by sessionMutex_
    std::string productName_;              // guarded by sessionMutex_
    std::string dateTimeFormat_;           // guarded by sessionMutex_
    std::string dateTimeFormatUrl_;        // guarded by sessionMutex_: the address it was computed for
    RecordList cachedSettings_;            // guarded by sessionMutex_
    // The session folder as computed from cachedSettings_ (the profile, the address, the cache
    // location): asked on every cache and transfer path, computed again only when they are re-read.
    struct SessionFolder {
        std::string folder, override;
    };
    std::optional<SessionFolder> sessionFolder_;  // guarded by sessionMutex_
    std::uint64_t settingsGeneration_ = 0;        // guarded by sessionMutex_: counts re-reads
    std::set<std::string> autoLockSet_;    // guarded by sessionMutex_
    bool autoLockSetBuilt_ = false;        // guarded by sessionMutex_
    std::atomic<bool> twoFARequired_{false};
    std::atomic<bool> devAuthCodeRequired_{false};
    std::atomic<bool> sessionTimedOut_{false};

    struct XlLock {
        std::recursive_mutex lock;
        int users = 0;  // holders and waiters; guarded by xlMapMutex_
    };
    std::mutex xlMapMutex_;  // guards xlLocks_; never held while waiting for a path
    std::map<std::string, std::shared_ptr<XlLock>> xlLocks_;
};

/// Holds a path's exclusive access for a scope.
class XlAccess {
public:
    explicit XlAccess(std::string path) : path_(std::move(path)) { ZVUtil::instance().getXlFileAccess(path_); }
    ~XlAccess() { ZVUtil::instance().releaseXlFileAccess(path_); }
    XlAccess(const XlAccess&) = delete;
    XlAccess& operator=(const XlAccess&) = delete;

private:
    std::string path_;
};

}  // namespace Zarvex
