#include "localserver/RequestHandlerFactory.h"

#include <Poco/Exception.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include "common/ZVLog.h"
#include "localserver/RequestHandlers.h"

namespace Zarvex {

namespace {

/// One row of the route table: a prefix of the raw request URI (path and query as received,
/// case-sensitive; the first match wins) and its handler.
struct Route {
    const char* prefix;
    Poco::Net::HTTPRequestHandler* (*make)(const std::shared_ptr<LocalServerState>& state);
};

template <typename Handler>
Poco::Net::HTTPRequestHandler* make(const std::shared_ptr<LocalServerState>&) {
    return new Handler;
}

Poco::Net::HTTPRequestHandler* makeSsoLogin(const std::shared_ptr<LocalServerState>& state) {
    return new SSOLoginRequestHandler(state);
}

const Route kRoutes[] = {
    {"/share", &make<ShareFileRequestHandler>},  {"/search", &make<SearchRequestHandler>},
    {"/ssologin", &makeSsoLogin},                {"/excon", &make<ConfigRequestHandler>},
    {"/props", &make<CoreDisplayProperties>},    {"/getdlink", &make<CoreGetSharedLink>},
};

bool isOurHost(const std::string& host, std::uint16_t port) {
    const std::string portText = std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (Poco::icompare(host, std::string(name) + ":" + portText) == 0) return true;
        // A client leaves the port out when it is the scheme's own.
        if (port == 80 && Poco::icompare(host, name) == 0) return true;
    }
    return false;
}

}  // namespace

std::string refusalReason(const Poco::Net::HTTPServerRequest& request, const LocalServerState& state) {
    if (!isOurHost(request.get(Poco::Net::HTTPRequest::HOST, ""), state.port))
        return "Host header \"" + request.get(Poco::Net::HTTPRequest::HOST, "") + "\" does not name this endpoint";
    // Our own components send none of these; a browser sends some of them on every request it
    // makes, whatever referrer policy or fetch mode the page asked for.
    for (const char* header : {"Origin", "Referer", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest",
                               "Sec-Fetch-User"})
        if (request.has(header)) return std::string("sent by a browser (") + header + " header)";
    // Checked when the connection was accepted too; a request carries its answer only here.
    const Poco::Net::SocketAddress peer = request.clientAddress();
    const Poco::Net::SocketAddress own = request.serverAddress();
    return ownerRefusal(state.ownerOf(peer.host().toString(), peer.port(), own.host().toString(), own.port()),
                        state.ownerUid);
}

RequestHandlerFactory::RequestHandlerFactory(std::shared_ptr<LocalServerState> state) : state_(std::move(state)) {}

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
    const std::string reason = refusalReason(request, *state_);
    if (!reason.empty()) return new RefusedRequestHandler(reason);

    const std::string& uri = request.getURI();
    try {
        Poco::URI parsed(uri);
    } catch (const Poco::Exception&) {
        return new Core404RequestHandler;
    }
    if (uri == "/") return new Core404RequestHandler;
    for (const Route& route : kRoutes)
        if (uri.compare(0, std::char_traits<char>::length(route.prefix), route.prefix) == 0) return route.make(state_);
    Poco::LogStream(Poco::Logger::get(ZVLoggers::LOCAL_SERVER)).error() << "URL Handler not found for " << uri
                                                                       << std::endl;
    return new Core404RequestHandler;
}

}  // namespace Zarvex
