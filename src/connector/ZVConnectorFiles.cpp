// What the server knows about a path (listing, information, lock information, access details),
// server-side locks, and the operations that change the server's tree (delete, rename or move,
// create folder). Each is one RequestSpec row on runRequest.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <Poco/Logger.h>

namespace Zarvex {

namespace {

const std::string FILE_LOCK_INFO_RECORD = "filelockinfo";
const std::string FILE_LIST_FAILED = "Trouble retrieving file list.";
const std::string UNEXPECTED_COUNT = "Unexpected XML response. More than the expected records received!";

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }

/// A listing reader that also notes "command" records: the server answers a listing it refuses
/// with one, and without this the refusal would read as an empty folder.
class ListingHandler : public ZVXmlHandler {
public:
    ListingHandler() : ZVXmlHandler(ENTRY_RECORD) {}

    void startDocument() override {
        ZVXmlHandler::startDocument();
        refused_ = false;
        listing_ = false;
        inCommand_ = false;
        message_.clear();
    }
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
        ZVXmlHandler::startElement(uri, localName, qname, attributes);
        if (localName == "entries" || localName == ENTRY_RECORD || localName == "meta") listing_ = true;
        if (localName == COMMAND_RECORD) {
            inCommand_ = true;
            result_.clear();
            commandMessage_.clear();
        }
        leaf_ = localName;
        text_.clear();
    }
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        ZVXmlHandler::characters(ch, start, length);
        if (inCommand_) text_.append(ch + start, static_cast<std::size_t>(length));
    }
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override {
        ZVXmlHandler::endElement(uri, localName, qname);
        if (!inCommand_) return;
        if (localName == COMMAND_RECORD) {
            inCommand_ = false;
            if (result_ != SUCCESS_VALUE && !refused_) {
                refused_ = true;
                message_ = commandMessage_;
            }
        } else if (localName == leaf_) {
            if (localName == RESULT_KEY) result_ = text_;
            if (localName == MESSAGE_KEY) commandMessage_ = text_;
        }
    }

    /// A "command" record came whose result is not "1".
    bool refused() const { return refused_; }
    /// The "message" of the first such record.
    const std::string& message() const { return message_; }
    /// The reply holds what a listing holds (its "entries" element, an entry or its meta record):
    /// other XML, an error page say, is no listing, not an empty folder.
    bool isListing() const { return listing_; }

private:
    bool refused_ = false;
    bool listing_ = false;
    bool inCommand_ = false;
    std::string leaf_, text_, result_, commandMessage_, message_;
};

std::string decimal(long long value) { return std::to_string(value); }

/// Rows shared by the three tree-changing operations: one "command" record with result "1".
RequestSpec treeChangeSpec(const std::string& path, const std::string& opName, const std::string& notAuthLog,
                           const std::string& refusedLog, bool dump) {
    RequestSpec spec(path, COMMAND_RECORD, opName, 120, RequestGate::signedIn(notAuthLog));
    spec.gate.clearLastError = true;
    spec.result = ResultCheck::commandSuccess(UNEXPECTED_COUNT, refusedLog);
    spec.result.dumpOnUnexpectedCount = dump;
    spec.result.refusalSetsLastError = true;
    spec.log.requestLine = true;
    return spec;
}

/// The status line of a tree-changing reply is only logged.
void logStatus(const RequestReply& reply) {
    if (reply.httpStatus != 0 && rootLog().trace())
        rootLog().trace(std::to_string(reply.httpStatus) + " " + reply.reason);
}

}  // namespace

bool ZVConnector::getFileList(const std::string& path, RecordList& entries, RecordList& meta, std::string& error,
                              int showHidden, bool zvFlag, bool fileState) {
    ListingHandler handler;
    RequestSpec spec(MORVIX_GETFILELIST_COMMAND, ENTRY_RECORD, "getFileList", 300,
                     RequestGate::signedIn("Not authenticated. Cannot get File list",
                                           "Failed: No Authentication to get filelist"));
    spec.fields = {{"path", path}, {"showhidden", decimal(showHidden), false}};
    if (zvFlag) spec.fields.push_back({"zv", "1", false});
    if (fileState) spec.fields.push_back({"filestate", "1", false});
    spec.reading.handler = &handler;
    spec.reading.acceptGzip = true;
    spec.result.exceptionError = FILE_LIST_FAILED;
    spec.log.requestLine = true;
    spec.log.exceptionSeparator = " : Exception: ";
    spec.log.elapsedLevel = LEVEL_INFORMATION;
    spec.log.elapsedAfterException = true;
    spec.log.elapsedDetail = path;

    RequestReply reply;
    if (!runRequest(spec, reply)) {
        if (!reply.errorText.empty()) error = reply.errorText;
        return false;
    }
    // Only a reply the server means as a listing replaces what the caller holds.
    if (reply.httpStatus != 200 || handler.refused()) {
        rootLog().error("getFileList : [" + path + "] : refused, HTTP status " + std::to_string(reply.httpStatus) +
                        (handler.message().empty() ? std::string() : ", message: " + handler.message()));
        error = handler.message().empty() ? FILE_LIST_FAILED : FILE_LIST_FAILED + " " + handler.message();
        return false;
    }
    if (!handler.isListing()) {
        rootLog().error("getFileList : [" + path + "] : the reply is no listing");
        error = FILE_LIST_FAILED + " (the reply is no listing)";
        return false;
    }
    entries = reply.records;
    meta = reply.meta;
    return true;
}

namespace {
RequestSpec singleRecordSpec(const std::string& path, const std::string& key, const std::string& value,
                             const std::string& recordName, const std::string& opName) {
    RequestSpec spec(path, recordName, opName, 120, RequestGate::signedIn("Not authenticated. Cannot get File info"));
    spec.method = HttpMethod::Get;
    spec.fields = {{key, value}};
    spec.result = ResultCheck::exactlyOne("");
    spec.log.exceptionSeparator = "";
    return spec;
}
}  // namespace

bool ZVConnector::getFileInfo(const std::string& path, Record& info, bool* absent) {
    if (absent) *absent = false;
    RequestReply reply;
    if (!runRequest(singleRecordSpec(MORVIX_FILEINFO_COMMAND, "file", path, ENTRY_RECORD, "getFileInfo"), reply)) {
        if (absent)
            *absent = reply.outcome == RequestReply::Outcome::UnexpectedCount && reply.records.empty() &&
                      reply.httpStatus == 200;
        return false;
    }
    info = reply.records.front();
    return true;
}

bool ZVConnector::getFileLockInfo(const std::string& path, Record& lockInfo) {
    RequestReply reply;
    if (!runRequest(singleRecordSpec(MORVIX_FILELOCKINFO_COMMAND, "path", path, FILE_LOCK_INFO_RECORD,
                                     "getFileLockInfo"),
                    reply))
        return false;
    lockInfo = reply.records.front();
    return true;
}

bool ZVConnector::getAccessDetailsForPath(const std::string& path, RecordList& permissions) {
    RequestSpec spec(MORVIX_GETACCESSDETAILSFORPATH_COMMAND, PERMISSION_RECORD, "getAccessDetailsForPath", 120,
                     RequestGate::signedIn("Not authenticated. Cannot get access details for path"));
    spec.fields = {{"fullpath", path}};
    ZVXmlHandler handler(PERMISSION_RECORD);  // kept here for its dump of what came
    spec.reading.handler = &handler;
    spec.log.requestLine = true;
    spec.log.exceptionSeparator = "";
    RequestReply reply;
    if (!runRequest(spec, reply)) return false;
    handler.printParsedData();
    permissions = reply.records;
    return true;
}

namespace {
RequestSpec lockSpec(const std::string& path, const std::string& opName) {
    RequestSpec spec(path, COMMAND_RECORD, opName, 90, RequestGate::signedIn("Not authenticated. Cannot lock file"));
    spec.reading.bufferReply = true;  // small replies, logged whole
    spec.result = ResultCheck::commandSuccess("", "");
    spec.result.refusalSetsLastError = true;
    spec.log.requestLine = true;
    spec.log.exceptionSeparator = " [";
    spec.log.exceptionSuffix = "]";
    return spec;
}

bool finishLock(const std::string& opName, const RequestReply& reply, bool ok, const std::string& successText) {
    // Whenever a reply came its text is logged, also one that did not parse.
    if (reply.httpStatus != 0 && rootLog().trace()) rootLog().trace(opName + " : DATA = " + reply.body);
    if (ok) rootLog().trace(successText);
    return ok;
}
}  // namespace

bool ZVConnector::lockFile(const std::string& path, int readLock) {
    RequestSpec spec = lockSpec(MORVIX_LOCK_FILE_COMMAND, "lockFile");
    spec.fields = {{"path", path}, {"readlock", decimal(readLock), false}};
    RequestReply reply;
    const bool ok = runRequest(spec, reply);
    return finishLock("lockFile", reply, ok, path + " : lock successful!");
}

bool ZVConnector::unlockFile(const std::string& path) {
    RequestSpec spec = lockSpec(MORVIX_UNLOCK_FILE_COMMAND, "unlockFile");
    spec.fields = {{"path", path}};
    RequestReply reply;
    const bool ok = runRequest(spec, reply);
    return finishLock("unlockFile", reply, ok, "Unlock successful!");
}

bool ZVConnector::deleteRemoteFile(const std::string& folder, const std::string& name) {
    RequestSpec spec = treeChangeSpec(MORVIX_DELETE_COMMAND, "deleteRemoteFile",
                                      "Not authenticated. Cannot get delete remote file",
                                      "deleteRemoteFile: Delete failed. ", true);
    spec.fields = {{"path", folder}, {"name", name}};
    RequestReply reply;
    const bool ok = runRequest(spec, reply);
    logStatus(reply);
    if (ok) rootLog().trace("Delete of file " + name + " in folder " + folder + " Successful!");
    return ok;
}

bool ZVConnector::renameOrMoveRemoteFile(const std::string& from, const std::string& to, bool overwrite) {
    RequestSpec spec = treeChangeSpec(MORVIX_RENAME_COMMAND, "renameOrMoveRemoteFile",
                                      "Not authenticated. Cannot rename or move file",
                                      "renameOrMoveRemoteFile: Rename or Move failed. ", true);
    spec.fields = {{"fromname", from}, {"toname", to}};
    if (overwrite) spec.fields.push_back({"overwrite", "1", false});
    RequestReply reply;
    const bool ok = runRequest(spec, reply);
    logStatus(reply);
    if (ok) rootLog().trace("Rename or Move of File " + from + " to " + to + " Successful!");
    return ok;
}

bool ZVConnector::createRemoteFolder(const std::string& name, const std::string& folder) {
    RequestSpec spec = treeChangeSpec(MORVIX_CREATEFOLDER_COMMAND, "createRemoteFolder",
                                      "Not authenticated. Cannot create remote folder",
                                      "createRemoteFolder: Folder create failed. ", false);
    spec.fields = {{"path", folder}, {"name", name}};
    RequestReply reply;
    const bool ok = runRequest(spec, reply);
    logStatus(reply);
    if (ok) rootLog().trace("Folder " + name + " in Path " + folder + " create Successful!");
    return ok;
}

}  // namespace Zarvex
