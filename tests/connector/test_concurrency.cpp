// One signed-in connector shared by 16 threads, as the main session is: requests, refusals that
// write the last error, and the read-once accessors all at once. Run it under ThreadSanitizer too
// (scripts/test --tsan).

#include "support/ConnectorTestSupport.h"

#include <atomic>
#include <set>
#include <thread>

using namespace Zarvex;
using namespace zvconn;

namespace {
class ConcurrencyTest : public ConnectorFixture {};
}  // namespace

TEST_F(ConcurrencyTest, SixteenThreadsShareOneSession) {
    constexpr int threads = 16;
    constexpr int rounds = 8;
    auto c = signedIn();
    ASSERT_TRUE(c->isAuthenticated());
    server().script("/core/ackrmccommands", {200, {}, zvtest::commandXml("0", "refused by test")});
    RecordList pending{std::make_shared<RecordMap>(
        RecordMap{{RMC_COMMAND_RID_KEY, "1"}})};

    std::atomic<int> statusOk{0}, fetchOk{0}, refusals{0}, errorsSeen{0};
    std::set<std::string> written;
    for (int t = 0; t < threads; t += 2) written.insert("thread " + std::to_string(t));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                RecordList status;
                if (c->getServerStatus(status, true) && !status.empty()) ++statusOk;
                RecordList commands;
                if (c->getRmcCommands(commands)) ++fetchOk;
                if (!c->ackRmcCommands(pending)) ++refusals;
                if (t % 2 == 0) c->setLastError("thread " + std::to_string(t));
                // Every text read is one some thread wrote whole, never a torn mix.
                const std::string error = c->getLastError();
                if (error == "refused by test" || written.count(error))
                    ++errorsSeen;
                else if (!error.empty())
                    ADD_FAILURE() << "torn last error: " << error;
                if (!c->getLastErrorClass().empty()) ADD_FAILURE() << "no request raised an exception";
                if (c->getCookies().empty()) ADD_FAILURE() << "cookies lost";
            }
        });
    }
    for (auto& th : pool) th.join();

    EXPECT_EQ(statusOk.load(), threads * rounds);
    EXPECT_EQ(fetchOk.load(), threads * rounds);
    EXPECT_EQ(refusals.load(), threads * rounds);
    EXPECT_GT(errorsSeen.load(), 0);
    const auto sent = server().requests("/core/getsystemstatus");
    ASSERT_EQ(sent.size(), static_cast<size_t>(threads * rounds));
    for (const auto& r : sent) EXPECT_NE(r.header("Cookie").find("morvix-login-user=user1"), std::string::npos);
    EXPECT_EQ(server().requests("/core/ackrmccommands").size(), static_cast<size_t>(threads * rounds));
    EXPECT_EQ(server().requests("/core/loginguest").size(), 1u);  // signed in once
}
