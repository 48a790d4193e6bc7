#pragma once

// Inside the stand-in server: the state behind TestServer and the request plumbing. Not for tests.
//
// Lock order: fsMutex_ before stateMutex_. fsMutex_ serialises every change of the backing folder
// and of the upload staging area (reads of the backing folder take no lock); stateMutex_ guards
// every other member below it and is never held during file or network I/O. stopMutex_ only guards
// stopping_, for delay faults to wait on; nothing else is taken while it is held.

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testserver/TestServer.h"

namespace zvtest {

namespace detail {
bool iequals(const std::string& a, const std::string& b);
/// `text` cut at every `separator`, empty pieces dropped.
std::vector<std::string> splitNonEmpty(const std::string& text, char separator);
std::string shellQuote(const std::string& s);
/// "YYYY-MM-DD HH:MM:SS" of t in UTC, as the server formats times.
std::string timeText(std::time_t t);
}  // namespace detail

/// A file held open for a reply body. Length and bytes both come from this descriptor, so an
/// upload renamed over the path meanwhile cannot mix two versions into one reply.
struct OpenFile {
    int fd = -1;
    std::uint64_t size = 0;
    /// Opens a regular file; nullptr when it is missing, not a regular file or unreadable.
    static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
};

/// A reply as a handler builds it: an in-memory body, or a slice of an open file streamed from disk.
struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<const OpenFile> file;  ///< set: the body is bytes [fileOffset, fileOffset + fileLength) of it
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    std::string contentType = "text/xml; charset=utf-8";
};

/// An XML reply with `status`.
inline Reply xmlReply(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}
/// A `command` record with result "0" and `message`.
inline Reply refuse(const std::string& message, int status = 200) {
    return xmlReply(commandXml("0", message), status);
}
/// A `command` record with result "1".
inline Reply succeed(const std::string& message = "") { return xmlReply(commandXml("1", message)); }

/// One request as the built-in handlers see it.
struct Call {
    const LoggedRequest& req;
    Fields form;             ///< the body as a form (empty for multipart bodies)
    Fields query;            ///< the target's query
    std::string user;        ///< the signed-in account, "" without a valid session
    std::string sessionHash;  ///< its "morvix-login-hash"
    bool failUpload = false;  ///< a FailUploadChunk fault hit this request
    std::string failUploadBody;
    bool dropUpload = false;  ///< a DropUpload fault hit this request

    /// Form field, else query field, "" when neither holds it.
    std::string value(const std::string& name) const;
    bool has(const std::string& name) const;
};

/// A server path checked and mapped onto the backing folder.
struct Resolved {
    std::string error;       ///< non-empty: refused, with this message
    std::string serverPath;  ///< normalised ("/user1/a b", "" for the server root)
    std::vector<std::string> parts;
    std::filesystem::path local;  ///< the backing file or folder (root itself for the server root)
    bool ok() const { return error.empty(); }
    bool isRoot() const { return parts.empty(); }
};

class TestServer::Impl {
public:
    explicit Impl(Options options);
    ~Impl();

    void start();
    void stop();
    /// stop() without waiting for a GoAway fault's stop (that stop itself runs this).
    void stopListeners();

    /// The one entry of every request, on a handler thread of listener `listener`.
    void handle(const std::string& listener, Poco::Net::HTTPServerRequest& http,
                Poco::Net::HTTPServerResponse& response);

    // Control API (TestServer forwards to these).
    /// "morvix-login-user=U,morvix-login-hash=H,morvix-login-seed=S" of a new session of `user`.
    std::string ssoCookie(const std::string& user);
    /// The backing file or folder of a server path as `user` may use it ("" = any account).
    Resolved resolve(const std::string& serverPath, const std::string& user) const;

    struct Listener {
        std::string name;
        bool https = false;
        std::uint16_t port = 0;
        std::unique_ptr<Poco::ThreadPool> pool;
        std::unique_ptr<Poco::Net::HTTPServer> server;
    };
    struct Session {
        std::string user, hash, seed;
    };
    /// A new session of `user`; throws std::invalid_argument for an unknown account.
    Session newSession(const std::string& user);
    struct FaultRule {
        int id = 0;
        Fault fault;
        int seen = 0;  ///< matching requests since the rule was added
    };
    struct Staged {
        std::filesystem::path file;
        std::uint64_t size = 0;
    };

    Options opt_;
    std::filesystem::path root_;     ///< canonical backing folder
    std::filesystem::path staging_;  ///< canonical staging folder, outside root_
    bool ownStaging_ = false;
    Listener main_, redirect_;
    std::atomic<bool> running_{false};

    std::mutex lifeMutex_;   ///< serialises start and stop; taken before every other lock
    std::atomic<bool> gone_{false};  ///< a GoAway fault hit: every request is dropped until start()
    std::mutex goAwayMutex_;         ///< guards goAwayThread_ only
    std::thread goAwayThread_;       ///< the stop a GoAway fault began; joined by start, stop, ~Impl
    void joinGoAway();

    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopping_ = false;  ///< stop() has begun: delay faults end at once; stopMutex_

    mutable std::mutex fsMutex_;
    std::map<std::string, Staged> staged_;  ///< by account + "\n" + target server path; fsMutex_
    std::uint64_t stagedCounter_ = 0;       ///< fsMutex_

    mutable std::mutex stateMutex_;
    mutable std::condition_variable logChanged_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, Session> sessions_;             ///< by hash
    std::map<std::string, std::string> twoFactorTokens_;  ///< token -> account
    std::set<std::string> approvedDevices_, timedOutDevices_;
    UnauthorizedReply unauthorizedReply_ = UnauthorizedReply::Command401;
    std::vector<RemoteClient> remoteClients_;
    std::vector<LoggedRequest> log_;
    std::map<std::string, ScriptedReply> scripts_;
    std::map<std::string, std::deque<ScriptedReply>> sequences_;
    std::vector<FaultRule> faults_;
    int nextFaultId_ = 1;
    bool gzipListings_ = true;
    bool chunkedReplies_ = false;
    bool redirectDownloads_ = false;
    /// Single-use tickets in redirect Locations: the second listener is another origin, so the
    /// client sends no cookies there. ticket -> account and the download target it was made for.
    std::map<std::string, std::pair<std::string, std::string>> downloadTickets_;
    bool locksDisabled_ = false;
    std::string unlockRefusal_;          ///< non-empty: unlocks are refused with it
    bool rmcRegistrationRefused_ = false;
    std::string proxyUser_, proxyPassword_;
    std::set<std::string> readOnly_;
    /// setListedFields: server path -> replaced fields, omitted keys; stateMutex_
    std::map<std::string, std::pair<Fields, std::vector<std::string>>> listedFields_;
    std::map<std::string, std::vector<Fields>> listedExtras_;  ///< addListedEntry by folder; stateMutex_
    std::map<std::string, std::string> locks_;  ///< server path -> owner
    std::map<std::string, std::deque<RmcCommand>> rmcPending_;
    std::map<std::string, std::vector<std::string>> rmcAcked_;
    std::uint64_t nextRid_ = 1;
    int searchInProgressPolls_ = 0;  ///< the next dosearch replies still answering "INPROGRESS"
    std::map<std::string, StoredShare> shares_;  ///< by id
    std::uint64_t nextShareId_ = 1;
    std::vector<Fields> groups_;
    std::map<std::string, std::vector<StoredVersion>> versions_;  ///< by server path, newest first
    std::map<std::string, std::string> liveCreators_;  ///< server path -> account of the live bytes
    std::uint64_t nextVersionId_ = 1;
    std::map<std::string, std::map<std::string, std::string>> accessDetails_;  ///< by server path
    std::vector<StoredMetadataSet> metadataSets_;  ///< in the order defined
    /// server path -> attached sets in the order attached: set id, values by attribute id
    std::map<std::string, std::vector<std::pair<std::string, std::map<std::string, std::string>>>> metadataAttached_;
    std::vector<SentMail> sentMails_;
    std::vector<std::string> profileCreations_;
    std::mt19937_64 random_;

    std::string randomHex(std::size_t bytes);  ///< caller holds stateMutex_
    /// A request on the second listener without a session: its ticket signs it in. Holds stateMutex_.
    void redeemDownloadTicket(Call& call);
    /// Keeps version as the newest of serverPath, whose live bytes are now newCreator's.
    void keepVersion(const std::string& serverPath, StoredVersion version, const std::string& newCreator);

private:
    void openListener(Listener& l, bool https, std::uint16_t port);
    void createAreaFolders();

    Reply dispatch(Call& call);
    Reply unauthorized() const;

    // Built-in handlers, one per request path (TestServerApi.cpp).
    Reply onLogin(Call& c);
    Reply onTwoFactor(Call& c);
    Reply onRequestDeviceAccess(Call& c);
    Reply onRegisterRmc(Call& c);
    Reply onSystemStatus(Call& c);
    Reply onFileList(Call& c);
    Reply onFileInfo(Call& c);
    Reply onLockInfo(Call& c);
    Reply onAccessDetails(Call& c);
    Reply onLock(Call& c);
    Reply onUnlock(Call& c);
    Reply onCreateFolder(Call& c);
    Reply onRename(Call& c);
    Reply onDelete(Call& c);
    Reply onDownload(Call& c);
    Reply onUpload(Call& c);
    Reply onCustomImage(Call& c);
    Reply onGetRmc(Call& c);
    Reply onAckRmc(Call& c);
    Reply onSearch(Call& c);  // TestServerSearch.cpp
    Reply onSsoPage(Call& c);
    Reply onDefault(Call& c);
    /// The share store's requests (TestServerShares.cpp); nothing when the path is not one of them.
    std::optional<Reply> onShareRequest(Call& c);
    /// The version store's requests (TestServerVersions.cpp); nothing for any other path.
    std::optional<Reply> onVersionRequest(Call& c);
    /// The metadata store's requests (TestServerMetadata.cpp); nothing for any other path.
    std::optional<Reply> onMetadataRequest(Call& c);
    /// The server paths under one of bases whose stored values meet every "searchattr" condition
    /// of c (metadata search). Holds stateMutex_.
    std::vector<std::string> metadataMatches(Call& c, const std::vector<std::string>& bases) const;
    /// The bytes a commit over target by user is about to replace, as a version; nothing when
    /// target is not an existing file. fsMutex_ held.
    std::optional<StoredVersion> liveAsVersion(const Resolved& target, const std::string& user) const;
    Reply shareReply(const StoredShare& share, const std::string& message) const;

    Reply signedIn(const std::string& user, const std::string& message);
    void recordClient(const std::string& user, const Fields& fields);
    Fields entryFor(const Resolved& r, const std::string& user) const;
    /// entryFor as a listing shows it: with the fields setListedFields changed.
    Fields listedEntryFor(const Resolved& r, const std::string& user) const;
    bool writable(const std::string& serverPath) const;
    std::string lockedByOther(const std::string& serverPath, const std::string& user) const;
    std::string commit(const std::filesystem::path& staged, const Resolved& target, const std::string& date);
};

}  // namespace zvtest
