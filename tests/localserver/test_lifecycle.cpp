// Start-up and shut-down of the local server: the port it takes from the setting (and the
// fallback for a bad one), a port someone else holds, and a shut-down that does not sit out the
// worker's idle wait.

#include "support/LocalServerTestEnv.h"
#include "support/LogCapture.h"
#include "support/LoopbackSockets.h"
#include "support/Watchdog.h"

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerLifecycle : public EngineTest {
protected:
    bool signInAtSetUp() override { return false; }
};

constexpr const char* kBadPortLog = "is not a port number; using 34321";

TEST(LocalServerPort, SettingTextsOutsideThePortRangeFallBackWithAWarning) {
    struct Case {
        const char* text;
        std::uint16_t port;
        bool warned;
    };
    const Case cases[] = {
        {"40000", 40000, false},   {" 40000 ", 40000, false}, {"1", 1, false},
        {"65535", 65535, false},   {"034321", 34321, false},  {"abc", 34321, true},
        {"", 34321, true},         {"0", 34321, true},        {"65536", 34321, true},
        {"99999999999", 34321, true}, {"40000abc", 34321, true}, {"-1", 34321, true},
        {"+80", 34321, true},      {"4 0", 34321, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        LogCapture log;
        EXPECT_EQ(WebServerWorker::portFromSetting(c.text), c.port);
        EXPECT_EQ(log.contains(kBadPortLog), c.warned);
    }
}

TEST_F(LocalServerLifecycle, ListensOnThePortOfTheSetting) {
    std::uint16_t port = 0;
    {
        UniqueSocket probe = listenOn("127.0.0.1");
        ASSERT_TRUE(probe.valid());
        port = endpointOf(probe.get(), false).port;
    }
    writeConfig({{"driveipcport", std::to_string(port)}});
    WebServerWorker worker("", "");
    LogCapture log;
    ASSERT_TRUE(worker.startup());
    EXPECT_EQ(worker.port(), port);
    EXPECT_TRUE(log.contains("Starting IPC Server on 127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(localGet(port, "/share?path=a").status, 200);
    worker.shutdown();
}

TEST_F(LocalServerLifecycle, ABadPortSettingFallsBackToTheDefaultPort) {
    writeConfig({{"driveipcport", "abc"}});
    LogCapture log;
    WebServerWorker worker("", "");
    const bool listening = worker.startup();
    EXPECT_TRUE(log.contains(kBadPortLog));
    // Another program may hold the default port on this machine; either way it was the one tried.
    if (listening) {
        EXPECT_EQ(worker.port(), WebServerWorker::DEFAULT_PORT);
    } else {
        EXPECT_TRUE(log.contains("cannot listen on 127.0.0.1:34321"));
    }
    worker.shutdown();
}

TEST_F(LocalServerLifecycle, ABusyPortLetsStartupReturnAndShutdownFollow) {
    UniqueSocket occupant = listenOn("127.0.0.1");
    ASSERT_TRUE(occupant.valid());
    const std::uint16_t busy = endpointOf(occupant.get(), false).port;
    LogCapture log;
    WebServerWorker worker("", "");
    worker.setPortForTests(busy);
    {
        Watchdog watchdog(std::chrono::seconds(30), "startup on a busy port");
        EXPECT_FALSE(worker.startup());
    }
    EXPECT_EQ(worker.port(), 0);
    EXPECT_TRUE(log.contains("IPC Server cannot listen on 127.0.0.1:" + std::to_string(busy)));
    {
        Watchdog watchdog(std::chrono::seconds(3), "shutdown after a failed startup");
        EXPECT_TRUE(worker.shutdown());
    }
    EXPECT_TRUE(log.contains("WebServerWorker Thread exited"));
}

TEST_F(LocalServerLifecycle, ShutdownWakesTheWorkerInsteadOfWaitingOutItsIdlePeriod) {
    // Right after startup (the thread may not wait yet) and after serving (it surely waits).
    for (const bool serveFirst : {false, true}) {
        SCOPED_TRACE(serveFirst ? "after a request" : "right after startup");
        auto worker = std::make_unique<WebServerWorker>("", "");
        worker->setPortForTests(0);
        ASSERT_TRUE(worker->startup());
        const std::uint16_t port = worker->port();
        if (serveFirst) {
            EXPECT_EQ(localGet(port, "/share?path=a").status, 200);
        }
        {
            Watchdog watchdog(std::chrono::seconds(3), "shutdown");
            EXPECT_TRUE(worker->shutdown());
        }
        // Once deleted, as the shell does next, nothing listens any more.
        worker.reset();
        EXPECT_FALSE(localGet(port, "/share?path=a").replied);
    }
}

TEST_F(LocalServerLifecycle, AWorkerDeletedWithoutShutdownStopsItsServer) {
    std::uint16_t port = 0;
    {
        Watchdog watchdog(std::chrono::seconds(3), "worker destruction");
        WebServerWorker worker("", "");
        worker.setPortForTests(0);
        ASSERT_TRUE(worker.startup());
        port = worker.port();
    }
    EXPECT_FALSE(localGet(port, "/share?path=a").replied);
}

}  // namespace
