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

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>
#include <Poco/URI.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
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

    /// Fills request for a POST of path: "User-Agent", "Device-Info" (encoded agent, node name and
    /// a line feed), the URI and every session cookie. Thread-safe.
    void createPostMessage(Poco::Net::HTTPRequest& request, const std::string& path) const;
    /// As createPostMessage with method GET; "Device-Info" has no line feed.
    void createGetMessage(Poco::Net::HTTPRequest& request, const std::string& pathAndQuery) const;

    /// A new session for the "url" setting: HTTPS when the scheme is "https" (process-wide context),
    /// plain HTTP otherwise, with the proxy settings applied. Throws Poco's exceptions (bad address).
    /// The caller owns it; one per request, never reused.
    std::unique_ptr<Poco::Net::HTTPClientSession> openSession(const Poco::URI& base) const;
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

    // ------------------------------------------------------------------ remote file operations

    // ------------------------------------------------------------------ download

    // ------------------------------------------------------------------ upload

    // ------------------------------------------------------------------ shares

    // ------------------------------------------------------------------ membership and directory

    // ------------------------------------------------------------------ search

    // ------------------------------------------------------------------ metadata

    // ------------------------------------------------------------------ e-mail and invitations

    // ------------------------------------------------------------------ versions

    // ------------------------------------------------------------------ state
    /// The last reported failure; read once (the stored text is cleared). Thread-safe.
    std::string getLastError();
    /// Stores text as the last error (the last writer wins). Thread-safe.
    void setLastError(const std::string& text);
    /// "class " + qualified Poco class name of the exception behind the last failed sign-in or
    /// registration; read once. Thread-safe.
    std::string getLastErrorClass();
    /// A copy of the session cookies. Thread-safe.
    CookieList getCookies() const;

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
    /// An upload operation is running (set and cleared by the uploads).
    static std::atomic<bool> m_UploadInProgress;

private:
    enum class SignInForm { Password, DeviceCode };
    bool doGuestLogin(SignInForm form);
    /// The remote-client block sent with every sign-in and the registration, in wire order.
    std::vector<RequestField> remoteClientFields() const;
    void fillMessage(Poco::Net::HTTPRequest& request, const std::string& method, const std::string& path,
                     bool lineFeed) const;
    void setLastErrorAndClass(const std::string& text, const std::string& className);
    void resetSignInFlags();

    std::atomic<bool> authenticated_{false};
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
/// are skipped; each piece splits at its first "=" only, so values keep their "=" and padding.
CookieList tokenizeCookies(const std::string& text, std::string& user);
/// Date and time format names of the server into one Poco::DateTimeFormatter pattern.
std::string getPocoDateTimeFormat(const std::string& dateFormat, const std::string& timeFormat);

}  // namespace Zarvex
