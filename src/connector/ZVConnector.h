#pragma once

// One session with the file-sharing server's HTTP interface. Every server request of the client is
// a member of ZVConnector; each family lives in its own ZVConnector<Family>.cpp and is built on
// runRequest (see ZVRequest.h), so a new request is one RequestSpec row plus its result handling.
//
// Threads: one connector (the main session) is used by many threads at once. The settings, the
// user agent and the cookies are fixed once the session is signed in; callers sign in before they
// share a connector and never sign in on a connector other threads use. Locks (none is held while
// another is taken, none while a request is on the wire):
//   stateMutex_           guards the last error, its class, the cookies, the two-factor token and
//                         the remote-command status payload
//   uploadProgressMutex_  guards uploadProgress_

#include "connector/ZVRequest.h"

#include "common/ZVConnectorXmlParser.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>
#include <Poco/URI.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Zarvex {

/// Percent sent per chunked upload in flight, keyed by server folder + "/" + file name.
using UploadProgressMap = std::map<std::string, int>;

/// Answers the TLS library's request for a private-key passphrase with the one given to initSSL.
class ZVConnectorClientPrivateKeyResponseHandler : public Poco::Net::PrivateKeyPassphraseHandler {
public:
    explicit ZVConnectorClientPrivateKeyResponseHandler(std::string passphrase);
    void onPrivateKeyRequested(const void* pSender, std::string& privateKey) override;

private:
    std::string passphrase_;
};

/// Told of each server certificate that fails verification: accepts it only when verification is
/// switched off ("VERIFY_NONE"), so strict mode makes the handshake fail.
class ZVConnectorCertificateHandler : public Poco::Net::InvalidCertificateHandler {
public:
    explicit ZVConnectorCertificateHandler(bool acceptInvalid);
    void onInvalidCertificate(const void* pSender, Poco::Net::VerificationErrorArgs& errorCert) override;

private:
    bool acceptInvalid_;
};

class ZVConnector {
public:
    /// Copies the settings list (its first record is the settings record; it is only read) and the
    /// user agent. registerStreamFactories registers Poco's HTTP and FTP URI stream factories once
    /// per process (GUI thread only). Non-empty cookies make the session signed in at once.
    ZVConnector(const RecordList& settings, bool registerStreamFactories, const std::string& userAgent,
                const CookieList& cookies);
    /// Sends nothing to the server (there is no sign-out).
    ~ZVConnector();
    ZVConnector(const ZVConnector&) = delete;
    ZVConnector& operator=(const ZVConnector&) = delete;

    /// Builds the process-wide TLS client context from "clientcert.pem" / "clientca.pem" in the
    /// working folder. Run once before the first HTTPS request; throws Poco's exception when the
    /// context cannot be built.
    static void initSSL(const std::string& sslLevel, const std::string& sslVerify,
                        const std::string& passphrase = std::string());

    // ------------------------------------------------------------------ request helper
    /// Runs one request as the row describes: address and proxy from the settings, authentication
    /// gate, message with "User-Agent", "Device-Info" and the cookies, form body or query, time-out,
    /// parse for spec.recordName, result rule, log lines. Never throws; thread-safe.
    /// Returns reply.ok(); every failure is in reply.outcome with its texts logged as the row says.
    bool runRequest(const RequestSpec& spec, RequestReply& reply);
    /// Shorthand: on success out receives the records; on failure error receives reply.errorText
    /// (only when that is non-empty) and out is left as it was.
    bool runRequest(const RequestSpec& spec, RecordList& out, std::string& error);
    /// The most a reply read whole into memory (ReplyReading::bufferReply) may hold: far above the
    /// largest real reply, so only an endless or hostile one fails, as an exception of the request
    /// ("... larger than N bytes ..."). Streamed replies and downloads have no such cap.
    static constexpr std::size_t DEFAULT_REPLY_BUFFER_CAP = 256u << 20;
    /// Replaces that cap (0 restores the default). For tests; thread-safe.
    static void setReplyBufferCap(std::size_t bytes);

    /// Fills request for a POST of path: "User-Agent", "Device-Info" (encoded agent, node name and
    /// a line feed), the URI and every session cookie. Thread-safe.
    void createPostMessage(Poco::Net::HTTPRequest& request, const std::string& path) const;
    /// As createPostMessage with method GET; "Device-Info" has no line feed.
    void createGetMessage(Poco::Net::HTTPRequest& request, const std::string& pathAndQuery) const;

    /// A new session for the "url" setting: HTTPS when the scheme is "https" (process-wide context),
    /// plain HTTP otherwise, with the proxy settings applied. Throws Poco's exceptions (bad address).
    /// The caller owns it; one per request, never reused.
    std::unique_ptr<Poco::Net::HTTPClientSession> openSession(const Poco::URI& base) const;
    /// A session for one short request: the connection this thread kept alive after an earlier
    /// request to the same server moments ago, else a new one. A burst of small requests then pays
    /// one TCP (and TLS) handshake, not one each; a connection idle for longer is never reused, so
    /// a server closing idle connections cannot turn into a failed request.
    std::unique_ptr<Poco::Net::HTTPClientSession> takeSession(const Poco::URI& base) const;
    /// Keeps the session for this thread's next request; only once its reply was read whole.
    void keepSession(const Poco::URI& base, std::unique_ptr<Poco::Net::HTTPClientSession> session) const;
    /// The "url" setting parsed; throws Poco::SyntaxException on an address that does not parse.
    Poco::URI baseUri() const;
    /// The fields as a form body (or query) "n=v&n=v"; masked writes secret values as asterisks.
    static std::string buildForm(const std::vector<RequestField>& fields, bool masked = false);
    /// Percent-encoding with URL_SPECIAL_CHARS, as every form value and query value is sent.
    static std::string encode(const std::string& value);
    /// A setting of the settings record; an absent key (or no record) reads as the empty text.
    std::string getSetting(const std::string& key) const;
    /// Whether the settings record holds key (even with an empty value).
    bool hasSetting(const std::string& key) const;

    // ------------------------------------------------------------------ sign-in and registration
    // These change the flags, the cookies and the token; never call them on a connector that other
    // threads are using.

    /// Signs in with the password or, when "loginmode" is a non-zero number, the device code.
    /// The argument is ignored. False: the flags and the last error tell why.
    bool Authenticate(bool unused = true);
    /// Asks the server to start a device approval; true: the last error holds the user's text.
    bool requestDeviceAccess();
    /// Completes a sign-in the server answered with a second-factor demand.
    bool do2FAVerification(const std::string& code);
    /// Registers this installation for remote management; clears the second-factor/device flags.
    bool registerRMCClient();
    /// The server's status records into records (replaced on success, untouched on failure).
    /// False when the session is required but not signed in, on a non-200 status or an exception.
    bool getServerStatus(RecordList& records, bool requireAuthentication = true);

    // ------------------------------------------------------------------ remote commands
    /// Stores the status the next command fetch reports; nothing is sent.
    void setRmcClientAckPayload(std::string statusCode, std::string statusText);
    /// The pending remote commands ("rmc_command" records) into commandList (replaced on success).
    bool getRmcCommands(RecordList& commandList);
    /// Tells the server the commands were received; true at once for an empty list.
    /// A refusal stores the server's message as the last error.
    bool ackRmcCommands(const RecordList& commandList);
    /// getRmcCommands, then ackRmcCommands of what came; commandList keeps the fetched commands.
    bool getAndAckRmcCommands(RecordList& commandList);

    // ------------------------------------------------------------------ listing, information and locks
    /// The listing of folder path: "entry" records into entries, "meta" records into meta (both
    /// replaced on success). A non-200 status or a refusing "command" record is a failure, never
    /// an empty folder; error then gets "Trouble retrieving file list." (+ the server's message).
    bool getFileList(const std::string& path, RecordList& entries, RecordList& meta, std::string& error,
                     int showHidden = 0, bool zvFlag = false, bool fileState = false);
    /// The single "entry" record of path into info; false (info untouched) for none or several.
    /// absent (when given) tells a reply that holds no record, the server's way of saying the
    /// item is not there, from a request that failed: only then is nothing known.
    bool getFileInfo(const std::string& path, Record& info, bool* absent);
    bool getFileInfo(const std::string& path, Record& info) { return getFileInfo(path, info, nullptr); }
    /// The single "filelockinfo" record of path into lockInfo; as getFileInfo.
    bool getFileLockInfo(const std::string& path, Record& lockInfo);
    /// The "permission" records of path into permissions (replaced on success).
    bool getAccessDetailsForPath(const std::string& path, RecordList& permissions);
    /// Takes the server lock of path; a refusal stores the server's message as the last error.
    bool lockFile(const std::string& path, int readLock);
    /// Releases the server lock of path; a refusal stores the server's message as the last error.
    bool unlockFile(const std::string& path);

    // ------------------------------------------------------------------ remote file operations
    // Each clears the last error first; a refusal stores the server's message there.
    /// Deletes name (file or folder) in the server folder folder.
    bool deleteRemoteFile(const std::string& folder, const std::string& name);
    /// Renames or moves the item at from to the full server path to.
    bool renameOrMoveRemoteFile(const std::string& from, const std::string& to, bool overwrite);
    /// Creates folder name in the server folder folder (note: name first).
    bool createRemoteFolder(const std::string& name, const std::string& folder);

    // ------------------------------------------------------------------ download
    /// The server file serverPath (named fileName) into localPath, whole or the byte range
    /// start..end (-1 = open), following at most one redirect. True only when every announced byte
    /// arrived; a failed whole download leaves localPath as it was. error gets the reason.
    bool downloadFile(const std::string& serverPath, const std::string& fileName, const std::string& localPath,
                      std::string& error, const std::string& appName = std::string(), std::int64_t start = -1,
                      std::int64_t end = -1);
    /// The server's login picture into localPath, replacing it.
    bool getCustomImage(const std::string& localPath, std::string& error);
    /// Writes body into localPath: from start on in the kept file, or replacing the file (only once
    /// the body is whole) when start is -1. False when the file cannot be written, the body breaks
    /// or fewer than contentLength (-1 = unknown) bytes arrive.
    bool saveResponseToFile(std::istream& body, const std::string& localPath, std::int64_t start,
                            std::int64_t contentLength, std::string& error);
    /// Speed text of the transfer log lines ("0.953674 MB/s"); microseconds >= 1.
    static std::string getPrintableSpeedValue(std::uint64_t bytes, std::uint64_t microseconds);

    // ------------------------------------------------------------------ upload
    /// Sends localPath into serverFolder in requests of at most chunkSize bytes over one connection,
    /// named after sourcePath (localPath when empty). True when every chunk was accepted (an empty
    /// file sends nothing); stops on cancel or when sourcePath vanishes (then the last error says so).
    bool chunkedUploadFile(const std::string& serverFolder, const std::string& localPath, std::string& error,
                           Poco::Event& cancel, std::string appName, std::int64_t chunkSize, std::string date,
                           std::string sourcePath);
    /// Sends localPath into serverFolder in one request; unused is ignored (callers pass -1).
    bool uploadFile(const std::string& serverFolder, const std::string& localPath, std::string& error,
                    const std::string& appName, std::int64_t unused, std::string sourcePath);
    /// Clears progress, then copies in the percent sent of every chunked upload in flight. Thread-safe.
    void getCurrentUploadList(UploadProgressMap& progress);

    // ------------------------------------------------------------------ shares
    // Each hands the parsed records back (lists replaced only once the reply parsed) and returns
    // true then; the caller judges the records. No share password reaches the log in clear.
    /// Creates (or returns) the share of path: "share" records into shares, meta records into meta.
    bool quickShare(const std::string& path, RecordList& shares, RecordList& meta);
    /// Removes the share; "command" records into result.
    bool deleteShare(const std::string& shareId, RecordList& result);
    /// The share of that id / of that server path: "share" records into result.
    bool getShareForId(const std::string& shareId, RecordList& result);
    bool getShareForPath(const std::string& path, RecordList& result);
    /// Sets the four public-access values (sent in decimal); "command" records into result.
    bool setAllowPublicAccess(const std::string& shareId, int allowPublicAccess, int allowPublicUpload,
                              int allowPublicViewOnly, int allowPublicUploadOnly, RecordList& result);
    /// Replaces the share's link oldLink by newLink; "command" records into result.
    bool requestCustomShareURL(const std::string& shareId, const std::string& oldLink, const std::string& newLink,
                               RecordList& result);
    /// A password proposal of the server (first record's "message"); "command" records into result.
    bool getRandomPassword(RecordList& result);
    /// Updates the share; the password is sent only with setPassword, validity ("%Y-%m-%d") only
    /// when non-empty. Only the meta records come back (an "error" key there means refused).
    bool updateShare(const std::string& shareId, const std::string& password, const std::string& shareName,
                     bool setPassword, bool notify, const std::string& sizeLimit, const std::string& maxDownloads,
                     const std::string& validity, RecordList& meta);
    /// The share's password (first record's "message"); "command" records into result.
    bool getSharePassword(const std::string& shareId, RecordList& result);
    /// The shared link of path into link: true only for exactly one "command" record with result
    /// "1"; link is unchanged otherwise.
    bool getSharedLink(const std::string& path, std::string& link);

    // ------------------------------------------------------------------ membership and directory
    // Each hands the parsed records back and returns true once the reply parsed.
    /// A share's users ("user" records) and its meta records (`ispublic`).
    bool getUserAccessForShare(const std::string& shareId, RecordList& users, RecordList& meta);
    /// A share's groups ("group" records).
    bool getGroupAccessForShare(const std::string& shareId, RecordList& result);
    /// The server's groups ("group" records); sends an empty body.
    bool searchGroups(RecordList& result);
    /// User profiles matching filter ("profile" records).
    bool searchProfile(const std::string& filter, RecordList& result);
    /// Member changes of a share; "command" records into result. The id goes first on the wire.
    bool addUserToShare(const std::string& shareId, const std::string& userId, RecordList& result);
    bool addGroupToShare(const std::string& shareId, const std::string& groupId, RecordList& result);
    bool deleteUserFromShare(const std::string& shareId, const std::string& userId, RecordList& result);
    bool deleteGroupFromShare(const std::string& shareId, const std::string& groupId, RecordList& result);
    /// The signed-in user's own profile settings ("profilesettings" records); sends an empty body.
    bool getProfileSettings(RecordList& result);
    /// Sets a member's permissions; read is not sent (the server has no such field). "command"
    /// records into result.
    bool setUserAccessForShare(const std::string& shareId, const std::string& userId, const std::string& read,
                               const std::string& write, const std::string& share, const std::string& sync,
                               const std::string& download, RecordList& result);
    bool setGroupAccessForShare(const std::string& shareId, const std::string& groupId, const std::string& read,
                                const std::string& write, const std::string& share, const std::string& sync,
                                const std::string& download, RecordList& result);

    // ------------------------------------------------------------------ search
    /// One page of a server search: "entry" records into entries, meta records (`status`, `total`)
    /// into meta, both replaced once the reply parsed. An absent optional value sends its default;
    /// attribute field names must be plain (letters, digits, "_", "-", "."). Search thread.
    bool doSearch(const std::string& searchText, const std::string& searchFolder,
                  const std::optional<std::string>& minSize, const std::optional<std::string>& maxSize,
                  const std::optional<std::string>& modifiedStart, const std::optional<std::string>& modifiedEnd,
                  const std::optional<std::string>& scope, const std::optional<std::string>& start,
                  const std::optional<std::string>& resultType, std::map<std::string, std::string> attributes,
                  int attributeCount, const std::optional<std::string>& pageSize,
                  const std::optional<std::string>& maxResults, const bool& refresh, RecordList& entries,
                  RecordList& meta);

    // ------------------------------------------------------------------ metadata
    // error receives the reason of a failure and is left alone on success.
    /// The metadata sets available for / attached to / searchable from serverPath: meta and set
    /// records replaced once the reply parsed, whatever it holds.
    bool getAvailableMetadataSets(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                  std::string& error);
    bool getAssociatedMetadataSets(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                   std::string& error);
    bool getMetadatasetsForSearch(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                  std::string& error);
    /// Attach / detach / save the values of a set: true only for exactly one "command" record with
    /// result "1"; a refusal gives the server's message, any other reply a text of its own.
    bool addMetaDatasetToFileObject(const std::string& serverPath, const std::string& setId, std::string& error);
    bool removeMetaDatasetFromFileObject(const std::string& serverPath, const std::string& setId,
                                         std::string& error);
    bool saveMetaDataAttributeValues(const std::string& serverPath, const std::string& setId, int attributeCount,
                                     const std::map<std::string, std::string>& values, std::string& error);

    // ------------------------------------------------------------------ e-mail and invitations
    // True only for exactly one status record holding "1"; a refusal puts the server's reason into
    // error; a reply with no record or several is false with error untouched.
    /// Has the server mail an invitation about share publicshare to toemailid.
    bool sendEmail(std::string from, std::string toemailid, std::string message, std::string subject,
                   std::string userid, std::string publicshare, std::string replyto, std::string& error);
    /// Has the server mail the share's link to toemailid (several addresses travel as one field).
    bool sendShareToEmail(std::string from, std::string toemailid, std::string sharename,
                          std::string sharelocation, std::string url, std::string message, std::string publicshare,
                          std::string replyto, std::string userid, std::string& error);
    /// Has the server create an account for an invited address.
    bool createProfileOnInvite(const std::string& email, std::string& error);

    // ------------------------------------------------------------------ versions
    // A version is addressed by its folder, its file name and (but for the list) its file id.
    /// The versions ("version" records) and meta records of a file; both lists replaced once the
    /// reply parsed, untouched on failure.
    bool getVersions(const std::string& filepath, const std::string& filename, RecordList& meta,
                     RecordList& versions, std::string& error);
    /// Delete / promote one version: true only for exactly one "command" record with result "1";
    /// a refusal's message goes to error and the last error, any other reply gets a text of its own.
    bool deleteVersion(const std::string& filepath, const std::string& filename, const std::string& fileid,
                       std::string& error);
    bool makeFileVersionLive(const std::string& filepath, const std::string& filename, const std::string& fileid,
                             std::string& error);
    /// The whole version into localPath (created or truncated); only a 200 reply is saved.
    bool downloadVersionedFile(const std::string& filepath, const std::string& filename, const std::string& fileid,
                               const std::string& localPath, std::string& error);

    // ------------------------------------------------------------------ state
    /// The last reported failure; read once (the stored text is cleared). Thread-safe.
    std::string getLastError();
    /// Stores text as the last error (the last writer wins). Thread-safe.
    void setLastError(const std::string& text);
    /// Whether the calling thread's last request failed in a way that a later try may mend: no
    /// answer (network, time-out, a reply cut short) or a server error (status 5xx). A refusal, a
    /// missing item or a malformed reply is not. Per thread, as the connector is shared.
    static bool lastFailureWasTransient();
    /// "class " + qualified Poco class name of the exception behind the last failed sign-in or
    /// registration; read once. Thread-safe.
    std::string getLastErrorClass();
    /// A copy of the session cookies. Thread-safe.
    CookieList getCookies() const;
    /// The last request the server answered was refused with 401: the server ended the session.
    /// Every answered request sets or clears it. Thread-safe.
    bool signedOutByServer() const { return signedOutByServer_.load(); }

    bool isAuthenticated() const { return authenticated_; }
    bool is2FARequired() const { return twoFARequired_; }
    bool isDevAuthCodeRequired() const { return devAuthCodeRequired_; }
    bool isBadLogin() const { return badLogin_; }
    bool isDevAuthSessionTimeout() const { return devAuthSessionTimeout_; }
    bool isDevAuthInvalidCode() const { return devAuthInvalidCode_; }

    /// 0 at construction, 1 once Authenticate ran, 2 when the engine opened the session from
    /// single-sign-on cookies. Informational: no connector operation reads it.
    std::atomic<int> loginType{0};

    /// The URI stream factories have been registered (GUI thread only).
    static bool m_registered;
    /// Number of upload operations running (several may run at once; non-zero = busy).
    static std::atomic<int> m_UploadInProgress;

private:
    /// Sets what lastFailureWasTransient answers on this thread.
    static void noteFailure(bool transient);
    enum class SignInForm { Password, DeviceCode };
    bool doGuestLogin(SignInForm form);
    /// The remote-client block sent with every sign-in and the registration, in wire order.
    std::vector<RequestField> remoteClientFields() const;
    void fillMessage(Poco::Net::HTTPRequest& request, const std::string& method, const std::string& path,
                     bool lineFeed) const;
    void setLastErrorAndClass(const std::string& text, const std::string& className);
    void resetSignInFlags();

    std::atomic<bool> authenticated_{false};
    std::atomic<bool> signedOutByServer_{false};
    const RecordList settings_;
    CookieList cookies_;  // guarded by stateMutex_
    std::atomic<bool> badLogin_{false};
    std::string lastError_;       // guarded by stateMutex_
    std::string lastErrorClass_;  // guarded by stateMutex_
    const std::string userAgent_;
    std::atomic<bool> twoFARequired_{false};
    std::string twoFAToken_;  // guarded by stateMutex_
    std::atomic<bool> devAuthCodeRequired_{false};
    std::atomic<bool> devAuthSessionTimeout_{false};
    std::atomic<bool> devAuthInvalidCode_{false};
    mutable std::mutex stateMutex_;
    Poco::Mutex uploadProgressMutex_;
    UploadProgressMap uploadProgress_;  // guarded by uploadProgressMutex_
    std::string clientStatusCode_;  // guarded by stateMutex_
    std::string clientStatusText_;  // guarded by stateMutex_
};

using ZVConnectorPtr = boost::shared_ptr<ZVConnector>;

/// A window's own session from the settings its window hands over: signed in with the password or
/// device code, or (loginmode "2") opened from the "ssocookie" text. ok tells success; on a failed
/// sign-in the connector is still returned so the caller can read its flags; empty without cookies.
ZVConnectorPtr initializeConnectionToServer(const RecordList& settings, bool& ok);
/// "name=value, name=value" into cookies; "morvix-login-user" also sets user. Pieces without "="
/// are skipped; each piece splits at its first "=" only, so values keep their "=" and padding. A
/// piece whose name or value holds a control character, blank or ";" is refused (logged by name,
/// never by value): it would add a header or more cookies to every request.
CookieList tokenizeCookies(const std::string& text, std::string& user);
/// Date and time format names of the server into one Poco::DateTimeFormatter pattern.
std::string getPocoDateTimeFormat(const std::string& dateFormat, const std::string& timeFormat);

}  // namespace Zarvex
