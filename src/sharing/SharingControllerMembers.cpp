// The sharing controller's user and group operations: the share's members, the profile search of
// the user picker, and member changes and permissions.

#include "sharing/SharingController.h"

#include "common/ZVLog.h"
#include "sharing/SharingCommand.h"

#include <regex>

namespace Zarvex {

using sharing::log;

namespace {

/// A copy of the list that shares its records.
void copyOut(const RecordList& from, RecordList& to) { to = from; }

bool recordAt(const RecordList& list, int index, const char* op, const char* pastEndLog,
              std::map<std::string, std::string>& out) {
    log(LEVEL_INFORMATION, op, "index: " + std::to_string(index));
    if (index < 0) {
        log(LEVEL_ERROR, op, "Parem error, index: " + std::to_string(index));
        return false;
    }
    if (static_cast<std::size_t>(index) >= list.size() || !list[index]) {
        log(LEVEL_ERROR, op, pastEndLog);
        return false;
    }
    out.clear();
    for (const auto& [key, value] : *list[index]) out[key] = value;
    return true;
}

}  // namespace

bool SharingController::getUserPermissionData(RecordList& users) {
    static const char* OP = "getUserPermissionData";
    log(LEVEL_INFORMATION, OP, "");
    if (!authenticated(OP) || !shareLoaded(OP)) return false;
    if (!connector_->getUserAccessForShare(getShareId(), userPermissionsData_.users, userPermissionsData_.meta)) {
        log(LEVEL_ERROR, OP, "Connector call failed ");
        return false;
    }
    copyOut(userPermissionsData_.users, users);
    return true;
}

bool SharingController::getGroupAccessForShare(RecordList& groups) {
    static const char* OP = "getGroupAccessForShare";
    log(LEVEL_INFORMATION, OP, "");
    if (!authenticated(OP) || !shareLoaded(OP)) return false;
    if (!connector_->getGroupAccessForShare(getShareId(), groupPermissionsData_.groups)) {
        log(LEVEL_ERROR, OP, "Connector call returned fail");
        return false;
    }
    copyOut(groupPermissionsData_.groups, groups);
    return true;
}

bool SharingController::getGroups(RecordList& groups) {
    static const char* OP = "getGroups";
    log(LEVEL_INFORMATION, OP, "");
    if (!authenticated(OP)) return false;
    if (!connector_->searchGroups(groups_)) {
        log(LEVEL_ERROR, OP, "Connector call returned fail");
        return false;
    }
    copyOut(groups_, groups);
    return true;
}

bool SharingController::tryGetUserAtIndex(int index, std::map<std::string, std::string>& user) {
    return recordAt(userPermissionsData_.users, index, "tryGetUserAtIndex", "User index above vector size", user);
}

bool SharingController::tryGetGroupAtIndex(int index, std::map<std::string, std::string>& group) {
    return recordAt(groupPermissionsData_.groups, index, "tryGetGroupAtIndex", "Group index above vector size", group);
}

// ------------------------------------------------------------------ finding users

std::string SharingController::completionEntry(const RecordMap& profile) {
    std::string entry;
    if (auto it = profile.find("emailid"); it != profile.end()) entry = it->second + " ";
    if (auto it = profile.find("userid"); it != profile.end()) entry += "( " + it->second + " )";
    return entry;
}

bool SharingController::searchProfiles(const std::string& filter, std::list<std::string>& entries) {
    static const char* OP = "searchProfiles";
    log(LEVEL_DEBUG, OP, "");
    completions_.Clear();
    if (!authenticated(OP)) return false;
    RecordList profiles;
    if (!connector_->searchProfile(filter, profiles)) {
        log(LEVEL_ERROR, OP, "Failed connector call");
        return false;
    }
    log(LEVEL_DEBUG, OP, "Found " + std::to_string(profiles.size()) + "profiles");
    for (const Record& profile : profiles) {
        if (!profile) continue;
        const std::string entry = completionEntry(*profile);
        entries.push_back(entry);
        completions_.Add(wxString::FromUTF8(entry));
    }
    return true;
}

bool SharingController::isUserProfilePresent(const std::string& text) {
    static const char* OP = "isUserProfilePresent";
    log(LEVEL_DEBUG, OP, "");
    if (!authenticated(OP)) return false;
    RecordList profiles;
    if (!connector_->searchProfile(text, profiles)) {
        log(LEVEL_ERROR, OP, "Failed connector call");
        return false;
    }
    return !profiles.empty();
}

bool SharingController::getUserIdFromSelectedCompletion(std::string selected, std::string& userId) {
    log(LEVEL_INFORMATION, "getUserIdFromSelectedCompletion",
        "completions string size: " + std::to_string(completions_.GetCount()));
    if (!completions_.IsEmpty()) {
        const wxString picked = wxString::FromUTF8(selected);
        for (const wxString& entry : completions_) {
            if (entry != picked) continue;
            const auto blank = selected.find(' ');
            if (blank == std::string::npos || blank == 0) return false;
            userId = selected.substr(0, blank);
            return true;
        }
        return false;
    }
    // Without offered completions only a typed e-mail address is accepted.
    static const std::regex EMAIL("^[A-Z0-9._%+-]+@[A-Z0-9.-]+.[A-Z]{2,6}$", std::regex::icase);
    if (!std::regex_match(selected, EMAIL)) return false;
    userId = selected;
    return true;
}

// ------------------------------------------------------------------ member changes

bool SharingController::addUserToShare(const std::string& userId, std::string& error) {
    static const sharing::CommandTexts TEXTS{"addUserToShare", "Adding user to share failed", "Parsing command failed",
                                             "Result of prasing command: false", false, nullptr, true};
    log(LEVEL_INFORMATION, TEXTS.op, "params: emailid: " + userId);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(*this, TEXTS, [&](RecordList& r) { return connector_->addUserToShare(id, userId, r); },
                               &error);
}

bool SharingController::addGroupToShare(const std::string& groupId) {
    static const sharing::CommandTexts TEXTS{"addGroupToShare", "Failed to add group", "Failed to parse command",
                                             "Result of prasing command: false", false, nullptr, false};
    log(LEVEL_INFORMATION, TEXTS.op, "params: group id: " + groupId);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(*this, TEXTS, [&](RecordList& r) { return connector_->addGroupToShare(id, groupId, r); },
                               nullptr);
}

bool SharingController::removeUserFromShare(const std::string& userId) {
    static const sharing::CommandTexts TEXTS{"removeUserFromShare", "Failed to delete user from share", "Parsing Failed",
                                             "Command result false", false, nullptr, false};
    log(LEVEL_INFORMATION, TEXTS.op, "params: emailid: " + userId);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(
        *this, TEXTS, [&](RecordList& r) { return connector_->deleteUserFromShare(id, userId, r); }, nullptr);
}

bool SharingController::removeGroupFromShare(const std::string& groupId) {
    static const sharing::CommandTexts TEXTS{"removeGroupFromShare", "Failed to delete group from share",
                                             "Parsing Failed", "Command result false", false, nullptr, false};
    log(LEVEL_INFORMATION, TEXTS.op, "params: group id: " + groupId);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(
        *this, TEXTS, [&](RecordList& r) { return connector_->deleteGroupFromShare(id, groupId, r); }, nullptr);
}

namespace {
void logPermissions(const char* op, const std::string& shareId, const char* idLabel, const std::string& memberId,
                    const std::string& read, const std::string& write, const std::string& share,
                    const std::string& sync, const std::string& download) {
    log(LEVEL_INFORMATION, op, "params: ");
    log(LEVEL_INFORMATION, "shareid: ", shareId);
    log(LEVEL_INFORMATION, idLabel, memberId);
    log(LEVEL_INFORMATION, "read: ", read);
    log(LEVEL_INFORMATION, "write: ", write);
    log(LEVEL_INFORMATION, "share: ", share);
    log(LEVEL_INFORMATION, "sync: ", sync);
    log(LEVEL_INFORMATION, "download: ", download);
}
}  // namespace

bool SharingController::setUserPermissions(std::string userId, std::string read, std::string write, std::string share,
                                           std::string sync, std::string download, std::string& error) {
    static const sharing::CommandTexts TEXTS{"setUserPermissions", "Call to connector failed", "Parsing command failed",
                                             "Command result false", false, nullptr, true};
    logPermissions(TEXTS.op, getShareId(), "userid: ", userId, read, write, share, sync, download);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(
        *this, TEXTS,
        [&](RecordList& r) { return connector_->setUserAccessForShare(id, userId, read, write, share, sync, download, r); },
        &error);
}

bool SharingController::setGroupPermissions(std::string groupId, std::string read, std::string write,
                                            std::string share, std::string sync, std::string download,
                                            std::string& error) {
    static const sharing::CommandTexts TEXTS{"setGroupPermissions", "Call to connector failed", "Parsing command failed",
                                             "Command result false", false, nullptr, true};
    logPermissions(TEXTS.op, getShareId(), "group id: ", groupId, read, write, share, sync, download);
    if (!authenticated(TEXTS.op) || !shareLoaded(TEXTS.op)) return false;
    const std::string id = getShareId();
    return sharing::runCommand(
        *this, TEXTS,
        [&](RecordList& r) {
            return connector_->setGroupAccessForShare(id, groupId, read, write, share, sync, download, r);
        },
        &error);
}

}  // namespace Zarvex
