// Remote commands: fetch with the client's status, acknowledge what came, against the stand-in.

#include "support/ConnectorTestSupport.h"

using namespace Zarvex;
using namespace zvconn;

namespace {

class RmcTest : public ConnectorFixture {
protected:
    const std::string client = "client-uuid-1";
    std::string queue(const std::string& commandId, const std::string& message = "hello") {
        zvtest::RmcCommand cmd;
        cmd.remoteCommandId = commandId;
        cmd.message = message;
        cmd.payload = "<cfg a=\"1\"/>";
        return server().queueRmcCommand(client, cmd);
    }
};

}  // namespace

TEST_F(RmcTest, NothingPendingSendsNoAcknowledgement) {
    auto c = signedIn();
    RecordList commands{std::make_shared<RecordMap>()};
    EXPECT_TRUE(c->getAndAckRmcCommands(commands));
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(server().requests("/core/getrmccommands").size(), 1u);
    EXPECT_TRUE(server().requests("/core/ackrmccommands").empty());
    EXPECT_TRUE(c->ackRmcCommands(RecordList{}));
    EXPECT_TRUE(server().requests("/core/ackrmccommands").empty());
}

TEST_F(RmcTest, SeveralPendingAreAcknowledgedTogether) {
    LogCapture log;
    const std::string a = queue(RMC_DISPLAY_MESSAGE_KEY, "Maintenance tonight");
    const std::string b = queue(RMC_SEND_LOGS);
    const std::string d = queue(RMC_APPLY_CONFIG);
    auto c = signedIn();
    RecordList commands;
    ASSERT_TRUE(c->getAndAckRmcCommands(commands)) << c->getLastError();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(recordValue(commands[0], RMC_COMMAND_ID_KEY), RMC_DISPLAY_MESSAGE_KEY);
    EXPECT_EQ(recordValue(commands[0], "message"), "Maintenance tonight");
    EXPECT_EQ(recordValue(commands[2], RMC_PAYLOAD_KEY), "<cfg a=\"1\"/>");

    const auto ack = onlyRequest("/core/ackrmccommands");
    EXPECT_EQ(ack.formValue("command_rids"), a + "#" + b + "#" + d);
    EXPECT_EQ(ack.body, "command_rids=" + a + "%23" + b + "%23" + d + "&remote_client_id=client-uuid-1");
    EXPECT_EQ(server().acknowledgedRmc(client), (std::vector<std::string>{a, b, d}));
    EXPECT_TRUE(server().pendingRmc(client).empty());
    EXPECT_FALSE(log.contains("client-uuid-1"));
}

TEST_F(RmcTest, StatusPayloadDefaultsAndStays) {
    auto c = signedIn();
    RecordList commands;
    ASSERT_TRUE(c->getRmcCommands(commands));
    ASSERT_TRUE(c->getRmcCommands(commands));
    for (const auto& sent : server().requests("/core/getrmccommands"))
        EXPECT_EQ(sent.body, "remote_client_id=client-uuid-1&remote_client_status=0"
                             "&remote_client_status_message=No%20Issues%20Found");

    // An empty code takes the defaults, text included; a set code keeps its own text.
    server().clearRequests();
    c->setRmcClientAckPayload("", "Disk nearly full");
    ASSERT_TRUE(c->getRmcCommands(commands));
    EXPECT_EQ(onlyRequest("/core/getrmccommands").formValue("remote_client_status_message"), "No Issues Found");
    server().clearRequests();
    c->setRmcClientAckPayload("0", "mount=/home/u & cache=2GB");
    ASSERT_TRUE(c->getRmcCommands(commands));
    EXPECT_EQ(onlyRequest("/core/getrmccommands").formValue("remote_client_status_message"),
              "mount=/home/u & cache=2GB");
}

TEST_F(RmcTest, RefusedAcknowledgementKeepsTheCommands) {
    LogCapture log;
    queue(RMC_LOGIN_BLOCKED_KEY);
    auto c = signedIn();
    server().script("/core/ackrmccommands", {200, {}, zvtest::commandXml("0", "Unknown command id")});
    RecordList commands;
    EXPECT_FALSE(c->getAndAckRmcCommands(commands));
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_EQ(c->getLastError(), "Unknown command id");
    EXPECT_TRUE(log.contains("ackRmcCommands: Rmc Command ack failed.  result=0 message: Unknown command id",
                             Poco::Message::PRIO_ERROR));

    server().script("/core/ackrmccommands", {200, {}, "<r><command><result>1</result></command><command><result>1</result></command></r>"});
    EXPECT_FALSE(c->ackRmcCommands(commands));
    EXPECT_EQ(c->getLastError(), "");  // a wrong count leaves the last error alone
    EXPECT_TRUE(log.contains("Unexpected XML response. More than the expected records received!"));
}

TEST_F(RmcTest, FailedFetchSendsNoAcknowledgement) {
    LogCapture log;
    queue(RMC_DISPLAY_MESSAGE_KEY);
    auto c = signedIn();
    server().script("/core/getrmccommands", {200, {}, "<html>maintenance<br></html>"});
    RecordList commands{std::make_shared<RecordMap>()};
    EXPECT_FALSE(c->getAndAckRmcCommands(commands));
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_TRUE(server().requests("/core/ackrmccommands").empty());
    EXPECT_TRUE(log.contains("getRmcCommands : Caught Exception ", Poco::Message::PRIO_ERROR));

    auto unsigned_ = connector(settings());
    EXPECT_FALSE(unsigned_->ackRmcCommands(RecordList{std::make_shared<RecordMap>()}));
    EXPECT_TRUE(log.contains("ackRmcCommands : Not authenticated. Cannot get rmc status"));
    EXPECT_TRUE(server().requests("/core/ackrmccommands").empty());
}
