#include "connector/TransferUtils.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnector.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Net/MultipartWriter.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace Zarvex {

namespace {
constexpr std::size_t kBlockSize = 8192;

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool containsWord(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool endsWord = end == text.size() || !isWordChar(text[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}
}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> openSignedInSession(const ZVConnector& connector,
                                                                  const Poco::URI& base,
                                                                  const std::string& notAuthenticatedLog,
                                                                  const std::string& notAuthenticatedError,
                                                                  std::string& error) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session = connector.openSession(base);
    if (connector.isAuthenticated()) return session;
    Poco::Logger::get(ZVLoggers::ROOT).error(notAuthenticatedLog);
    error = notAuthenticatedError;
    return nullptr;
}

std::uint64_t TransferClock::micros() const {
    return static_cast<std::uint64_t>(std::max<Poco::Timestamp::TimeDiff>(watch_.elapsed(), 1));
}

float TransferClock::seconds() const { return static_cast<float>(micros()) / 1000000.0f; }

std::int64_t copyStream64(std::istream& in, std::ostream& out, std::int64_t n) {
    char buffer[kBlockSize];
    std::int64_t written = 0;
    std::streamsize block = kBlockSize;
    while (n > 0 && in.good() && out.good()) {
        block = static_cast<std::streamsize>(std::min<std::int64_t>(n, block));
        in.read(buffer, block);
        const std::streamsize got = in.gcount();
        if (got > 0) {
            out.write(buffer, got);
            if (!out) break;
            n -= got;
            written += got;
        }
    }
    return written;
}

std::int64_t copyStreamCounted(std::istream& in, std::ostream& out) {
    std::vector<char> buffer(kBulkBlockSize);
    std::int64_t written = 0;
    while (in.good() && out.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        out.write(buffer.data(), got);
        if (!out) break;
        written += got;
    }
    return written;
}

std::int64_t sendToSession(Poco::Net::HTTPClientSession& session, std::istream& in, std::int64_t n) {
    std::vector<char> buffer(kBulkBlockSize);
    std::int64_t sent = 0;
    while (n > 0 && in.good()) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::int64_t>(n, buffer.size())));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        for (std::streamsize at = 0; at < got;) {
            const int done = session.socket().sendBytes(buffer.data() + at, static_cast<int>(got - at));
            if (done <= 0) throw Poco::IOException("the connection closed while sending");
            at += done;
        }
        n -= got;
        sent += got;
    }
    return sent;
}

SessionBodyStream::Buf::Buf(Poco::Net::HTTPClientSession& session, std::int64_t length)
    : session_(session), remaining_(length), pending_(0), buffer_(kBulkBlockSize) {
    session_.drainBuffer(pending_);
}

SessionBodyStream::Buf::int_type SessionBodyStream::Buf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (remaining_ <= 0) return traits_type::eof();
    if (!pendingServed_) {
        pendingServed_ = true;
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(pending_.size(), remaining_));
        if (n > 0) {
            remaining_ -= n;
            setg(pending_.begin(), pending_.begin(), pending_.begin() + n);
            return traits_type::to_int_type(*gptr());
        }
    }
    const int n = session_.socket().receiveBytes(
        buffer_.data(), static_cast<int>(std::min<std::int64_t>(remaining_, buffer_.size())));
    if (n <= 0) return traits_type::eof();  // the peer closed early: the caller counts the bytes
    remaining_ -= n;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
}

SessionBodyStream::SessionBodyStream(Poco::Net::HTTPClientSession& session, std::int64_t length)
    : std::istream(nullptr), buf_(session, length) {
    rdbuf(&buf_);
}

SessionBodyStream::~SessionBodyStream() = default;

bool ZVConnectorlargeFileSeekgOut(std::ostream& stream, std::int64_t offset) {
    return StaticUtils::seekInSteps(stream, offset, "ZVConnectorlargeFileSeekgOut");
}

std::string getPrintableSpeedValue(std::uint64_t bytes, std::uint64_t microseconds) {
    const float seconds = static_cast<float>(microseconds) / 1000000.0f;
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    static const Unit units[] = {
        {1ull << 30, " GB/s"}, {1ull << 20, " MB/s"}, {1ull << 10, " KB/s"}, {1, " Bytes/s"}};
    std::ostringstream text;
    for (const Unit& unit : units) {
        if (bytes >= unit.size || unit.size == 1) {
            const float value = static_cast<float>(bytes) / static_cast<float>(unit.size) / seconds;
            text << value << unit.name;
            break;
        }
    }
    return text.str();
}

std::string UtilGetUTCTimeStrFromUTCTimestamp(std::int64_t utcTime) {
    const Poco::DateTime when(Poco::Timestamp::fromUtcTime(utcTime));
    std::string encoded;
    Poco::URI::encode(Poco::DateTimeFormatter::format(when, "%Y-%m-%d %H:%M:%S"), URL_SPECIAL_CHARS,
                      encoded);
    return encoded;
}

void splitFolder(const std::string& path, std::string& name, std::string& folder) {
    StaticUtils::splitFolder(path, name, folder, StaticUtils::FolderSeparator::Slash);
}

std::string rangeHeaderValue(std::int64_t start, std::int64_t end) {
    if (start == -1 && end == -1) return std::string();
    std::string value = "bytes=";
    if (start != -1) value += std::to_string(start);
    value += "-";
    if (end != -1) value += std::to_string(end);
    return value;
}

std::string escapeDispositionFileName(const std::string& fileName) {
    std::string out;
    out.reserve(fileName.size());
    for (char c : fileName) {
        switch (c) {
            case '"': out += "%22"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out += c;
        }
    }
    return out;
}

MultipartEnvelope makeMultipartEnvelope(const std::string& fileName) {
    MultipartEnvelope envelope;
    envelope.boundary = Poco::Net::MultipartWriter::createBoundary();
    envelope.opening = "--" + envelope.boundary + "\r\n" +
                       "Content-Disposition: form-data; name=\"filedata\"; filename=\"" +
                       escapeDispositionFileName(fileName) + "\"\r\n" +
                       "Content-Type: application/octet-stream\r\n\r\n";
    envelope.closing = "\r\n--" + envelope.boundary + "--\r\n";
    return envelope;
}

bool isUploadAccepted(int httpStatus, const std::string& body) {
    return httpStatus == 200 && (containsWord(body, "OK") || containsWord(body, "Succeeded"));
}

std::string removeCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string readBodyCapped(std::istream& in, std::size_t cap) {
    std::string body;
    char buffer[kBlockSize];
    while (in.good()) {
        in.read(buffer, kBlockSize);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        if (body.size() < cap) body.append(buffer, std::min<std::size_t>(got, cap - body.size()));
    }
    return body;
}

namespace {
/// "bytes first-last/total" ("*" total = -1). False when the text has another form.
bool parseContentRange(const std::string& text, std::int64_t& first, std::int64_t& last, std::int64_t& total) {
    std::istringstream in(text);
    std::string unit;
    char dash = 0, slash = 0;
    if (!(in >> unit >> first >> dash >> last >> slash) || unit != "bytes" || dash != '-' || slash != '/')
        return false;
    std::string rest;
    in >> rest;
    if (rest == "*") {
        total = -1;
    } else {
        try {
            std::size_t used = 0;
            total = std::stoll(rest, &used);
            if (used != rest.size()) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return first >= 0 && last >= first && (total == -1 || last < total);
}
}  // namespace

bool downloadReplyFits(int status, const std::string& contentLength, const std::string& contentRange,
                       std::int64_t start, std::int64_t end, std::string& why) {
    if (!contentLength.empty() && contentLength.find('-') != std::string::npos) {
        why = "negative Content-Length " + contentLength;
        return false;
    }
    if (status != 206) return true;
    std::int64_t first = 0, last = 0, total = -1;
    const bool hasRange = !contentRange.empty();
    if (hasRange && !parseContentRange(contentRange, first, last, total)) {
        why = "unreadable Content-Range \"" + contentRange + "\"";
        return false;
    }
    if (start == -1 && end == -1) {
        // Partial content for a whole download: only a range covering the whole file will do.
        if (!hasRange || first != 0 || total == -1 || last + 1 != total) {
            why = "partial content (" + (hasRange ? contentRange : std::string("no Content-Range")) +
                  ") for a whole download";
            return false;
        }
        return true;
    }
    if (start >= 0 && hasRange && first != start) {
        why = "Content-Range " + contentRange + " does not begin at " + std::to_string(start);
        return false;
    }
    return true;
}

bool isSavedDownloadStatus(int status) {
    return status == Poco::Net::HTTPResponse::HTTP_OK || status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT;
}

bool failDownloadStatus(const DownloadStatusTexts& texts, int status, std::istream& body, std::string& error) {
    // A 403 body becomes the error text; more than this is not read into memory.
    constexpr std::size_t kForbiddenBodyCap = 64 * 1024;
    Poco::LogStream log(Poco::Logger::get(ZVLoggers::ROOT));
    if (status == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED) {
        log.error() << texts.opName << " : Invalid Credentials" << std::endl;
        readBodyCapped(body, 0);
        error = texts.unauthorizedError;
    } else if (status == Poco::Net::HTTPResponse::HTTP_FORBIDDEN && texts.forbiddenBodyIsError) {
        error = readBodyCapped(body, kForbiddenBodyCap);
        if (error.empty()) error = "Failed: File Access Forbidden.";
        log.error() << texts.opName << " : Forbidden Access" << error << std::endl;
    } else {
        log.error() << texts.opName << " : Bad HTTP Status: " << status << std::endl;
        readBodyCapped(body, 0);
        error = DOWNLOAD_BAD_STATUS_ERROR;
    }
    return false;
}

bool saveDownloadBody(ZVConnector& connector, const std::string& opName, Poco::Net::HTTPClientSession& session,
                      const Poco::Net::HTTPResponse& response, std::istream& body, const std::string& localPath,
                      std::int64_t start, std::int64_t end, std::string& error) {
    const int status = static_cast<int>(response.getStatus());
    std::string why;
    if (!downloadReplyFits(status, response.get(Poco::Net::HTTPMessage::CONTENT_LENGTH, ""),
                           response.get("Content-Range", ""), start, end, why)) {
        Poco::LogStream(Poco::Logger::get(ZVLoggers::ROOT)).error()
            << opName << " : Reply not saved: " << why << std::endl;
        error = "Failed: Download reply does not match the request";
        return false;
    }
    const std::int64_t writeAt = status == Poco::Net::HTTPResponse::HTTP_OK ? -1 : start;
    const std::int64_t length = response.getContentLength64();
    if (length >= 0 && !response.getChunkedTransferEncoding()) {
        SessionBodyStream direct(session, length);
        return connector.saveResponseToFile(direct, localPath, writeAt, length, error);
    }
    return connector.saveResponseToFile(body, localPath, writeAt, length, error);
}

bool resolveRedirect(const Poco::URI& request, const std::string& location, RedirectTarget& out,
                     std::string& why) {
    if (location.empty()) {
        why = "empty Location";
        return false;
    }
    for (unsigned char c : location) {
        if (c <= 0x20 || c == 0x7f) {
            why = "Location holds blanks or control characters";
            return false;
        }
    }
    try {
        Poco::URI resolved(request);
        // The library reads "//host/x" as a path; it names another host with the request's scheme.
        resolved.resolve(location.compare(0, 2, "//") == 0 ? request.getScheme() + ":" + location : location);
        const std::string& scheme = resolved.getScheme();
        if (scheme != "http" && scheme != "https") {
            why = "unsupported scheme in Location";
            return false;
        }
        if (resolved.getHost().empty()) {
            why = "no host in Location";
            return false;
        }
        out.uri = resolved;
        // An absolute Location goes out exactly as received; a relative one as the address it
        // resolves to, so the request target is always absolute.
        const bool absolute = !Poco::URI(location).isRelative();
        resolved.setFragment(std::string());
        out.target = absolute && location.find('#') == std::string::npos ? location : resolved.toString();
        out.sameOrigin = scheme == request.getScheme() &&
                         Poco::icompare(resolved.getHost(), request.getHost()) == 0 &&
                         resolved.getPort() == request.getPort();
        return true;
    } catch (const Poco::Exception& e) {
        why = e.displayText();
        return false;
    }
}

}  // namespace Zarvex
