// Share requests, and the share membership and directory requests. Each is one row on runRequest;
// none judges the records except getSharedLink: the sharing controller reads them.

#include "connector/ZVConnector.h"

#include <Poco/Logger.h>

#include <string>
#include <vector>

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/ZVConnectorReplyLog.h"

namespace Zarvex {

namespace {

/// The fixed part of one share request: everything but its fields.
struct ShareRow {
    const char* opName;
    const std::string& path;
    const std::string& recordName;
    int timeoutSeconds;
    const char* notAuthenticatedLog;  ///< followed by the request's subject where it has one
    HttpMethod method = HttpMethod::Post;
};

// One not-authenticated text serves every request that changes a share or its members.
constexpr const char* NOT_AUTH_PUBLIC_ACCESS = "Not authenticated. Set allow public access failed.";

// Time-outs are the server's: 90 s for most share requests, 120 s for the slower ones.
const ShareRow QUICK_SHARE{"quickShare", MORVIX_QUICKSHARE, QUICKSHARE_RECORD, 90, "Not authenticated. Cannot Share"};
const ShareRow DELETE_SHARE{"deleteShare", MORVIX_SHARE_DELETE, COMMAND_RECORD, 90,
                            "Not authenticated. Cannot remove share id"};
const ShareRow SHARE_FOR_ID{"getShareForId", MORVIX_SHARE_GET_FOR_ID, QUICKSHARE_RECORD, 90,
                            "Not authenticated. Cannot get share for id: "};
const ShareRow SHARE_FOR_PATH{"getShareForPath", MORVIX_SHARE_GET_FOR_PATH, QUICKSHARE_RECORD, 90,
                              "Not authenticated. Cannot get share for path: "};
const ShareRow PUBLIC_ACCESS{"setAllowPublicAccess", MORVIX_SET_ALLOW_PUBLIC_ACCESS, COMMAND_RECORD, 90,
                             NOT_AUTH_PUBLIC_ACCESS};
const ShareRow CUSTOM_URL{"requestCustomShareURL", MORVIX_SET_CUSTOM_URL_FOR_SHARE, COMMAND_RECORD, 90,
                          NOT_AUTH_PUBLIC_ACCESS};
const ShareRow RANDOM_PASSWORD{"getRandomPassword", MORVIX_GETRANDOMPASSWORD_COMMAND, COMMAND_RECORD, 120,
                               "Not authenticated. Cannot retrieve shares.", HttpMethod::Get};
const ShareRow UPDATE_SHARE{"updateShare", MORVIX_UPDATE_SHARE, COMMAND_RECORD, 120,
                            "Not authenticated. Cannot update share."};
const ShareRow SHARE_PASSWORD{"getSharePassword", MORVIX_GET_PASSWORD_FOR_SHARE, COMMAND_RECORD, 120,
                              "Not authenticated. Cannot get share password."};
const ShareRow SHARED_LINK{"getSharedLink", MORVIX_SHARE_GET_SHAREDLINK, COMMAND_RECORD, 90,
                           "Not authenticated. Cannot get share for path: ", HttpMethod::Get};

// Membership and directory requests: every time-out is 90 s.
const ShareRow USER_ACCESS{"getUserAccessForShare", MORVIX_SHARE_GET_USER_ACCESS, USER_RECORD, 90,
                           "Not authenticated. Cannot get users access for share id:"};
const ShareRow GROUP_ACCESS{"getGroupAccessForShare", MORVIX_SHARE_GET_GROUP_ACCESS, GROUP_RECORD, 90,
                            "Not authenticated. Cannot get group access for share id: "};
const ShareRow SEARCH_GROUPS{"searchGroups", MORVIX_SEARCH_GROUPS, GROUP_RECORD, 90, "Not authenticated."};
const ShareRow SEARCH_PROFILE{"searchProfile", MORVIX_SEARCH_PROFILE, PROFILE_RECORD, 90, "Not authenticated."};
const ShareRow ADD_USER{"addUserToShare", MORVIX_ADD_USER_TO_SHARE, COMMAND_RECORD, 90, NOT_AUTH_PUBLIC_ACCESS};
const ShareRow ADD_GROUP{"addGroupToShare", MORVIX_ADD_GROUP_TO_SHARE, COMMAND_RECORD, 90,
                         NOT_AUTH_PUBLIC_ACCESS};
const ShareRow DELETE_USER{"deleteUserFromShare", MORVIX_DELETE_USER_FROM_SHARE, COMMAND_RECORD, 90,
                           NOT_AUTH_PUBLIC_ACCESS};
const ShareRow DELETE_GROUP{"deleteGroupFromShare", MORVIX_DELETE_GROUP_FROM_SHARE, COMMAND_RECORD, 90,
                            NOT_AUTH_PUBLIC_ACCESS};
const ShareRow PROFILE_SETTINGS{"getProfileSettings", MORVIX_GET_PROFILE_SETTINGS, PROFILESETTINGS_RECORD, 90,
                                "getProfileSettingsNot authenticated."};
const ShareRow SET_USER_ACCESS{"setUserAccessForShare", MORVIX_SET_USER_ACCESS_FOR_SHARE, COMMAND_RECORD, 90,
                               NOT_AUTH_PUBLIC_ACCESS};
const ShareRow SET_GROUP_ACCESS{"setGroupAccessForShare", MORVIX_SET_GROUP_ACCESS_FOR_SHARE, COMMAND_RECORD, 90,
                                NOT_AUTH_PUBLIC_ACCESS};

/// The request for row with these fields; subject completes the not-authenticated line.
RequestSpec specFor(const ShareRow& row, std::vector<RequestField> fields, const std::string& subject = "") {
    RequestSpec spec = replylog::familySpec(row.opName, row.path, row.recordName, row.timeoutSeconds, std::move(fields),
                                            std::string(row.notAuthenticatedLog) + subject);
    spec.method = row.method;
    return spec;
}

/// The four permission values go out as download, share, sync, write; read is never sent. They are
/// encoded like every other value: the dialogs' "1"/"0"/"true"/"false" pass unchanged, and a value
/// holding "&" or "=" cannot add a field.
std::vector<RequestField> permissionFields(const std::string& idName, const std::string& shareId,
                                           const std::string& memberId, const std::string& write,
                                           const std::string& share, const std::string& sync,
                                           const std::string& download) {
    return {{"shareid", shareId},
            {idName, memberId},
            {"download", download},
            {"share", share},
            {"sync", sync},
            {"write", write}};
}

/// Replaces the request line of spec by `line`, written at `level` once the request is about to go
/// out: for requests whose line is not "<url><path> <form>".
void requestLineInstead(RequestSpec& spec, std::string line, int level = LEVEL_TRACE) {
    spec.log.requestLine = false;
    spec.beforeSend = [line = std::move(line), level] {
        Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
        if (level == LEVEL_ERROR)
            log.error(line);
        else if (log.trace())
            log.trace(line);
    };
}

/// Logs the HTTP status line of a reply at trace level, as the password requests do.
void traceStatus(const RequestReply& reply) {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    if (reply.httpStatus != 0 && log.trace()) log.trace(std::to_string(reply.httpStatus) + " " + reply.reason);
}

}  // namespace

// ------------------------------------------------------------------ shares

bool ZVConnector::quickShare(const std::string& path, RecordList& shares, RecordList& meta) {
    RequestSpec spec = specFor(QUICK_SHARE, {{"sharelocation", path}});
    spec.reading.bufferReply = true;
    RequestReply reply;
    const bool ok = replylog::handBack(*this, spec, reply, shares, &meta);
    // The reply may carry the share's password: trace level only, and masked.
    if (!reply.body.empty()) {
        Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
        if (log.trace()) log.trace(std::string(QUICK_SHARE.opName) + " : " + replylog::maskPasswords(reply.body));
    }
    return ok;
}

bool ZVConnector::deleteShare(const std::string& shareId, RecordList& result) {
    return replylog::handBack(*this, specFor(DELETE_SHARE, {{"shareid", shareId}}, shareId), result);
}

bool ZVConnector::getShareForId(const std::string& shareId, RecordList& result) {
    return replylog::handBack(*this, specFor(SHARE_FOR_ID, {{"shareid", shareId}}, shareId), result);
}

bool ZVConnector::getShareForPath(const std::string& path, RecordList& result) {
    return replylog::handBack(*this, specFor(SHARE_FOR_PATH, {{"path", path}}, path), result);
}

bool ZVConnector::setAllowPublicAccess(const std::string& shareId, int allowPublicAccess, int allowPublicUpload,
                                       int allowPublicViewOnly, int allowPublicUploadOnly, RecordList& result) {
    return replylog::handBack(*this,
                              specFor(PUBLIC_ACCESS, {{"shareid", shareId},
                                                      {"allowpublicaccess", std::to_string(allowPublicAccess), false},
                                                      {"allowpublicupload", std::to_string(allowPublicUpload), false},
                                                      {"allowpublicviewonly", std::to_string(allowPublicViewOnly), false},
                                                      {"allowpublicuploadonly", std::to_string(allowPublicUploadOnly),
                                                       false}}),
                              result);
}

bool ZVConnector::requestCustomShareURL(const std::string& shareId, const std::string& oldLink,
                                        const std::string& newLink, RecordList& result) {
    RequestSpec spec = specFor(CUSTOM_URL, {{"shareid", shareId}, {"oldsharelink", oldLink}, {"newsharelink", newLink}});
    // This request's line goes out at error level (the links hold no secret).
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path + " " + buildForm(spec.fields, true), LEVEL_ERROR);
    return replylog::handBack(*this, spec, result);
}

bool ZVConnector::getRandomPassword(RecordList& result) {
    RequestSpec spec = specFor(RANDOM_PASSWORD, {});
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path);  // a GET without query
    RequestReply reply;
    const bool ok = replylog::handBack(*this, spec, reply, result);
    traceStatus(reply);
    return ok;
}

bool ZVConnector::updateShare(const std::string& shareId, const std::string& password, const std::string& shareName,
                              bool setPassword, bool notify, const std::string& sizeLimit,
                              const std::string& maxDownloads, const std::string& validity, RecordList& meta) {
    std::vector<RequestField> fields = {{"shareid", shareId},
                                        {"sharename", shareName},
                                        {"hidenotifications", notify ? "0" : "1"},
                                        {"sharesizelimit", sizeLimit},
                                        {"maxdownloads", maxDownloads}};
    if (setPassword) fields.push_back({"sharepassword", password, true, true});
    // The server reads the validity as "date time": the date encoded, the blank and time as they are.
    if (!validity.empty()) fields.push_back({"validityperiod", encode(validity) + " 12:00:00", false});
    RequestReply reply;
    const bool ok = runRequest(specFor(UPDATE_SHARE, std::move(fields)), reply);
    if (!ok) return false;
    replylog::dumpRecords(reply.meta, reply.records);
    meta = reply.meta;
    return true;
}

bool ZVConnector::getSharePassword(const std::string& shareId, RecordList& result) {
    RequestSpec spec = specFor(SHARE_PASSWORD, {{"shareid", shareId}});
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path);  // address and path only
    RequestReply reply;
    const bool ok = replylog::handBack(*this, spec, reply, result);
    traceStatus(reply);
    return ok;
}

bool ZVConnector::getSharedLink(const std::string& path, std::string& link) {
    RequestSpec spec = specFor(SHARED_LINK, {{"sharelocation", path}}, path);
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path + " " + encode(path));
    spec.result = ResultCheck::commandSuccess(
        "getSharedLink : Unexpected XML response. More than the expected records received!",
        "getSharedLink: Get Share Link Failed... ");
    RequestReply reply;
    if (!runRequest(spec, reply)) return false;
    link = reply.message;
    return true;
}

// ------------------------------------------------------------------ membership and directory

bool ZVConnector::getUserAccessForShare(const std::string& shareId, RecordList& users, RecordList& meta) {
    return replylog::handBack(*this, specFor(USER_ACCESS, {{"shareid", shareId}}, shareId), users, &meta);
}

bool ZVConnector::getGroupAccessForShare(const std::string& shareId, RecordList& result) {
    return replylog::handBack(*this, specFor(GROUP_ACCESS, {{"shareid", shareId}}, shareId), result);
}

bool ZVConnector::searchGroups(RecordList& result) {
    RequestSpec spec = specFor(SEARCH_GROUPS, {});
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path);  // empty body
    return replylog::handBack(*this, spec, result);
}

bool ZVConnector::searchProfile(const std::string& filter, RecordList& result) {
    return replylog::handBack(*this, specFor(SEARCH_PROFILE, {{"filter", filter}}), result);
}

bool ZVConnector::addUserToShare(const std::string& shareId, const std::string& userId, RecordList& result) {
    return replylog::handBack(*this, specFor(ADD_USER, {{"userid", userId}, {"shareid", shareId}}), result);
}

bool ZVConnector::addGroupToShare(const std::string& shareId, const std::string& groupId, RecordList& result) {
    return replylog::handBack(*this, specFor(ADD_GROUP, {{"groupid", groupId}, {"shareid", shareId}}), result);
}

bool ZVConnector::deleteUserFromShare(const std::string& shareId, const std::string& userId, RecordList& result) {
    return replylog::handBack(*this, specFor(DELETE_USER, {{"userid", userId}, {"shareid", shareId}}), result);
}

bool ZVConnector::deleteGroupFromShare(const std::string& shareId, const std::string& groupId, RecordList& result) {
    return replylog::handBack(*this, specFor(DELETE_GROUP, {{"groupid", groupId}, {"shareid", shareId}}), result);
}

bool ZVConnector::getProfileSettings(RecordList& result) {
    RequestSpec spec = specFor(PROFILE_SETTINGS, {});
    requestLineInstead(spec, getSetting(URL_KEY) + spec.path);  // empty body
    return replylog::handBack(*this, spec, result);
}

bool ZVConnector::setUserAccessForShare(const std::string& shareId, const std::string& userId,
                                        const std::string& /*read: never sent*/, const std::string& write,
                                        const std::string& share, const std::string& sync,
                                        const std::string& download, RecordList& result) {
    return replylog::handBack(
        *this, specFor(SET_USER_ACCESS, permissionFields("userid", shareId, userId, write, share, sync, download)),
        result);
}

bool ZVConnector::setGroupAccessForShare(const std::string& shareId, const std::string& groupId,
                                         const std::string& /*read: never sent*/, const std::string& write,
                                         const std::string& share, const std::string& sync,
                                         const std::string& download, RecordList& result) {
    return replylog::handBack(
        *this, specFor(SET_GROUP_ACCESS, permissionFields("groupid", shareId, groupId, write, share, sync, download)),
        result);
}

}  // namespace Zarvex
