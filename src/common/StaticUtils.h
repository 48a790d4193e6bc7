#pragma once

// Helpers every subsystem applies the same way: the deployment and branding files, the data
// folder and file-name rules, single-setting shortcuts, the logging set-up and the merged settings
// record with its stored credentials. All are static and keep no state of their own (the
// deployment folder seam aside); every call reads its files and rows afresh.

#include <Poco/Types.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <string>

#include "common/ZVConnectorXmlParser.h"

namespace Zarvex {

/// The program's version, as reported to the server and in the log banner.
inline const std::string ZV_APP_VERSION = "19.3.0.3122";

class StaticUtils {
public:
    StaticUtils() = delete;

    // ---- deployment files and branding ----

    /// Folder that "config.xml" and "custom.xml" are read from: the executable's folder unless
    /// set. Thread-safe.
    static std::string getDeploymentFolder();
    /// Points the deployment files at `folder` ("" restores the executable's folder). For tests.
    static void setDeploymentFolder(const std::string& folder);

    /// The "config" records of the XML file (a relative name is taken in the deployment folder).
    /// Missing file: empty, silently; parse error: its text on standard error and an empty list.
    static RecordList readXml(const std::string& fileName);
    /// The `recordName` records of an XML text; parse error: text on standard error, empty list.
    static RecordList parseXml(const std::string& xml, const std::string& recordName);
    /// Branding from "custom.xml" when it holds exactly one record, else built-in defaults.
    static std::string getProductName();
    static std::string getCompanyName();
    static std::string getSupportURL();
    static std::string getUpdateURL();
    /// Compares two four-part versions; with `secondIsNewer` true when second > first, else
    /// when first > second. Anything but four parts on both sides gives false.
    static bool compareVersions(const std::string& first, const std::string& second, bool secondIsNewer);
    /// Entries of the FUSE framework's property list; that framework does not exist on this
    /// platform, so this logs the missing file and returns an empty map.
    static std::map<std::string, std::string> getOSXFusePlist();

    // ---- paths, file rules and small helpers ----

    /// The per-user data folder, ending in "/"; not created here (see createPrivateFolder).
    static std::string getDataFolder();
    /// Creates `folder` (missing parents 0755) for its owner alone (0700, whatever the umask); an
    /// existing one loses every group and other permission. The data folder holds the client id
    /// and the logs, so other users must not list or read it. A link or a folder of another user
    /// on the way is refused (logged). Throws Poco's file exceptions when it cannot be made.
    static void createPrivateFolder(const std::string& folder);
    /// Creates the file at `path` for its owner alone (0600, whatever the umask) when it is
    /// missing; an existing one loses every group and other permission (owner bits stay). A link
    /// or another user's file is refused (logged). False when it was refused or could not be
    /// done.
    static bool makeFilePrivate(const std::string& path);
    /// Whether the name is a temporary file of another program (or lies in an office safe-save folder).
    static bool isTempFile(const std::string& path);

    /// An optional sign, then decimal digits only, within the type's range: no blanks, no other
    /// characters. Setting and reply texts are read with these.
    static bool parseInt32(const std::string& text, std::int32_t& out);
    static bool parseInt64(const std::string& text, std::int64_t& out);
    /// The value of key in the first record of list; "" when there is none (present tells which).
    static std::string firstValue(const RecordList& list, const std::string& key, bool* present = nullptr);
    /// Whether the path contains an office safe-save folder mark (".docx.sb-" and kin), case-sensitive.
    static bool isTempOfficeFolder(const std::string& path);
    /// What splitFolder writes after each folder part it appends.
    enum class FolderSeparator {
        AsInPath,  ///< "\\" when the path holds one anywhere, else "/"
        Slash,     ///< always "/", whatever the path holds
        /// splits at "/" alone and writes "/": "\\" is a character of a name (local and server
        /// paths on this platform)
        SlashOnly,
    };
    /// Splits at every "/" and "\\" (empty parts kept; see SlashOnly): the last part into `name`, the others,
    /// each followed by the separator, appended to `folder` (not emptied first). An empty path
    /// leaves both untouched. The three-argument form writes the separator AsInPath.
    static void splitFolder(const std::string& path, std::string& name, std::string& folder);
    static void splitFolder(const std::string& path, std::string& name, std::string& folder,
                            FolderSeparator separator);
    /// Removes one final "/" or "\\", keeping "", "/" and "\\" as they are.
    static std::string stripTrailingSlash(const std::string& path);
    /// Drops the first part (the mount name): "Drive/a/b" -> "/a/b"; "\\" stays.
    static std::string stripMountString(const std::string& path);
    /// Positions both read and write position of `stream` at `offset` from the start, in steps of
    /// at most 2^31-1 bytes. False (and a log line) when the stream fails.
    static bool largeFileSeek(std::iostream& stream, Poco::Int64 offset);
    /// The stepped seek behind largeFileSeek and the connector's ZVConnectorlargeFileSeekgOut:
    /// clears the state, then moves the write position to `offset` from the start in steps of at
    /// most 2^31-1 bytes. False when the stream fails or the offset is negative; an exception is
    /// logged on "root" as `logName` followed by "Exception " or "std::exception " and its text.
    static bool seekInSteps(std::ostream& stream, Poco::Int64 offset, const std::string& logName);

    // ---- setting shortcuts ----

    /// Largest downloadable size in bytes from "maxdownloadsizeinmb" (0 = no limit); a bad or
    /// negative value is logged, repaired to "50" and gives 50 MiB.
    static Poco::Int64 maxDLSize();
    static bool isMuteMessagesEnabled();
    static bool isAutoLockOnEditEnabled();
    /// From the merged record, so "config.xml" overrides what setOfficeHelperDisabled stores.
    static bool isOfficeHelperDisabled();
    static void setOfficeHelperDisabled(bool disabled);
    /// The server's host and port as a folder name ("host_8443"); never contains a path.
    static std::string urlName();

    // ---- logging ----

    /// Configures every logger to write the rotating log file in the data folder at the level of
    /// "loglevel". Run once at start-up before other threads log. File errors pass to the caller.
    static void setupLogging(const RecordList& settings, const std::string& productName);

    // ---- settings record ----

    /// "config.xml" records, the first completed from the database and then from the defaults
    /// list; empty when "config.xml" has no record. `dump` logs each stage, secrets masked.
    static RecordList getAllSettings(bool dump);
    /// Exactly one record read from the settings database, credentials decrypted.
    static RecordList getDBSettings(bool log);
    /// Fills `key` of the first record (which must exist) from the defaults list when missing or empty.
    static void updateWithDefaultCfg(RecordList& settings, const std::string& key);
    /// Stores the login settings of the first record, the credentials encrypted under a new key
    /// seed kept in the credential store. False when the credentials could not be stored as asked
    /// (no seed could be made, encryption failed, no credential store): they then keep their old
    /// rows, or are emptied when the store is unavailable. False too when a row could not be
    /// written. Adds missing keys it reads as "".
    static bool setSettings(RecordList& settings);
    /// Replaces the source of new key seeds (a random UUID; nullptr restores it). A source that
    /// returns "" or throws means no seed could be made. For tests; thread-safe.
    static void setKeySeedSource(std::function<std::string()> source);
    /// Replaces the encryption setSettings applies to the credentials (nullptr restores
    /// encryptAES); "" from it stands for a failed encryption. For tests; thread-safe.
    static void setCredentialEncryptor(
        std::function<std::string(const std::string& text, const std::string& seed)> encryptor);
    /// Logs every record to "root", secret values as asterisks.
    static void printXmlData(const RecordList& records);
    /// Whether a setting's value is a secret, written as SECRET_MASK wherever settings are logged.
    static bool isSecretSetting(const std::string& key);
    /// AES-256-CBC under a key derived from `seed`, Base64 on the encrypted side; "" on any failure.
    static std::string encryptAES(const std::string& text, const std::string& seed);
    static std::string decryptAES(const std::string& text, const std::string& seed);

    // ---- settings database ----

    /// The database file in the data folder; makes the folder private (createPrivateFolder).
    static std::string getDBPath();
};

}  // namespace Zarvex
