#pragma once

// Log helpers of the share, search, metadata, e-mail and version requests: the elapsed-time line,
// and record dumps and reply texts with every password-like value masked, since log files are
// sent to the server on request.

#include <Poco/Logger.h>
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

/// xml with the contents of every element whose name holds "password" (any case) replaced by
/// MASK: plain text, CDATA and child elements alike. An element that is never closed (a reply cut
/// off) has everything after its start tag masked, so no share password reaches the log.
inline std::string maskPasswords(const std::string& xml) {
    const std::string lower = Poco::toLower(xml);
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    };
    std::string out;
    std::string::size_type pos = 0;
    while (pos < xml.size()) {
        const auto lt = xml.find('<', pos);
        if (lt == std::string::npos) break;
        auto nameEnd = lt + 1;
        while (nameEnd < xml.size() && isNameChar(xml[nameEnd])) ++nameEnd;
        const std::string name = lower.substr(lt + 1, nameEnd - lt - 1);
        const auto gt = xml.find('>', nameEnd);
        // End tags, comments, CDATA, declarations and other elements pass as they are.
        if (name.empty() || !isSecretName(name) || gt == std::string::npos || xml[gt - 1] == '/') {
            out.append(xml, pos, nameEnd - pos);
            pos = nameEnd;
            continue;
        }
        out.append(xml, pos, gt + 1 - pos);
        out += MASK;
        const auto close = lower.find("</" + name, gt + 1);
        if (close == std::string::npos) return out;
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

}  // namespace replylog
}  // namespace Zarvex
