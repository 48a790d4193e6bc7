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
#include <limits>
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

namespace {
// A size line or trailer line longer than this is not a reply we read.
constexpr std::size_t kMaxFramingLine = 4096;
constexpr int kMaxTrailerLines = 64;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

ChunkedBodyStream::Buf::Buf(Poco::Net::HTTPClientSession& session)
    : session_(session), pending_(0), buffer_(kBulkBlockSize) {
    session_.drainBuffer(pending_);
}

void ChunkedBodyStream::Buf::fill() {
    if (raw_ != rawEnd_) return;
    if (!pendingServed_) {
        pendingServed_ = true;
        raw_ = pending_.begin();
        rawEnd_ = pending_.begin() + pending_.size();
        if (raw_ != rawEnd_) return;
    }
    const int n = session_.socket().receiveBytes(buffer_.data(), static_cast<int>(buffer_.size()));
    if (n <= 0) throw Poco::IOException("the chunked reply ended before its last chunk");
    raw_ = buffer_.data();
    rawEnd_ = buffer_.data() + n;
}

char ChunkedBodyStream::Buf::next() {
    fill();
    return *raw_++;
}

std::string ChunkedBodyStream::Buf::line() {
    std::string text;
    for (;;) {
        const char c = next();
        if (c == '\n') break;
        if (text.size() >= kMaxFramingLine) throw Poco::DataFormatException("chunk framing line too long");
        text += c;
    }
    if (text.empty() || text.back() != '\r') throw Poco::DataFormatException("chunk framing line not ended by CR LF");
    text.pop_back();
    return text;
}

std::uint64_t ChunkedBodyStream::Buf::chunkSize() {
    const std::string text = line();
    std::size_t at = 0;
    std::uint64_t size = 0;
    for (int digit; at < text.size() && (digit = hexDigit(text[at])) >= 0; ++at) {
        if (at >= 15) throw Poco::DataFormatException("chunk size too large");
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    if (at == 0) throw Poco::DataFormatException("chunk size line \"" + text.substr(0, 64) + "\" holds no size");
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] != ';') throw Poco::DataFormatException("chunk size line holds other text");
    return size;
}

ChunkedBodyStream::Buf::int_type ChunkedBodyStream::Buf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (done_) return traits_type::eof();
    while (chunkLeft_ == 0) {
        if (inChunk_) {
            if (next() != '\r' || next() != '\n') throw Poco::DataFormatException("chunk data not followed by CR LF");
            inChunk_ = false;
        }
        chunkLeft_ = chunkSize();
        if (chunkLeft_ == 0) {
            for (int lines = 0; !line().empty(); ++lines)
                if (lines >= kMaxTrailerLines) throw Poco::DataFormatException("chunked reply trailer too long");
            done_ = true;
            return traits_type::eof();
        }
        inChunk_ = true;
    }
    fill();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, static_cast<std::uint64_t>(rawEnd_ - raw_)));
    char* begin = const_cast<char*>(raw_);
    setg(begin, begin, begin + n);
    raw_ += n;
    chunkLeft_ -= n;
    return traits_type::to_int_type(*gptr());
}

ChunkedBodyStream::ChunkedBodyStream(Poco::Net::HTTPClientSession& session) : std::istream(nullptr), buf_(session) {
    rdbuf(&buf_);
}

ChunkedBodyStream::~ChunkedBodyStream() = default;

void ChunkedBodyStream::drain() { ignore(std::numeric_limits<std::streamsize>::max()); }

std::unique_ptr<ChunkedBodyStream> strictChunkedBody(Poco::Net::HTTPClientSession& session,
                                                     const Poco::Net::HTTPResponse& response) {
    if (!response.getChunkedTransferEncoding()) return nullptr;
    return std::make_unique<ChunkedBodyStream>(session);
}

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
    StaticUtils::splitFolder(path, name, folder, StaticUtils::FolderSeparator::SlashOnly);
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
/// A whole decimal number of digits only (no sign, blank or other text), within int64.
bool parseDecimal(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

/// Exactly "bytes first-last/total" ("*" total = -1), first <= last < total. False otherwise.
bool parseContentRange(const std::string& text, std::int64_t& first, std::int64_t& last, std::int64_t& total) {
    const std::string unit = "bytes ";
    if (text.compare(0, unit.size(), unit) != 0) return false;
    const std::size_t dash = text.find('-', unit.size());
    const std::size_t slash = dash == std::string::npos ? dash : text.find('/', dash + 1);
    if (slash == std::string::npos) return false;
    if (!parseDecimal(text.substr(unit.size(), dash - unit.size()), first) ||
        !parseDecimal(text.substr(dash + 1, slash - dash - 1), last))
        return false;
    const std::string rest = text.substr(slash + 1);
    if (rest == "*")
        total = -1;
    else if (!parseDecimal(rest, total))
        return false;
    return first <= last && (total == -1 || last < total);
}
}  // namespace

bool downloadReplyFits(int status, const std::string& contentLength, const std::string& contentRange,
                       std::int64_t start, std::int64_t end, std::string& why) {
    std::int64_t length = -1;
    if (!contentLength.empty() && !parseDecimal(contentLength, length)) {
        why = "unreadable Content-Length \"" + contentLength + "\"";
        return false;
    }
    if (status != 206) return true;
    std::int64_t first = 0, last = 0, total = -1;
    if (!parseContentRange(contentRange, first, last, total)) {
        why = contentRange.empty() ? std::string("partial content without Content-Range")
                                   : "unreadable Content-Range \"" + contentRange + "\"";
        return false;
    }
    if (length != last - first + 1) {
        why = "Content-Length \"" + contentLength + "\" is not the size of " + contentRange;
        return false;
    }
    const bool wholeFileEnd = total != -1 && last + 1 == total;
    if (start == -1 && end == -1) {
        // Partial content for a whole download: only a range covering the whole file will do.
        if (first != 0 || !wholeFileEnd) {
            why = "partial content (" + contentRange + ") for a whole download";
            return false;
        }
    } else if (start == -1) {
        if (!wholeFileEnd || last - first + 1 > end) {
            why = "Content-Range " + contentRange + " is not the last " + std::to_string(end) + " bytes";
            return false;
        }
    } else if (first != start || (end != -1 && last > end)) {
        why = "Content-Range " + contentRange + " is not inside the asked " + rangeHeaderValue(start, end);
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
    // A chunked reply's length is its framing: any Content-Length beside it does not count.
    const bool chunked = response.getChunkedTransferEncoding();
    const std::string contentLength = chunked ? std::string() : response.get(Poco::Net::HTTPMessage::CONTENT_LENGTH, "");
    std::string why;
    if (!downloadReplyFits(status, contentLength, response.get("Content-Range", ""), start, end, why)) {
        Poco::LogStream(Poco::Logger::get(ZVLoggers::ROOT)).error()
            << opName << " : Reply not saved: " << why << std::endl;
        error = "Failed: Download reply does not match the request";
        return false;
    }
    const std::int64_t writeAt = status == Poco::Net::HTTPResponse::HTTP_OK ? -1 : start;
    if (chunked) {
        ChunkedBodyStream framed(session);
        return connector.saveResponseToFile(framed, localPath, writeAt, -1, error);
    }
    const std::int64_t length = response.getContentLength64();
    if (length >= 0) {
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
