// Downloads: a server file (whole or a byte range, one redirect at most) or the login picture into
// a local file. Bodies stream from the socket to the file; a body counts only when it is whole, so
// the engine's cache never takes a cut-off file for the real contents.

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
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <algorithm>
#include <fstream>

namespace Zarvex {

namespace {

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }

std::int64_t fileSize(const std::string& path) {
    try {
        return static_cast<std::int64_t>(Poco::File(path).getSize());
    } catch (const Poco::Exception&) {
        return 0;
    }
}

const DownloadStatusTexts DOWNLOAD_TEXTS{"downloadFile", DOWNLOAD_UNAUTHORIZED_ERROR, true};
const DownloadStatusTexts IMAGE_TEXTS{
    "getCustomImage", "Failed: Got Server Unauthorized Error. No Authentication to get custom image file", false};

/// Sends one download GET of target (with the Range when not empty) and receives the reply's head.
/// withCookies false drops the session cookies: they belong to the server, never to another origin.
std::istream& sendDownloadRequest(const ZVConnector& connector, Poco::Net::HTTPClientSession& session,
                                  const std::string& target, const std::string& range, bool withCookies,
                                  Poco::Net::HTTPResponse& response) {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPMessage::HTTP_1_1);
    connector.createGetMessage(request, target);
    if (!withCookies) request.erase(Poco::Net::HTTPRequest::COOKIE);
    if (!range.empty()) request.set("Range", range);
    session.setTimeout(Poco::Timespan(120, 0));
    session.sendRequest(request);
    return session.receiveResponse(response);
}

}  // namespace

std::string ZVConnector::getPrintableSpeedValue(std::uint64_t bytes, std::uint64_t microseconds) {
    return Zarvex::getPrintableSpeedValue(bytes, microseconds);
}

bool ZVConnector::saveResponseToFile(std::istream& body, const std::string& localPath, std::int64_t start,
                                     std::int64_t contentLength, std::string& error) {
    Poco::LogStream log(rootLog());
    // A whole download goes to a sibling temporary file that replaces localPath only once it is
    // complete: a broken transfer then leaves the old file, never a cut-off one under its name.
    // The standard file stream writes large blocks in one system call each (Poco's file stream
    // splits every write into 4 KiB ones).
    std::unique_ptr<Poco::TemporaryFile> partFile;
    std::unique_ptr<std::ofstream> out;
    try {
        if (start == -1) {
            std::string folder = Poco::Path(localPath).parent().toString();
            if (folder.empty()) folder = ".";
            partFile = std::make_unique<Poco::TemporaryFile>(folder);
            out = std::make_unique<std::ofstream>(partFile->path(), std::ios::out | std::ios::binary | std::ios::trunc);
        } else {
            // Kept as it is: the range overwrites from start on, the rest stays.
            if (!Poco::File(localPath).exists()) Poco::File(localPath).createFile();
            out = std::make_unique<std::ofstream>(localPath, std::ios::out | std::ios::in | std::ios::binary);
            if (out->is_open() && !ZVConnectorlargeFileSeekgOut(*out, start)) out->setstate(std::ios::failbit);
        }
    } catch (const Poco::Exception&) {
        out.reset();
    }
    if (!out || !out->is_open() || !out->good()) {
        log.error() << "saveResponseToFile" << ": Unable to create file for writing:  " << localPath << std::endl;
        error = "Failed: Unable to create local file for writing";
        return false;
    }

    BandwidthLimiter& limiter = BandwidthLimiter::getBWLimiterInstance();
    const std::int64_t limit = limiter.downloadLimit();
    std::int64_t received = 0;
    if (limit == -1 || contentLength == -1) {
        received = copyStreamCounted(body, *out);
    } else {
        // Paced: never taken while nothing sets a limit.
        std::int64_t remaining = contentLength;
        while (remaining > 0 && body.good() && out->good()) {
            const std::int64_t granted = limiter.reserveBW_download(remaining, -1);
            if (granted <= 0) continue;
            const std::int64_t copied = copyStream64(body, *out, granted);
            received += copied;
            remaining -= copied;
            if (copied < granted) break;
        }
    }
    out->close();

    std::string failure;
    if (out->fail()) {
        failure = "Failed: Unable to write local file";
    } else if (body.bad()) {
        failure = "Failed: Download interrupted after " + std::to_string(received) + " bytes";
    } else if (contentLength >= 0 && received < contentLength) {
        failure = "Failed: Download incomplete, received " + std::to_string(received) + " of " +
                  std::to_string(contentLength) + " bytes";
    }
    if (!failure.empty()) {
        log.error() << "saveResponseToFile" << ": " << failure << " for " << localPath
                    << (start == -1 ? "" : " (range left incomplete)") << std::endl;
        error = failure;
        return false;  // the temporary file goes with partFile
    }
    if (partFile) {
        try {
            partFile->renameTo(localPath);
            partFile->keep();
        } catch (const Poco::Exception& e) {
            log.error() << "saveResponseToFile" << ": Unable to create file for writing:  " << localPath << " "
                        << e.displayText() << std::endl;
            error = "Failed: Unable to create local file for writing";
            return false;
        }
    }
    if (limit != -1 && contentLength == -1) {
        log.information() << "saveResponseToFile" << ": Bandwidth limits not used for download of file :  "
                          << localPath << std::endl;
        error = "Bandwidth limits not used, since content length not present in HTTP response header";
    }
    return true;
}

bool ZVConnector::downloadFile(const std::string& serverPath, const std::string& fileName,
                               const std::string& localPath, std::string& error, const std::string& appName,
                               std::int64_t start, std::int64_t end) {
    TransferClock clock;
    Poco::LogStream log(rootLog());
    try {
        const Poco::URI base = baseUri();
        std::unique_ptr<Poco::Net::HTTPClientSession> session =
            openSignedInSession(*this, base, "downloadFile : Not authenticated. Cannot get download file",
                                "Failed: No Authentication to Download File", error);
        if (!session) return false;
        std::string target = MORVIX_DOWNLOADFILE_COMMAND + "?filepath=" + encode(serverPath) +
                             "&filename=" + encode(fileName);
        if (!appName.empty()) target += "&app=" + encode(appName);
        target += "&redirect=1";
        log.trace() << "downloadFile" << " : Downloading file [" << fileName << "] in path [" << serverPath
                    << "] to [" << localPath << "]" << " HTTP Command: " << target << std::endl;

        const std::string range = rangeHeaderValue(start, end);
        Poco::Net::HTTPResponse response;
        std::istream& body = sendDownloadRequest(*this, *session, target, range, true, response);
        const int status = static_cast<int>(response.getStatus());

        if (status == Poco::Net::HTTPResponse::HTTP_FOUND && response.has("Location")) {
            const std::string location = response.get("Location");
            log.debug() << "downloadFile" << " : Download redirect to " << location << std::endl;
            session.reset();
            RedirectTarget redirect;
            std::string why;
            if (!resolveRedirect(Poco::URI(base, target), location, redirect, why)) {
                log.error() << "downloadFile" << " : Bad redirect location: " << why << std::endl;
                error = "Failed: Bad redirect location for Download File";
                return false;
            }
            std::unique_ptr<Poco::Net::HTTPClientSession> second = openSession(redirect.uri);
            Poco::Net::HTTPResponse redirected;
            std::istream& redirectedBody =
                sendDownloadRequest(*this, *second, redirect.target, range, redirect.sameOrigin, redirected);
            const int redirectedStatus = static_cast<int>(redirected.getStatus());
            if (!isSavedDownloadStatus(redirectedStatus))
                return failDownloadStatus(DOWNLOAD_TEXTS, redirectedStatus, redirectedBody, error);
            if (!saveDownloadBody(*this, "downloadFile", *second, redirected, redirectedBody, localPath, start, end, error))
                return false;
            clock.stop();
            const std::int64_t size = fileSize(localPath);
            log.information() << "downloadFile" << " : " << serverPath << " Download time = " << clock.seconds()
                              << " seconds, Speed=" << getPrintableSpeedValue(size, clock.micros()) << std::endl;
            return true;
        }
        if (!isSavedDownloadStatus(status)) return failDownloadStatus(DOWNLOAD_TEXTS, status, body, error);

        log.trace() << "downloadFile" << " Begin saving to " << localPath << " Size = "
                    << response.getContentLength64() << std::endl;
        if (!saveDownloadBody(*this, "downloadFile", *session, response, body, localPath, start, end, error)) return false;
        clock.stop();
        const std::int64_t size = fileSize(localPath);
        log.information() << "downloadFile" << " : " << serverPath << "/" << fileName
                          << " Download time = " << clock.seconds() << " seconds, Size = " << size
                          << "bytes Speed=" << getPrintableSpeedValue(size, clock.micros()) << std::endl;
        return true;
    } catch (const Poco::Exception& e) {
        log.error() << "downloadFile" << " : [" << e.displayText() << "] with message [" << e.message() << "]"
                    << std::endl;
        error = "Failed:" + e.displayText();
        return false;
    }
}

bool ZVConnector::getCustomImage(const std::string& localPath, std::string& error) {
    Poco::LogStream log(rootLog());
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session =
            openSignedInSession(*this, baseUri(), "getCustomImage : Not authenticated. Cannot get custom image file",
                                "Failed: No Authentication to get custom image file", error);
        if (!session) return false;
        Poco::Net::HTTPRequest request(Poco::Net::HTTPMessage::HTTP_1_1);
        createGetMessage(request, "/core/getcustomimage?type=login");
        session->setTimeout(Poco::Timespan(120, 0));
        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        const int status = static_cast<int>(response.getStatus());
        if (!isSavedDownloadStatus(status)) return failDownloadStatus(IMAGE_TEXTS, status, body, error);
        return saveDownloadBody(*this, "getCustomImage", *session, response, body, localPath, -1, -1, error);
    } catch (const Poco::Exception& e) {
        log.error() << "getCustomImage" << " : [" << e.displayText() << "] with message [" << e.message() << "]"
                    << std::endl;
        error = "Failed:" + e.displayText();
        return false;
    }
}

}  // namespace Zarvex
