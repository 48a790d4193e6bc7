#include "localserver/RequestHandlers.h"

#include <Poco/Exception.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/URI.h>
#include <Poco/Net/HTMLForm.h>

#include <exception>
#include <optional>
#include <ostream>

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "connector/Utility.h"
#include "engine/ZVUtil.h"
#include "localserver/ConfigDocument.h"

namespace Zarvex {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

/// The request URI's query read as URL-encoded form data ("+" a space, percent-escapes decoded).
/// Throws Poco's SyntaxException for a query it cannot read.
void readQuery(const HTTPServerRequest& request, Poco::Net::HTMLForm& form) {
    form.read(Poco::URI(request.getURI()).getRawQuery());
}

/// The decoded value of key in the request's query; throws Poco's NotFoundException when the
/// key is absent and SyntaxException for a query it cannot read.
std::string queryValue(const HTTPServerRequest& request, const std::string& key) {
    Poco::Net::HTMLForm form;
    readQuery(request, form);
    return form.get(key);
}

/// Sends the header and the body; no content length, the connection's end ends the body.
void reply(HTTPServerResponse& response, HTTPResponse::HTTPStatus status, const char* contentType,
           const std::string& body) {
    response.setStatus(status);
    response.setContentType(contentType);
    std::ostream& out = response.send();
    out << body;
    out.flush();
}

void replyForbidden(HTTPServerResponse& response) {
    reply(response, HTTPResponse::HTTP_FORBIDDEN, "text/html", FORBIDDEN_BODY);
}

/// Runs body, logging what it throws on the root logger; whatever was written stays written.
template <typename Body>
void guarded(Body&& body) {
    try {
        body();
    } catch (const Poco::Exception& e) {
        Poco::LogStream(Poco::Logger::get(ZVLoggers::ROOT)).error()
            << "Caught Poco::Exception : " << e.displayText() << ": " << e.className() << " : " << e.message()
            << std::endl;
    } catch (const std::exception& e) {
        Poco::LogStream(Poco::Logger::get(ZVLoggers::ROOT)).error()
            << "handleRequest" << "Unknown Exception caught : " << e.what() << std::endl;
    } catch (...) {
        Poco::LogStream(Poco::Logger::get(ZVLoggers::ROOT)).error()
            << "handleRequest" << "Unknown Exception caught : " << std::endl;
    }
}

/// The value of key, or nullopt once 403 went out because the key is absent. Not guarded: an
/// unreadable query is left to the framework, which drops the connection.
std::optional<std::string> valueOrForbidden(const HTTPServerRequest& request, HTTPServerResponse& response,
                                            const std::string& key) {
    Poco::Net::HTMLForm query;
    readQuery(request, query);
    if (!query.has(key)) {
        replyForbidden(response);
        return std::nullopt;
    }
    return query.get(key);
}

/// The request URI without its query, for log lines (a query may carry cookies).
std::string pathOf(const HTTPServerRequest& request) {
    const std::string& uri = request.getURI();
    return uri.substr(0, uri.find('?'));
}

void logRefusal(const HTTPServerRequest& request, const std::string& reason) {
    Poco::LogStream(Poco::Logger::get(ZVLoggers::LOCAL_SERVER)).warning()
        << "Refused " << request.getMethod() << " " << pathOf(request) << " from "
        << request.clientAddress().toString() << ": " << reason << std::endl;
}

}  // namespace

void Core404RequestHandler::handleRequest(HTTPServerRequest&, HTTPServerResponse& response) {
    guarded([&] { reply(response, HTTPResponse::HTTP_NOT_FOUND, "text/html", NOT_FOUND_BODY); });
}

void RefusedRequestHandler::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    logRefusal(request, reason_);
    guarded([&] { replyForbidden(response); });
}

void PathDialogRequestHandler::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    guarded([&] {
        ZVLog("handleRequest", LEVEL_INFORMATION) << " : " << std::endl;
        const std::string path = queryValue(request, "path");
        reply(response, HTTPResponse::HTTP_OK, "text/html", replyPrefix_ + escapeMarkup(path));
        uiPostEvent(event_, path, 1);
    });
}

void SSOLoginRequestHandler::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    guarded([&] {
        ZVLog("handleRequest", LEVEL_INFORMATION) << " : " << std::endl;
        const auto refuse = [&] {
            logRefusal(request, "no single sign-on of this client waits for an answer");
            replyForbidden(response);
        };
        if (!state_->expectingSsoAnswer) return refuse();
        const std::string cookie = queryValue(request, "cookie");
        // Taken only now, with a readable answer in hand; of two answers racing, one wins.
        if (!state_->expectingSsoAnswer.exchange(false)) return refuse();
        reply(response, HTTPResponse::HTTP_OK, "text/html", "SSO Login cookie: " + SECRET_MASK);
        uiPostEvent(SSO_LOGIN_OK, cookie, 1);
    });
}

void ConfigRequestHandler::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    const std::optional<std::string> seed = valueOrForbidden(request, response, "seed");
    if (!seed) return;
    const ClientConfiguration config = readClientConfiguration();
    guarded([&] {
        ZVLog("handleRequest", LEVEL_INFORMATION) << " : " << std::endl;
        response.setStatus(HTTPResponse::HTTP_OK);
        response.setContentType("text/xml");
        std::ostream& out = response.send();
        // A failed encryption leaves the reply without a body; the header is gone already.
        out << Utility::encryptAESInterOp(configurationDocument(config), configurationPassphrase(*seed));
    });
}

void CoreDisplayProperties::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    const std::optional<std::string> path = valueOrForbidden(request, response, "path");
    if (!path) return;
    uiPostEvent(SHOW_ZVPROPERTIES_DIALOG, *path, 1);
    guarded([&] { reply(response, HTTPResponse::HTTP_OK, "text/xml", PROPERTIES_RESULT); });
}

void CoreGetSharedLink::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    guarded([&] {
        ZVLog("handleRequest", LEVEL_INFORMATION) << " : " << std::endl;
        const std::string path = queryValue(request, "path");
        // Sent before the file server is asked: the caller learns nothing of the link.
        reply(response, HTTPResponse::HTTP_OK, "text/html", "Direct link for path: " + escapeMarkup(path));
        const std::string relative = StaticUtils::stripMountString(path);
        ZVLog("handleRequest", LEVEL_DEBUG) << " : " << "Relative path: " << relative << std::endl;
        ZVUtil& util = ZVUtil::instance();
        const std::string remote = util.x2Remote(relative);
        ZVLog("handleRequest", LEVEL_DEBUG) << " : " << "Remote path: " << remote << std::endl;
        const ZVConnectorPtr connector = util.connector();
        if (!connector) return;
        std::string link;
        if (!connector->getSharedLink(remote, link) || link.empty()) return;
        ZVLog("handleRequest", LEVEL_INFORMATION) << " : " << "Link : " << link << std::endl;
        uiPostEvent(COPY_CLIPBOARD, link, 0);
    });
}

}  // namespace Zarvex
