#pragma once

// zvtestserver: the stand-in for the file-sharing server that every client test runs against.
//
// One TestServer serves the server's HTTP/XML interface over a real backing folder on loopback
// ports, from a pool of handler threads. Tests start it in-process (port 0 = a free port), drive it
// through its control API (accounts, request log, scripted replies, faults, remote commands, locks)
// and change files behind the client's back by writing to the backing folder directly.
//
// Backing folder layout (server path -> folder): "/<account>/..." -> ROOT/<account>/...,
// "/SHARED/..." -> ROOT/SHARED/..., "/EXTERNAL/..." -> ROOT/EXTERNAL/.... The server root ("" or
// "/") is a synthetic listing with one entry per area ("My Files", "Shared with Me", "Network
// Shares", and "Team Folders" when enabled). Every path is normalised first ("." and empty parts
// dropped, ".." taking back the part before it), and every check sees the normalised path. Every
// path is confined to ROOT: a ".." above the root, escapes and symlinks leading out are refused
// with a `command` record result "0" and a message.
//
// Thread safety: every public member may be called from any thread while the server runs. The
// getters return copies.

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

/// One header line as sent or received; lists keep their order and duplicates.
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;
/// Ordered name/value pairs (form fields, query fields, record keys).
using Fields = std::vector<std::pair<std::string, std::string>>;

/// How an account's device-approval request ("/core/requestdeviceaccess") is answered.
enum class DeviceApproval {
    User,   ///< result "1": the user approves the device and types the code (default)
    Admin,  ///< result "2" until approveDevice(name) was called, then "1"
};

/// One account of the server. Its home folder ROOT/<name> is created on start.
struct Account {
    std::string name;         ///< account and profile name ("user1"); also the home folder name
    std::string password;     ///< accepted by the password sign-in
    std::string email;        ///< status record `email`, profile search
    std::string displayName;  ///< status record `displayname`
    std::string twoFactorCode;  ///< non-empty: password sign-in answers "3" and "/core/2falogin" wants this code
    std::string deviceCode;     ///< code accepted by the device-code sign-in (`dsc`); empty = no device sign-in
    DeviceApproval deviceApproval = DeviceApproval::User;  ///< answer of "/core/requestdeviceaccess"
};

/// The server configuration reported by "/core/getsystemstatus" (besides the caller's own profile).
struct ServerSettings {
    std::string appVersion = "23.1.0.1";
    std::string apiLevel = "4";
    std::string dateFormat = "MMM dd, yyyy";
    std::string timeFormat = "h:mm A";
    bool teamFolderEnabled = false;               ///< adds the root area "/SHARED/<teamFolderAccount>"
    std::string teamFolderName = "Team Folders";  ///< display name of that area
    std::string teamFolderAccount = "teamfolders";
    std::string networkFolderName = "Network Shares";
    bool createAccountOnShareInvite = false;
};

/// One request as it reached the server, bytes unchanged.
struct LoggedRequest {
    std::string method;    ///< "GET", "POST", ...
    std::string target;    ///< exact request target ("/core/fileinfo?file=%2Fa" or absolute form)
    std::string path;      ///< percent-decoded path of the target ("/core/fileinfo")
    std::string query;     ///< raw query text after '?', "" when none
    Headers headers;       ///< in arrival order
    std::string body;      ///< raw body bytes
    std::string listener;  ///< "main" or "redirect"
    bool absoluteForm = false;  ///< the target was "http://host:port/..." (proxy traffic)
    std::string clientAddress;  ///< the client's end of the connection ("127.0.0.1:40312")

    /// First header of that name (case-insensitive), "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    /// The body read as a form (see parseForm).
    Fields form() const;
    /// A form field's decoded value, "" when absent.
    std::string formValue(const std::string& name) const;
    /// A query field's decoded value, "" when absent.
    std::string queryValue(const std::string& name) const;
};

/// Everything fixed at construction. Only `root` is required.
struct Options {
    std::string root;               ///< backing folder; created when missing
    std::vector<Account> accounts;  ///< more can be added with addAccount()
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  ///< 0 = a free port, read it back with port()
    bool https = false;      ///< serve TLS with certFile/keyFile (see makeTestCertificates)
    std::string certFile;    ///< PEM server certificate (chain) for https
    std::string keyFile;     ///< PEM private key, unencrypted
    int threads = 16;        ///< handler threads per listener (at least 16 are used)
    bool redirectListener = true;   ///< start the second listener that redirected downloads go to
    std::uint16_t redirectPort = 0;  ///< its port, 0 = free
    bool redirectHttps = false;      ///< the second listener speaks TLS (needs certFile/keyFile)
    bool logRequests = true;         ///< keep the request log (the program turns it off by default)
    std::uint64_t maxBodyBytes = 64ull << 20;  ///< larger request bodies are refused with 413 (chunks are 20 MiB)
    std::string stagingDir;  ///< where upload chunks are staged, outside root; "" = a private temp folder
    bool isolateAccounts = true;  ///< an account may use its own home, /SHARED and /EXTERNAL only
    ServerSettings settings;
    /// Called on the handler thread for every request before it is answered (the program's --log).
    /// Must be thread-safe and must not call back into the server.
    std::function<void(const LoggedRequest&)> observer;
};

/// One share of the share store: the share record as the server sends it, its owner, its password
/// (never in the record) and its members. Values are the server's text.
struct StoredShare {
    std::string id;
    std::string owner;     ///< the account that created it; other accounts cannot see or change it
    Fields record;         ///< shareid, sharename, sharelocation, shareurl, ..., validityperiod
    std::string password;  ///< "" = none
    std::vector<Fields> users;   ///< name (the e-mail address it was added by), read, write, share, sync, download
    std::vector<Fields> groups;  ///< groupid, groupname and the same five permissions

    /// A record value, "" when absent.
    std::string value(const std::string& key) const;
};

/// One kept version of a file (the version store, TestServerVersions.cpp). The live file itself
/// is not held here: it is the backing file, listed first with fileid "live".
struct StoredVersion {
    std::string fileid;     ///< "" when added: the store picks one
    std::string filename;   ///< the name the version is listed (and downloaded) under
    std::string createdby;  ///< the account that replaced these bytes
    std::string createdon;  ///< "YYYY-MM-DD HH:MM:SS"; "" when added: now
    std::string bytes;
};

/// One attribute of a metadata set definition (the metadata store, TestServerMetadata.cpp).
struct StoredMetadataAttribute {
    std::string id;
    std::string name;
    std::string description;
    std::string type = "1";  ///< "1" text, "2" integer, "3" decimal, "4" yes/no, "5" date, "6" choice, "7" list
    std::string required = "0";
    std::string defaultValue;
    std::vector<std::string> predefined;  ///< the choice's values, in order
};

/// A metadata set as the server's administrator defined it.
struct StoredMetadataSet {
    std::string id;
    std::string name;
    std::string description;
    std::string settype = "1";
    std::string read = "1";
    std::string write = "1";
    std::vector<StoredMetadataAttribute> attributes;
};

/// One mail the server was asked to send ("/core/sendsharetoemail", "/core/sendemail").
struct SentMail {
    std::string path;  ///< the request path
    Fields fields;     ///< the request's form fields, decoded, in order
};

/// A reply that replaces the built-in behaviour of a path.
struct ScriptedReply {
    int status = 200;
    Headers headers;   ///< sent as given (Content-Length is always set from the body)
    std::string body;  ///< exact bytes
};

/// A `command` reply body: <commands><command><result>R</result><message>M</message></command></commands>.
std::string commandXml(const std::string& result, const std::string& message = "");
/// A body of `records`, each record an element `recordName` with flat leaves, under `rootName`.
/// Values are XML-escaped.
std::string recordsXml(const std::string& rootName, const std::string& recordName,
                       const std::vector<Fields>& records, const std::vector<Fields>& metaRecords = {});
/// "a" escaped for XML text (& < > " ' and CR, which a parser would otherwise turn into LF).
std::string xmlEscape(const std::string& text);
/// Percent-decodes once; '+' stays '+'; a '%' not followed by two hex digits stays as it is.
std::string percentDecode(const std::string& text);
/// Splits "a=1&b=2" as a form encoder means it: every raw '&' ends a field (a piece without '='
/// is a name with an empty value), the first '=' splits name and value, and in both every '+' is a
/// blank before they are percent-decoded once. So a value the client forgot to encode shows as
/// extra fields, never as the value it meant.
Fields parseForm(const std::string& text);

/// What a fault does to the request it hits.
enum class FaultKind {
    Delay,              ///< wait `delayMs` before the status line (then behave as usual)
    DropAfterBytes,     ///< announce the full Content-Length, send `bytes` body bytes, close
    DropBeforeStatus,   ///< close the connection without sending anything
    FailUploadChunk,    ///< an upload answers `body` (no "OK"/"Succeeded") and keeps nothing of the chunk
    DropUpload,         ///< an upload answers "OK" as if kept, and keeps nothing of the chunk
    Status,             ///< send `status` instead of the reply's own status (body unchanged)
    TruncateXml,        ///< send only the first `bytes` bytes of the body, as a complete reply
    MalformedXml,       ///< replace the body by an XML text that does not parse
    ExpireSession,      ///< drop the caller's session before the request is handled
    /// answer chunked: the first `bytes` body bytes as one chunk (the whole body when it is not
    /// longer), then close without the last, zero-length chunk
    ChunkedWithoutLastChunk,
    /// answer chunked: the first `bytes` body bytes as one chunk, then announce a chunk holding the
    /// rest and close halfway through it (after announcing one byte when nothing is left)
    ChunkedCutInChunk,
    /// the request is handled and answered as usual (an upload chunk is staged), then the server
    /// goes away: every later request is dropped and the listeners close as stop() does; it stays
    /// down until start() opens the same ports again
    GoAway,
};

/// A fault rule. It hits requests whose path equals `path` ("" = every path); with `nth` = 0 every
/// such request, with `nth` = n only the n-th one counted from when the rule was added.
struct Fault {
    FaultKind kind = FaultKind::Delay;
    std::string path;
    int nth = 0;
    int delayMs = 0;        ///< Delay
    std::size_t bytes = 0;  ///< DropAfterBytes, TruncateXml, ChunkedWithoutLastChunk, ChunkedCutInChunk
    int status = 500;       ///< Status
    std::string body = "Upload failed: chunk refused by test fault";  ///< FailUploadChunk

    static Fault delay(const std::string& path, int ms);
    static Fault dropAfterBytes(const std::string& path, std::size_t bytes);
    static Fault dropBeforeStatus(const std::string& path);
    static Fault failUploadChunk(int nthUpload);  ///< the n-th "/upload" request (1-based)
    static Fault dropUpload();                    ///< every "/upload" request (onNth for one)
    static Fault statusOverride(const std::string& path, int status);
    static Fault truncateXml(const std::string& path, std::size_t bytes);
    static Fault malformedXml(const std::string& path);
    static Fault expireSession(const std::string& path);
    static Fault chunkedWithoutLastChunk(const std::string& path, std::size_t bytes = SIZE_MAX);
    static Fault chunkedCutInChunk(const std::string& path, std::size_t bytes);
    static Fault goAway(const std::string& path);
    /// The same rule restricted to the n-th matching request (1-based).
    Fault onNth(int n) const;
};

/// How a request without a valid session is answered (auth-gated paths only).
enum class UnauthorizedReply {
    Command401,  ///< 401 with a `command` record result "0", message "Session expired" (default)
    Html401,     ///< 401 with an HTML page (not XML)
    Command200,  ///< 200 with the `command` refusal
    Empty200,    ///< 200 with a well-formed reply holding no record
};

/// One remote-management command waiting for a client.
struct RmcCommand {
    std::string rid;              ///< "" = assigned by queueRmcCommand (increasing numbers)
    std::string remoteCommandId;  ///< "10000" message, "10002" login blocked, "10012" send logs, ...
    std::string message;
    std::string payload;  ///< sent XML-escaped
};

/// One client registration seen in a sign-in or "/core/registerclientforrmc".
struct RemoteClient {
    std::string user;
    std::string clientId;  ///< remote_client_id
    Fields fields;         ///< the whole remote-client block, decoded
};

/// Paths of a test certificate set made by makeTestCertificates.
struct TestCertificates {
    std::string dir;
    std::string caCert;      ///< test CA (give this to the client as its CA file)
    std::string caKey;
    std::string serverCert;  ///< for 127.0.0.1 and localhost, signed by caCert
    std::string serverKey;
    std::string untrustedCert;  ///< self-signed for 127.0.0.1: verifies against nothing
    std::string untrustedKey;
};

/// Makes a CA, a server certificate signed by it and an untrusted self-signed certificate with the
/// `openssl` command in `dir` (created when missing). Throws std::runtime_error when openssl fails.
TestCertificates makeTestCertificates(const std::string& dir);

/// The stand-in server. Not copyable; the destructor stops it.
class TestServer {
public:
    /// Throws std::invalid_argument for an empty root.
    explicit TestServer(Options options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// Creates the backing folders and opens the listeners. Throws (Poco or std exception) when a
    /// port cannot be bound or the certificate cannot be loaded. Calling it twice does nothing.
    /// After stop() it opens the ports it had before, so a client's configured address works
    /// again; accounts, sessions, staged upload chunks, faults and scripts are kept.
    void start();
    /// Closes the listeners and waits for running handlers. Safe to call twice.
    void stop();
    bool running() const;

    std::uint16_t port() const;     ///< main listener port (after start)
    std::string baseUrl() const;    ///< "http://127.0.0.1:PORT" or "https://..."
    std::uint16_t redirectPort() const;   ///< second listener, 0 when not started
    std::string redirectBaseUrl() const;  ///< "" when not started
    std::string root() const;             ///< the backing folder, absolute
    /// The backing file of a server path ("/user1/a.txt" -> ROOT/user1/a.txt), for tests that
    /// change files behind the client's back. Throws std::invalid_argument for a path that escapes.
    std::string localPath(const std::string& serverPath) const;

    // Accounts and sessions.
    void addAccount(const Account& account);  ///< creates its home folder when running
    /// Makes a session for `user` and returns its cookie string
    /// "morvix-login-user=U,morvix-login-hash=H,morvix-login-seed=S". Throws for an unknown user.
    std::string mintSsoCookie(const std::string& user);
    void expireSessions(const std::string& user);  ///< every session of that account
    void expireSession(const std::string& hash);   ///< the session of that "morvix-login-hash"
    std::size_t sessionCount(const std::string& user) const;
    void approveDevice(const std::string& user);  ///< DeviceApproval::Admin accounts then answer "1"
    /// While on, the device-code sign-in of `user` answers "10" (approval session timed out).
    void setDeviceSessionTimedOut(const std::string& user, bool timedOut);
    void setUnauthorizedReply(UnauthorizedReply reply);
    std::vector<RemoteClient> remoteClients() const;

    // Request log.
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests(const std::string& path) const;  ///< only that decoded path
    void clearRequests();
    /// Waits until at least `count` requests to `path` are logged; false after `timeoutMs`.
    bool waitForRequests(const std::string& path, std::size_t count, int timeoutMs) const;

    // Scripted replies, keyed by decoded path ("/core/loginguest"); checked before the built-in
    // behaviour and the session check. A sequence serves one reply per request, then the built-in
    // behaviour comes back;
    // script() stays until cleared.
    void script(const std::string& path, const ScriptedReply& reply);
    void scriptSequence(const std::string& path, const std::vector<ScriptedReply>& replies);
    void clearScript(const std::string& path);
    void clearScripts();

    // Faults (see Fault). addFault returns an id for removeFault.
    int addFault(const Fault& fault);
    void removeFault(int id);
    void clearFaults();

    // Behaviour switches.
    void setGzipListings(bool on);  ///< gzip "/core/getfilelist" when accepted (default on)
    /// Every reply goes out with "Transfer-Encoding: chunked" instead of a Content-Length (default
    /// off); a DropAfterBytes fault still announces its Content-Length.
    void setChunkedReplies(bool on);
    /// "/core/downloadfile" on the main listener answers 302 to the same target on the second one,
    /// with a single-use "ticket" field that signs that one download in (no cookies cross origins).
    void setRedirectDownloads(bool on);
    void setLocksDisabled(bool on);  ///< every lock answers "0" "Lock has been disabled by admin"
    /// Non-empty: every unlock answers "0" with this message and the lock stays; "" = unlock as usual.
    void setUnlockRefusal(const std::string& message);
    /// On: "/core/registerclientforrmc" answers "0" "Client registration refused by the administrator".
    void setRmcRegistrationRefused(bool refused);
    /// Absolute-form (proxy) requests then need "Proxy-Authorization: Basic base64(user:password)",
    /// else 407. Empty user = no check (default).
    void setProxyCredentials(const std::string& user, const std::string& password);
    /// The entry of `serverPath` in listings (not in file information) carries `fields` instead of its
    /// own values of those keys (added when it has none), and leaves out the keys in `omit`.
    void setListedFields(const std::string& serverPath, const Fields& fields,
                         const std::vector<std::string>& omit = {});
    /// The listing of folder `serverPath` also holds `entry` exactly as given (after the real ones).
    void addListedEntry(const std::string& serverPath, const Fields& entry);
    /// Forgets every setListedFields and addListedEntry.
    void clearListingChanges();
    /// Refuses writes in and below `serverPath`; its entries report `canupload` "0".
    void setReadOnly(const std::string& serverPath, bool readOnly);
    /// The next `polls` "/core/dosearch" replies answer status "INPROGRESS" with total "0" (their
    /// page is the one asked for); later ones "COMPLETED" with the real total. 0 = none (default).
    void setSearchInProgressPolls(int polls);

    // Versions (TestServerVersions.cpp). A commit over an existing file keeps the old bytes as a
    // version; the getters return copies, newest first, without the live file.
    std::vector<StoredVersion> versions(const std::string& serverPath) const;
    /// Adds a kept version of serverPath as a server-side change would; returns its fileid.
    std::string addVersion(const std::string& serverPath, StoredVersion version);
    /// One value of "/core/getaccessdetailsforpath" for that path (read, write, share, sync,
    /// emailnotifications); a value set here wins over the built-in one.
    void setAccessDetail(const std::string& serverPath, const std::string& key, const std::string& value);

    // Metadata (TestServerMetadata.cpp): set definitions, and per server path the attached sets with
    // their values by attribute id.
    /// Defines a set (one of the same id is replaced); sets are listed in the order defined.
    void addMetadataSet(const StoredMetadataSet& set);
    /// Attaches a defined set to serverPath with those values, as a server-side change would.
    void attachMetadataSet(const std::string& serverPath, const std::string& setId,
                           const std::map<std::string, std::string>& values = {});
    /// The ids of the sets attached to serverPath, in the order attached.
    std::vector<std::string> attachedMetadataSets(const std::string& serverPath) const;
    /// The values stored for one attached set, by attribute id; empty when it is not attached.
    std::map<std::string, std::string> metadataValues(const std::string& serverPath, const std::string& setId) const;

    // Shares (TestServerShares.cpp). Quick shares create them; the getters return copies.
    std::vector<StoredShare> shares() const;
    /// The share of that id; throws std::out_of_range when there is none.
    StoredShare share(const std::string& id) const;
    /// Sets (or adds) one value of a stored share's record, as a server-side change or a hostile
    /// record would. Throws std::out_of_range for an unknown id.
    void setShareValue(const std::string& id, const std::string& key, const std::string& value);
    /// The groups "/core/searchgroups" answers (records of groupid, groupname); none by default.
    void setGroups(const std::vector<Fields>& groups);
    /// Every mail requested so far, in order.
    std::vector<SentMail> sentMails() const;
    /// The addresses of every "/core/createprofileoninvite" so far, in order. With
    /// ServerSettings::createAccountOnShareInvite each unknown address also becomes an account
    /// (named by the part before "@").
    std::vector<std::string> profileCreations() const;

    // Locks: server path (normalised, "/user1/a.txt") -> owning account.
    std::map<std::string, std::string> locks() const;
    void setLock(const std::string& serverPath, const std::string& owner);
    void clearLocks();

    // Remote-management commands.
    /// Queues a command for `clientId` and returns its rid. Commands stay pending until acknowledged.
    std::string queueRmcCommand(const std::string& clientId, const RmcCommand& command);
    std::vector<RmcCommand> pendingRmc(const std::string& clientId) const;
    /// Every rid acknowledged by "/core/ackrmccommands" for that client, in order.
    std::vector<std::string> acknowledgedRmc(const std::string& clientId) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zvtest
