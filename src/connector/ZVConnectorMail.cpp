// E-mail and invitation requests: the server composes and sends the mails and creates the account;
// the client passes the fields, every value encoded so typed text reaches the server unchanged.

#include "connector/ZVConnector.h"

#include <Poco/Logger.h>
#include <Poco/Stopwatch.h>

#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnectorReplyLog.h"

namespace Zarvex {

namespace {

/// One mail or invitation request, fixed part.
struct MailRow {
    const char* opName;
    const std::string& path;
    const std::string& recordName;
    const std::string& outcomeKey;  ///< key of the single record that holds "1" on success
    const std::string& reasonKey;   ///< key of the server's explanation of a refusal
    const char* notAuthenticatedLog;
    const char* notAuthenticatedError;
    const char* successTrace;       ///< success trace line: this, then the recipient, then successTail
    const char* successTail;
    bool timed;                     ///< writes the elapsed-time line after a failure
};

// Keys of the e-mail status reply.
const std::string REASON_KEY = "reason";
const std::string EXCEPTION_PREFIX = "Failed to send email to new user : ";
constexpr int MAIL_TIMEOUT = 300;

const MailRow SEND_EMAIL{"sendEmail", MORVIX_SENDEMAIL_COMMAND, SHAREEMAIL_RECORD, STATUS_RECORD, REASON_KEY,
                         "Not authenticated. Cannot send email", "Failed: No Authentication to send email",
                         "Email sent to new user ", " successfully!", true};
const MailRow SHARE_TO_EMAIL{"sendShareToEmail", MORVIX_SENDSHARETOEMAIL_COMMAND, SHAREEMAIL_RECORD, STATUS_RECORD,
                             REASON_KEY, "sendShareToEmailNot authenticated. Cannot send email",
                             "Failed: No Authentication to send email", "Email sent to new user ", " successfully!",
                             false};
const MailRow CREATE_PROFILE{"createProfileOnInvite", MORVIX_CREATE_PROFILE_ONINVITE_COMMAND, COMMAND_RECORD,
                             RESULT_KEY, MESSAGE_KEY,
                             "Not authenticated. Cannot send request for creating user profile",
                             "Failed: No Authentication to send request for creating user profile",
                             "New user profile created successfully for : ", "", true};

/// Sends the row's request; recipient names the addressee in the log and error texts.
bool sendMail(ZVConnector& connector, const MailRow& row, std::vector<RequestField> fields,
              const std::string& recipient, std::string& error) {
    Poco::Stopwatch watch;
    watch.start();
    RequestReply reply;
    connector.runRequest(replylog::familySpec(row.opName, row.path, row.recordName, MAIL_TIMEOUT, std::move(fields),
                                              row.notAuthenticatedLog, row.notAuthenticatedError),
                         reply);
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    switch (reply.outcome) {
        case RequestReply::Outcome::NotAuthenticated:
            error = reply.errorText;
            return false;
        case RequestReply::Outcome::Failed:
            error = EXCEPTION_PREFIX + recipient + reply.exceptionText;
            break;
        default:
            switch (replylog::judgeSingle(reply.records, row.outcomeKey, row.reasonKey, error)) {
                case replylog::Verdict::Accepted:
                    if (log.trace()) log.trace(row.successTrace + recipient + row.successTail);
                    return true;  // no elapsed-time line after success
                case replylog::Verdict::Refused:
                    break;  // error holds the server's reason
                case replylog::Verdict::WrongCount:
                    // Neither sent nor refused: the caller reports its own failure text.
                    log.error(std::string(row.opName) + " : Unexpected XML response: " +
                              std::to_string(reply.records.size()) + " records instead of one");
                    break;
            }
            break;
    }
    if (row.timed) replylog::elapsed(row.opName, watch);
    return false;
}

}  // namespace

bool ZVConnector::sendEmail(std::string from, std::string toemailid, std::string message, std::string subject,
                            std::string userid, std::string publicshare, std::string replyto, std::string& error) {
    // Wire format: field order as the server reads it.
    return sendMail(*this, SEND_EMAIL,
                    {{"from", from},
                     {"toemailid", toemailid},
                     {"message", message},
                     {"subject", subject},
                     {"userid", userid},
                     {"publicshare", publicshare},
                     {"replyto", replyto}},
                    toemailid, error);
}

bool ZVConnector::sendShareToEmail(std::string from, std::string toemailid, std::string sharename,
                                   std::string sharelocation, std::string url, std::string message,
                                   std::string publicshare, std::string replyto, std::string userid,
                                   std::string& error) {
    return sendMail(*this, SHARE_TO_EMAIL,
                    {{"from", from},
                     {"toemailid", toemailid},
                     {"sharename", sharename},
                     {"sharelocation", sharelocation},
                     {"url", url},
                     {"message", message},
                     {"publicshare", publicshare},
                     {"replyto", replyto},
                     {"userid", userid}},
                    toemailid, error);
}

bool ZVConnector::createProfileOnInvite(const std::string& email, std::string& error) {
    return sendMail(*this, CREATE_PROFILE, {{"email", email}}, email, error);
}

}  // namespace Zarvex
