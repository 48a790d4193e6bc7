// Remote-management commands: fetch what the server queued for this client (reporting the
// client's status with every fetch) and acknowledge what was received.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"

namespace Zarvex {

namespace {

RequestSpec rmcSpec(const std::string& path, const std::string& recordName, const std::string& opName) {
    RequestSpec spec(path, recordName, opName, 120,
                     RequestGate::signedIn(opName + " : Not authenticated. Cannot get rmc status"));
    spec.reading.bufferReply = true;
    return spec;
}

}  // namespace

void ZVConnector::setRmcClientAckPayload(std::string statusCode, std::string statusText) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    clientStatusCode_ = std::move(statusCode);
    clientStatusText_ = std::move(statusText);
}

bool ZVConnector::getRmcCommands(RecordList& commandList) {
    RequestSpec spec = rmcSpec(MORVIX_GET_RMC_COMMANDS, RMC_COMMAND_RECORD, "getRmcCommands");
    std::string code;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (clientStatusCode_.empty()) {
            clientStatusCode_ = "0";
            clientStatusText_ = "No Issues Found";
        }
        code = clientStatusCode_;
        text = clientStatusText_;
    }
    spec.fields = {
        {"remote_client_id", getSetting(RMC_CLIENT_ID), true, true},
        {"remote_client_status", code, true, false},
        {"remote_client_status_message", text, true, false},
    };
    std::string unused;
    return runRequest(spec, commandList, unused);
}

bool ZVConnector::ackRmcCommands(const RecordList& commandList) {
    if (commandList.empty()) return true;
    RequestSpec spec = rmcSpec(MORVIX_ACK_RMC_COMMANDS, COMMAND_RECORD, "ackRmcCommands");
    spec.result = ResultCheck::commandSuccess("Unexpected XML response. More than the expected records received!",
                                              "ackRmcCommands: Rmc Command ack failed. ");
    spec.result.refusalSetsLastError = true;
    std::string rids;
    for (size_t i = 0; i < commandList.size(); ++i) {
        if (i > 0) rids += '#';
        rids += recordValue(commandList[i], RMC_COMMAND_RID_KEY);
    }
    spec.fields = {
        {"command_rids", rids, true, false},
        {"remote_client_id", getSetting(RMC_CLIENT_ID), true, true},
    };
    RequestReply reply;
    return runRequest(spec, reply);
}

bool ZVConnector::getAndAckRmcCommands(RecordList& commandList) {
    if (!getRmcCommands(commandList)) return false;
    return ackRmcCommands(commandList);
}

}  // namespace Zarvex
