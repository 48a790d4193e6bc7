#pragma once

// A local integration server on a free loopback port beside an engine session (signed out unless
// a test asks), and a real HTTP client for it.

#include <gtest/gtest.h>

#include <Poco/StreamCopier.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <memory>
#include <string>

#include "localserver/WebServerWorker.h"
#include "support/EngineTestEnv.h"

namespace zvtest {

/// What came back for one request; replied false when no reply came (the connection closed
/// without one, or could not be made).
struct LocalReply {
    bool replied = false;
    int status = 0;
    std::string contentType;
    std::string body;
};

/// One GET on a new connection; headers are added to (or replace) the client's own, Host included.
inline LocalReply localGet(std::uint16_t port, const std::string& uri, const Headers& headers = {}) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : headers) request.set(name, value);
    LocalReply reply;
    try {
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        reply.replied = true;
        reply.status = response.getStatus();
        reply.contentType = response.getContentType();
        Poco::StreamCopier::copyToString(in, reply.body);
    } catch (const Poco::Net::NoMessageException&) {
    } catch (const Poco::Net::ConnectionRefusedException&) {
    }
    return reply;
}

class LocalServerTest : public EngineTest {
protected:
    bool signInAtSetUp() override { return false; }

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        worker_ = std::make_unique<Zarvex::WebServerWorker>("", "");
        worker_->setPortForTests(0);
        ASSERT_TRUE(worker_->startup());
        port_ = worker_->port();
        ASSERT_NE(port_, 0);
    }

    void TearDown() override {
        if (worker_) worker_->shutdown();
        worker_.reset();
        EngineTest::TearDown();
    }

    LocalReply get(const std::string& uri, const Headers& headers = {}) { return localGet(port_, uri, headers); }

    /// The events of one code posted so far.
    std::vector<UiEvent> eventsOf(int code) {
        std::vector<UiEvent> out;
        for (const auto& e : ui().events())
            if (e.code == code) out.push_back(e);
        return out;
    }

    std::unique_ptr<Zarvex::WebServerWorker> worker_;
    std::uint16_t port_ = 0;
};

}  // namespace zvtest
