#pragma once

// Pieces shared by the downloads and uploads of ZVConnector: bounded stream copies, the stepped
// seek of large output files, the speed text of the log lines, the upload's date text and
// multipart envelope, and the checks the transfers apply to what the server sends back.

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Stopwatch.h>
#include <Poco/URI.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Zarvex {

class ZVConnector;

/// The connection of one transfer to the connector's server, or null when the connector is not
/// signed in: then nothing is sent, notAuthenticatedLog goes to the log at error level and error
/// is set to notAuthenticatedError. Throws Poco's exceptions (an address that does not parse).
std::unique_ptr<Poco::Net::HTTPClientSession> openSignedInSession(const ZVConnector& connector,
                                                                  const Poco::URI& base,
                                                                  const std::string& notAuthenticatedLog,
                                                                  const std::string& notAuthenticatedError,
                                                                  std::string& error);

/// A stopwatch started on construction, read as the transfer log lines print it.
class TransferClock {
public:
    TransferClock() { watch_.start(); }
    void stop() { watch_.stop(); }
    /// Elapsed microseconds, at least 1 (speeds divide by it).
    std::uint64_t micros() const;
    /// micros() in seconds, single precision.
    float seconds() const;

private:
    Poco::Stopwatch watch_;
};

/// Copies at most n bytes from in to out through one 8192-byte buffer; stops early at the end of
/// in or when either stream fails. Returns the number of bytes written.
std::int64_t copyStream64(std::istream& in, std::ostream& out, std::int64_t n);

/// Block size of whole-body copies (file <-> socket): large blocks keep the system calls per
/// GiB few enough for loopback and LAN speeds.
constexpr std::size_t kBulkBlockSize = 256 * 1024;

/// Copies in to out until in ends, in kBulkBlockSize blocks. Returns the bytes written; stops
/// when out fails (check out's state).
std::int64_t copyStreamCounted(std::istream& in, std::ostream& out);

/// Copies at most n bytes of in straight to the session's socket (after sendRequest, in place of
/// the request stream, whose 4 KiB buffer would cost a system call per 4 KiB). Returns the bytes
/// sent; throws Poco's network exceptions.
std::int64_t sendToSession(Poco::Net::HTTPClientSession& session, std::istream& in, std::int64_t n);

/// The rest of a fixed-length reply body read straight from the session's socket in large
/// blocks (bytes the session had already buffered come first). Use in place of the stream
/// receiveResponse returned, for that one reply; the session must not be used afterwards.
/// A network error sets badbit; the end comes after `length` bytes or when the peer closes.
class SessionBodyStream : public std::istream {
public:
    SessionBodyStream(Poco::Net::HTTPClientSession& session, std::int64_t length);
    ~SessionBodyStream() override;

private:
    class Buf : public std::streambuf {
    public:
        Buf(Poco::Net::HTTPClientSession& session, std::int64_t length);

    protected:
        int_type underflow() override;

    private:
        Poco::Net::HTTPClientSession& session_;
        std::int64_t remaining_;
        Poco::Buffer<char> pending_;
        bool pendingServed_ = false;
        std::vector<char> buffer_;
    };
    Buf buf_;
};

/// The rest of a chunked reply body, read straight from the session's socket (bytes the session
/// had already buffered come first) and decoded strictly. It ends cleanly only after the last,
/// zero-length chunk and its trailer: a peer that closes before (the library's own chunked stream
/// reports that as a plain end of body) or framing that does not parse sets badbit. Use in place
/// of the stream receiveResponse returned, for that one reply; the session must not be used
/// afterwards.
class ChunkedBodyStream : public std::istream {
public:
    explicit ChunkedBodyStream(Poco::Net::HTTPClientSession& session);
    ~ChunkedBodyStream() override;

    /// The last chunk and the trailer arrived: the body is whole.
    bool complete() const { return buf_.complete(); }
    /// Reads and drops what is left of the body (a reader may stop at the end of its own data,
    /// before the last chunk); afterwards complete() tells whether the body was whole.
    void drain();

private:
    class Buf : public std::streambuf {
    public:
        explicit Buf(Poco::Net::HTTPClientSession& session);
        bool complete() const { return done_; }

    protected:
        int_type underflow() override;

    private:
        /// Makes raw bytes available; throws when the peer closed.
        void fill();
        /// The next raw byte of the connection; throws when the peer closed.
        char next();
        /// One framing line without its CR LF; throws when it is too long or not ended by CR LF.
        std::string line();
        /// The size of the next chunk from its size line (an extension after ";" is allowed).
        std::uint64_t chunkSize();

        Poco::Net::HTTPClientSession& session_;
        Poco::Buffer<char> pending_;
        std::vector<char> buffer_;
        const char* raw_ = nullptr;     // unread raw bytes: [raw_, rawEnd_)
        const char* rawEnd_ = nullptr;
        bool pendingServed_ = false;
        std::uint64_t chunkLeft_ = 0;   // data bytes of the current chunk not yet handed out
        bool inChunk_ = false;          // a chunk's data has begun: its CR LF is still to come
        bool done_ = false;
    };
    Buf buf_;
};

/// The body stream to read a reply of session through so that a cut-off shows: a
/// ChunkedBodyStream for a chunked reply, else null (read the library's stream).
std::unique_ptr<ChunkedBodyStream> strictChunkedBody(Poco::Net::HTTPClientSession& session,
                                                     const Poco::Net::HTTPResponse& response);

/// StaticUtils::seekInSteps under this name: moves the write position of stream to offset from
/// the beginning, in steps of at most 2^31 - 1 (the largest the stream's offset type is guaranteed
/// to take). True when the whole offset was covered; failures are logged on "root".
bool ZVConnectorlargeFileSeekgOut(std::ostream& stream, std::int64_t offset);

/// "<n> GB/s", "MB/s", "KB/s" or "Bytes/s", the unit chosen by the byte count. microseconds >= 1.
std::string getPrintableSpeedValue(std::uint64_t bytes, std::uint64_t microseconds);

/// A UTC time value (100 ns units since 1582-10-15, Poco::Timestamp::UtcTimeVal) as
/// "YYYY-MM-DD HH:MM:SS" percent-encoded for a query ("2021-03-04%2005%3A06%3A07").
std::string UtilGetUTCTimeStrFromUTCTimestamp(std::int64_t utcTime);

/// StaticUtils::splitFolder at "/" alone ("\\" is a character of a name here): name = the last piece; every other piece is appended to folder followed by "/" (folder is
/// appended to, not cleared). An empty path changes nothing.
void splitFolder(const std::string& path, std::string& name, std::string& folder);

/// Value of the "Range" header: "bytes=" + start + "-" + end, a -1 end left out; "" when both -1.
std::string rangeHeaderValue(std::int64_t start, std::int64_t end);

/// The multipart/form-data frame around one upload's file bytes. Wire format: the server reads the
/// single part named "filedata" and its file name.
struct MultipartEnvelope {
    std::string boundary;  ///< random per request, so file contents cannot collide with a fixed one
    std::string opening;   ///< boundary line, disposition and type headers, blank line
    std::string closing;   ///< CR LF and the closing boundary line
    /// The request's Content-Type value.
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary; }
    /// Content-Length of a request carrying contentBytes file bytes.
    std::int64_t contentLength(std::int64_t contentBytes) const {
        return static_cast<std::int64_t>(opening.size() + closing.size()) + contentBytes;
    }
};

/// The envelope for a file named fileName, with a fresh random boundary.
MultipartEnvelope makeMultipartEnvelope(const std::string& fileName);

/// fileName made safe as a quoted header parameter: '"', CR and LF percent-encoded (%22, %0D,
/// %0A), as browsers send form file names, so a name can neither end the quote nor add headers.
std::string escapeDispositionFileName(const std::string& fileName);

/// An upload reply accepts the chunk only with status 200 and a body holding "OK" or "Succeeded"
/// as a whole word ("TOKEN" or "BLOCKED" do not count).
bool isUploadAccepted(int httpStatus, const std::string& body);

/// text without any CR LF pair (how a refused upload's reply becomes the error text).
std::string removeCrLf(const std::string& text);

/// Reads at most cap bytes of in into a text and discards the rest of the stream.
std::string readBodyCapped(std::istream& in, std::size_t cap);

/// Whether a 200/206 download reply may be saved for a request of start..end (-1 = open; start -1
/// with an end asks for the last `end` bytes). Every number is read strictly (decimal digits only,
/// no sign, no blank, nothing after it). False (with why) for a Content-Length that is not such a
/// number, or a 206 that does not name its part exactly: its Content-Range must read "bytes
/// first-last/total" (total may be "*"), its Content-Length must be last - first + 1 (a chunked
/// reply passes "" and so never fits as a 206), and the part must be the one asked for: the whole
/// file for a whole download, the file's last bytes (at most `end`) for a suffix, else beginning
/// at start and ending at end at the latest. Anything else would save bytes as a whole file or
/// write them where they do not belong.
bool downloadReplyFits(int status, const std::string& contentLength, const std::string& contentRange,
                       std::int64_t start, std::int64_t end, std::string& why);

/// The error text of a 401 to a file or version download.
inline const std::string DOWNLOAD_UNAUTHORIZED_ERROR =
    "Failed: Got Server Unauthorized Error. No Authentication to Download File";
/// The error text of a download answered with a status that is neither saved nor named apart.
inline const std::string DOWNLOAD_BAD_STATUS_ERROR = "Failed: Bad HTTP Status for Download File";

/// How a status that is not saved ends one kind of download.
struct DownloadStatusTexts {
    std::string opName;             ///< begins each log line
    std::string unauthorizedError;  ///< the error text of a 401
    bool forbiddenBodyIsError;      ///< a 403's body (at most 64 KiB) is the error text; else a bad status
};

/// Whether a download reply of that status is saved (200 and 206).
bool isSavedDownloadStatus(int status);

/// The failure of a download reply that is not saved: 401, 403 (when texts says so) or any other
/// status, each logged at error level and its body read and dropped. Always false.
bool failDownloadStatus(const DownloadStatusTexts& texts, int status, std::istream& body, std::string& error);

/// Saves a 200/206 reply to a request for start..end through connector.saveResponseToFile. A 200
/// carries the whole file even when a range was asked, so it replaces the file; a 206 is written
/// from start on, once its headers show it is the part that was asked for (downloadReplyFits). A
/// body of announced length is read straight from the socket in large blocks, a chunked one
/// through ChunkedBodyStream (so a cut-off chunked body fails and replaces nothing), one of unknown
/// length through the library's reply stream body.
bool saveDownloadBody(ZVConnector& connector, const std::string& opName, Poco::Net::HTTPClientSession& session,
                      const Poco::Net::HTTPResponse& response, std::istream& body, const std::string& localPath,
                      std::int64_t start, std::int64_t end, std::string& error);

/// Where a download redirect leads: the Location resolved against the address it answered.
struct RedirectTarget {
    Poco::URI uri;           ///< absolute, scheme "http" or "https"
    std::string target;      ///< request target to send (the absolute address)
    bool sameOrigin = false; ///< same scheme, host and port as the server: cookies may go along
};

/// Resolves location against request, the absolute address of the request that was redirected
/// (server address + request target), so "blob?x" lands beside it, not at the server's root.
/// sameOrigin compares with request's scheme, host and port. False (with why) for an empty or
/// unparsable Location, a scheme other than http/https, no host, or characters that could split
/// the request line.
bool resolveRedirect(const Poco::URI& request, const std::string& location, RedirectTarget& out,
                     std::string& why);

}  // namespace Zarvex
