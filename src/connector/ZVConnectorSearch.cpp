// The search request and the metadata requests, each one row on runRequest.

#include "connector/ZVConnector.h"

#include <Poco/Logger.h>
#include <Poco/Stopwatch.h>

#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnectorReplyLog.h"

namespace Zarvex {

namespace {

// Scope "3" searches metadata only: the search text is then left out.
const std::string METADATA_ONLY_SCOPE = "3";

std::string valueOr(const std::optional<std::string>& value, const std::string& fallback) {
    return value ? *value : fallback;
}

/// Appends one field per caller-made name (unencoded; only plain names are accepted) with its value
/// encoded. False, with the refused name logged, when a name could split the form.
bool appendNamedFields(const std::string& op, const std::map<std::string, std::string>& named,
                       std::vector<RequestField>& fields) {
    for (const auto& [name, value] : named) {
        if (!replylog::isPlainFieldName(name)) {
            Poco::Logger::get(ZVLoggers::ROOT).error(op + " : refused attribute field name \"" + name + "\"");
            return false;
        }
        fields.push_back({name, value, true});  // buildForm writes names as they are
    }
    return true;
}

/// The set id goes out as the server gave it; one holding a character that could split the form
/// is encoded instead.
RequestField setIdField(const std::string& setId) {
    return {"setid", setId, !replylog::isPlainFieldName(setId)};
}

/// One metadata request, fixed part.
struct MetadataRow {
    const char* opName;
    const std::string& path;
    const std::string& recordName;
    const char* notAuthenticatedLog;
    const char* notAuthenticatedError;
    const char* exceptionPrefix;  ///< error text: prefix, then (see withPath) the path, then the display text
    bool pathInExceptionText;
    const char* pathSeparator;    ///< between the path and the display text
    const char* successTrace;     ///< change requests: trace line before the path on success
};

// Every metadata request waits up to 300 s: the server may scan large folders.
constexpr int METADATA_TIMEOUT = 300;

const MetadataRow AVAILABLE_SETS{"getAvailableMetadataSets", MORVIX_GETAVAILABLEMETADATASETS_COMMAND,
                                 AVLBL_METADATA_RECORD, "Not authenticated. Cannot get metadata sets",
                                 "Failed: No Authentication to get metadata sets",
                                 "Failed getAvailableMetadataSets for: ", true, " ", ""};
const MetadataRow ASSOCIATED_SETS{"getAssociatedMetadataSets", MORVIX_GETASSOCIATEDMETADATASETS_COMMAND,
                                  ASSO_METADATA_RECORD, "Not authenticated. Cannot get associated metadata sets",
                                  "Failed: No Authentication to get associated metadata sets",
                                  "Failed getAssociatedMetadataSets: ", true, " ", ""};
const MetadataRow SEARCH_SETS{"getMetadatasetsForSearch", MORVIX_SEARCHMETADATASETS_COMMAND, AVLBL_METADATA_RECORD,
                              "Not authenticated. Cannot get associated metadata sets for search",
                              "Failed: No Authentication to get associated metadata sets for search",
                              "Failed getMetadatasetsForSearch for: ", true, " ", ""};
const MetadataRow ADD_SET{"addMetaDatasetToFileObject", MORVIX_ADDMETADATASETTOFILEOBJECT_COMMAND, COMMAND_RECORD,
                          "Not authenticated. Cannot add metadata set", "Failed: No Authentication to add metadata set",
                          "Failed addMetaDatasetToFileObject for: ", true, "",
                          " : Metadataset added successfully to : "};
const MetadataRow REMOVE_SET{"removeMetaDatasetFromFileObject", MORVIX_REMOVEMETADATASETFROMFILEOBJECT_COMMAND,
                             COMMAND_RECORD, "Not authenticated. Cannot remove metadata set",
                             "Failed: No Authentication to remove metadata set",
                             "Failed removeMetaDatasetFromFileObject for : ", true, " ",
                             " : Metadataset removed successfully from : "};
const MetadataRow SAVE_VALUES{"saveMetaDataAttributeValues", MORVIX_SAVEMETADATASETTOFILEOBJECT_COMMAND,
                              COMMAND_RECORD, "Not authenticated. Cannot save metadata set",
                              "Failed: No Authentication to save metadata set", "Failed saveMetaDataAttributeValues: ",
                              false, "", " : Metadataset attribute values saved successfully for : "};

RequestSpec metadataSpec(const MetadataRow& row, std::vector<RequestField> fields) {
    return replylog::familySpec(row.opName, row.path, row.recordName, METADATA_TIMEOUT, std::move(fields),
                                row.notAuthenticatedLog, row.notAuthenticatedError);
}

/// The error text of an exchange that ended in a library exception, up to the display text.
std::string failurePrefix(const MetadataRow& row, const std::string& serverPath) {
    std::string text = row.exceptionPrefix;
    if (row.pathInExceptionText) text += serverPath + row.pathSeparator;
    return text;
}

}  // namespace

// ------------------------------------------------------------------ search

bool ZVConnector::doSearch(const std::string& searchText, const std::string& searchFolder,
                           const std::optional<std::string>& minSize, const std::optional<std::string>& maxSize,
                           const std::optional<std::string>& modifiedStart,
                           const std::optional<std::string>& modifiedEnd, const std::optional<std::string>& scope,
                           const std::optional<std::string>& start, const std::optional<std::string>& resultType,
                           std::map<std::string, std::string> attributes, int attributeCount,
                           const std::optional<std::string>& pageSize, const std::optional<std::string>& maxResults,
                           const bool& refresh, RecordList& entries, RecordList& meta) {
    const std::string scopeValue = valueOr(scope, "1");
    // Wire format: the server reads these fields in this order.
    std::vector<RequestField> fields = {
        {"searchstring", scopeValue == METADATA_ONLY_SCOPE ? std::string() : searchText},
        {"searchloc", searchFolder},
        {"minsize", valueOr(minSize, "0")},
        {"maxsize", valueOr(maxSize, "0")},
        {"modifiedstart", valueOr(modifiedStart, "")},
        {"modifiedend", valueOr(modifiedEnd, "")},
        {"searchscope", scopeValue},
        {"searchresulttype", valueOr(resultType, "")},
    };
    if (!appendNamedFields("doSearch", attributes, fields)) return false;
    fields.push_back({"searchattr_total", std::to_string(attributeCount), false});
    fields.push_back({"start", valueOr(start, "0")});
    fields.push_back({"size", valueOr(pageSize, "50")});
    fields.push_back({"maxsearchentries", valueOr(maxResults, "50")});
    if (refresh) fields.push_back({"refresh", "1", false});

    RequestReply reply;
    if (!replylog::handBack(*this,
                            replylog::familySpec("doSearch", MORVIX_DOSEARCH_COMMAND, ENTRY_RECORD, 120,
                                                 std::move(fields), "doSearchNot authenticated."),
                            reply, entries, &meta))
        return false;
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (log.information())
        log.information(std::to_string(entries.size()) + " entries received for saerchstring: " + searchText);
    replylog::dumpRecords(reply.meta, reply.records);
    return true;
}

// ------------------------------------------------------------------ metadata

namespace {

bool readSets(ZVConnector& connector, const MetadataRow& row, const std::string& serverPath, RecordList& meta,
              RecordList& sets, std::string& error) {
    return replylog::readTimed(connector, metadataSpec(row, {{"fullpath", serverPath}}), serverPath,
                               failurePrefix(row, serverPath), meta, sets, error);
}

bool changeSet(ZVConnector& connector, const MetadataRow& row, const std::string& serverPath,
               std::vector<RequestField> fields, std::string& error) {
    replylog::ChangeTexts texts;
    texts.elapsedPath = serverPath;
    texts.failurePrefix = failurePrefix(row, serverPath);
    texts.wrongCountPrefix = std::string(row.opName) + " : Unexpected reply from server: ";
    texts.successLine = row.successTrace + serverPath;
    texts.elapsedAfterSuccess = true;  // every exchange that was sent is timed
    return replylog::runChange(connector, metadataSpec(row, std::move(fields)), texts, error);
}

}  // namespace

bool ZVConnector::getAvailableMetadataSets(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                           std::string& error) {
    return readSets(*this, AVAILABLE_SETS, serverPath, meta, sets, error);
}

bool ZVConnector::getAssociatedMetadataSets(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                            std::string& error) {
    return readSets(*this, ASSOCIATED_SETS, serverPath, meta, sets, error);
}

bool ZVConnector::getMetadatasetsForSearch(const std::string& serverPath, RecordList& meta, RecordList& sets,
                                           std::string& error) {
    return readSets(*this, SEARCH_SETS, serverPath, meta, sets, error);
}

bool ZVConnector::addMetaDatasetToFileObject(const std::string& serverPath, const std::string& setId,
                                             std::string& error) {
    return changeSet(*this, ADD_SET, serverPath, {{"fullpath", serverPath}, setIdField(setId)}, error);
}

bool ZVConnector::removeMetaDatasetFromFileObject(const std::string& serverPath, const std::string& setId,
                                                  std::string& error) {
    return changeSet(*this, REMOVE_SET, serverPath, {{"fullpath", serverPath}, setIdField(setId)}, error);
}

bool ZVConnector::saveMetaDataAttributeValues(const std::string& serverPath, const std::string& setId,
                                              int attributeCount, const std::map<std::string, std::string>& values,
                                              std::string& error) {
    std::vector<RequestField> fields = {{"fullpath", serverPath}, setIdField(setId)};
    if (!appendNamedFields(SAVE_VALUES.opName, values, fields)) {
        error = "Failed saveMetaDataAttributeValues: invalid attribute field name";
        return false;
    }
    fields.push_back({"attributes_total", std::to_string(attributeCount), false});
    return changeSet(*this, SAVE_VALUES, serverPath, std::move(fields), error);
}

}  // namespace Zarvex
