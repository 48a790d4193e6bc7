#include "localserver/WebServerWorker.h"

#include <Poco/AutoPtr.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Notification.h>
#include <Poco/String.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <unistd.h>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVUtil.h"
#include "localserver/RequestHandlerFactory.h"
#include "platform/SocketOwner.h"

namespace Zarvex {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kBacklog = 64;
constexpr int kMaxQueued = 20;
constexpr int kMaxThreads = 10;
constexpr long kIdleWaitMs = 5000;
// Our own components send their request at once; a caller that dawdles over its headers holds a
// request thread for no more than this.
constexpr long kHeaderTimeoutSeconds = 5;

Poco::Logger& serverLog() { return Poco::Logger::get(ZVLoggers::LOCAL_SERVER); }

/// Runs on the accepting thread, before the connection is queued or read: a connection of
/// another user (or of no user that can be found) is closed at once.
class OwnerFilter : public Poco::Net::TCPServerConnectionFilter {
public:
    explicit OwnerFilter(std::shared_ptr<LocalServerState> state) : state_(std::move(state)) {}

    bool accept(const Poco::Net::StreamSocket& socket) override {
        try {
            const Poco::Net::SocketAddress peer = socket.peerAddress();
            const Poco::Net::SocketAddress own = socket.address();
            const std::string reason = ownerRefusal(
                state_->ownerOf(peer.host().toString(), peer.port(), own.host().toString(), own.port()),
                state_->ownerUid);
            if (reason.empty()) return true;
            Poco::LogStream(serverLog()).warning()
                << "Refused a connection from " << peer.toString() << ": " << reason << std::endl;
        } catch (const Poco::Exception& e) {
            // A connection reset before it was looked at has no far end left to serve.
            Poco::LogStream(serverLog()).warning() << "Refused a connection: " << e.displayText() << std::endl;
        }
        return false;
    }

private:
    std::shared_ptr<LocalServerState> state_;
};

}  // namespace

std::string ownerRefusal(const std::optional<unsigned>& owner, unsigned ownerUid) {
    if (!owner) return "the caller's user cannot be found";
    if (*owner != ownerUid) return "the caller runs as user id " + std::to_string(*owner);
    return "";
}

WebServerWorker::WebServerWorker(const std::string&, const std::string&)
    : thread_("Ostrel"), started_(Poco::Event::EVENT_AUTORESET), state_(std::make_shared<LocalServerState>()) {
    state_->ownerUid = ::geteuid();
    state_->ownerOf = [](const std::string& peerAddress, std::uint16_t peerPort, const std::string& ownAddress,
                         std::uint16_t ownPort) {
        // The far end's socket is the one whose own end is the peer's address.
        return Platform::tcpSocketOwner({peerAddress, peerPort}, {ownAddress, ownPort});
    };
}

WebServerWorker::~WebServerWorker() {
    if (threadStarted_ && thread_.isRunning()) shutdown();
}

std::uint16_t WebServerWorker::portFromSetting(const std::string& text) {
    const std::string digits = Poco::trim(text);
    unsigned long port = 0;
    bool usable = !digits.empty();
    for (std::size_t i = 0; usable && i < digits.size(); ++i) {
        usable = digits[i] >= '0' && digits[i] <= '9';
        port = port * 10 + static_cast<unsigned long>(digits[i] - '0');
        usable = usable && port <= 65535;
    }
    if (usable && port >= 1) return static_cast<std::uint16_t>(port);
    Poco::LogStream(serverLog()).warning() << "The setting " << DRIVE_IPC_PORT << " \"" << text
                                           << "\" is not a port number; using " << DEFAULT_PORT << std::endl;
    return DEFAULT_PORT;
}

std::uint16_t WebServerWorker::configuredPort() const {
    if (testPort_) return *testPort_;
    ZVUtil& util = ZVUtil::instance();
    if (!util.hasCachedSetting(DRIVE_IPC_PORT)) return DEFAULT_PORT;
    return portFromSetting(util.getCachedSetting(DRIVE_IPC_PORT));
}

bool WebServerWorker::startup() {
    Poco::LogStream(serverLog()).debug() << "Starting WebServerWorker Thread" << std::endl;
    if (threadStarted_) return listening_;
    threadStarted_ = true;
    thread_.start(*this);
    started_.wait();
    return listening_;
}

bool WebServerWorker::shutdown() {
    Poco::LogStream log(serverLog());
    log.debug() << "Shutdown WebServerWorker Thread" << std::endl;
    stop_ = true;
    // A notification, not only a wake-up: it stays queued when run is not yet waiting, so the
    // stop is never missed for a whole idle period.
    queue_.enqueueNotification(new Poco::Notification);
    if (threadStarted_) thread_.join();
    log.debug() << "WebServerWorker Thread exited" << std::endl;
    return true;
}

bool WebServerWorker::setExpectingSsoAnswer(bool expecting) {
    if (expecting && !listening_) {
        Poco::LogStream(serverLog()).error() << "Single sign-on cannot run: " << unavailable_ << std::endl;
        return false;
    }
    const bool before = state_->expectingSsoAnswer.exchange(expecting);
    return expecting || before;
}

std::string WebServerWorker::singleSignOnUnavailableReason() const {
    if (listening_) return "";
    return "Single sign-on cannot run: its answer would go to whatever listens on the local port. " + unavailable_;
}

std::string WebServerWorker::unavailableReason() const { return listening_ ? "" : unavailable_; }

void WebServerWorker::setPortForTests(std::uint16_t port) { testPort_ = port; }

void WebServerWorker::setOwnerLookupForTests(decltype(LocalServerState::ownerOf) lookup) {
    state_->ownerOf = std::move(lookup);
}

std::uint16_t WebServerWorker::port() const { return listening_ ? state_->port.load() : 0; }

void WebServerWorker::run() {
    Poco::LogStream log(serverLog(), Poco::Message::PRIO_INFORMATION);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);  // one request per connection
    params->setMaxQueued(kMaxQueued);
    params->setMaxThreads(kMaxThreads);
    params->setTimeout(Poco::Timespan(kHeaderTimeoutSeconds, 0));

    const std::uint16_t port = configuredPort();
    try {
        Poco::Net::ServerSocket socket;
        // Address reuse lets a restart bind while old connections linger; port sharing would let
        // another program bind the same port beside us, so it stays off.
        socket.bind(Poco::Net::SocketAddress(kLoopback, port), true, false);
        socket.listen(kBacklog);
        socket.setLinger(false, 0);
        pool_ = std::make_unique<Poco::ThreadPool>("Ostrel", 1, kMaxThreads);
        state_->port = socket.address().port();
        server_ = std::make_unique<Poco::Net::HTTPServer>(new RequestHandlerFactory(state_), *pool_, socket, params);
        server_->setConnectionFilter(new OwnerFilter(state_));
        log.information() << "Starting IPC Server on " << socket.address().toString() << std::endl;
        server_->start();
    } catch (const Poco::Exception& e) {
        unavailable_ = "The local port " + std::string(kLoopback) + ":" + std::to_string(port) +
                       " cannot be listened on (" + e.displayText() +
                       "; another program may hold it); sharing, search and properties requests of the local components cannot reach the client.";
        log.error() << "IPC Server cannot listen on " << kLoopback << ":" << port << ": " << e.displayText()
                    << "; local components cannot reach the client" << std::endl;
        // Told once: the endpoint is not retried for the life of the program.
        uiPostEvent(SHOW_NOTIFICATION, unavailable_, 1);
        started_.set();
        return;
    }
    listening_ = true;
    started_.set();

    while (!stop_) Poco::AutoPtr<Poco::Notification> wake(queue_.waitDequeueNotification(kIdleWaitMs));
    server_->stop();
}

}  // namespace Zarvex
