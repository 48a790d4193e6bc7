#pragma once

// Helpers of the share, search, metadata, e-mail and version requests: the request row they share,
// the hand-back and single-record result rules, the elapsed-time line, and record dumps and reply
// texts with every password-like value masked, since log files are sent to the server on request.

#include <Poco/Logger.h>
#include <Poco/Stopwatch.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "common/ZVConnectorXmlParser.h"
#include "common/ZVLog.h"
#include "connector/ZVConnector.h"

namespace Zarvex {
namespace replylog {

/// How a secret stands in a log line, as in the settings dumps.
inline const std::string& MASK = SECRET_MASK;

namespace detail {
inline void elapsedLine(const std::string& head, const Poco::Stopwatch& watch) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (!log.information()) return;
    const auto micros = std::max<Poco::Timestamp::TimeDiff>(watch.elapsed(), 1);
    std::ostringstream line;
    line << head << " Elapsed time = " << static_cast<float>(micros) / 1000000.0f << " secs";
    log.information(line.str());
}
}  // namespace detail

/// "op :  Elapsed time = S secs" at information level. S is the watch's microseconds (at least 1)
/// in seconds, single precision.
inline void elapsed(const std::string& op, const Poco::Stopwatch& watch) { detail::elapsedLine(op + " : ", watch); }

/// "op : [path] :  Elapsed time = S secs"; the brackets stand even for an empty path (the search
/// dialog asks for the metadata sets with none).
inline void elapsedFor(const std::string& op, const std::string& path, const Poco::Stopwatch& watch) {
    detail::elapsedLine(op + " : [" + path + "] : ", watch);
}

/// Whether a record key or element name carries a password ("sharepassword", "Password"...).
inline bool isSecretName(const std::string& name) {
    return Poco::toLower(name).find("password") != std::string::npos;
}

namespace detail {
inline bool isXmlNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

/// The '>' that ends the tag whose name ends at `from`, outside quoted attribute values; npos when
/// the tag never ends.
inline std::string::size_type tagEnd(const std::string& xml, std::string::size_type from) {
    char quote = 0;
    for (auto at = from; at < xml.size(); ++at) {
        const char c = xml[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string::npos;
}

/// Where the end tag of `name` (lower case) begins in `lower` from `from` on: "</name" followed by
/// '>' or a blank, so a longer name never counts. npos when there is none.
inline std::string::size_type endTag(const std::string& lower, const std::string& name, std::string::size_type from) {
    const std::string open = "</" + name;
    for (auto at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
        const auto next = at + open.size();
        if (next < lower.size() && (lower[next] == '>' || std::isspace(static_cast<unsigned char>(lower[next]))))
            return at;
    }
    return std::string::npos;
}

/// Whether `lower` holds markup that could hide or move an element's end: a comment, CDATA, a
/// declaration or processing instruction, or the start of another password-like element.
inline bool holdsTrickyMarkup(const std::string& lower) {
    if (lower.find("<!") != std::string::npos || lower.find("<?") != std::string::npos) return true;
    for (auto lt = lower.find('<'); lt != std::string::npos; lt = lower.find('<', lt + 1)) {
        auto end = lt + 1;
        while (end < lower.size() && isXmlNameChar(lower[end])) ++end;
        if (end > lt + 1 && lower.substr(lt + 1, end - lt - 1).find("password") != std::string::npos) return true;
    }
    return false;
}
}  // namespace detail

/// xml with the contents of every element whose name holds "password" (any case) replaced by
/// MASK: plain text and child elements alike. Whatever could make the end of such an element hard
/// to find (a start tag that never ends, a missing end tag, a comment, CDATA, a processing
/// instruction or another password element inside) masks everything after its start tag, so no
/// share password reaches the log, whatever shape the reply takes.
inline std::string maskPasswords(const std::string& xml) {
    const std::string lower = Poco::toLower(xml);
    std::string out;
    std::string::size_type pos = 0;
    while (pos < xml.size()) {
        const auto lt = xml.find('<', pos);
        if (lt == std::string::npos) break;
        auto nameEnd = lt + 1;
        while (nameEnd < xml.size() && detail::isXmlNameChar(xml[nameEnd])) ++nameEnd;
        const std::string name = lower.substr(lt + 1, nameEnd - lt - 1);
        // End tags, comments, CDATA, declarations and other elements pass as they are.
        if (name.empty() || !isSecretName(name)) {
            out.append(xml, pos, nameEnd - pos);
            pos = nameEnd;
            continue;
        }
        const auto gt = detail::tagEnd(xml, nameEnd);
        if (gt == std::string::npos) return out.append(xml, pos, nameEnd - pos) + MASK;
        out.append(xml, pos, gt + 1 - pos);
        pos = gt + 1;
        if (xml[gt - 1] == '/') continue;  // an empty element
        out += MASK;
        const auto close = detail::endTag(lower, name, pos);
        if (close == std::string::npos || detail::holdsTrickyMarkup(lower.substr(pos, close - pos))) return out;
        pos = close;
    }
    if (pos < xml.size()) out.append(xml, pos, std::string::npos);
    return out;
}

/// The records at debug level in the reply reader's dump form, password values masked.
inline void dumpRecords(const RecordList& meta, const RecordList& records) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (!log.debug()) return;
    auto line = [&](const std::string& key, const std::string& value) {
        log.debug(key + " : " + (isSecretName(key) ? MASK : value));
    };
    log.debug(" === META DATA  ===");
    for (const auto& rec : meta)
        if (rec)
            for (const auto& [k, v] : *rec) line(k, v);
    log.debug(" === RECORD DATA  ===");
    for (const auto& rec : records) {
        if (rec)
            for (const auto& [k, v] : *rec) line(k, v);
        log.debug(" ********************************** ");
    }
}

/// A caller-made form field name is written unencoded, so it must not be able to add or split
/// fields: letters, digits, "_", "-" and "." only.
inline bool isPlainFieldName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    });
}

// ------------------------------------------------------------------ request rows and result rules

/// The row these families share: a POST with the operation's own texts, the request line at trace
/// level, an exception logged as the operation's name directly followed by the display text. The
/// records come back for the operation (or its caller) to judge.
inline RequestSpec familySpec(const std::string& opName, const std::string& path, const std::string& recordName,
                              int timeoutSeconds, std::vector<RequestField> fields,
                              const std::string& notAuthenticatedLog, const std::string& notAuthenticatedError = {}) {
    RequestSpec spec(path, recordName, opName, timeoutSeconds,
                     RequestGate::signedIn(notAuthenticatedLog, notAuthenticatedError));
    spec.fields = std::move(fields);
    spec.log.requestLine = true;
    spec.log.exceptionSeparator = "";
    return spec;
}

/// Runs a request whose records go back as they came: once the reply parsed, records and (when
/// given) meta replace the caller's lists; on any failure both stay as they were.
inline bool handBack(ZVConnector& connector, const RequestSpec& spec, RequestReply& reply, RecordList& records,
                     RecordList* meta = nullptr) {
    if (!connector.runRequest(spec, reply)) return false;
    records = reply.records;
    if (meta) *meta = reply.meta;
    return true;
}

inline bool handBack(ZVConnector& connector, const RequestSpec& spec, RecordList& records,
                     RecordList* meta = nullptr) {
    RequestReply reply;
    return handBack(connector, spec, reply, records, meta);
}

/// A timed reading request (metadata sets, versions): handBack, and on failure error receives the
/// not-authenticated text or failurePrefix followed by the display text. Every exchange that was
/// sent ends with the elapsed-time line for elapsedPath.
inline bool readTimed(ZVConnector& connector, const RequestSpec& spec, const std::string& elapsedPath,
                      const std::string& failurePrefix, RecordList& meta, RecordList& records, std::string& error) {
    Poco::Stopwatch watch;
    watch.start();
    RequestReply reply;
    const bool ok = handBack(connector, spec, reply, records, &meta);
    if (reply.outcome == RequestReply::Outcome::NotAuthenticated) {
        error = reply.errorText;
        return false;  // nothing was sent: no elapsed-time line
    }
    if (!ok) error = failurePrefix + reply.exceptionText;
    elapsedFor(spec.opName, elapsedPath, watch);
    return ok;
}

/// How the single record of a change reply decides.
enum class Verdict {
    Accepted,    ///< exactly one record, its outcome key holds SUCCESS_VALUE
    Refused,     ///< exactly one record with any other outcome
    WrongCount,  ///< no record or several: neither done nor refused
};

/// The verdict on records; a refusal's reason is the record's reasonKey value (empty when absent).
inline Verdict judgeSingle(const RecordList& records, const std::string& outcomeKey, const std::string& reasonKey,
                           std::string& reason) {
    if (records.size() != 1) return Verdict::WrongCount;
    if (recordValue(records.front(), outcomeKey) == SUCCESS_VALUE) return Verdict::Accepted;
    reason = recordValue(records.front(), reasonKey);
    return Verdict::Refused;
}

/// What a change request (metadata attach, detach and save; version delete and make-live) says.
struct ChangeTexts {
    std::string elapsedPath;       ///< inside the elapsed-time line's brackets
    std::string failurePrefix;     ///< error text of an exception, before the display text
    std::string wrongCountPrefix;  ///< error text of a reply with no record or several, before the count
    std::string successLine;       ///< trace line once the change is done
    bool elapsedAfterSuccess = false;
    bool logReply = false;              ///< read the reply whole and trace it as "<op> : DATA = <reply>"
    bool failureSetsLastError = false;  ///< a refusal or wrong count also becomes the last error
};

/// Runs a change request: done only for exactly one "command" record whose result is "1". A
/// refusal gives the server's message; a reply with no record or several is a failure with a text
/// of its own, never taken as done.
inline bool runChange(ZVConnector& connector, RequestSpec spec, const ChangeTexts& texts, std::string& error) {
    Poco::Stopwatch watch;
    watch.start();
    spec.reading.bufferReply = texts.logReply;
    RequestReply reply;
    connector.runRequest(spec, reply);
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    bool done = false;
    if (reply.outcome == RequestReply::Outcome::NotAuthenticated) {
        error = reply.errorText;
        return false;  // nothing was sent: no elapsed-time line
    }
    if (reply.outcome == RequestReply::Outcome::Failed) {
        error = texts.failurePrefix + reply.exceptionText;
    } else {
        if (texts.logReply && log.trace()) log.trace(spec.opName + " : DATA = " + reply.body);
        std::string reason;
        switch (judgeSingle(reply.records, RESULT_KEY, MESSAGE_KEY, reason)) {
            case Verdict::Accepted:
                done = true;
                if (log.trace()) log.trace(texts.successLine);
                break;
            case Verdict::Refused:
                error = reason;
                break;
            case Verdict::WrongCount:
                error = texts.wrongCountPrefix + std::to_string(reply.records.size()) +
                        " command records instead of one";
                log.error(error);
                break;
        }
        if (!done && texts.failureSetsLastError) connector.setLastError(error);
    }
    if (!done || texts.elapsedAfterSuccess) elapsedFor(spec.opName, texts.elapsedPath, watch);
    return done;
}

}  // namespace replylog
}  // namespace Zarvex
