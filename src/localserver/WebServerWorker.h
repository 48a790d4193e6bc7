#pragma once

// The loopback HTTP endpoint through which the user's other local components (the single-sign-on
// helper among them) ask the running client to open a dialog for a path, copy a shared link,
// finish a single sign-on or hand out its configuration. The handlers only reply and post UI
// events (engine/UIEvents.h); the shell handles those on the GUI thread.
//
// Who may ask: only processes of the user running the client, over 127.0.0.1, naming our own
// host and port, and never through a browser (see RequestHandlerFactory). Another user's
// connection is closed as soon as it is accepted, before anything is read from it, so strangers
// cannot hold the request threads.
//
// Threads: the GUI thread constructs the worker and calls startup, setExpectingSsoAnswer and
// shutdown; run executes on the worker's own thread "Ostrel"; the server framework accepts on its
// own thread and serves at most 10 connections at once on the worker's pool.

#include <Poco/Event.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Net/HTTPServer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Zarvex {

/// What the request threads share with the worker. Held by shared pointer, so a request still
/// running while the worker goes away keeps it alive.
struct LocalServerState {
    /// The port listened on; a request's Host header must name it. Set before serving starts.
    std::atomic<std::uint16_t> port{0};
    /// Set while a single sign-on started by this client waits for its answer; the accepted
    /// answer clears it, so one sign-on takes one answer.
    std::atomic<bool> expectingSsoAnswer{false};
    /// The user the endpoint serves: the one running the client.
    unsigned ownerUid = 0;
    /// Who holds the far end of a connection (Platform::tcpSocketOwner unless a test replaces
    /// it before startup); nullopt when that cannot be found.
    std::function<std::optional<unsigned>(const std::string& peerAddress, std::uint16_t peerPort,
                                          const std::string& ownAddress, std::uint16_t ownPort)>
        ownerOf;
};

/// Why a connection from this user may not be served; "" when it may.
std::string ownerRefusal(const std::optional<unsigned>& owner, unsigned ownerUid);

class WebServerWorker : public Poco::Runnable {
public:
    /// The port when the setting "driveipcport" is absent or unusable.
    static constexpr std::uint16_t DEFAULT_PORT = 34321;

    /// Builds the members and starts nothing. The two texts are not used (the shell passes "").
    WebServerWorker(const std::string& unused1, const std::string& unused2);
    /// Stops the server first when shutdown was not called.
    ~WebServerWorker() override;
    WebServerWorker(const WebServerWorker&) = delete;
    WebServerWorker& operator=(const WebServerWorker&) = delete;

    /// Starts the thread and returns once the server listens (true) or could not listen (false):
    /// then the reason is logged, kept (unavailableReason) and the user is told once through
    /// SHOW_NOTIFICATION; the program goes on either way. Called once.
    bool startup();
    /// Stops accepting, lets running requests finish and joins the thread; returns promptly (the
    /// thread's wait is woken, not waited out). Called once; returns true.
    bool shutdown();
    /// The body of the worker's thread.
    void run() override;

    /// Whether "/ssologin" is accepted: the shell sets it when it starts the single-sign-on
    /// helper and clears it when the helper has ended. Any thread.
    /// Asked to expect an answer: true when it now waits for one; false, and it waits for
    /// nothing, while the endpoint does not listen: whoever holds the port then would receive the
    /// helper's cookies, so the shell must not start the helper.
    /// Asked to stop expecting: whether it was still waiting, so a clear that answers false
    /// means an answer was accepted while the helper ran.
    bool setExpectingSsoAnswer(bool expecting);
    /// Why single sign-on cannot run, for the user ("" when the endpoint listens). Any thread
    /// after startup.
    std::string singleSignOnUnavailableReason() const;
    /// Why the endpoint does not listen ("" when it does, or before startup). Any thread after
    /// startup.
    std::string unavailableReason() const;
    /// Listens on this port instead of the setting's (0: a free one the system picks). Before
    /// startup. Tests only.
    void setPortForTests(std::uint16_t port);
    /// Replaces the lookup of a connection's owner (LocalServerState::ownerOf). Before startup.
    /// Tests only.
    void setOwnerLookupForTests(decltype(LocalServerState::ownerOf) lookup);
    /// The port listened on; 0 before startup or when listening failed.
    std::uint16_t port() const;

    /// The port a "driveipcport" text names: decimal digits (blanks around them allowed) for
    /// 1..65535; anything else is logged as a warning and gives DEFAULT_PORT.
    static std::uint16_t portFromSetting(const std::string& text);

private:
    std::uint16_t configuredPort() const;

    Poco::Thread thread_;
    Poco::Event started_;            // set by run once it listens or has given up
    Poco::NotificationQueue queue_;  // run waits on it; shutdown wakes it
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::string unavailable_;  // written by run before started_ is set, read after
    bool threadStarted_ = false;  // GUI thread only
    std::optional<std::uint16_t> testPort_;  // written before the thread starts
    std::shared_ptr<LocalServerState> state_;
    // Created by run; destroyed with the worker, the server before the pool it runs on.
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace Zarvex
