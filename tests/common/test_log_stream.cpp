// ZVLog lines: handed over only at the end of line, prefixed with thread handle and tag.

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <mutex>
#include <regex>
#include <thread>

#include "common/ZVLog.h"

namespace {

// Captures what ZVLog sends to the ZVFS logger and checks text, source and priority. The fixture
// hangs a fresh in-memory channel on that process-wide logger before each test; a test then
// streams lines and drains the channel to see what arrived. A mutex guards the stored messages,
// because one test logs from two threads at once.
class CollectingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(msg);
    }
    // Moving the vector out leaves the member empty, so a call returns just the messages logged
    // since the previous one.
    std::vector<Poco::Message> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(messages);
    }

private:
    std::mutex mutex;
    std::vector<Poco::Message> messages;
};

class ZVLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        channel = new CollectingChannel;
        Poco::Logger& log = Poco::Logger::get(ZVLoggers::ZVFS);
        log.setChannel(channel);
        // With a higher threshold the logger would drop trace and debug lines before they reach
        // the channel.
        log.setLevel(Poco::Message::PRIO_TRACE);
    }
    Poco::AutoPtr<CollectingChannel> channel;
};

TEST_F(ZVLogTest, LineReachesChannelOnlyAtEndOfLine) {
    {
        ZVLog line("getFileList", LEVEL_INFORMATION);
        line << " : " << "listing " << 42;
        EXPECT_TRUE(channel->take().empty());
        line << std::endl;
    }
    auto msgs = channel->take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::regex_match(msgs[0].getText(), std::regex(R"(\[0x[0-9a-f]+\] \[getFileList\] : listing 42)")))
        << msgs[0].getText();
    EXPECT_EQ(msgs[0].getSource(), "ZVFS");

    { ZVLog("noEnd", LEVEL_ERROR) << " : never ended"; }
    EXPECT_TRUE(channel->take().empty());
}

TEST_F(ZVLogTest, LevelsMapToPriorities) {
    const std::pair<int, Poco::Message::Priority> table[] = {
        {LEVEL_TRACE, Poco::Message::PRIO_TRACE},       {LEVEL_DEBUG, Poco::Message::PRIO_DEBUG},
        {LEVEL_INFORMATION, Poco::Message::PRIO_INFORMATION}, {LEVEL_WARNING, Poco::Message::PRIO_WARNING},
        {LEVEL_ERROR, Poco::Message::PRIO_ERROR},
    };
    for (const auto& [level, prio] : table) {
        ZVLog("t", level) << " : x" << std::endl;
        auto msgs = channel->take();
        ASSERT_EQ(msgs.size(), 1u) << level;
        EXPECT_EQ(msgs[0].getPriority(), prio) << level;
    }
}

TEST_F(ZVLogTest, OutOfRangeLevelWritesNothing) {
    // These lines do end with std::endl, so it is the level that keeps them out, not a missing end
    // of line.
    for (int level : {-1, 5, 100}) ZVLog("t", level) << " : dropped " << 1 << std::endl;
    EXPECT_TRUE(channel->take().empty());
}

TEST_F(ZVLogTest, ConcurrentLinesStayWholeWithTheirOwnThread) {
    constexpr int kLines = 200;
    auto writer = [](const char* tag) {
        for (int i = 0; i < kLines; ++i) ZVLog(tag, LEVEL_DEBUG) << " : line " << i << std::endl;
    };
    // Both threads exist before either is joined; otherwise the second could be given the first
    // one's handle, and the final inequality would fail.
    std::thread a(writer, "alpha"), b(writer, "beta");
    a.join();
    b.join();
    auto msgs = channel->take();
    ASSERT_EQ(msgs.size(), 2u * kLines);
    std::map<std::string, std::set<std::string>> handlesByTag;
    // The pattern must match the whole text, so two lines mixed into one message fail here.
    const std::regex form(R"(\[(0x[0-9a-f]+)\] \[(alpha|beta)\] : line \d+)");
    for (const auto& m : msgs) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(m.getText(), match, form)) << m.getText();
        handlesByTag[match[2]].insert(match[1]);
    }
    // Exactly one handle for a tag's 200 lines; this also makes the begin() dereferences below
    // valid.
    ASSERT_EQ(handlesByTag["alpha"].size(), 1u);
    ASSERT_EQ(handlesByTag["beta"].size(), 1u);
    EXPECT_NE(*handlesByTag["alpha"].begin(), *handlesByTag["beta"].begin());
}

}  // namespace
