#pragma once

// Maps each request of the loopback endpoint to its handler, after the gate every request passes:
// the endpoint acts for the user running the client, so it serves only that user's processes
// (the owner of the connection's far end), only requests that name our own loopback host and
// port (a page whose DNS name was rebound to 127.0.0.1 names its own host), and never a browser
// (which marks every request with Origin, Referer or a Sec-Fetch header, even a page's request
// sent with no referrer). A refused request gets 403 and is logged; nothing is posted. Another
// user's connection never gets this far (WebServerWorker closes it on accept).

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <memory>
#include <string>

#include "localserver/WebServerWorker.h"

namespace Zarvex {

class RequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit RequestHandlerFactory(std::shared_ptr<LocalServerState> state);

    /// A new handler for the request (the framework owns it); never null. Request threads.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    std::shared_ptr<LocalServerState> state_;
};

/// Why the endpoint must not serve the request; "" when it may.
std::string refusalReason(const Poco::Net::HTTPServerRequest& request, const LocalServerState& state);

}  // namespace Zarvex
