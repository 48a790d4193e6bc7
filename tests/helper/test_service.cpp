// The whole service: start-up, the socket it binds or is handed, the client half, the peer check,
// one connection after another, the idle exit and the per-request alarm, with shortened periods.

#include "support/HelperTestSupport.h"

#include <fcntl.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

using namespace zvtest;
using namespace std::chrono_literals;

namespace {

bool isSocket(const std::string& path, mode_t* mode = nullptr) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (mode != nullptr) *mode = info.st_mode & 07777;
    return true;
}

/// A socket bound at path is listening (the accepting flag of /proc/net/unix).
bool isListening(const std::string& path) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, bound;
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> bound)) continue;
        if (bound == path && (std::stoul(flags, nullptr, 16) & 0x10000) != 0) return true;
    }
    return false;
}

// The service on a thread of the test process. The periods are short so that it ends by itself;
// a service that has not ended by the deadline stops the test program (it would hang otherwise).
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.socketPath = socketPath_;
        settings_.idleTimeout = 3s;  // ends by itself, yet not before a loaded test thread connects
        settings_.log = &fakes_.log;
        settings_.authorizer = &fakes_.authorizer;
        settings_.verifier = &fakes_.verifier;
    }
    void TearDown() override {
        if (running_.valid()) finish();
    }

    void start() {
        running_ = std::async(std::launch::async, [this] {
            const HelperCommandTables tables(fakes_.context);
            return BASHelperToolMain(tables.commands(), tables.procs(), settings_);
        });
        ASSERT_TRUE(fakes_.log.waitFor("Starting up"));
    }
    /// The socket's path appears at bind, a moment before the service listens on it: until then a
    /// connection is refused, so the kernel's own table is asked.
    void waitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!isListening(socketPath_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(isSocket(socketPath_));
        ASSERT_TRUE(isListening(socketPath_));
    }
    int finish() {
        if (running_.wait_for(30s) != std::future_status::ready) {
            std::fprintf(stderr, "the helper service did not end by itself\n");
            std::abort();
        }
        return running_.get();
    }
    std::int32_t execute(const char* command, Plist& response) {
        Plist request = requestFor(command);
        ClientAuthorization auth;
        const HelperCommandTables tables(fakes_.context);
        return BASExecuteRequestInHelperTool(auth, tables.commands(), socketPath_, request.get(), response);
    }

    TempDir dir_{kHelperDirMode};
    const std::string socketPath_ = dir_ / "ZVFSMounterHelper.socket";
    HelperFakes fakes_;
    HelperServiceSettings settings_;
    std::future<int> running_;
};

TEST_F(Service, EndsAfterTheIdlePeriodWithStatusZero) {
    settings_.idleTimeout = 200ms;
    const auto started = std::chrono::steady_clock::now();
    start();
    EXPECT_EQ(finish(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(fakes_.log.contains("Shutting down"));
    EXPECT_FALSE(isSocket(socketPath_)) << "the socket it bound is removed";
}

TEST_F(Service, AnswersThroughTheClientHalfAndDisarmsTheAlarm) {
    // Armed for each request; would end the test program if left armed. Long enough for a request
    // (the peer check reads every process's descriptors) on a loaded machine.
    settings_.requestTimeout = 2s;
    settings_.idleTimeout = 4s;
    start();
    waitUntilListening();
    mode_t mode = 0;
    ASSERT_TRUE(isSocket(socketPath_, &mode));
    EXPECT_EQ(mode, 0666u);

    Plist response;
    ASSERT_EQ(execute("GetVersion", response), 0);
    EXPECT_EQ(BASGetErrorFromResponse(response.get()), 0);
    double version = 0;
    plist_get_real_val(plist_dict_get_item(response.get(), kVersionKey), &version);
    EXPECT_DOUBLE_EQ(version, 2.1);

    fakes_.authorizer.granted.clear();  // read by the service thread only while a request runs
    Plist refused;
    ASSERT_EQ(execute("UnloadKext", refused), 0);
    EXPECT_EQ(BASGetErrorFromResponse(refused.get()), kStatusAuthDenied);

    EXPECT_EQ(finish(), 0) << "still alive after the idle period, well past the request alarm";
    EXPECT_TRUE(fakes_.log.contains("Request started"));
    EXPECT_TRUE(fakes_.log.contains("Request finished"));
    EXPECT_TRUE(fakes_.loader.unloads.empty());
}

TEST_F(Service, TwoClientsAtOnceAreServedOneAfterTheOther) {
    start();
    waitUntilListening();
    UniqueFd first = connectTo(socketPath_), second = connectTo(socketPath_);
    Plist request = requestFor("GetVersion");
    // The second client's whole request waits in its socket while the first is served.
    const AuthorizationExternalForm form = ClientAuthorization().externalForm();
    ASSERT_EQ(BASWrite(second.get(), form.bytes.data(), form.bytes.size()), 0);
    ASSERT_EQ(BASWriteDictionary(request.get(), second.get()), 0);
    Plist firstAnswer, secondAnswer;
    EXPECT_EQ(exchange(first.get(), request.get(), firstAnswer), 0);
    EXPECT_EQ(statusOf(firstAnswer), 0);
    EXPECT_EQ(BASReadDictionary(second.get(), secondAnswer), 0);
    EXPECT_EQ(statusOf(secondAnswer), 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Service, APeerThatIsNotTheAuthorisedClientGetsNoAnswer) {
    fakes_.verifier.clientPasses = false;
    start();
    waitUntilListening();
    Plist response;
    const std::int32_t status = execute("GetVersion", response);
    EXPECT_TRUE(status == MapErrnoToStatus(EPIPE) || status == MapErrnoToStatus(ECONNRESET)) << status;
    EXPECT_FALSE(response);
    EXPECT_TRUE(fakes_.log.waitFor(std::string("Request failed: ") + std::strerror(EPERM)));
    EXPECT_EQ(finish(), 0);
}

TEST_F(Service, UsesAHandedOverSocketAndLeavesItAlone) {
    const std::string handedPath = dir_ / "handed.socket";
    UniqueFd handed = listenAt(handedPath);
    settings_.listenFd = handed.get();
    settings_.idleTimeout = 500ms;
    start();
    UniqueFd client = connectTo(handedPath);
    Plist request = requestFor("GetVersion");
    Plist response;
    EXPECT_EQ(exchange(client.get(), request.get(), response), 0);
    EXPECT_EQ(statusOf(response), 0);
    EXPECT_EQ(finish(), 0);
    EXPECT_FALSE(isSocket(socketPath_)) << "nothing bound at the default path";
    EXPECT_TRUE(isSocket(handedPath));
    EXPECT_EQ(::fcntl(handed.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "still open";
}

TEST_F(Service, StartUpFailuresEndWithStatusOne) {
    settings_.socketPath = dir_ / "no-such-folder/helper.socket";
    start();
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(fakes_.log.contains(std::string("Could not bind listening socket: ") + std::strerror(ENOENT)));
    EXPECT_TRUE(fakes_.log.contains("Shutting down"));

    settings_.socketPath = dir_ / std::string(120, 's');
    start();
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(fakes_.log.contains(std::string("Could not create listening socket: ") + std::strerror(ENAMETOOLONG)));
}

TEST_F(Service, AStaleSocketFromAnEarlierRunIsReplaced) {
    { UniqueFd stale = listenAt(socketPath_); }
    ASSERT_TRUE(isSocket(socketPath_));
    settings_.idleTimeout = 500ms;
    start();
    // Until the service has replaced it, the stale socket refuses connections; between its
    // removal and the new bind the path is missing for a moment.
    Plist response;
    const auto notYet = [](std::int32_t status) {
        return status == ECONNREFUSED || status == MapErrnoToStatus(ENOENT);
    };
    std::int32_t status = ECONNREFUSED;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (notYet(status) && std::chrono::steady_clock::now() < deadline) {
        status = execute("GetVersion", response);
        if (notYet(status)) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(finish(), 0);
}

TEST(ServiceDeathTest, ARequestThatOutlivesTheAlarmEndsTheProcess) {
    // The child of the death test inherits the listening socket and this connection (and lets go
    // of the client end); the peer sends part of the authorization form and then nothing, so the request never finishes.
    TempDir dir(kHelperDirMode);
    const std::string path = dir / "alarm.socket";
    UniqueFd listener = listenAt(path);
    UniqueFd client = connectTo(path);
    ASSERT_EQ(BASWrite(client.get(), "0123456789", 10), 0);
    auto serve = [&] {
        // The peer holds the only client end: a second holder would be refused before the read.
        client.reset();
        HelperFakes fakes;
        HelperServiceSettings settings;
        settings.listenFd = listener.get();
        settings.requestTimeout = 200ms;
        settings.idleTimeout = 20s;
        settings.log = &fakes.log;
        settings.authorizer = &fakes.authorizer;
        settings.verifier = &fakes.verifier;
        const HelperCommandTables tables(fakes.context);
        std::exit(BASHelperToolMain(tables.commands(), tables.procs(), settings));
    };
    EXPECT_EXIT(serve(), ::testing::KilledBySignal(SIGALRM), "");
}

}  // namespace
