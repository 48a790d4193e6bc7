#pragma once

// Table runners for the connector's request families (shares, search, metadata, e-mail, versions):
// one table of exact wire forms, one table of single-record replies for the change requests.

#include "support/ConnectorTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace zvconn {

/// An error page: not XML, so the reply reader fails whatever the status.
inline const std::string NOT_XML = "<html><body>Internal error<br></body></html>";

/// A record the caller held before the request, to see whether a list was replaced.
inline Record oldRecord() {
    return std::make_shared<RecordMap>(RecordMap{{"old", "1"}});
}

/// One request as the server must receive it.
struct WireCase {
    const char* label;
    std::function<bool(Zarvex::ZVConnector&)> call;
    std::string path;      ///< decoded path the request is logged under
    std::string body;      ///< exact form body ("" for a GET)
    std::string method = "POST";
    std::string target = {};  ///< exact request target; empty: the path itself
};

/// One reply to a change request and the verdict it must get.
struct ChangeReply {
    const char* label;
    std::string body;
    bool ok;
    std::string error;  ///< the error text afterwards; WRONG_COUNT: a text of the connector's own
};

/// One change request under test: its name, path, a call with an error text, its success line.
struct ChangeOp {
    const char* name;
    std::string path;
    std::function<bool(Zarvex::ZVConnector&, std::string&)> call;
    std::string successLine;
};

/// ChangeReply::error of a reply with no record or several: the connector's own text.
inline const std::string WRONG_COUNT = "<unexpected reply>";

/// Replies every change request answers alike: done only for exactly one record holding "1".
inline std::vector<ChangeReply> singleRecordReplies() {
    return {
        {"accepted", zvtest::commandXml("1", "fine"), true, "untouched"},
        {"refused with message", zvtest::commandXml("0", "Object is locked"), false, "Object is locked"},
        {"refused without message", zvtest::recordsXml("c", "command", {{{"result", "0"}}}), false, ""},
        {"refused without result", zvtest::recordsXml("c", "command", {{{"message", "odd"}}}), false, "odd"},
        {"no record", zvtest::recordsXml("c", "command", {}), false, WRONG_COUNT},
        {"two records",
         zvtest::recordsXml("c", "command", {{{"result", "1"}, {"message", "a"}}, {{"result", "1"}}}), false,
         WRONG_COUNT},
    };
}

/// The connector against the stand-in, with the two table runners.
class RequestTableFixture : public ConnectorFixture {
protected:
    /// Sends each case on c with `reply(path)` scripted and compares what the server received:
    /// method, target, body and, for a POST, the form content type and exact length.
    void expectWire(Zarvex::ZVConnector& c, const std::vector<WireCase>& cases,
                    const std::function<zvtest::ScriptedReply(const std::string&)>& reply) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(tc.label);
            server().clearRequests();
            server().script(tc.path, reply(tc.path));
            EXPECT_TRUE(tc.call(c));
            const auto sent = onlyRequest(tc.path);
            EXPECT_EQ(sent.method, tc.method);
            EXPECT_EQ(sent.target, tc.target.empty() ? tc.path : tc.target);
            EXPECT_EQ(sent.body, tc.body);
            if (tc.method == "POST") {
                EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
                EXPECT_EQ(sent.header("Content-Length"), std::to_string(tc.body.size()));
            } else {
                EXPECT_FALSE(sent.hasHeader("Content-Length"));
            }
            server().clearScript(tc.path);
        }
    }

    /// Answers the change request at path with each reply; call runs it with an error text that
    /// starts as "untouched". Checks the result, the error text, the success trace line, and hands
    /// each case to extra (with the log of that call) for the family's own lines.
    void expectChangeRule(const std::string& path, const std::function<bool(std::string&)>& call,
                          const std::string& successLine, const std::vector<ChangeReply>& replies,
                          const std::function<void(const ChangeReply&, const std::string&, const LogCapture&)>&
                              extra) {
        for (const auto& r : replies) {
            SCOPED_TRACE(path + " / " + r.label);
            server().script(path, {200, {}, r.body});
            LogCapture log;
            std::string error = "untouched";
            EXPECT_EQ(call(error), r.ok);
            if (r.error == WRONG_COUNT) {
                EXPECT_NE(error.find("Unexpected reply from server: "), std::string::npos) << error;
                EXPECT_TRUE(log.contains(error, Poco::Message::PRIO_ERROR)) << log.all();
            } else {
                EXPECT_EQ(error, r.error);
            }
            EXPECT_EQ(log.contains(successLine, Poco::Message::PRIO_TRACE), r.ok) << log.all();
            extra(r, error, log);
        }
    }
};

}  // namespace zvconn
