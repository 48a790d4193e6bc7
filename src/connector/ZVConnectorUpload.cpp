// Uploads: a local file into a server folder, in chunks over one connection (with the percent sent
// readable by the notifier) or in one request. A chunk counts as accepted only when the server
// says so plainly, so a refusal never passes for success and the user's change is never dropped.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/BandwidthLimiter.h"
#include "connector/TransferUtils.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>

namespace Zarvex {

namespace {

/// Upload replies are a line of text; more than this is not kept.
constexpr std::size_t kReplyCap = 64 * 1024;

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }

/// Runs a clean-up when the scope ends, on every path.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

/// Counts one running upload in ZVConnector::m_UploadInProgress while it lives.
class UploadCounter {
public:
    UploadCounter() { ++ZVConnector::m_UploadInProgress; }
    ~UploadCounter() { --ZVConnector::m_UploadInProgress; }
    UploadCounter(const UploadCounter&) = delete;
    UploadCounter& operator=(const UploadCounter&) = delete;
};

/// Thrown when fewer file bytes could be read than the request announced; the request is then
/// broken and its connection must not be used again.
class ShortReadError : public Poco::IOException {
public:
    explicit ShortReadError(const std::string& text) : Poco::IOException(text) {}
};

struct UploadReply {
    int status = 0;
    std::string body;
};

/// Sends one multipart request of contentBytes file bytes written by writeContent (to the request
/// stream or straight to the session's socket; it returns how many it wrote) and reads the reply. Throws Poco's exceptions, ShortReadError on a short file.
UploadReply sendMultipart(const ZVConnector& connector, Poco::Net::HTTPClientSession& session,
                          const std::string& target, const std::string& fileName, std::int64_t contentBytes,
                          int timeoutSeconds, const std::function<std::int64_t(std::ostream&)>& writeContent) {
    const MultipartEnvelope envelope = makeMultipartEnvelope(fileName);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPMessage::HTTP_1_1);
    connector.createPostMessage(request, target);
    request.setContentType(envelope.contentType());
    request.setContentLength64(envelope.contentLength(contentBytes));
    session.setTimeout(Poco::Timespan(timeoutSeconds, 0));
    std::ostream& out = session.sendRequest(request);
    // The closing boundary is a small last write: without this it waits for the peer's delayed
    // acknowledgement on every chunk.
    session.socket().setNoDelay(true);
    out << envelope.opening;
    out.flush();  // on the wire before file bytes that may go straight to the socket
    const std::int64_t written = writeContent(out);
    if (written != contentBytes)
        throw ShortReadError("local file gave " + std::to_string(written) + " of " + std::to_string(contentBytes) +
                             " bytes");
    out << envelope.closing;
    out.flush();
    if (!out) throw Poco::IOException("sending the upload failed");

    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    UploadReply reply;
    reply.status = static_cast<int>(response.getStatus());
    reply.body = readBodyCapped(in, kReplyCap);
    return reply;
}

/// The connection failed or timed out: the server, not the local file, is what went wrong.
bool isNetworkFailure(const Poco::Exception& e) {
    return dynamic_cast<const Poco::Net::NetException*>(&e) != nullptr ||
           dynamic_cast<const Poco::TimeoutException*>(&e) != nullptr;
}

/// Logs the status and body of an upload reply and decides it; a refusal fills error.
bool acceptReply(const char* opName, const UploadReply& reply, std::string& error) {
    Poco::LogStream log(rootLog());
    if (reply.status == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED)
        log.error() << opName << " : Invalid Credentials :" << reply.status << " : " << std::endl;
    else if (reply.status != Poco::Net::HTTPResponse::HTTP_OK)
        log.error() << opName << " : Bad HTTP Status :" << reply.status << " : " << std::endl;
    log.trace() << opName << " : Response String : [" << reply.body << "]" << std::endl;
    if (isUploadAccepted(reply.status, reply.body)) return true;
    error = removeCrLf(reply.body);
    if (error.empty()) error = "Failed: HTTP status " + std::to_string(reply.status) + " without reply text";
    return false;
}

std::string uploadTarget(const std::string& appName, const std::string& serverFolder) {
    return MORVIX_UPLOADFILE_COMMAND + appName + "&path=" + ZVConnector::encode(serverFolder) + "&expandzip=0";
}

/// The session of an upload, or null (logged, error set) when the connector is not signed in.
std::unique_ptr<Poco::Net::HTTPClientSession> openUploadSession(const ZVConnector& connector, const char* opName,
                                                                std::string& error) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session =
        openSignedInSession(connector, connector.baseUri(), std::string(opName) + " : Not authenticated. Cannot upload file",
                            "Failed: No Authentication to Upload File", error);
    if (session) session->setKeepAlive(true);  // one connection carries every chunk
    return session;
}

/// The name the server stores: that of the source (the cached file) when given, not the copy's.
std::string uploadedName(const std::string& localPath, const std::string& sourcePath) {
    std::string name;
    std::string unusedFolder;
    splitFolder(sourcePath.empty() ? localPath : sourcePath, name, unusedFolder);
    return name;
}

/// Opens the file to send (the standard stream reads whole blocks straight into the copy buffer).
bool openUploadSource(std::ifstream& file, const std::string& localPath, std::string& error) {
    file.open(localPath, std::ios::in | std::ios::binary);
    if (file.is_open() && file.good()) return true;
    error = "Failed: Opening File for upload";
    return false;
}

/// The success lines of a whole upload; sizeLabel differs between the two operations.
void logUploaded(const char* opName, const char* sizeLabel, const std::string& localPath, std::int64_t size,
                 TransferClock& clock) {
    Poco::LogStream log(rootLog());
    log.debug() << opName << " : File" << localPath << sizeLabel << size << " uploaded successfully" << std::endl;
    clock.stop();
    log.information() << opName << " Elapsed time = " << clock.seconds() << " secs, Size = " << size
                      << ", Speed=" << getPrintableSpeedValue(static_cast<std::uint64_t>(size), clock.micros())
                      << std::endl;
}

}  // namespace

bool ZVConnector::chunkedUploadFile(const std::string& serverFolder, const std::string& localPath,
                                    std::string& error, Poco::Event& cancel, std::string appName,
                                    std::int64_t chunkSize, std::string date, std::string sourcePath) {
    noteFailure(false);
    UploadCounter counting;
    TransferClock clock;
    Poco::LogStream log(rootLog());
    std::string key;
    bool progressKept = false;
    auto setProgress = [&](int percent) {
        Poco::Mutex::ScopedLock lock(uploadProgressMutex_);
        uploadProgress_[key] = percent;
        progressKept = true;
    };
    ScopeExit dropProgress([&]() {
        if (!progressKept) return;
        Poco::Mutex::ScopedLock lock(uploadProgressMutex_);
        uploadProgress_.erase(key);
    });
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session = openUploadSession(*this, "chunkedUploadFile", error);
        if (!session) return false;
        const std::string fileName = uploadedName(localPath, sourcePath);
        log.trace() << "chunkedUploadFile" << " : chunked Upload file [" << localPath << "] to [" << serverFolder
                    << "]" << std::endl;

        std::int64_t size = 0;
        Poco::File local(localPath);
        if (local.exists()) {
            size = static_cast<std::int64_t>(local.getSize());
            if (date.empty()) date = UtilGetUTCTimeStrFromUTCTimestamp(local.getLastModified().utcTime());
        }
        std::ifstream file;
        if (!openUploadSource(file, localPath, error)) return false;
        if (chunkSize <= 0 && size > 0) {
            error = "Failed: Invalid chunk size " + std::to_string(chunkSize);
            return false;
        }
        BandwidthLimiter& limiter = BandwidthLimiter::getBWLimiterInstance();
        const std::int64_t limit = limiter.uploadLimit();

        key = serverFolder + "/" + fileName;
        std::int64_t offset = 0;
        std::int64_t remaining = size;
        for (;;) {
            if (cancel.tryWait(0)) {
                log.error() << "chunkedUploadFile" << " : upload canceled by user request..." << std::endl;
                error = "Canceled by user";
                return false;
            }
            if (remaining == 0) return true;  // the server has it all, whatever happened to the source since
            if (!sourcePath.empty() && !Poco::File(sourcePath).exists()) {
                log.error() << "chunkedUploadFile" << " : upload aborted as original file already deleted from cache."
                            << std::endl;
                setLastError("File upload aborted because original file is deleted");
                return false;
            }

            std::int64_t chunk = std::min(chunkSize, remaining);
            setProgress(static_cast<int>(offset * 100 / size));
            if (limit != -1) {
                chunk = limiter.reserveBW_upload(chunk, -1);
                if (chunk <= 0) continue;  // woken without budget: ask again
            }
            const bool complete = remaining - chunk == 0;
            if (complete) setProgress(100);
            log.trace() << "chunkedUploadFile" << " : Chunk [" << offset << "] to [" << offset + chunk << "]"
                        << complete << std::endl;

            const std::string target = uploadTarget(appName, serverFolder) + "&offset=" + std::to_string(offset) +
                                       (complete ? "&complete=1" : "&complete=0") + "&date=" + date +
                                       "&overwrite=1";
            const UploadReply reply = sendMultipart(*this, *session, target, fileName, chunk, 300,
                                                    [&](std::ostream&) { return sendToSession(*session, file, chunk); });
            if (!acceptReply("chunkedUploadFile", reply, error)) {
                noteFailure(reply.status >= 500);
                return false;
            }
            if (complete) logUploaded("chunkedUploadFile", " with size", localPath, size, clock);
            offset += chunk;
            remaining -= chunk;
        }
    } catch (const Poco::Exception& e) {
        noteFailure(isNetworkFailure(e));
        log.error() << "chunkedUploadFile" << " : [" << e.displayText() << "] with message [" << e.message() << "]"
                    << std::endl;
        error = "Failed: " + e.displayText();
    } catch (const std::exception& e) {
        log.error() << "chunkedUploadFile" << " Exception [" << e.what() << "] caught " << std::endl;
        error = std::string("Failed: ") + e.what();
    } catch (...) {
        log.error() << "chunkedUploadFile" << " Unknown Exception" << std::endl;
        error = "Failed: Unknown Exception";
    }
    return false;
}

bool ZVConnector::uploadFile(const std::string& serverFolder, const std::string& localPath, std::string& error,
                             const std::string& appName, std::int64_t /*unused*/, std::string sourcePath) {
    noteFailure(false);
    UploadCounter counting;
    TransferClock clock;
    Poco::LogStream log(rootLog());
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session = openUploadSession(*this, "uploadFile", error);
        if (!session) return false;
        const std::string fileName = uploadedName(localPath, sourcePath);
        log.trace() << "uploadFile" << " : Upload file [" << localPath << "] to [" << serverFolder << "]"
                    << std::endl;
        // A missing file fails here, through the exception path.
        Poco::File local(localPath);
        const auto size = static_cast<std::int64_t>(local.getSize());
        const std::string date = UtilGetUTCTimeStrFromUTCTimestamp(local.getLastModified().utcTime());
        std::ifstream file;
        if (!openUploadSource(file, localPath, error)) return false;
        BandwidthLimiter& limiter = BandwidthLimiter::getBWLimiterInstance();
        const std::int64_t limit = limiter.uploadLimit();
        auto writeContent = [&](std::ostream& out) -> std::int64_t {
            if (limit == -1) return sendToSession(*session, file, size);
            // Paced: never taken while nothing sets a limit.
            std::int64_t sent = 0;
            while (sent < size) {
                const std::int64_t granted = limiter.reserveBW_upload(size - sent, -1);
                if (granted <= 0) continue;
                const std::int64_t copied = copyStream64(file, out, granted);
                sent += copied;
                if (copied < granted) break;
            }
            return sent;
        };
        const std::string target = uploadTarget(appName, serverFolder) + "&date=" + date + "&overwrite=1";
        const UploadReply reply = sendMultipart(*this, *session, target, fileName, size, 120, writeContent);
        if (!acceptReply("uploadFile", reply, error)) {
            noteFailure(reply.status >= 500);
            return false;
        }
        logUploaded("uploadFile", " with size:", localPath, size, clock);
        return true;
    } catch (const Poco::Exception& e) {
        noteFailure(isNetworkFailure(e));
        log.error() << "uploadFile" << " : [" << e.displayText() << "] with message [" << e.message() << "]"
                    << std::endl;
        error = "Failed: " + e.displayText();
    } catch (...) {
        log.error() << "uploadFile" << " Unknown Exception" << std::endl;
        error = "Failed: Unknown Exception";
    }
    return false;
}

void ZVConnector::getCurrentUploadList(UploadProgressMap& progress) {
    progress.clear();
    Poco::Mutex::ScopedLock lock(uploadProgressMutex_);
    progress = uploadProgress_;
}

}  // namespace Zarvex
