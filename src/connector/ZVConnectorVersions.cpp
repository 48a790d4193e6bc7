// Version requests: list, delete and promote are rows on runRequest; the download streams the body
// to disk through saveResponseToFile, so it builds its message itself and ends on the download
// helpers (sign-in gate, status texts).

#include "connector/ZVConnector.h"

#include <Poco/Logger.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Stopwatch.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/TransferUtils.h"
#include "connector/ZVConnectorReplyLog.h"

namespace Zarvex {

namespace {

// Every version request waits up to 300 s: the server may have to fetch old versions from storage.
constexpr int VERSION_TIMEOUT = 300;

/// One version request, fixed part.
struct VersionRow {
    const char* opName;
    const std::string& path;
    const char* notAuthenticatedLog;
    const char* notAuthenticatedError;
    const char* exceptionPrefix;   ///< then the folder, pathSeparator, the file name, the display text
    const char* pathSeparator;
    const char* successTrace;      ///< change requests: after "folder/name" on success
};

const VersionRow LIST{"getVersions", MORVIX_GETFILEVERSIONS_COMMAND, "Not authenticated. Cannot get file versions",
                      "Failed: No Authentication to get file versions", "Failed getVersions for: ", " ", ""};
const VersionRow DELETE{"deleteVersion", MORVIX_DELETEFILEVERSION_COMMAND,
                        "Not authenticated. Cannot delete file version",
                        "Failed: No Authentication to delete file version", "Failed deleteVersion for: ", "/",
                        " : delete version successful!"};
const VersionRow MAKE_LIVE{"makeFileVersionLive", MORVIX_MAKEFILEVERSIONLIVE_COMMAND,
                           "Not authenticated. Cannot make file version live",
                           "Failed: No Authentication to make file version live", "Failed make live verrsion for: ",
                           "/", " : make live version successful!"};
const VersionRow DOWNLOAD{"downloadVersionedFile", MORVIX_DOWNLOADFILEVERSION_COMMAND,
                          "Not authenticated. Cannot download file version",
                          "Failed: No Authentication to download file version", "Failed downloadVersion for: ", "/",
                          ""};

/// Wire format: folder and name encoded, the file id as the server gave it (encoded only when it
/// holds a character that could split the form).
std::vector<RequestField> versionFields(const std::string& filepath, const std::string& filename,
                                        const std::string* fileid) {
    std::vector<RequestField> fields = {{"filepath", filepath}, {"filename", filename}};
    if (fileid) fields.push_back({"fileid", *fileid, !replylog::isPlainFieldName(*fileid)});
    return fields;
}

RequestSpec versionSpec(const VersionRow& row, std::vector<RequestField> fields) {
    return replylog::familySpec(row.opName, row.path,
                                row.path == MORVIX_GETFILEVERSIONS_COMMAND ? GET_VERSION_RECORD : COMMAND_RECORD,
                                VERSION_TIMEOUT, std::move(fields), row.notAuthenticatedLog,
                                row.notAuthenticatedError);
}

std::string exceptionText(const VersionRow& row, const std::string& filepath, const std::string& filename,
                          const std::string& displayText) {
    return row.exceptionPrefix + filepath + row.pathSeparator + filename + displayText;
}

/// A version download's statuses: a 403 is a bad status like any other.
const DownloadStatusTexts VERSION_DOWNLOAD_TEXTS{DOWNLOAD.opName, DOWNLOAD_UNAUTHORIZED_ERROR, false};

/// Deletes or promotes one version; the reply is traced whole and a failure is also the last error.
bool changeVersion(ZVConnector& connector, const VersionRow& row, const std::string& filepath,
                   const std::string& filename, const std::string& fileid, std::string& error) {
    const std::string detail = filepath + "/" + filename;
    replylog::ChangeTexts texts;
    texts.elapsedPath = detail;
    texts.failurePrefix = exceptionText(row, filepath, filename, "");
    texts.wrongCountPrefix = std::string("Failed ") + row.opName + " for: " + detail + " : Unexpected reply from server: ";
    texts.successLine = detail + row.successTrace;
    texts.logReply = true;
    texts.failureSetsLastError = true;
    return replylog::runChange(connector, versionSpec(row, versionFields(filepath, filename, &fileid)), texts, error);
}

}  // namespace

bool ZVConnector::getVersions(const std::string& filepath, const std::string& filename, RecordList& meta,
                              RecordList& versions, std::string& error) {
    return replylog::readTimed(*this, versionSpec(LIST, versionFields(filepath, filename, nullptr)),
                               filepath + "/" + filename, exceptionText(LIST, filepath, filename, ""), meta,
                               versions, error);
}

bool ZVConnector::deleteVersion(const std::string& filepath, const std::string& filename, const std::string& fileid,
                                std::string& error) {
    return changeVersion(*this, DELETE, filepath, filename, fileid, error);
}

bool ZVConnector::makeFileVersionLive(const std::string& filepath, const std::string& filename,
                                      const std::string& fileid, std::string& error) {
    return changeVersion(*this, MAKE_LIVE, filepath, filename, fileid, error);
}

bool ZVConnector::downloadVersionedFile(const std::string& filepath, const std::string& filename,
                                        const std::string& fileid, const std::string& localPath,
                                        std::string& error) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    const std::string op = DOWNLOAD.opName;
    Poco::Stopwatch watch;
    watch.start();
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session =
            openSignedInSession(*this, baseUri(), DOWNLOAD.notAuthenticatedLog, DOWNLOAD.notAuthenticatedError, error);
        if (!session) return false;
        const std::vector<RequestField> fields = versionFields(filepath, filename, &fileid);
        const std::string form = buildForm(fields);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPMessage::HTTP_1_1);
        createPostMessage(request, DOWNLOAD.path);
        session->setTimeout(Poco::Timespan(VERSION_TIMEOUT, 0));
        if (log.trace()) log.trace(getSetting(URL_KEY) + DOWNLOAD.path + " " + buildForm(fields, true));
        request.setContentLength(static_cast<std::streamsize>(form.size()));
        request.setContentType("application/x-www-form-urlencoded");
        session->sendRequest(request) << form;

        Poco::Net::HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        const int status = static_cast<int>(response.getStatus());
        if (status == Poco::Net::HTTPResponse::HTTP_OK) {
            // -1 -1: a whole download, so the local file is replaced from its beginning.
            if (!saveDownloadBody(*this, op, *session, response, body, localPath, -1, -1, error)) return false;
            replylog::elapsedFor(op, filepath + "/" + filename, watch);
            return true;
        }
        if (status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT) {
            // No range was asked for: a part of the version must not stand in for the whole.
            log.error(op + " : Partial content received for a whole version: 206");
            readBodyCapped(body, 0);
            error = "Failed: Server sent only part of the file version";
            return false;
        }
        return failDownloadStatus(VERSION_DOWNLOAD_TEXTS, status, body, error);
    } catch (const Poco::Exception& e) {
        log.error(op + e.displayText());
        error = exceptionText(DOWNLOAD, filepath, filename, e.displayText());
        replylog::elapsedFor(op, filepath + "/" + filename, watch);
        return false;
    }
}

}  // namespace Zarvex
