#pragma once

// The "Manage share" window of one existing share: its link, its options (name, expiry, password,
// upload or download limit, notifications), public or restricted access, and its users and
// groups. One instance, hidden on close and refreshed from the server on every Show. It talks to
// the server only through the sharing controller, which it does not own.

#include <wx/dialog.h>
#include <wx/timer.h>

#include <string>
#include <utility>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxDatePickerCtrl;
class wxListCtrl;
class wxListEvent;
class wxRadioBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;

namespace Zarvex {

class DialogAddUser;
class SharingController;

class DialogAdvancedShare : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(DialogAdvancedShare);
    wxDECLARE_EVENT_TABLE();

public:
    enum E_USER_CHANGES { USER_CHANGES_UNSAVED = 0, USER_CHANGES_SAVED = 1, USER_CHANGES_HIDDEN = 2 };

    enum {
        ID_SHARE_URL = 10001,
        ID_ALLOW_EVERYONE = 10002,
        ID_ALLOW_SELECTED = 10003,
        ID_EDIT_URL = 10004,
        ID_EXPIRY_DATE = 10005,
        ID_SHARE_NAME = 10006,
        ID_UPDATE = 10007,
        ID_REMOVE_SHARE = 10008,
        ID_EXIT = 10009,
        ID_PUBLIC_ACCESS = 10010,
        ID_NOTEBOOK = 10011,
        ID_USER_LIST = 10012,
        ID_GROUP_LIST = 10013,
        ID_DOWNLOAD_LIMIT_BOX = 10015,
        ID_PAGE = 10016,
        ID_ADD_USER = 10017,
        ID_REMOVE_USER = 10018,
        ID_ADD_GROUP = 10019,
        ID_REMOVE_GROUP = 10020,
        ID_PASSWORD_BOX = 10021,
        ID_DOWNLOAD_LIMIT = 10022,
        ID_PASSWORD = 10023,
        ID_COPY_URL = 10024,
        ID_EXPIRY_BOX = 10025,
        ID_EDIT_GROUP = 10026,
        ID_NOTIFY_BOX = 10029,
        ID_UPLOAD_LIMIT_BOX = 10030,
        ID_UPLOAD_LIMIT = 10031,
        ID_EDIT_USER = 10032,
        ID_OPEN_URL = 10033,
        ID_SHARE_ACTIVITY = 10035,
        ID_EMAIL_LINK = 10037,
        ID_SHOW_PASSWORD = 10040,
    };

    DialogAdvancedShare();
    DialogAdvancedShare(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                        long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~DialogAdvancedShare() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    /// Refreshes from the controller's current share, then shows the window (modeless).
    bool Show(wxThreadEvent& event, bool isDirectory);
    using wxDialog::Show;
    void UpdateDialog();
    void UpdateUserTable();
    void UpdateGroupTable();
    void HandleTextDisplayforUserChanges(E_USER_CHANGES state);
    void UpdatePasswordView();
    void UpdateCallendarView();
    void UpdateUploadSizeLimitView();
    void UpdateDownloadLimitView();

    // Handlers of the share options, the link and public access.
    void OnUpdateShareOptions(wxCommandEvent& event);
    void OnTextBoxTextChange(wxCommandEvent& event);
    void OnRadioBoxPasswordChange(wxCommandEvent& event);
    void OnRadioBoxCallendarChange(wxCommandEvent& event);
    void OnRadioBoxEmailNotificationChange(wxCommandEvent& event);
    void OnRadioBoxUploadSizeChange(wxCommandEvent& event);
    void OnRadioBoxRestrictDownloadsChange(wxCommandEvent& event);
    void OnSetSharePublic(wxCommandEvent& event);
    void OnSetShareNonPublic(wxCommandEvent& event);
    void OnSetPublicFlags(wxCommandEvent& event);
    void OnRemoveShare(wxCommandEvent& event);
    void OnCopyUrlButton(wxCommandEvent& event);
    void OnOpenUrlButton(wxCommandEvent& event);
    void OnEditUrlButton(wxCommandEvent& event);
    void OnShareUrlEditedEvent(wxCommandEvent& event);
    void OnEmailShareActivityButton(wxCommandEvent& event);
    void OnShareActivityButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void onSavedChangesTextHideTimerExpiry(wxTimerEvent& event);
    void OnShowPassword(wxCommandEvent& event);

    // The users and groups pages.
    void OnAddUser(wxCommandEvent& event);
    void OnUserAddedEvent(wxCommandEvent& event);
    void OnRemoveUser(wxCommandEvent& event);
    void OnEditPermissionsUser(wxCommandEvent& event);
    void OnEditUser(wxListEvent& event);
    void OnEditUserAccept(wxCommandEvent& event);
    void OnAddGroup(wxCommandEvent& event);
    void OnRemoveGroup(wxCommandEvent& event);
    void OnEditPermissionsGroup(wxCommandEvent& event);
    void OnEditGroup(wxListEvent& event);
    void OnEditGroupAccept(wxCommandEvent& event);

    // The list selection (the page buttons follow it).
    void OnSelectUser(wxListEvent& event);
    void OnDeselecUser(wxListEvent& event);
    void OnDeselectUserWorkaround(wxListEvent& event);
    void OnSelectGroup(wxListEvent& event);
    void OnDeselectGroup(wxListEvent& event);

    bool GetUploadSizeString(std::string& out);
    bool GetDownloadRestrictionString(std::string& out);

    /// The status line's hide delay in milliseconds for every window (10000; tests shorten it).
    static void setStatusHideMilliseconds(int milliseconds);

    // For tests and the screenshots: controls without an id of their own.
    wxStaticText* statusText() const { return iv_statusText; }
    wxStaticText* sharedObjectLabel() const { return iv_sharedObjectLabel; }
    wxStaticText* downloadCountLabel() const { return iv_downloadCountLabel; }
    wxTimer* statusTimer() const { return iv_statusHideTimer; }
    const std::vector<std::pair<std::string, int>>& publicAccessChoices() const { return iv_publicAccessChoices; }

private:
    /// The failure display: the status line hidden, then an error box with text (ours when empty).
    void showFailure(const std::string& text);
    /// Enables or disables every control that changes the share.
    void enableShareChanges(bool enable);
    /// Sets the status line to text on the unsaved colour, without enabling "Update".
    void showStatusProblem(const wxString& text);
    void refreshLayout();
    /// Opens the permission editor of a user (or group) row, modeless.
    void openUserEditor(long row);
    void openGroupEditor(long row);

    wxTextCtrl* iv_shareUrlText = nullptr;
    wxTextCtrl* iv_shareNameText = nullptr;
    wxStaticText* iv_sharedObjectLabel = nullptr;
    wxButton* iv_updateButton = nullptr;
    wxRadioButton* iv_allowEveryoneRadio = nullptr;
    wxRadioButton* iv_allowSelectedRadio = nullptr;
    wxChoice* iv_publicAccessChoice = nullptr;
    wxListCtrl* iv_userList = nullptr;
    wxButton* iv_addUserButton = nullptr;
    wxButton* iv_removeUserButton = nullptr;
    wxButton* iv_editUserButton = nullptr;
    wxButton* iv_copyUrlButton = nullptr;
    wxButton* iv_openUrlButton = nullptr;
    wxButton* iv_editUrlButton = nullptr;
    wxButton* iv_emailLinkButton = nullptr;
    wxListCtrl* iv_groupList = nullptr;
    wxButton* iv_addGroupButton = nullptr;
    wxButton* iv_removeGroupButton = nullptr;
    wxButton* iv_editGroupButton = nullptr;
    wxButton* iv_removeShareButton = nullptr;
    wxButton* iv_exitButton = nullptr;
    wxRadioBox* iv_emailNotifyRadioBox = nullptr;
    bool iv_emailNotify = false;
    wxRadioBox* iv_passwordRadioBox = nullptr;
    wxTextCtrl* iv_passwordText = nullptr;
    wxCheckBox* iv_showPasswordCheck = nullptr;
    wxRadioBox* iv_expiryRadioBox = nullptr;
    wxDatePickerCtrl* iv_expiryDatePicker = nullptr;
    wxRadioBox* iv_uploadLimitRadioBox = nullptr;
    wxTextCtrl* iv_uploadLimitText = nullptr;
    wxRadioBox* iv_downloadLimitRadioBox = nullptr;
    wxTextCtrl* iv_downloadLimitText = nullptr;
    wxStaticText* iv_downloadCountLabel = nullptr;
    long iv_selectedGroup = -1;
    long iv_selectedUser = -1;
    bool iv_isDirectory = false;
    wxStaticText* iv_statusText = nullptr;
    wxTimer* iv_statusHideTimer = nullptr;
    std::vector<std::pair<std::string, int>> iv_publicAccessChoices;
    std::string iv_shareUrl;
    std::string iv_sharePassword;
    SharingController* iv_sharingController = nullptr;
    DialogAddUser* iv_addUserDialog = nullptr;
    bool iv_shareReadFailed = false;  ///< the last refresh could not re-read the share
};

}  // namespace Zarvex
