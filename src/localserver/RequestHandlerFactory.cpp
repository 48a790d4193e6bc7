#include "localserver/RequestHandlerFactory.h"

#include <Poco/Exception.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include "common/ZVLog.h"
#include "localserver/RequestHandlers.h"
#include "platform/SocketOwner.h"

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

Platform::TcpEndpoint endpoint(const Poco::Net::SocketAddress& address) {
    return {address.host().toString(), address.port()};
}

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
    if (request.has("Origin")) return "sent by a browser (Origin header)";
    if (request.has("Referer")) return "sent by a browser (Referer header)";
    const auto owner = Platform::tcpSocketOwner(endpoint(request.clientAddress()), endpoint(request.serverAddress()));
    if (!owner) return "the caller's user cannot be found";
    if (*owner != state.ownerUid) return "the caller runs as user id " + std::to_string(*owner);
    return "";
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
