// The drive object's outward services: the configuration an administrator pushes to the client,
// and the check for a newer published version.

#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnector.h"
#include "drive/ZVFuse.h"

#include <Poco/Logger.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>
#include <Poco/URI.h>
#include <Poco/URIStreamFactory.h>
#include <Poco/URIStreamOpener.h>
#include <openssl/ssl.h>

#include <charconv>
#include <istream>
#include <memory>
#include <mutex>

namespace Zarvex {
namespace {

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }
Poco::Logger& driveLog() { return Poco::Logger::get(ZVLoggers::DRIVE); }

const std::string kConfig = "config";

std::string valueOf(const Record& record, const std::string& key) {
    if (!record) return "";
    auto it = record->find(key);
    return it == record->end() ? "" : it->second;
}

// Pushed keys written to a CONFIG row as they come.
struct RowKey {
    const char* pushed;
    const std::string& row;
};
const RowKey kRowKeys[] = {
    {"driveloginmode", LOGINMODE_KEY},
    {"checkupdates", AUTO_CHECK_FOR_UPDATES},
    {"disableautologin", DISABLE_AUTO_LOGIN},
    {"currentlanguage", CURRENT_LANGUAGE},
};

// Pushed switches: on only for exactly "1".
struct SwitchKey {
    const char* pushed;
    void (ZVFuse::*set)(bool);
};
const SwitchKey kSwitchKeys[] = {
    {"drivelockonupdate", &ZVFuse::setLockOnEdit},
    {"drivemutemessages", &ZVFuse::setMuteMessages},
    {"driveopenexploreronstartup", &ZVFuse::setOpenExplorerOnStartup},
};

// ---- the update file's transport

// The reply body, owning the session it is read from.
class SessionStream : public std::istream {
public:
    SessionStream(std::unique_ptr<Poco::Net::HTTPClientSession> session, std::istream& body)
        : std::istream(body.rdbuf()), session_(std::move(session)) {}

private:
    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
};

// Opens https addresses on a TLS context of its own: the certificate must verify against the
// system's authorities and name the host. The session's "sslverify" may tell the process-wide
// certificate handler to accept anything for the user's server; the update file decides what
// the user is asked to download, so it never takes that leniency.
class StrictHttpsStreamFactory : public Poco::URIStreamFactory {
public:
    std::istream* open(const Poco::URI& uri) override {
        using namespace Poco::Net;
        auto session = std::make_unique<HTTPSClientSession>(uri.getHost(), uri.getPort(), strictContext());
        const std::string target = uri.getPathEtc().empty() ? "/" : uri.getPathEtc();
        HTTPRequest request(HTTPRequest::HTTP_GET, target, HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        // Redirects are not followed: the update file stays on the address it was published at.
        if (response.getStatus() != HTTPResponse::HTTP_OK)
            throw HTTPException(response.getReason(), uri.toString(), static_cast<int>(response.getStatus()));
        return new SessionStream(std::move(session), body);
    }

private:
    static Poco::Net::Context::Ptr strictContext() {
        using Poco::Net::Context;
        Context::Params params;
        params.loadDefaultCAs = true;
        params.verificationMode = Context::VERIFY_STRICT;
        params.verificationDepth = 9;
        Context::Ptr context = new Context(Context::TLS_CLIENT_USE, params);
        context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
        // No verification callback: OpenSSL itself ends a handshake over a certificate it cannot
        // verify, so the process-wide certificate handler is never asked to wave it through.
        SSL_CTX_set_verify(context->sslContext(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        return context;
    }
};

void registerStrictHttps() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::URIStreamOpener& opener = Poco::URIStreamOpener::defaultOpener();
        if (opener.supportsScheme("https")) opener.unregisterStreamFactory("https");
        opener.registerStreamFactory("https", new StrictHttpsStreamFactory);
    });
}

// The download page the shell opens with the system's opener: only an https page on the update
// file's own host, so a mistaken or tampered file can never hand it a local file or another
// program's scheme.
std::string trustedDownloadAddress(const std::string& address, const Poco::URI& updateFile) {
    if (address.empty()) return "";
    try {
        const Poco::URI uri(address);
        if (uri.getScheme() == "https" && !uri.getHost().empty() &&
            Poco::icompare(uri.getHost(), updateFile.getHost()) == 0)
            return uri.toString();
    } catch (const Poco::Exception&) {
    }
    driveLog().warning("checkForUpdates : Ignoring download address [" + address + "]: not https on " +
                       updateFile.getHost());
    return "";
}

}  // namespace

void ZVFuse::applyConfig(const RecordList& records) {
    Poco::Logger& log = rootLog();
    for (const Record& record : records) {
        if (!record) continue;
        for (const auto& [key, value] : *record) {
            log.information("applyConfig : Setting " + key + " --> " +
                            (StaticUtils::isSecretSetting(key) ? SECRET_MASK : value));
            if (key == "maxdownloadsizeinmb") {
                int megabytes = 0;
                // A negative limit would refuse every download: as bad a value as letters.
                if (StaticUtils::parseInt32(value, megabytes) && megabytes >= 0)
                    setMaxDownloadSize(megabytes);
                else
                    log.error("applyConfig :  Failed parsing " + value + " to valid integer for max download size");
                continue;
            }
            for (const RowKey& k : kRowKeys)
                if (key == k.pushed) FsDB::instance().setConfigValue(kConfig, k.row, value);
            for (const SwitchKey& k : kSwitchKeys)
                if (key == k.pushed) (this->*k.set)(value == "1");
        }
    }
    log.information("applyConfig : Processed config from server");
}

bool ZVFuse::checkForUpdates(std::string& downloadAddress) {
    try {
        // Registers the http and ftp stream factories on the first construction; signs nobody in.
        const ZVConnector registrar(RecordList(), true, "", CookieList());
        registerStrictHttps();
        const Poco::URI updateFile(StaticUtils::getUpdateURL());
        if (updateFile.getScheme() != "http" && updateFile.getScheme() != "https") {
            driveLog().warning("checkForUpdates : Refusing update address [" + updateFile.toString() + "]");
            return false;
        }
        std::unique_ptr<std::istream> in(Poco::URIStreamOpener::defaultOpener().open(updateFile));
        const RecordList records = MorvixXmlParser::parseMorvixXML("info", *in);
        if (records.empty()) return false;
        if (!StaticUtils::compareVersions(ZV_APP_VERSION, valueOf(records.front(), "version"), true)) return false;
        driveLog().information("checkForUpdates : A new update is available!");
        downloadAddress = trustedDownloadAddress(valueOf(records.front(), "macupdateurl"), updateFile);
        return true;
    } catch (const std::exception&) {
        return false;  // no update is offered; the shell says so only when the user asked
    }
}

bool ZVFuse::isAutoCheckForUpdatesEnabled() {
    const RecordList settings = StaticUtils::getAllSettings(false);
    if (settings.empty() || !settings.front()) return true;
    auto it = settings.front()->find(AUTO_CHECK_FOR_UPDATES);
    return it == settings.front()->end() || it->second == "1";
}

}  // namespace Zarvex
