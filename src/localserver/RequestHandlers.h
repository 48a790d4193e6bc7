#pragma once

// The handlers of the loopback endpoint. Each lives for one request: the factory makes it, the
// framework calls handleRequest once and deletes it. They answer at once and post a UI event;
// only CoreGetSharedLink also asks the file server (for the link) on its request thread. Echoed
// input is HTML-escaped, so a reply never carries markup a caller smuggled in.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <memory>
#include <string>

#include "common/ZVConnectorXmlParser.h"  // escapeMarkup
#include "engine/UIEvents.h"
#include "localserver/WebServerWorker.h"

namespace Zarvex {

/// 404 "404 Sorry, Page Not Found!" for "/", a URI that does not parse and unknown prefixes.
class Core404RequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

/// 403 for a request the endpoint must not serve; logs the reason (never the query, which may
/// hold cookies).
class RefusedRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit RefusedRequestHandler(std::string reason) : reason_(std::move(reason)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    std::string reason_;
};

/// Replies "<prefix><path>" and then posts the path: the dialog requests for a path.
class PathDialogRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

protected:
    PathDialogRequestHandler(const char* replyPrefix, uiEventType event) : replyPrefix_(replyPrefix), event_(event) {}

private:
    const char* replyPrefix_;
    uiEventType event_;
};

/// "/share": the quick-share dialog for a path.
class ShareFileRequestHandler : public PathDialogRequestHandler {
public:
    ShareFileRequestHandler() : PathDialogRequestHandler("Sharing for path: ", SHOW_QUICKSHARE_DIALOG) {}
};

/// "/search": the search dialog for a path.
class SearchRequestHandler : public PathDialogRequestHandler {
public:
    SearchRequestHandler() : PathDialogRequestHandler("Searching in path: ", SHOW_SEARCH_DIALOG) {}
};

/// "/ssologin": the single-sign-on helper's answer (query "cookie"). Accepted only while the
/// client waits for it (LocalServerState::expectingSsoAnswer); the one accepted answer ends the
/// wait. Otherwise refused, so no caller can switch the client to another account.
class SSOLoginRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit SSOLoginRequestHandler(std::shared_ptr<LocalServerState> state) : state_(std::move(state)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    std::shared_ptr<LocalServerState> state_;
};

/// "/excon": the client's configuration, encrypted (ConfigDocument.h), for query "seed".
class ConfigRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

/// "/props": posts the properties dialog for a path, then replies the fixed command result.
class CoreDisplayProperties : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

/// "/getdlink": replies first, then asks the file server for the path's shared link through the
/// session's connector and posts it for the clipboard.
class CoreGetSharedLink : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

/// Reply texts the local components know.
inline constexpr const char* NOT_FOUND_BODY = "404 Sorry, Page Not Found!";
inline constexpr const char* FORBIDDEN_BODY = "404 Sorry, Forbidden";
inline constexpr const char* PROPERTIES_RESULT =
    "<commands><command><type>properties</type><result>1</result><message></message></command></commands>";


}  // namespace Zarvex
