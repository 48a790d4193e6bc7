// The session object itself: construction, process-wide TLS set-up, message builders, settings
// access and the thread-safe last-error state.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <chrono>
#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/FTPStreamFactory.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Timespan.h>

#include <cstdlib>

namespace Zarvex {

bool ZVConnector::m_registered = false;
std::atomic<int> ZVConnector::m_UploadInProgress{0};

namespace {

// Names of the TLS files shipped beside the executable (the working folder); must not change.
const std::string CLIENT_CERT_FILE = "clientcert.pem";
const std::string CLIENT_CA_FILE = "clientca.pem";
const std::string CIPHER_LIST = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

bool fileExists(const std::string& name) {
    try {
        return Poco::File(name).exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------- TLS handlers

ZVConnectorClientPrivateKeyResponseHandler::ZVConnectorClientPrivateKeyResponseHandler(std::string passphrase)
    : Poco::Net::PrivateKeyPassphraseHandler(false), passphrase_(std::move(passphrase)) {}

void ZVConnectorClientPrivateKeyResponseHandler::onPrivateKeyRequested(const void*, std::string& privateKey) {
    privateKey = passphrase_;
}

ZVConnectorCertificateHandler::ZVConnectorCertificateHandler(bool acceptInvalid)
    : Poco::Net::InvalidCertificateHandler(false), acceptInvalid_(acceptInvalid) {}

void ZVConnectorCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& errorCert) {
    if (acceptInvalid_) errorCert.setIgnoreError(true);
}

void ZVConnector::initSSL(const std::string& sslLevel, const std::string& sslVerify, const std::string& passphrase) {
    using Poco::Net::Context;
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    const bool verifyNone = sslVerify == "VERIFY_NONE";
    Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler> keyHandler =
        new ZVConnectorClientPrivateKeyResponseHandler(passphrase);
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certHandler = new ZVConnectorCertificateHandler(verifyNone);

    Context::Usage usage = Context::CLIENT_USE;
    bool knownLevel = true;
    if (sslLevel == "CLIENT_USE") {
        usage = Context::CLIENT_USE;
    } else if (sslLevel == "TLSV1_1_CLIENT_USE") {
        usage = Context::TLSV1_1_CLIENT_USE;
    } else if (sslLevel == "TLSV1_2_CLIENT_USE") {
        usage = Context::TLSV1_2_CLIENT_USE;
    } else {
        // OpenSSL 3 refuses TLS 1.0, so falling back to it would break every HTTPS request.
        knownLevel = false;
        log.warning("initSSL : unknown ssllevel \"" + sslLevel + "\", using TLS 1.2 or later");
    }

    Context::Params params;
    const bool haveCa = fileExists(CLIENT_CA_FILE);
    params.certificateFile = fileExists(CLIENT_CERT_FILE) ? CLIENT_CERT_FILE : std::string();
    params.caLocation = haveCa ? CLIENT_CA_FILE : std::string();
    params.loadDefaultCAs = !haveCa;  // no shipped CA: trust the system's store
    params.verificationMode = verifyNone ? Context::VERIFY_NONE : Context::VERIFY_STRICT;
    params.verificationDepth = 9;
    params.cipherList = CIPHER_LIST;
    Context::Ptr context = new Context(usage, params);
    if (!knownLevel) context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
    Poco::Net::SSLManager::instance().initializeClient(keyHandler, certHandler, context);
}

// ---------------------------------------------------------------------- life cycle

ZVConnector::ZVConnector(const RecordList& settings, bool registerStreamFactories, const std::string& userAgent,
                         const CookieList& cookies)
    : settings_(settings), userAgent_(userAgent) {
    if (registerStreamFactories && !m_registered) {
        Poco::Net::HTTPStreamFactory::registerFactory();
        Poco::Net::FTPStreamFactory::registerFactory();
        m_registered = true;
    }
    if (!cookies.empty()) {
        cookies_ = cookies;
        authenticated_ = true;
    }
}

ZVConnector::~ZVConnector() {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (log.trace()) log.trace("~ZVConnector");
}

// ---------------------------------------------------------------------- settings and messages

std::string ZVConnector::getSetting(const std::string& key) const {
    if (settings_.empty() || !settings_.front()) return std::string();
    const auto& map = *settings_.front();
    auto it = map.find(key);  // never operator[]: reading must not insert into the caller's record
    return it == map.end() ? std::string() : it->second;
}

bool ZVConnector::hasSetting(const std::string& key) const {
    if (settings_.empty() || !settings_.front()) return false;
    return settings_.front()->count(key) != 0;
}

std::string ZVConnector::encode(const std::string& value) {
    std::string out;
    Poco::URI::encode(value, URL_SPECIAL_CHARS, out);
    return out;
}

std::string ZVConnector::buildForm(const std::vector<RequestField>& fields, bool masked) {
    std::string form;
    for (const auto& field : fields) {
        if (!form.empty()) form += '&';
        form += field.name;
        form += '=';
        if (masked && field.secret)
            form += SECRET_MASK;
        else
            form += field.encode ? encode(field.value) : field.value;
    }
    return form;
}

Poco::URI ZVConnector::baseUri() const { return Poco::URI(getSetting(URL_KEY)); }

std::unique_ptr<Poco::Net::HTTPClientSession> ZVConnector::openSession(const Poco::URI& base) const {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    // Poco lowers the scheme's case while parsing, so "HTTPS://" also uses TLS.
    if (base.getScheme() == "https")
        session = std::make_unique<Poco::Net::HTTPSClientSession>(base.getHost(), base.getPort());
    else
        session = std::make_unique<Poco::Net::HTTPClientSession>(base.getHost(), base.getPort());
    if (hasSetting(HTTP_PROXY_HOST) && hasSetting(HTTP_PROXY_PORT)) {
        const auto port = static_cast<Poco::UInt16>(std::atoi(getSetting(HTTP_PROXY_PORT).c_str()));
        session->setProxy(getSetting(HTTP_PROXY_HOST), port);
        const std::string user = getSetting(HTTP_PROXY_USER);
        const std::string password = getSetting(HTTP_PROXY_PASSWORD);
        if (!user.empty() && !password.empty()) {
            session->setProxyCredentials(user, password);
        } else {
            // Poco would otherwise send "Proxy-Authorization" with an empty user and password.
            auto config = session->getProxyConfig();
            config.authMethod = Poco::Net::HTTPClientSession::PROXY_AUTH_NONE;
            session->setProxyConfig(config);
        }
    }
    return session;
}

namespace {

// One kept connection per thread: the request threads and the journal worker each talk to one
// server at a time. Closed when the thread ends. Whatever connector kept it, a connection to the
// same server with the same proxy may serve the next request: cookies go with each request.
struct KeptSession {
    std::string key;
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    std::chrono::steady_clock::time_point lastUsed;
};
// Well below the idle time-out of common servers (5 s and more).
constexpr std::chrono::seconds kReuseWithin{2};
thread_local KeptSession t_kept;

// Everything the session was set up with: the server and the proxy with its credentials (held in
// memory only, like the settings they come from).
std::string sessionKey(const Poco::URI& base, const ZVConnector& c) {
    return base.getScheme() + "://" + base.getHost() + ":" + std::to_string(base.getPort()) + "|" +
           c.getSetting(HTTP_PROXY_HOST) + ":" + c.getSetting(HTTP_PROXY_PORT) + "|" + c.getSetting(HTTP_PROXY_USER) +
           "|" + c.getSetting(HTTP_PROXY_PASSWORD);
}

// An idle kept connection has nothing to read: anything readable is the peer closing it (a
// restarted or tidying server) or stray bytes, and either way the next request must not go there.
bool peerHasSpoken(Poco::Net::HTTPClientSession& session) {
    try {
        return session.socket().poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR);
    } catch (const Poco::Exception&) {
        return true;
    }
}

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> ZVConnector::takeSession(const Poco::URI& base) const {
    const std::string key = sessionKey(base, *this);
    if (t_kept.session && t_kept.key == key && t_kept.session->connected() &&
        std::chrono::steady_clock::now() - t_kept.lastUsed < kReuseWithin && !peerHasSpoken(*t_kept.session))
        return std::move(t_kept.session);
    t_kept.session.reset();
    std::unique_ptr<Poco::Net::HTTPClientSession> session = openSession(base);
    session->setKeepAlive(true);
    return session;
}

void ZVConnector::keepSession(const Poco::URI& base, std::unique_ptr<Poco::Net::HTTPClientSession> session) const {
    t_kept.key = sessionKey(base, *this);
    t_kept.session = std::move(session);
    t_kept.lastUsed = std::chrono::steady_clock::now();
}

void ZVConnector::fillMessage(Poco::Net::HTTPRequest& request, const std::string& method, const std::string& path,
                              bool lineFeed) const {
    request.setMethod(method);
    request.set("User-Agent", userAgent_);
    std::string deviceInfo = userAgent_ + "(" + Poco::Environment::nodeName() + ")";
    if (lineFeed) deviceInfo += "\n";
    request.set("Device-Info", encode(deviceInfo));
    request.setURI(path);
    Poco::Net::NameValueCollection cookieValues;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        for (const auto& cookie : cookies_) cookieValues.add(cookie.getName(), cookie.getValue());
    }
    if (!cookieValues.empty()) request.setCookies(cookieValues);
}

void ZVConnector::createPostMessage(Poco::Net::HTTPRequest& request, const std::string& path) const {
    fillMessage(request, Poco::Net::HTTPRequest::HTTP_POST, path, true);
}

void ZVConnector::createGetMessage(Poco::Net::HTTPRequest& request, const std::string& pathAndQuery) const {
    fillMessage(request, Poco::Net::HTTPRequest::HTTP_GET, pathAndQuery, false);
}

// ---------------------------------------------------------------------- state

std::string ZVConnector::getLastError() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::string text;
    text.swap(lastError_);
    return text;
}

void ZVConnector::setLastError(const std::string& text) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = text;
}

std::string ZVConnector::getLastErrorClass() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::string text;
    text.swap(lastErrorClass_);
    return text;
}

void ZVConnector::setLastErrorAndClass(const std::string& text, const std::string& className) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    lastError_ = text;
    lastErrorClass_ = className;
}

CookieList ZVConnector::getCookies() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return cookies_;
}

void ZVConnector::resetSignInFlags() {
    authenticated_ = false;
    badLogin_ = false;
    twoFARequired_ = false;
    devAuthCodeRequired_ = false;
    devAuthSessionTimeout_ = false;
    devAuthInvalidCode_ = false;
}

}  // namespace Zarvex
