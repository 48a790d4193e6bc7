#pragma once

// The description of one server request and what came back from it. Every request operation of
// ZVConnector is one RequestSpec row handed to ZVConnector::runRequest; only operations that stream
// a file body (downloads, uploads) build their messages themselves with the lower-level pieces of
// ZVConnector (openSession, createPostMessage, createGetMessage, buildForm).

#include "common/ZVConnectorXmlParser.h"

#include <Poco/Net/HTTPCookie.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Zarvex {

/// The cookie state of one server session; only name and value of each cookie are used.
using CookieList = std::vector<Poco::Net::HTTPCookie>;

/// One form field (POST) or query parameter (GET). Wire format: name "=" value, fields joined
/// by "&" in list order. Must not change: the server reads the fields by these names.
struct RequestField {
    std::string name;
    std::string value;
    /// Percent-encode the value with URL_SPECIAL_CHARS. Every value from outside (settings, user
    /// input, server replies) is encoded; false only for literals the code itself writes ("0", "1").
    bool encode = true;
    /// Written as SECRET_MASK in the request log line (passwords, device codes, client ids...).
    bool secret = false;
};

enum class HttpMethod { Get, Post };

/// How the parsed records decide the outcome (the HTTP status is ignored unless requireHttpOk).
enum class ResultRule {
    HandBack,        ///< any reply that parses is a success; the records go back as they came
    ExactlyOne,      ///< exactly one record must come
    CommandSuccess,  ///< exactly one record whose "result" is SUCCESS_VALUE ("1")
};

/// Log level of an optional line: ZVLOGLEVEL values, or NoLog.
constexpr int NoLog = -1;

/// Before sending: whether the request needs a signed-in session and what it says without one.
struct RequestGate {
    /// False only for the sign-in and registration requests (and the status when not required).
    bool requireAuthentication = true;
    /// Logged at error level when the session is not signed in; nothing is sent then.
    std::string notAuthenticatedLog;
    /// Copied into RequestReply::errorText when the session is not signed in.
    std::string notAuthenticatedError;
    /// Clear the connector's last error once the address and proxy are set up (a refused call too).
    bool clearLastError = false;

    /// A request that needs the session, with its not-authenticated texts (error may stay empty).
    static RequestGate signedIn(std::string log, std::string error = std::string()) {
        RequestGate gate;
        gate.notAuthenticatedLog = std::move(log);
        gate.notAuthenticatedError = std::move(error);
        return gate;
    }
    /// A request sent without a session (sign-in, registration, an optional status).
    static RequestGate open() {
        RequestGate gate;
        gate.requireAuthentication = false;
        return gate;
    }
};

/// Reading the reply.
struct ReplyReading {
    /// Send "Accept-Encoding: gzip" and inflate a reply whose "Content-Encoding" is exactly "gzip".
    bool acceptGzip = false;
    /// Read the whole body into memory before parsing (RequestReply::body keeps it).
    bool bufferReply = false;
    /// Parse with this caller-owned handler instead of a fresh ZVXmlHandler(recordName), for a
    /// request that also watches other elements (a listing refused by a "command" record).
    ZVXmlHandler* handler = nullptr;
    /// Give up without parsing when the HTTP status is not 200 (no log line, outcome BadStatus).
    bool requireHttpOk = false;
};

/// How the parsed records decide the outcome, and what each failure puts where.
struct ResultCheck {
    ResultRule rule = ResultRule::HandBack;
    /// Logged at error level when ExactlyOne/CommandSuccess get another number of records.
    std::string unexpectedCountLog;
    /// Also dump the parsed records (debug level) after unexpectedCountLog.
    bool dumpOnUnexpectedCount = false;
    /// CommandSuccess refused: logged at error level as this + " result=" + result + " message: " +
    /// message. Empty: no line.
    std::string refusedLog;
    /// CommandSuccess refused: the server's message becomes the connector's last error.
    bool refusalSetsLastError = false;
    /// Copied into RequestReply::errorText on a refusal or wrong count (empty: the server's message
    /// on a refusal, nothing on a wrong count).
    std::string refusedError;
    /// Copied into RequestReply::errorText when an exception ended the request.
    std::string exceptionError;
    /// An exception after set-up stores the last error ("Invalid response, check Server." for a
    /// reply that is not XML, else the display text) and the last error class.
    bool exceptionSetsLastError = false;

    /// Any reply that parses is a success.
    static ResultCheck handBack() { return ResultCheck(); }
    /// Exactly one record must come; unexpectedCountLog is the line of any other count ("": none).
    static ResultCheck exactlyOne(std::string unexpectedCountLog) {
        ResultCheck check;
        check.rule = ResultRule::ExactlyOne;
        check.unexpectedCountLog = std::move(unexpectedCountLog);
        return check;
    }
    /// Exactly one record whose "result" is "1"; the lines of another count and of a refusal.
    static ResultCheck commandSuccess(std::string unexpectedCountLog, std::string refusedLog) {
        ResultCheck check = exactlyOne(std::move(unexpectedCountLog));
        check.rule = ResultRule::CommandSuccess;
        check.refusedLog = std::move(refusedLog);
        return check;
    }
};

/// The request's own log lines (the result check's lines aside).
struct RequestLog {
    /// Log "<url><path> <body>" at trace level (secret fields masked) before sending.
    bool requestLine = false;
    /// The exception line: opName + exceptionSeparator + display text + exceptionSuffix.
    std::string exceptionSeparator = " : Caught Exception ";
    std::string exceptionSuffix;
    /// False: the exception line is the display text alone (the sign-in requests).
    bool exceptionNamesOp = true;
    /// Level of the elapsed-time line written once the reply parsed; NoLog for none.
    int elapsedLevel = NoLog;
    /// Also write the elapsed-time line after an exception.
    bool elapsedAfterException = false;
    /// Non-empty: the line reads opName + " : [" + detail + "] :  Elapsed time = ..." (a path).
    std::string elapsedDetail;
};

/// One request row: the fixed part every request must name (constructor), its fields, and one
/// group per concern. The group defaults are those of the common POST request that needs a session
/// and hands the records back.
struct RequestSpec {
    RequestSpec(std::string path, std::string recordName, std::string opName, int timeoutSeconds, RequestGate gate)
        : path(std::move(path)),
          recordName(std::move(recordName)),
          opName(std::move(opName)),
          timeoutSeconds(timeoutSeconds),
          gate(std::move(gate)) {}

    HttpMethod method = HttpMethod::Post;
    /// Server path, appended to the "url" setting; may carry its own query ("...?nousage=0").
    std::string path;
    /// Element that opens one record in the reply (COMMAND_RECORD, ENTRY_RECORD, ...).
    std::string recordName;
    /// Name of the operation in log lines ("getRmcCommands").
    std::string opName;
    int timeoutSeconds;
    /// POST: the form body. GET: appended to the path as query ("?" or "&" first).
    std::vector<RequestField> fields;
    /// Extra request headers, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    /// Called once the message and the body are ready, just before sending (sign-in resets its flags).
    std::function<void()> beforeSend;

    RequestGate gate;
    ReplyReading reading;
    ResultCheck result;
    RequestLog log;
};

/// What one request produced. Filled by runRequest; read by the operation that made the request.
struct RequestReply {
    enum class Outcome {
        Ok,
        NotAuthenticated,  ///< nothing was sent
        BadStatus,         ///< requireHttpOk and the status was not 200; nothing parsed
        UnexpectedCount,   ///< ExactlyOne/CommandSuccess got another number of records
        Refused,           ///< CommandSuccess: one record whose result is not "1"
        Failed,            ///< a library exception (network, TLS, time-out, XML, address)
    };
    Outcome outcome = Outcome::Failed;
    int httpStatus = 0;
    std::string reason;
    RecordList records;  ///< the parsed records (also on UnexpectedCount / Refused)
    RecordList meta;     ///< "meta" records of the reply
    std::string body;    ///< the whole reply when bufferReply
    CookieList cookies;  ///< the reply's Set-Cookie cookies
    std::string result;   ///< "result" of the single record (ExactlyOne/CommandSuccess)
    std::string message;  ///< "message" of the single record
    std::string exceptionText;   ///< display text of the exception (Failed)
    std::string exceptionClass;  ///< "class Poco::..." of the exception (Failed)
    bool xmlError = false;       ///< Failed because the reply was not well-formed XML
    std::string errorText;       ///< text for the operation's error out-parameter

    bool ok() const { return outcome == Outcome::Ok; }
};

/// The text of a single record's key, empty when absent.
std::string recordValue(const Record& record, const std::string& key);

}  // namespace Zarvex
