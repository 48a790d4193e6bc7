// The request pipeline: operation texts, the journal's payload line, dispatch, and the facade's
// waits, activity messages and exceptions.

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/ZVController.h"
#include "engine/ZVFacade.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/LogCapture.h"

using namespace Zarvex;

namespace {

TEST(Pipeline, OperationTexts) {
    const std::vector<std::pair<int, std::string>> rows = {
        {0, "Fetching File List"}, {1, "Fetching file information"}, {2, "Reading file"}, {3, "Uploading file"},
        {4, "Creating folder"},    {5, "Creating file"},             {6, "Renaming"},     {7, "Deleting file"},
        {8, "Setting size"},       {9, "Opening file"},              {10, "Closing file"}, {11, "UNKNOWN-OP"},
        {-1, "UNKNOWN-OP"}};
    for (const auto& [op, text] : rows) EXPECT_EQ(ZVUtil::getOpString(op), text) << op;
}

TEST(Pipeline, PayloadLineIsExact) {
    zvtest::LogCapture log;
    auto p = std::make_shared<InPayload>();
    p->op = ZVOP_RENAME;
    p->path = "/a";
    p->toPath = "/b";
    ZVUtil::printPayload("X", p, true);
    p->skip = true;
    p->op = ZVOP_WRITE_FILE;
    p->offset = 5;
    p->size = 7;
    ZVUtil::printPayload("Y", p, false);
    std::vector<std::pair<std::string, Poco::Message::Priority>> zvfs;
    for (const auto& l : log.lines())
        if (l.logger == "ZVFS") zvfs.emplace_back(l.text, l.priority);
    ASSERT_EQ(zvfs.size(), 2u);
    EXPECT_EQ(zvfs[0].first, "X OP=[Renaming]PATH=[/a]TOPATH=[/b]OFFSET=[-1]SIZE=[-1]SKIP=[0]");
    EXPECT_EQ(zvfs[0].second, Poco::Message::PRIO_INFORMATION);
    EXPECT_EQ(zvfs[1].first, "Y OP=[Uploading file]PATH=[/a]TOPATH=[/b]OFFSET=[5]SIZE=[7]SKIP=[1]");
    EXPECT_EQ(zvfs[1].second, Poco::Message::PRIO_DEBUG);
}

TEST(Pipeline, ACodeWithoutHandlerFailsTheFuture) {
    zvtest::engineSettingsHome();
    auto p = std::make_shared<InPayload>();
    p->op = static_cast<ZVOP>(11);
    auto future = ZVController::instance().processRequest(p);
    EXPECT_THROW(future.get(), std::bad_function_call);
}

class FacadeTest : public zvtest::EngineTest {
protected:
    void TearDown() override {
        ZVFacade::setWaitLimitsForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        for (int op = 0; op <= 10; ++op) ZVController::instance().setHandlerForTests(op, nullptr);
        EngineTest::TearDown();
    }
    std::vector<std::string> activities() {
        std::map<int, std::string> rows;
        ZVNotifier::instance().getActivityMessages(rows);
        std::vector<std::string> out;
        for (const auto& [id, text] : rows) out.push_back(text);
        return out;
    }
    bool activityHas(const std::string& text) {
        for (const auto& a : activities())
            if (a.find(" : " + text + " # 0") != std::string::npos) return true;
        return false;
    }
};

TEST_F(FacadeTest, ASlowRequestIsLoggedButReturnsItsOwnResult) {
    ZVFacade::setWaitLimitsForTests(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    serverWrite("/user1/slow/f.txt", "x");
    server().addFault(zvtest::Fault::delay("/core/getfilelist", 400));
    zvtest::LogCapture log;
    OutPayloadPtr out = ZVFacade::instance().getFileList("/My Files/slow", true);
    ASSERT_TRUE(out->success);
    ASSERT_EQ(out->entries.size(), 1u);
    EXPECT_TRUE(out->message.empty());
    bool logged = false;
    for (const auto& l : log.lines())
        logged |= l.priority == Poco::Message::PRIO_ERROR &&
                  l.text.find(" : /My Files/slow Call timed out! ") != std::string::npos;
    EXPECT_TRUE(logged);

    // A write that lands late is still reported as written.
    ZVController::instance().setHandlerForTests(ZVOP_WRITE_FILE, [](const InPayloadPtr& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto o = std::make_shared<OutPayload>();
        o->path = r->path;
        o->success = true;
        return o;
    });
    EXPECT_TRUE(ZVFacade::instance().writeFile("/My Files/w.txt", 0, 1, "x")->success);
}

TEST_F(FacadeTest, AHandlerExceptionLeavesTheFacade) {
    ZVController::instance().setHandlerForTests(ZVOP_GET_FILE_INFO, [](const InPayloadPtr&) -> OutPayloadPtr {
        throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(ZVFacade::instance().getFileInfo("/My Files/x"), std::runtime_error);
}

TEST_F(FacadeTest, ChangesAndListingsLeaveActivityMessagesWhetherOrNotTheySucceed) {
    auto& facade = ZVFacade::instance();
    facade.create("/My Files/d", true);
    facade.create("/My Files/f.txt", false);
    facade.rename("/My Files/f.txt", "/My Files/g.txt");
    facade.deleteFile("/My Files/missing.txt");
    facade.getFileList("/My Files", true);
    for (const std::string text : {"Creating folder : /My Files/d", "Creating file : /My Files/f.txt",
                                   "Renaming : /My Files/f.txt --> /My Files/g.txt",
                                   "Deleting file : /My Files/missing.txt", "Fetching File List : /My Files"})
        EXPECT_TRUE(activityHas(text)) << text;
}

TEST_F(FacadeTest, RequestsRunConcurrently) {
    // Eight listings that each wait on the server all reach it before the first is answered.
    for (int i = 0; i < 8; ++i) serverWrite("/user1/c" + std::to_string(i) + "/f", "x");
    ZVFacade::instance().getFileList("/My Files", true);  // the parents are known
    server().clearRequests();
    server().addFault(zvtest::Fault::delay("/core/getfilelist", 3000));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &ok] {
            if (ZVFacade::instance().getFileList("/My Files/c" + std::to_string(i), true)->entries.size() == 1) ++ok;
        });
    EXPECT_TRUE(server().waitForRequests("/core/getfilelist", 8, 2500));
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
}

}  // namespace
