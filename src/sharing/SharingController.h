#pragma once

// The model and server gateway of every sharing window: the share being worked on, its users and
// groups, and a server session of its own. Windows never talk to the server about a share; they
// call one operation here and show what it returns. GUI thread only, no locks; each server
// operation blocks for at most one request (two for updateShareSettings, which reloads).
//
// Conventions: a false result is a failure; an error text out-parameter, where there is one,
// receives a text fit for a message box. Text getters answer SHARE_NOT_FOUND for a missing share
// record or key. No password, neither the share's nor a proposed one, reaches a log line.

#include "connector/ZVConnector.h"
#include "sharing/SharingData.h"

#include <wx/arrstr.h>

#include <list>
#include <map>
#include <string>

namespace Zarvex {

class SharingController {
public:
    SharingController() = default;
    ~SharingController();
    SharingController(const SharingController&) = delete;
    SharingController& operator=(const SharingController&) = delete;

    // Connection. The product name and cookies are accepted and ignored: the session signs in
    // again from the settings. The second form hands out why a sign-in failed, when it knows.
    bool initializeConnection(const RecordList& settings, std::string productName, CookieList cookies);
    bool initializeConnection(const RecordList& settings, std::string productName, CookieList cookies,
                              std::string& reason);

    // Share lifecycle.
    bool quickshare(std::string serverPath, std::string& error);
    bool getShareForPath(std::string serverPath);
    bool getShareData();
    /// True only when the server confirmed the removal; the share data is emptied then.
    bool removeShare();

    // Share record getters (no server request).
    std::string getShareId();
    std::string getShareName();
    std::string getShareURL();
    std::string getShareLocation();
    std::string getSharedObjName();
    bool isDirectory();
    bool isPasswordProtected(bool& isProtected);
    bool areEmailNotificationsEnabled(bool& enabled);
    bool getUploadSizeLimit(std::string& limit);
    bool getRestrictDownloadsParameters(std::string& maxDownloads, std::string& downloadCount);
    bool getPublicShareAccess(int& access, int& upload, int& viewOnly, int& uploadOnly);
    std::string getDateString();
    bool isSharePublic();

    // Public access and options (one server request each).
    bool setSharePublic(bool isPublic, std::string& error);
    bool setAllowPublicAccess(int access, int upload, int viewOnly, int uploadOnly, std::string& error);
    bool getRandomPassword(std::string& password);
    bool getPasswordForShare(std::string& password);
    bool updateShareSettings(const std::string& password, const std::string& shareName, bool isPublic, bool notify,
                             const std::string& uploadSizeLimit, const std::string& maxDownloads, std::string& error);
    void setParsedExpiryDate(std::string date);
    bool setCustomShareURL(std::string newLink, std::string& error);
    bool sendShareToEmail(std::string from, std::string to, std::string message, std::string replyTo,
                          std::string userId, std::string& error);
    bool getUserNameAndUserEmail(std::string& name, std::string& email, std::string& error);

    // Local state.
    void setLocalPath(std::string path);
    std::string getLocalPath();

    // Users and groups of the share.
    bool getUserPermissionData(RecordList& users);
    bool getGroupAccessForShare(RecordList& groups);
    bool getGroups(RecordList& groups);
    bool tryGetUserAtIndex(int index, std::map<std::string, std::string>& user);
    bool tryGetGroupAtIndex(int index, std::map<std::string, std::string>& group);
    bool searchProfiles(const std::string& filter, std::list<std::string>& entries);
    bool isUserProfilePresent(const std::string& text);
    bool getUserIdFromSelectedCompletion(std::string selected, std::string& userId);
    bool addUserToShare(const std::string& userId, std::string& error);
    bool addGroupToShare(const std::string& groupId);
    bool removeUserFromShare(const std::string& userId);
    bool removeGroupFromShare(const std::string& groupId);
    bool setUserPermissions(std::string userId, std::string read, std::string write, std::string share,
                            std::string sync, std::string download, std::string& error);
    bool setGroupPermissions(std::string groupId, std::string read, std::string write, std::string share,
                             std::string sync, std::string download, std::string& error);

    // Reply helpers.
    /// Whether a "command" reply was understood; result and message then say what the server did.
    bool parseCommandResult(const RecordList& reply, bool& result, std::string& message);
    /// Whether the first meta record reports an error (then in error).
    bool checkForErrorinResponse(const RecordList& reply, std::string& error);

    /// The controller's session, for the windows that send their own requests on it (the picker's
    /// sender profile, the invitation); empty before the first initializeConnection.
    ZVConnectorPtr connector() const { return connector_; }

    /// The completion entry of one profile record: "<emailid> " and/or "( <userid> )".
    static std::string completionEntry(const RecordMap& profile);

private:
    /// The session is signed in; otherwise logs op + "Not authenticated" and answers false.
    bool authenticated(const char* op);
    /// A share is loaded; otherwise logs op + " No share loaded" and answers false, so that no
    /// request about a share goes out with the id SHARE_NOT_FOUND.
    bool shareLoaded(const char* op);
    /// The share record's value of key, or SHARE_NOT_FOUND.
    std::string shareValue(const std::string& key);
    /// After a load: another share than before empties the user, group and completion lists.
    void afterShareLoad(const std::string& previousId);

    ShareData shareData_;
    UserPermissionsData userPermissionsData_;
    GroupPermissionsData groupPermissionsData_;
    RecordList groups_;
    wxArrayString completions_;
    ZVConnectorPtr connector_;
    std::string localPath_;
    std::string parsedExpiryDate_;
};

}  // namespace Zarvex
