// The sharing controller: its session, the share record and its getters, and the share-level
// operations. The user and group operations are in SharingControllerMembers.cpp.

#include "sharing/SharingController.h"

#include "common/ZVLog.h"
#include "sharing/SharingCommand.h"

#include <Poco/Logger.h>
#include <Poco/NumberParser.h>

#include <climits>
#include <exception>

namespace Zarvex {

namespace sharing {

// No separator is put between op and text, so a caller that wants one starts its text with ": " or
// a blank. A level without a case of its own is logged as an error.
void log(int level, const std::string& op, const std::string& text) {
    Poco::Logger& logger = Poco::Logger::get(ZVLoggers::DIALOGS);
    const std::string line = op + text;
    switch (level) {
        case LEVEL_TRACE: logger.trace(line); break;
        case LEVEL_DEBUG: logger.debug(line); break;
        case LEVEL_INFORMATION: logger.information(line); break;
        case LEVEL_WARNING: logger.warning(line); break;
        default: logger.error(line); break;
    }
}

// A command can fail at three stages: the request itself, an unreadable reply, or a readable reply
// in which the server refuses. They are logged differently, and texts decides which of them hand
// out an error text. Where it gives none, *error keeps what the caller had in it, so a caller
// should start with an empty string and be ready for a failure without a text.
bool runCommand(SharingController& controller, const CommandTexts& texts, const std::function<bool(RecordList&)>& request,
                std::string* error, std::string* message) {
    RecordList reply;
    if (!request(reply)) {
        log(LEVEL_ERROR, texts.op, texts.requestFailedLog);
        if (error && texts.troubleError) *error = texts.troubleError;
        return false;
    }
    bool result = false;
    std::string serverMessage;
    // A false return here means the reply could not be read. A refusal by the server parses
    // successfully and shows up in result, which is tested next.
    if (!controller.parseCommandResult(reply, result, serverMessage)) {
        log(LEVEL_ERROR, texts.op, texts.unusableLog);
        if (error && texts.troubleError) *error = texts.troubleError;
        return false;
    }
    if (!result) {
        // Without a refusedLog the server's own message becomes the log line.
        log(LEVEL_ERROR, texts.op, texts.refusedLog ? std::string(texts.refusedLog) + (texts.refusedLogAddsMessage ? serverMessage : "")
                                                   : serverMessage);
        if (error && texts.refusalGivesMessage) *error = serverMessage;
        return false;
    }
    // Written on success only, so a caller's string is unchanged after a failure. The password
    // getters receive their password through this argument.
    if (message) *message = serverMessage;
    return true;
}

}  // namespace sharing

using sharing::log;

SharingController::~SharingController() { log(LEVEL_DEBUG, "~SharingController", ""); }

// ------------------------------------------------------------------ connection

bool SharingController::initializeConnection(const RecordList& settings, std::string productName, CookieList cookies) {
    // For callers that do not need the reason: it is collected and dropped.
    std::string reason;
    return initializeConnection(settings, std::move(productName), std::move(cookies), reason);
}

bool SharingController::initializeConnection(const RecordList& settings, std::string, CookieList, std::string& reason) {
    static const char* OP = "initializeConnection";
    log(LEVEL_INFORMATION, OP, "");
    bool ok = false;
    // The new connector replaces the old one even when ok is false. It is kept then because its
    // last error and its state flags are read below. Later operations are still stopped by
    // authenticated().
    connector_ = initializeConnectionToServer(settings, ok);
    if (connector_ && ok) return true;
    if (!connector_) {
        log(LEVEL_ERROR, OP, "Failed to initialize connection to server");
        return false;
    }
    log(LEVEL_ERROR, OP, connector_->getLastError());
    // The first matching state supplies the reason. For other errors, and when there is no
    // connector at all, reason stays as the caller passed it.
    if (connector_->is2FARequired()) {
        log(LEVEL_INFORMATION, OP, ": 2FA Code required to proceed");
        reason = ": 2FA Code required to proceed. Please restart the application and enter 2FA code";
    } else if (connector_->isDevAuthSessionTimeout()) {
        log(LEVEL_INFORMATION, OP, ": Auth timed out. User relogin in browser required to proceed");
        reason = "Authentication timed out. User relogin in browser required to proceed";
    } else if (connector_->isDevAuthInvalidCode()) {
        log(LEVEL_INFORMATION, OP, ": Auth code is invalid. Device reauthorization required");
        reason = "Authentication code is invalid. Device re-authorization required";
    }
    return false;
}

// The gate for operations that talk to the server. It is also the null check that their later uses
// of connector_ rely on, so a new operation must call it before touching the connector.
bool SharingController::authenticated(const char* op) {
    if (connector_ && connector_->isAuthenticated()) return true;
    log(LEVEL_ERROR, op, "Not authenticated");
    return false;
}

// The id getter returns SHARE_NOT_FOUND without a usable record, which makes the id the test for a
// loaded share.
bool SharingController::shareLoaded(const char* op) {
    if (getShareId() != SHARE_NOT_FOUND) return true;
    log(LEVEL_ERROR, op, " No share loaded");
    return false;
}

// Callers must read previousId before they load or reset, because the load overwrites the record
// that holds the id. A reload of the same share returns at once and keeps its member lists and
// completions.
void SharingController::afterShareLoad(const std::string& previousId) {
    if (getShareId() == previousId) return;
    // Another share: lists and completions of the previous one must not answer for it.
    userPermissionsData_ = UserPermissionsData();
    groupPermissionsData_ = GroupPermissionsData();
    completions_.Clear();
}

// ------------------------------------------------------------------ share lifecycle

bool SharingController::quickshare(std::string serverPath, std::string& error) {
    static const char* OP = "quickshare";
    log(LEVEL_INFORMATION, OP, ": Path = " + serverPath);
    if (!authenticated(OP)) return false;
    // Taken before the connector call, which writes straight into shareData_.shares.
    const std::string previous = getShareId();
    RecordList meta;
    if (!connector_->quickShare(serverPath, shareData_.shares, meta)) {
        log(LEVEL_ERROR, OP, "Call to connector failed");
        return false;
    }
    afterShareLoad(previous);
    // A share record in the list is what counts as success. Without one, the reason is looked up
    // in the metadata's "message"; if that is missing too, error stays untouched.
    if (!shareData_.shares.empty()) return true;
    if (meta.empty()) {
        log(LEVEL_ERROR, OP, "No metadata retreived");
    } else if (auto m = meta.front()->find("message"); m != meta.front()->end()) {
        error = m->second;
        log(LEVEL_ERROR, OP, "Error: " + m->second);
    }
    return false;
}

bool SharingController::getShareForPath(std::string serverPath) {
    static const char* OP = "getShareForPath";
    log(LEVEL_DEBUG, OP, "params: none ");
    if (!authenticated(OP)) return false;
    const std::string previous = getShareId();
    const bool ok = connector_->getShareForPath(serverPath, shareData_.shares);
    // This runs before ok is looked at, so the cached lists follow whichever share the record now
    // holds, even after a failed call.
    afterShareLoad(previous);
    if (!ok) log(LEVEL_ERROR, OP, "Connector call returned fail");
    return ok;
}

bool SharingController::getShareData() {
    static const char* OP = "getShareData";
    log(LEVEL_DEBUG, OP, "params: none ");
    if (!authenticated(OP) || !shareLoaded(OP)) return false;
    // The id serves twice: it names the share to fetch, and it is compared afterwards to see
    // whether the record still belongs to the same share.
    const std::string previous = getShareId();
    const bool ok = connector_->getShareForId(previous, shareData_.shares);
    afterShareLoad(previous);
    if (!ok) log(LEVEL_ERROR, OP, "Connector call returned fail");
    return ok;
}

bool SharingController::removeShare() {
    static const char* OP = "removeShare";
    log(LEVEL_INFORMATION, OP, "");
    if (!authenticated(OP) || !shareLoaded(OP)) return false;
    RecordList reply;
    if (!connector_->deleteShare(getShareId(), reply)) {
        log(LEVEL_ERROR, OP, "Connector call returned fail");
        return false;
    }
    // Only the server's "1" means the share is gone; a refusal keeps it loaded and shown.
    bool result = false;
    std::string message;
    // Both tests are needed, because parseCommandResult also returns true for a readable "0".
    if (!parseCommandResult(reply, result, message) || !result) {
        log(LEVEL_ERROR, OP, "Command result false");
        return false;
    }
    // The id is saved before the reset. afterShareLoad then compares it with SHARE_NOT_FOUND, sees
    // a change and clears the member lists; read after the reset, the two would be equal and the
    // lists would stay.
    const std::string previous = getShareId();
    shareData_ = ShareData();
    afterShareLoad(previous);
    return true;
}

// ------------------------------------------------------------------ share record getters

std::string SharingController::shareValue(const std::string& key) {
    // No share, a null record and a missing key all give SHARE_NOT_FOUND, so a caller cannot tell
    // them apart. A key that is present with an empty value gives the empty string.
    if (shareData_.shares.empty() || !shareData_.shares.front()) return SHARE_NOT_FOUND;
    const RecordMap& record = *shareData_.shares.front();
    auto it = record.find(key);
    return it == record.end() ? SHARE_NOT_FOUND : it->second;
}

std::string SharingController::getShareId() { return shareValue("shareid"); }
std::string SharingController::getShareName() { return shareValue("sharename"); }
std::string SharingController::getShareURL() { return shareValue("shareurl"); }
std::string SharingController::getShareLocation() { return shareValue("sharelocation"); }
std::string SharingController::getSharedObjName() { return shareValue("sharedobjname"); }
// A missing share or a missing flag counts as not a directory.
bool SharingController::isDirectory() { return shareValue("isdir") == "1"; }

namespace {
/// A flag of the share record: "1" set, "0" clear, anything else (or missing) unreadable.
enum class Flag { Set, Clear, Unreadable };
Flag flagOf(const RecordList& shares, const std::string& key) {
    if (shares.empty() || !shares.front()) return Flag::Unreadable;
    auto it = shares.front()->find(key);
    if (it == shares.front()->end()) return Flag::Unreadable;
    // The values are compared as exact texts, so "true" or "01" is unreadable, not set.
    return it->second == "1" ? Flag::Set : it->second == "0" ? Flag::Clear : Flag::Unreadable;
}
}  // namespace

// The return value says whether the flag could be read; the answer itself is in isProtected. On
// false, isProtected keeps the caller's value and must not be taken as an answer.
bool SharingController::isPasswordProtected(bool& isProtected) {
    static const char* OP = "isPasswordProtected";
    log(LEVEL_INFORMATION, OP, "");
    switch (flagOf(shareData_.shares, "ispublicsecure")) {
        case Flag::Set:
            isProtected = true;
            log(LEVEL_INFORMATION, OP, "share is password protected");
            return true;
        case Flag::Clear:
            isProtected = false;
            log(LEVEL_INFORMATION, OP, "share is not password protected");
            return true;
        default: log(LEVEL_ERROR, OP, " failed to get parameter "); return false;
    }
}

bool SharingController::areEmailNotificationsEnabled(bool& enabled) {
    static const char* OP = "areEmailNotificationsEnabled";
    log(LEVEL_INFORMATION, OP, "");
    if (shareData_.shares.empty()) {
        log(LEVEL_ERROR, OP, "xml data does not exist");
        return false;
    }
    // The record stores the opposite of what is asked: "hidenotifications" set to "1" means that
    // enabled becomes false.
    switch (flagOf(shareData_.shares, "hidenotifications")) {
        case Flag::Set:
            enabled = false;
            log(LEVEL_INFORMATION, OP, "Email Notifications are disabled");
            return true;
        case Flag::Clear:
            enabled = true;
            log(LEVEL_INFORMATION, OP, "Email Notifications are enabled");
            return true;
        default: log(LEVEL_ERROR, OP, "Could not fetch emailNotification setting"); return false;
    }
}

bool SharingController::getUploadSizeLimit(std::string& limit) {
    static const char* OP = "getUploadSizeLimit";
    log(LEVEL_INFORMATION, OP, "");
    if (shareData_.shares.empty()) {
        log(LEVEL_ERROR, OP, "xml data does not exist");
        return false;
    }
    const std::string value = shareValue("sharesizelimit");
    // The key is looked up separately because shareValue returns SHARE_NOT_FOUND for a missing
    // key, and that text must not be handed out as a limit.
    if (!shareData_.shares.front()->count("sharesizelimit")) {
        log(LEVEL_ERROR, OP, "Could not fetch sharesizelimit setting");
        return false;
    }
    // The limit goes out as the server's text; it is not checked to be a number here.
    limit = value;
    log(LEVEL_INFORMATION, OP, "sharesizelimit: " + value);
    return true;
}

// The two values are looked up independently and the return value reports on downloadcount. When
// maxdownloads is missing, the caller's string keeps what it held, so it should be initialised
// before the call.
bool SharingController::getRestrictDownloadsParameters(std::string& maxDownloads, std::string& downloadCount) {
    static const char* OP = "getRestrictDownloadsParameters";
    log(LEVEL_INFORMATION, OP, "");
    if (shareData_.shares.empty()) {
        log(LEVEL_ERROR, OP, "xml data does not exist");
        return false;
    }
    const RecordMap& record = *shareData_.shares.front();
    if (auto it = record.find("maxdownloads"); it != record.end()) {
        maxDownloads = it->second;
        log(LEVEL_INFORMATION, OP, "maxdownloads: " + it->second);
    } else {
        log(LEVEL_ERROR, OP, "Could not fetch maxdownloads setting");
    }
    if (auto it = record.find("downloadcount"); it != record.end()) {
        downloadCount = it->second;
        log(LEVEL_INFORMATION, OP, "downloadcount: " + it->second);
        return true;
    }
    log(LEVEL_ERROR, OP, "Could not fetch downloadcount setting");
    return false;
}

// Flags missing from the record leave the caller's integers as they were, and without a share
// nothing is written although the result is true. Callers therefore have to initialise all four.
// On a bad value the flags earlier in the table have already been written.
bool SharingController::getPublicShareAccess(int& access, int& upload, int& viewOnly, int& uploadOnly) {
    static const char* OP = "getPublicShareAccess";
    log(LEVEL_INFORMATION, OP, "");
    if (shareData_.shares.empty() || !shareData_.shares.front()) return true;
    const RecordMap& record = *shareData_.shares.front();
    const std::pair<const char*, int*> flags[] = {{"allowpublicaccess", &access},
                                                  {"allowpublicupload", &upload},
                                                  {"allowpublicviewonly", &viewOnly},
                                                  {"allowpublicuploadonly", &uploadOnly}};
    for (const auto& [key, out] : flags) {
        auto it = record.find(key);
        if (it == record.end()) continue;
        int value = 0;
        // A signed 16-bit decimal: an optional sign, then digits only.
        const std::string& text = it->second;
        // Skips one leading sign, so "-5" is tested from its second character. A lone "+" fails
        // the next test, because no digit follows it.
        const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        // At most five digits are let through, so std::stoi below can neither throw nor overflow.
        // Leading zeros count too: "000001" is refused for its length.
        bool ok = text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos &&
                  text.size() - start <= 5;
        if (ok) {
            value = std::stoi(text);
            // Five digits can still exceed the range: "40000" passes the text test and is refused
            // here.
            ok = value >= -32768 && value <= 32767;
        }
        if (!ok) {
            log(LEVEL_ERROR, OP, "Error printing raw data:");
            for (const auto& [k, v] : record) log(LEVEL_ERROR, k + " " + v + " ", "");
            return false;
        }
        *out = value;
    }
    return true;
}

std::string SharingController::getDateString() {
    const std::string validity = shareValue("validityperiod");
    if (validity == SHARE_NOT_FOUND) return SHARE_NOT_FOUND;
    const auto blank = validity.find(' ');
    // Keeps the part before the first blank, so "day time" gives "day". A value without a blank is
    // treated as missing, and one that begins with a blank gives an empty string.
    return blank == std::string::npos ? SHARE_NOT_FOUND : validity.substr(0, blank);
}

bool SharingController::isSharePublic() {
    static const char* OP = "isSharePublic";
    log(LEVEL_INFORMATION, OP, "");
    // The public flag comes from the metadata of the user list, not from the share record. The
    // list must have been loaded for this share first, since afterShareLoad empties it when the
    // share changes. Until then the answer is false, the same as for a share that is not public.
    const RecordList& meta = userPermissionsData_.meta;
    if (meta.empty() || !meta.front() || !meta.front()->count("ispublic")) {
        log(LEVEL_ERROR, OP, "iv_userPermissionsData empty!");
        return false;
    }
    if (meta.front()->at("ispublic") == "1") {
        log(LEVEL_INFORMATION, OP, "share public set to 1");
        return true;
    }
    log(LEVEL_INFORMATION, OP, "share public set to 0");
    return false;
}

// ------------------------------------------------------------------ public access and options

namespace {
const char* const TROUBLE_OPTIONS = "Trouble setting share options. Please try after sometime!";
}

// Sends 0 for upload, view only and upload only along with the new access value. Use
// setAllowPublicAccess when those flags have to be kept.
bool SharingController::setSharePublic(bool isPublic, std::string& error) {
    static const sharing::CommandTexts TEXTS{"setSharePublic", "Call to connector failed", "Parsing command failed",
                                             nullptr, false, TROUBLE_OPTIONS, true};
    log(LEVEL_INFORMATION, TEXTS.op, std::string("params: ") + "value: " + (isPublic ? "1" : "0"));
    if (!authenticated(TEXTS.op)) {
        error = "User not authenticated";
        return false;
    }
    // This failure sets no error text, unlike the one above, so the caller may get false with its
    // string unchanged.
    if (!shareLoaded(TEXTS.op)) return false;
    // The lambda captures the id by reference. That holds because runCommand calls the lambda
    // before it returns.
    const std::string id = getShareId();
    return sharing::runCommand(
        *this, TEXTS, [&](RecordList& r) { return connector_->setAllowPublicAccess(id, isPublic ? 1 : 0, 0, 0, 0, r); },
        &error);
}

bool SharingController::setAllowPublicAccess(int access, int upload, int viewOnly, int uploadOnly, std::string& error) {
    static const sharing::CommandTexts TEXTS{"setAllowPublicAccess", "Call to connector failed", "Parsing command failed",
                                             "Command result false: ", true, TROUBLE_OPTIONS, true};
    log(LEVEL_INFORMATION, TEXTS.op,
        "params: public access: " + std::to_string(access) + " public upload: " + std::to_string(upload) +
            " view only: " + std::to_string(viewOnly) + " upload only: " + std::to_string(uploadOnly));
    if (!authenticated(TEXTS.op)) {
        error = "User not authenticated!";
        return false;
    }
    if (!shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    // Success changes nothing in the loaded record: getPublicShareAccess goes on giving the old
    // flags until the share is loaded again.
    const bool ok = sharing::runCommand(
        *this, TEXTS,
        [&](RecordList& r) { return connector_->setAllowPublicAccess(id, access, upload, viewOnly, uploadOnly, r); },
        &error);
    if (ok) log(LEVEL_INFORMATION, TEXTS.op, "Success.");
    return ok;
}

// Needs a session but no loaded share. The server delivers the password in the reply's "message"
// field, which runCommand copies out on success.
bool SharingController::getRandomPassword(std::string& password) {
    static const sharing::CommandTexts TEXTS{"getRandomPassword", "Call to connector failed", "Parsing command failed",
                                             "Command result false", false, nullptr, false};
    log(LEVEL_INFORMATION, TEXTS.op, "");
    if (!authenticated(TEXTS.op)) return false;
    // No error string is passed, so a failure is visible only in the return value and the log.
    return sharing::runCommand(*this, TEXTS, [&](RecordList& r) { return connector_->getRandomPassword(r); }, nullptr,
                               &password);
}

// Works like getRandomPassword but asks for the loaded share's own password, so a share is
// required. On failure password is left as it was.
bool SharingController::getPasswordForShare(std::string& password) {
    static const sharing::CommandTexts TEXTS{"getPasswordForShare", "Call to connector failed", "Parsing command failed",
                                             "Command result false", false, nullptr, false};
    log(LEVEL_INFORMATION, TEXTS.op, "params: shareId: " + getShareId());
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(*this, TEXTS, [&](RecordList& r) { return connector_->getSharePassword(id, r); },
                               nullptr, &password);
}

// Returns true only when the server took the update and the share could be read back afterwards.
// This reply is judged by its "error" field, not by "result", so it does not go through
// runCommand.
bool SharingController::updateShareSettings(const std::string& password, const std::string& shareName, bool isPublic,
                                            bool notify, const std::string& uploadSizeLimit,
                                            const std::string& maxDownloads, std::string& error) {
    static const char* OP = "updateShareSettings";
    log(LEVEL_INFORMATION, OP, "params: ");
    if (!authenticated(OP) || !shareLoaded(OP)) return false;
    RecordList meta;
    // The expiry date is not a parameter: it is whatever setParsedExpiryDate stored last. Set it
    // before each update, or the earlier date is sent again.
    if (!connector_->updateShare(getShareId(), password, shareName, isPublic, notify, uploadSizeLimit, maxDownloads,
                                 parsedExpiryDate_, meta)) {
        log(LEVEL_ERROR, OP, "Failed to update share");
        return false;
    }
    // An empty reply is not reported as an error here, so control goes on to the reload below.
    if (checkForErrorinResponse(meta, error)) {
        log(LEVEL_ERROR, OP, "Error received in response: " + error);
        return false;
    }
    bool isProtected = false;
    // Reloading brings the getters in line with the new settings. If it fails, the result is false
    // with error untouched, although the server may already have applied the update.
    if (getShareData() && isPasswordProtected(isProtected)) return true;
    log(LEVEL_ERROR, OP, "Failed to get share data");
    return false;
}

void SharingController::setParsedExpiryDate(std::string date) { parsedExpiryDate_ = std::move(date); }

bool SharingController::setCustomShareURL(std::string newLink, std::string& error) {
    static const sharing::CommandTexts TEXTS{"setCustomShareURL", "Request to set Custom URL failed", "Parsing Failed",
                                             nullptr, false, nullptr, true};
    log(LEVEL_INFORMATION, TEXTS.op, "params: newURL: " + newLink);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string url = getShareURL();
    const auto slash = url.rfind('/');
    // The old link is sent as "url" followed by the part after the last "/": a share link ending
    // in "/abc" gives "urlabc". Without a slash the whole link follows the prefix.
    const std::string oldLink = "url" + (slash == std::string::npos ? url : url.substr(slash + 1));
    log(LEVEL_INFORMATION, TEXTS.op, "oldURL: " + oldLink);
    const std::string id = getShareId();
    // A refusal hands out the server's message, but a failed or unreadable request sets no text.
    // The loaded record keeps the old link until the share is loaded again.
    return sharing::runCommand(
        *this, TEXTS, [&](RecordList& r) { return connector_->requestCustomShareURL(id, oldLink, newLink, r); }, &error);
}

bool SharingController::sendShareToEmail(std::string from, std::string to, std::string message, std::string replyTo,
                                         std::string userId, std::string& error) {
    static const char* OP = "sendShareToEmail";
    if (!authenticated(OP)) {
        error = "User not authenticated.";
        return false;
    }
    // Returns without an error text; the mail window puts its own text in that place.
    if (!shareLoaded(OP)) return false;
    // Name, location, link and id come from the loaded share, so the caller supplies just the
    // people and the message. The connector gives the verdict and the error text directly, with no
    // command reply to parse.
    const bool ok = connector_->sendShareToEmail(from, to, getShareName(), getShareLocation(), getShareURL(), message,
                                                 getShareId(), replyTo, userId, error);
    if (!ok) log(LEVEL_ERROR, OP, " failed: " + error);
    return ok;
}

bool SharingController::getUserNameAndUserEmail(std::string& name, std::string& email, std::string& error) {
    static const char* OP = "getUserNameAndUserEmail";
    static const char* TROUBLE = "Trouble getting profile settings. Please try after sometime!";
    if (!authenticated(OP)) {
        error = "User not authenticated";
        return false;
    }
    // The request and the reading of its reply are both inside the try, so a std::exception from
    // either becomes a false return with an error text instead of reaching the window.
    try {
        RecordList reply;
        if (!connector_->getProfileSettings(reply)) {
            error = TROUBLE;
            log(LEVEL_ERROR, OP, "Call to connector failed");
            return false;
        }
        // An empty reply fails without setting error, unlike the other failures of this method.
        if (reply.empty() || !reply.front()) return false;
        // Each field is optional: a missing one leaves the caller's string alone and the call
        // still succeeds.
        if (auto it = reply.front()->find("displayname"); it != reply.front()->end()) name = it->second;
        if (auto it = reply.front()->find("email"); it != reply.front()->end()) email = it->second;
        return true;
    } catch (const std::exception& e) {
        error = TROUBLE;
        log(LEVEL_ERROR, OP, std::string("Exception caught: ") + e.what());
        return false;
    }
}

void SharingController::setLocalPath(std::string path) { localPath_ = std::move(path); }
std::string SharingController::getLocalPath() { return localPath_; }

// ------------------------------------------------------------------ reply helpers

bool SharingController::parseCommandResult(const RecordList& reply, bool& result, std::string& message) {
    static const char* OP = "parseCommandResult";
    log(LEVEL_DEBUG, OP, "");
    // Only the first record is read, and it must have a "result" field. Otherwise the reply is
    // unusable, and result and message are not written.
    if (reply.empty() || !reply.front() || !reply.front()->count("result")) {
        log(LEVEL_ERROR, OP, "Parsing command error.");
        return false;
    }
    // A copy, which value refers into until the method returns.
    const RecordMap record = *reply.front();
    const std::string& value = record.at("result");
    auto m = record.find("message");
    const std::string text = m == record.end() ? "" : m->second;
    if (value == "1") {
        result = true;
        message = text;
        // The message is left out of this line on purpose of content: for the password requests it
        // is the password itself.
        log(LEVEL_DEBUG, OP, "Result success");
        return true;
    }
    // A refusal is still a well-formed reply, so the method returns true and result carries the
    // verdict. Callers have to test both.
    if (value == "0") {
        result = false;
        message = text;
        log(LEVEL_ERROR, OP, "Result failure, message: " + text);
        return true;
    }
    // A result other than "1" or "0", such as "true", is treated like a missing one.
    log(LEVEL_ERROR, OP, "Parsing command error.");
    return false;
}

// True means that an error was found, the opposite sense of the other methods here. False covers
// both a reply without an "error" field and one with no record at all, so it does not prove that
// the server accepted the request.
bool SharingController::checkForErrorinResponse(const RecordList& reply, std::string& error) {
    static const char* OP = "checkForErrorinResponse";
    log(LEVEL_DEBUG, OP, "");
    if (reply.empty() || !reply.front()) {
        log(LEVEL_ERROR, OP, "Parsing command error.");
        return false;
    }
    auto it = reply.front()->find("error");
    if (it == reply.front()->end()) return false;
    error = it->second;
    return true;
}

}  // namespace Zarvex
