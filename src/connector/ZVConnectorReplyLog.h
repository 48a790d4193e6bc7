#pragma once

// Log helpers of the share, search, metadata, e-mail and version requests: the elapsed-time line,
// and record dumps and reply texts with every password-like value masked, since log files are
// sent to the server on request.

#include <Poco/Logger.h>
#include <Poco/RegularExpression.h>
#include <Poco/Stopwatch.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "common/ZVConnectorXmlParser.h"
#include "common/ZVLog.h"

namespace Zarvex {
namespace replylog {

/// How a secret stands in a log line, as in the settings dumps.
inline const std::string MASK = "*********";

/// "op : [detail] :  Elapsed time = S secs", or "op :  Elapsed time = S secs" without a detail, at
/// information level. S is the watch's microseconds (at least 1) in seconds, single precision.
inline void elapsed(const std::string& op, const std::string& detail, const Poco::Stopwatch& watch) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (!log.information()) return;
    const auto micros = std::max<Poco::Timestamp::TimeDiff>(watch.elapsed(), 1);
    std::ostringstream line;
    line << op << " : ";
    if (!detail.empty()) line << "[" << detail << "] : ";
    line << " Elapsed time = " << static_cast<float>(micros) / 1000000.0f << " secs";
    log.information(line.str());
}

/// Whether a record key or element name carries a password ("sharepassword", "Password"...).
inline bool isSecretName(const std::string& name) {
    return Poco::toLower(name).find("password") != std::string::npos;
}

/// xml with the text of every element whose name holds "password" replaced by MASK.
inline std::string maskPasswords(const std::string& xml) {
    static const Poco::RegularExpression element(
        "<([A-Za-z_][\\w.:-]*password[\\w.:-]*)(\\s[^>]*)?>.*?</\\1\\s*>",
        Poco::RegularExpression::RE_CASELESS | Poco::RegularExpression::RE_DOTALL);
    std::string out;
    std::string::size_type from = 0;
    Poco::RegularExpression::MatchVec m;
    int groups = 0;
    while (from < xml.size() && (groups = element.match(xml, from, m)) > 1) {
        const auto& whole = m[0];
        const std::string name = xml.substr(m[1].offset, m[1].length);
        // Groups past the last one that took part are not reported at all.
        const bool hasAttrs = groups > 2 && m[2].offset != std::string::npos;
        const std::string attrs = hasAttrs ? xml.substr(m[2].offset, m[2].length) : std::string();
        out.append(xml, from, whole.offset - from);
        out += "<" + name + attrs + ">" + MASK + "</" + name + ">";
        from = whole.offset + whole.length;
    }
    if (from < xml.size()) out.append(xml, from, std::string::npos);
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

}  // namespace replylog
}  // namespace Zarvex
