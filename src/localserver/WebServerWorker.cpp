#include "localserver/WebServerWorker.h"

#include <Poco/AutoPtr.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Notification.h>
#include <Poco/String.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <unistd.h>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "engine/ZVUtil.h"
#include "localserver/RequestHandlerFactory.h"

namespace Zarvex {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kBacklog = 64;
constexpr int kMaxQueued = 20;
constexpr int kMaxThreads = 10;
constexpr long kIdleWaitMs = 5000;

Poco::Logger& serverLog() { return Poco::Logger::get(ZVLoggers::LOCAL_SERVER); }

}  // namespace

WebServerWorker::WebServerWorker(const std::string&, const std::string&)
    : thread_("Ostrel"), started_(Poco::Event::EVENT_AUTORESET), state_(std::make_shared<LocalServerState>()) {
    state_->ownerUid = ::geteuid();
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

bool WebServerWorker::setExpectingSsoAnswer(bool expecting) { return state_->expectingSsoAnswer.exchange(expecting); }

void WebServerWorker::setPortForTests(std::uint16_t port) { testPort_ = port; }

std::uint16_t WebServerWorker::port() const { return listening_ ? state_->port.load() : 0; }

void WebServerWorker::run() {
    Poco::LogStream log(serverLog(), Poco::Message::PRIO_INFORMATION);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);  // one request per connection
    params->setMaxQueued(kMaxQueued);
    params->setMaxThreads(kMaxThreads);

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
        log.information() << "Starting IPC Server on " << socket.address().toString() << std::endl;
        server_->start();
    } catch (const Poco::Exception& e) {
        log.error() << "IPC Server cannot listen on " << kLoopback << ":" << port << ": " << e.displayText()
                    << "; local components cannot reach the client" << std::endl;
        started_.set();
        return;
    }
    listening_ = true;
    started_.set();

    while (!stop_) Poco::AutoPtr<Poco::Notification> wake(queue_.waitDequeueNotification(kIdleWaitMs));
    server_->stop();
}

}  // namespace Zarvex
