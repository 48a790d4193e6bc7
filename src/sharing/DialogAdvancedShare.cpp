// The advanced share window: its controls, and the refresh from the controller's current share.
// The handlers of the options, the link and public access are in DialogAdvancedShareOptions.cpp.

#include "sharing/DialogAdvancedShare.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "sharing/EditURL.h"
#include "sharing/ShareOptionRules.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "sharing/SharingDialog.h"
#include "sharing/SharingEvents.h"
#include "shell/ShellSeams.h"

#include <algorithm>

#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>

namespace Zarvex {

using sharing::log;

namespace {
// How long the "saved" message stays: 10 seconds unless setStatusHideMilliseconds changes it. The
// value is shared by all instances and read when the timer starts, so a change does not affect a
// countdown that is already running.
std::atomic<int> statusHideMilliseconds{10000};

const wxColour UNSAVED_COLOUR(217, 83, 79);
const wxColour SAVED_COLOUR(92, 184, 92);
}  // namespace

void DialogAdvancedShare::setStatusHideMilliseconds(int milliseconds) { statusHideMilliseconds = milliseconds; }

// The toolkit's class information creates objects through the default constructor, which makes no
// timer here, so the timer is tested for null where it is used.
wxIMPLEMENT_DYNAMIC_CLASS(DialogAdvancedShare, wxDialog);

// Events of the buttons and lists inside the notebook pages reach this table because command
// events travel up from child to parent windows. The reports of the child dialogs are not listed
// here; the constructor binds them.
wxBEGIN_EVENT_TABLE(DialogAdvancedShare, wxDialog)
    EVT_CLOSE(DialogAdvancedShare::OnCloseWindow)
    EVT_BUTTON(DialogAdvancedShare::ID_EXIT, DialogAdvancedShare::OnCloseButton)
    EVT_BUTTON(DialogAdvancedShare::ID_REMOVE_SHARE, DialogAdvancedShare::OnRemoveShare)
    EVT_BUTTON(DialogAdvancedShare::ID_COPY_URL, DialogAdvancedShare::OnCopyUrlButton)
    EVT_BUTTON(DialogAdvancedShare::ID_OPEN_URL, DialogAdvancedShare::OnOpenUrlButton)
    EVT_BUTTON(DialogAdvancedShare::ID_EDIT_URL, DialogAdvancedShare::OnEditUrlButton)
    EVT_BUTTON(DialogAdvancedShare::ID_SHARE_ACTIVITY, DialogAdvancedShare::OnShareActivityButton)
    EVT_BUTTON(DialogAdvancedShare::ID_EMAIL_LINK, DialogAdvancedShare::OnEmailShareActivityButton)
    EVT_TEXT(DialogAdvancedShare::ID_SHARE_NAME, DialogAdvancedShare::OnTextBoxTextChange)
    EVT_TEXT(DialogAdvancedShare::ID_PASSWORD, DialogAdvancedShare::OnTextBoxTextChange)
    EVT_TEXT(DialogAdvancedShare::ID_UPLOAD_LIMIT, DialogAdvancedShare::OnTextBoxTextChange)
    EVT_TEXT(DialogAdvancedShare::ID_DOWNLOAD_LIMIT, DialogAdvancedShare::OnTextBoxTextChange)
    EVT_BUTTON(DialogAdvancedShare::ID_UPDATE, DialogAdvancedShare::OnUpdateShareOptions)
    EVT_RADIOBOX(DialogAdvancedShare::ID_PASSWORD_BOX, DialogAdvancedShare::OnRadioBoxPasswordChange)
    EVT_RADIOBOX(DialogAdvancedShare::ID_EXPIRY_BOX, DialogAdvancedShare::OnRadioBoxCallendarChange)
    EVT_RADIOBOX(DialogAdvancedShare::ID_NOTIFY_BOX, DialogAdvancedShare::OnRadioBoxEmailNotificationChange)
    EVT_RADIOBOX(DialogAdvancedShare::ID_UPLOAD_LIMIT_BOX, DialogAdvancedShare::OnRadioBoxUploadSizeChange)
    EVT_RADIOBOX(DialogAdvancedShare::ID_DOWNLOAD_LIMIT_BOX, DialogAdvancedShare::OnRadioBoxRestrictDownloadsChange)
    EVT_TIMER(wxID_ANY, DialogAdvancedShare::onSavedChangesTextHideTimerExpiry)
    EVT_RADIOBUTTON(DialogAdvancedShare::ID_ALLOW_EVERYONE, DialogAdvancedShare::OnSetSharePublic)
    EVT_RADIOBUTTON(DialogAdvancedShare::ID_ALLOW_SELECTED, DialogAdvancedShare::OnSetShareNonPublic)
    EVT_CHOICE(DialogAdvancedShare::ID_PUBLIC_ACCESS, DialogAdvancedShare::OnSetPublicFlags)
    EVT_BUTTON(DialogAdvancedShare::ID_ADD_USER, DialogAdvancedShare::OnAddUser)
    EVT_BUTTON(DialogAdvancedShare::ID_REMOVE_USER, DialogAdvancedShare::OnRemoveUser)
    EVT_BUTTON(DialogAdvancedShare::ID_EDIT_USER, DialogAdvancedShare::OnEditPermissionsUser)
    EVT_LIST_ITEM_ACTIVATED(DialogAdvancedShare::ID_USER_LIST, DialogAdvancedShare::OnEditUser)
    EVT_LIST_ITEM_SELECTED(DialogAdvancedShare::ID_USER_LIST, DialogAdvancedShare::OnSelectUser)
    EVT_LIST_ITEM_DESELECTED(DialogAdvancedShare::ID_USER_LIST, DialogAdvancedShare::OnDeselecUser)
    EVT_LIST_CACHE_HINT(DialogAdvancedShare::ID_USER_LIST, DialogAdvancedShare::OnDeselectUserWorkaround)
    EVT_BUTTON(DialogAdvancedShare::ID_ADD_GROUP, DialogAdvancedShare::OnAddGroup)
    EVT_BUTTON(DialogAdvancedShare::ID_REMOVE_GROUP, DialogAdvancedShare::OnRemoveGroup)
    EVT_BUTTON(DialogAdvancedShare::ID_EDIT_GROUP, DialogAdvancedShare::OnEditPermissionsGroup)
    EVT_LIST_ITEM_ACTIVATED(DialogAdvancedShare::ID_GROUP_LIST, DialogAdvancedShare::OnEditGroup)
    EVT_LIST_ITEM_SELECTED(DialogAdvancedShare::ID_GROUP_LIST, DialogAdvancedShare::OnSelectGroup)
    EVT_LIST_ITEM_DESELECTED(DialogAdvancedShare::ID_GROUP_LIST, DialogAdvancedShare::OnDeselectGroup)
    EVT_CHECKBOX(DialogAdvancedShare::ID_SHOW_PASSWORD, DialogAdvancedShare::OnShowPassword)
wxEND_EVENT_TABLE()

DialogAdvancedShare::DialogAdvancedShare() = default;

DialogAdvancedShare::DialogAdvancedShare(SharingController* controller, wxWindow* parent, wxWindowID id,
                                         const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : iv_sharingController(controller) {
    iv_statusHideTimer = new wxTimer(this, wxID_ANY);
    Create(parent, id, title, pos, size, style);
    // The children report here; each type is bound once, however often its child is opened.
    Bind(EVENT_SHARE_URL_EDITED, &DialogAdvancedShare::OnShareUrlEditedEvent, this, SHARE_CHILD_EVENT_ID);
    Bind(EVENT_ADD_USER, &DialogAdvancedShare::OnUserAddedEvent, this, SHARE_CHILD_EVENT_ID);
    // Permission reports come under an id of their own, and users and groups have separate event
    // types, so a change to a user cannot land in the group handler.
    Bind(EVENT_USER_PERMISSIONS_CHANGED, &DialogAdvancedShare::OnEditUserAccept, this, PERMISSIONS_EVENT_ID);
    Bind(EVENT_GROUP_PERMISSIONS_CHANGED, &DialogAdvancedShare::OnEditGroupAccept, this, PERMISSIONS_EVENT_ID);
}

// A wxTimer is not a window, so the toolkit does not delete it together with the child controls.
// Stopping it first keeps an expiry from reaching a window that is being destroyed.
DialogAdvancedShare::~DialogAdvancedShare() {
    if (iv_statusHideTimer) iv_statusHideTimer->Stop();
    delete iv_statusHideTimer;
}

bool DialogAdvancedShare::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style) {
    return sharing::createDialog(*this, parent, id, title, pos, size, style);
}

namespace {

/// A link-bar button: its picture from the program's folder, or its text when that is missing.
wxButton* pictureButton(wxWindow* parent, wxWindowID id, const char* picture, const wxString& fallback,
                        const wxString& tip) {
    const wxBitmap bitmap = Seams::loadPicture(wxString::FromUTF8(StaticUtils::getDeploymentFolder() + "/" + picture));
    wxButton* button;
    if (bitmap.IsOk()) {
        button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT | wxBU_NOTEXT);
        button->SetBitmap(bitmap);
    } else {
        button = new wxButton(parent, id, fallback, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    }
    button->SetToolTip(tip);
    return button;
}

// Makes a box with two choices side by side. Index 0 is the first text and index 1 the second,
// which the refresh methods rely on when they call SetSelection.
wxRadioBox* radioBox(wxWindow* parent, wxWindowID id, const wxString& title, const wxString& first,
                     const wxString& second, int selection, int width = -1) {
    const wxString items[] = {first, second};
    auto* box = new wxRadioBox(parent, id, title, wxDefaultPosition, wxSize(width, -1), 2, items, 1, wxRA_SPECIFY_ROWS);
    box->SetSelection(selection);
    // The toolkit's own best width leaves out the frame's title and the items' indicators on some
    // themes; the box is at least wide enough to show every text whole.
    const int indicator = 2 * box->GetCharHeight();
    // For example, with a character height of 16 the indicator allowance is 32. A title 150 wide
    // needs 182, and items 90 and 50 wide need 90 + 50 + 96 = 236. With a requested width of 185
    // and a best width of 200, the minimum becomes 236. The default width of -1 never wins this
    // comparison.
    const int needed = std::max(box->GetTextExtent(title).x + indicator,
                                box->GetTextExtent(first).x + box->GetTextExtent(second).x + 3 * indicator);
    box->SetMinSize(wxSize(std::max({width, needed, box->GetBestSize().x}), -1));
    return box;
}

}  // namespace

// Creates the controls in three rows: the link bar, the options beside the permissions, and the
// bottom bar. Controls that depend on the kind of share start hidden, and UpdateDialog shows those
// that apply. This has to run before UpdateDialog, which uses the controls without testing them
// for null.
void DialogAdvancedShare::CreateControls() {
    SetForegroundColour(wxColour(2, 2, 2));
    SetBackgroundColour(wxColour(255, 255, 255));
    auto* main = new wxBoxSizer(wxVERTICAL);
    SetSizer(main);

    // Row 1: the link bar.
    auto* linkBar = new wxBoxSizer(wxHORIZONTAL);
    main->Add(linkBar, 0, wxALL, 10);
    auto* urlLabel = new wxStaticText(this, wxID_STATIC, _("Share URL"));
    urlLabel->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    linkBar->Add(urlLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    linkBar->AddSpacer(60);
    iv_shareUrlText = new wxTextCtrl(this, ID_SHARE_URL, wxEmptyString, wxDefaultPosition, wxSize(360, -1));
    iv_shareUrlText->Disable();
    linkBar->Add(iv_shareUrlText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_copyUrlButton = pictureButton(this, ID_COPY_URL, "copy_link.png", _("Copy"), _("Copy URL to Clipboard"));
    linkBar->Add(iv_copyUrlButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_openUrlButton = pictureButton(this, ID_OPEN_URL, "folder_open_advanced_share.png", _("Open"), _("Open URL"));
    linkBar->Add(iv_openUrlButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    linkBar->AddSpacer(10);
    iv_editUrlButton = pictureButton(this, ID_EDIT_URL, "edit_link.png", _("Edit"), _("Customize share link"));
    linkBar->Add(iv_editUrlButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    linkBar->AddSpacer(20);
    iv_emailLinkButton =
        pictureButton(this, ID_EMAIL_LINK, "email_advanced_share.png", _("Email"), _("Send link via Email"));
    linkBar->Add(iv_emailLinkButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Row 2: options and permissions.
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    main->Add(columns, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* options = new wxBoxSizer(wxVERTICAL);
    columns->Add(options, 0, wxALL, 5);
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    auto* optionsTitle = new wxStaticText(this, wxID_STATIC, _("Share Options"));
    optionsTitle->SetFont(bold);
    options->Add(optionsTitle, 0, wxALL, 5);
    options->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 5);
    options->Add(new wxStaticText(this, wxID_STATIC, _("Shared File/Folder:")), 0, wxALL, 5);
    // A long location is cut with an ellipsis at this fixed width; UpdateDialog puts the full text
    // in the tooltip.
    iv_sharedObjectLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(185, -1),
                                            wxST_ELLIPSIZE_END);
    iv_sharedObjectLabel->SetFont(bold);
    options->Add(iv_sharedObjectLabel, 0, wxALL, 5);
    options->Add(new wxStaticText(this, wxID_STATIC, _("Share name:")), 0, wxALL, 5);
    iv_shareNameText = new wxTextCtrl(this, ID_SHARE_NAME, wxEmptyString, wxDefaultPosition, wxSize(185, -1));
    options->Add(iv_shareNameText, 0, wxALL, 5);
    iv_expiryRadioBox = radioBox(this, ID_EXPIRY_BOX, _("Expires (Optional)"), _("Never Expires"), _("Expires"), 0);
    options->Add(iv_expiryRadioBox, 0, wxALL, 5);
    // The picker has no empty state, as wxDP_ALLOWNONE is not set. Whether the share expires is
    // therefore told by the radio box, and UpdateCallendarView shows the picker only together with
    // that box's second choice.
    iv_expiryDatePicker = new wxDatePickerCtrl(this, ID_EXPIRY_DATE, wxInvalidDateTime, wxDefaultPosition,
                                               wxDefaultSize, wxDP_DROPDOWN);
    iv_expiryDatePicker->Hide();
    options->Add(iv_expiryDatePicker, 0, wxALL, 5);
    iv_uploadLimitRadioBox =
        radioBox(this, ID_UPLOAD_LIMIT_BOX, _("Upload Size Limit (MB)"), _("Unlimited"), _("Limited"), 0);
    // The upload and download limits both start hidden because they depend on the share:
    // UpdateDialog offers the upload limit for a folder and the download limit for a public file.
    iv_uploadLimitRadioBox->Hide();
    options->Add(iv_uploadLimitRadioBox, 0, wxALL, 5);
    iv_uploadLimitText = new wxTextCtrl(this, ID_UPLOAD_LIMIT, wxEmptyString, wxDefaultPosition, wxSize(185, -1));
    iv_uploadLimitText->SetHint(_("Size Limit in MB"));
    iv_uploadLimitText->Hide();
    options->Add(iv_uploadLimitText, 0, wxALL, 5);
    iv_downloadLimitRadioBox = radioBox(this, ID_DOWNLOAD_LIMIT_BOX, _("Restrict Downloads (Optional)"),
                                        _("No Restrictions"), _("Restrict to"), 0);
    iv_downloadLimitRadioBox->Hide();
    options->Add(iv_downloadLimitRadioBox, 0, wxALL, 5);
    iv_downloadLimitText = new wxTextCtrl(this, ID_DOWNLOAD_LIMIT, wxEmptyString, wxDefaultPosition, wxSize(185, -1));
    iv_downloadLimitText->SetHint(_("No. of downloads"));
    iv_downloadLimitText->Hide();
    options->Add(iv_downloadLimitText, 0, wxALL, 5);
    iv_downloadCountLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    iv_downloadCountLabel->Hide();
    options->Add(iv_downloadCountLabel, 0, wxALL, 5);
    // Here index 0 is Yes and 1 is No, the reverse of the boxes above, where index 1 switches the
    // option on.
    iv_emailNotifyRadioBox = radioBox(this, ID_NOTIFY_BOX, _("Email File Change Notifications"), "Yes", "No", 1, 185);
    options->Add(iv_emailNotifyRadioBox, 0, wxALL, 5);
    iv_passwordRadioBox = radioBox(this, ID_PASSWORD_BOX, _("Enable Password Protection"), "Yes", "No", 1, 185);
    options->Add(iv_passwordRadioBox, 0, wxALL, 5);
    // The password is masked; "Show" reveals it in the same field.
    auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
    options->Add(passwordRow, 0, wxALL, 0);
    iv_passwordText = new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxSize(120, -1), wxTE_PASSWORD);
    iv_passwordText->Hide();
    passwordRow->Add(iv_passwordText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_showPasswordCheck = new wxCheckBox(this, ID_SHOW_PASSWORD, _("Show"));
    iv_showPasswordCheck->Hide();
    passwordRow->Add(iv_showPasswordCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_statusText = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    iv_statusText->Hide();
    options->Add(iv_statusText, 0, wxALL, 5);
    iv_updateButton = new wxButton(this, ID_UPDATE, _("Update"));
    iv_updateButton->Disable();
    options->Add(iv_updateButton, 0, wxALL, 5);

    auto* permissions = new wxBoxSizer(wxVERTICAL);
    columns->Add(permissions, 0, wxALL, 5);
    auto* permissionsTitle = new wxStaticText(this, wxID_STATIC, _("Share Permissions"));
    permissionsTitle->SetFont(bold);
    permissions->Add(permissionsTitle, 0, wxALL, 5);
    permissions->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 5);
    auto* accessRow = new wxBoxSizer(wxHORIZONTAL);
    permissions->Add(accessRow, 0, wxALL, 5);
    auto* radios = new wxBoxSizer(wxVERTICAL);
    accessRow->Add(radios, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_allowEveryoneRadio = new wxRadioButton(this, ID_ALLOW_EVERYONE, _("Allow Everyone"));
    iv_allowEveryoneRadio->SetValue(false);
    radios->Add(iv_allowEveryoneRadio, 0, wxALL, 5);
    iv_allowSelectedRadio = new wxRadioButton(this, ID_ALLOW_SELECTED, _("Allow Selected Users/Groups"));
    iv_allowSelectedRadio->SetValue(false);
    radios->Add(iv_allowSelectedRadio, 0, wxALL, 5);
    wxArrayString choiceTexts;
    // Texts and codes are added in one loop so that a row of the choice control and the same index
    // of iv_publicAccessChoices stand for the same access. UpdateDialog relies on this when it
    // turns a code into a selection; sorting or filtering only one of them would break it.
    for (const PublicAccessChoice& c : Zarvex::publicAccessChoices()) {
        iv_publicAccessChoices.emplace_back(c.text, c.code);
        choiceTexts.Add(wxString::FromUTF8(c.text));
    }
    iv_publicAccessChoice = new wxChoice(this, ID_PUBLIC_ACCESS, wxDefaultPosition, wxDefaultSize, choiceTexts);
    iv_publicAccessChoice->SetSelection(0);
    accessRow->Add(iv_publicAccessChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* notebook = new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxSize(500, 250));
    permissions->Add(notebook, 0, wxALL, 5);
    // The two pages are built alike, so their differences are kept in a table. The last members
    // point to the dialog's own fields, and the loop stores the new controls through them.
    struct Page {
        const char* title;
        wxWindowID add, remove, edit, list;
        const char *addText, *removeText;
        int listHeight;
        wxButton **addButton, **removeButton, **editButton;
        wxListCtrl** listCtrl;
    };
    const Page pages[] = {
        {"Guest", ID_ADD_USER, ID_REMOVE_USER, ID_EDIT_USER, ID_USER_LIST, "Add Guest", "Remove User", 300,
         &iv_addUserButton, &iv_removeUserButton, &iv_editUserButton, &iv_userList},
        {"Groups", ID_ADD_GROUP, ID_REMOVE_GROUP, ID_EDIT_GROUP, ID_GROUP_LIST, "Add Group", "Remove Group", 200,
         &iv_addGroupButton, &iv_removeGroupButton, &iv_editGroupButton, &iv_groupList},
    };
    for (const Page& page : pages) {
        // The page's buttons and list are children of this panel, not of the dialog.
        // followSelection depends on that: it reaches the panel through the list's parent to lay
        // the page out again.
        auto* panel = new wxPanel(notebook, ID_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
        auto* pageSizer = new wxBoxSizer(wxVERTICAL);
        panel->SetSizer(pageSizer);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        pageSizer->Add(buttons, 0, wxALL, 5);
        *page.addButton = new wxButton(panel, page.add, wxGetTranslation(page.addText));
        *page.removeButton = new wxButton(panel, page.remove, wxGetTranslation(page.removeText));
        *page.editButton = new wxButton(panel, page.edit, _("Edit Permissions"));
        for (wxButton* b : {*page.addButton, *page.removeButton, *page.editButton}) buttons->Add(b, 0, wxALL, 5);
        *page.listCtrl = new wxListCtrl(panel, page.list, wxDefaultPosition, wxSize(500, page.listHeight),
                                        wxLC_REPORT | wxBORDER_SUNKEN);
        pageSizer->Add(*page.listCtrl, 0, wxALL, 5);
        notebook->AddPage(panel, wxGetTranslation(page.title), false);
    }

    // Row 3: the bottom bar.
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    main->Add(bottom, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    iv_removeShareButton = new wxButton(this, ID_REMOVE_SHARE, _("Remove Share"));
    const wxBitmap trash =
        Seams::loadPicture(wxString::FromUTF8(StaticUtils::getDeploymentFolder() + "/trash_bin.png"));
    if (trash.IsOk()) iv_removeShareButton->SetBitmap(trash, wxLEFT);
    bottom->Add(iv_removeShareButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_exitButton = new wxButton(this, ID_EXIT, _("Exit"));
    bottom->Add(iv_exitButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Showing or hiding a control changes the space the sizers need, so the window is first fitted to
// its contents and then laid out. The window has no sizer until CreateControls has run, hence the
// test.
void DialogAdvancedShare::refreshLayout() {
    if (GetSizer()) GetSizer()->Fit(this);
    Layout();
}

// ------------------------------------------------------------------ refresh

bool DialogAdvancedShare::Show(wxThreadEvent&, bool isDirectory) {
    // The flag is stored before the refresh because UpdateDialog and the two tables choose title,
    // limit and columns by it.
    iv_isDirectory = isDirectory;
    UpdateDialog();
    return wxDialog::Show(true);
}

// Brings the controls in line with the controller's current share. getShareData comes first,
// because the later steps ask the controller for single values of that share. Locking the controls
// comes after the tables and views, so it overrides the buttons they enabled. The layout comes
// last, when it is settled which controls are visible.
void DialogAdvancedShare::UpdateDialog() {
    wxBusyInfo busy(_("Please Wait..."), this);
    const bool readFailedBefore = iv_shareReadFailed;
    iv_shareReadFailed = !iv_sharingController->getShareData();
    // The read-failure message has no timer, so it is taken away here once a read succeeds again.
    // If the previous read succeeded too, the line is left alone, since it may hold another
    // message, such as a save that is still being reported.
    if (readFailedBefore && !iv_shareReadFailed) iv_statusText->Hide();
    UpdateUserTable();
    UpdateGroupTable();
    // When the setting cannot be read, the box is hidden instead of showing a choice that may not
    // be true.
    if (iv_sharingController->areEmailNotificationsEnabled(iv_emailNotify))
        iv_emailNotifyRadioBox->SetSelection(iv_emailNotify ? 0 : 1);
    else
        iv_emailNotifyRadioBox->Hide();
    // This may write a date problem to the status line, so it has to run after the hide above,
    // which would wipe that message.
    UpdateCallendarView();
    const wxString name = wxString::FromUTF8(iv_sharingController->getSharedObjName());
    if (iv_isDirectory) {
        SetTitle(_("Manage share for folder - ") + name);
        UpdateUploadSizeLimitView();
    } else {
        SetTitle(_("Manage share for file - ") + name);
        UpdateDownloadLimitView();
    }
    if (iv_sharingController->isSharePublic()) {
        iv_passwordRadioBox->Show();
        UpdatePasswordView();
        iv_allowEveryoneRadio->SetValue(true);
        iv_allowSelectedRadio->SetValue(false);
        if (iv_sharingController->isDirectory()) {
            int access = 0, upload = 0, viewOnly = 0, uploadOnly = 0;
            iv_sharingController->getPublicShareAccess(access, upload, viewOnly, uploadOnly);
            // The four flags are combined into one code, and the row that carries the same code is
            // selected. SetSelection sends no choice event, so a refresh does not call
            // OnSetPublicFlags as if the user had picked something.
            const int code = publicAccessCode(access, upload, viewOnly, uploadOnly);
            for (std::size_t i = 0; i < iv_publicAccessChoices.size(); ++i)
                if (iv_publicAccessChoices[i].second == code) iv_publicAccessChoice->SetSelection(static_cast<int>(i));
            iv_publicAccessChoice->Show();
        } else {
            iv_publicAccessChoice->Hide();
        }
    } else {
        iv_passwordRadioBox->Hide();
        iv_passwordText->Hide();
        iv_showPasswordCheck->Hide();
        iv_allowEveryoneRadio->SetValue(false);
        iv_allowSelectedRadio->SetValue(true);
        iv_publicAccessChoice->Hide();
    }
    iv_shareUrl = iv_sharingController->getShareURL();
    iv_shareUrlText->ChangeValue(wxString::FromUTF8(iv_shareUrl));
    // ChangeValue sends no text event. SetValue would reach OnTextBoxTextChange as if the user had
    // typed a new name.
    iv_shareNameText->ChangeValue(wxString::FromUTF8(iv_sharingController->getShareName()));
    const wxString location = wxString::FromUTF8(iv_sharingController->getShareLocation());
    iv_sharedObjectLabel->SetLabel(location);
    iv_sharedObjectLabel->SetToolTip(location);
    iv_updateButton->Disable();
    // A share that could not be re-read must not be changed: the controls would act on a stale
    // or another share.
    enableShareChanges(!iv_shareReadFailed);
    // Written after UpdateCallendarView, so this message replaces a date problem found in the same
    // refresh.
    if (iv_shareReadFailed)
        showStatusProblem(_(" The share could not be read from the server. Close this window and try again. "));
    refreshLayout();
}

// Locks or unlocks the controls that change the share. Copying and opening the link, revealing the
// password and leaving stay possible while it is locked, because those controls are not in the
// list. Enabling a control does not show it when it is hidden. The Update button is never enabled
// here, since it also depends on unsaved changes.
void DialogAdvancedShare::enableShareChanges(bool enable) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             iv_shareNameText, iv_expiryRadioBox, iv_expiryDatePicker, iv_uploadLimitRadioBox, iv_uploadLimitText,
             iv_downloadLimitRadioBox, iv_downloadLimitText, iv_emailNotifyRadioBox, iv_passwordRadioBox,
             iv_passwordText, iv_allowEveryoneRadio, iv_allowSelectedRadio, iv_publicAccessChoice, iv_editUrlButton,
             iv_emailLinkButton, iv_removeShareButton, iv_addUserButton, iv_removeUserButton, iv_editUserButton,
             iv_addGroupButton, iv_removeGroupButton, iv_editGroupButton, iv_userList, iv_groupList})
        w->Enable(enable);
    if (!enable) {
        iv_updateButton->Disable();
        return;
    }
    // Guests and groups are added only to a restricted share.
    const bool restricted = !iv_sharingController->isSharePublic();
    // The loop has just enabled both add buttons, so a public share needs them switched off again.
    iv_addUserButton->Enable(restricted);
    iv_addGroupButton->Enable(restricted);
}

namespace {

// One column of a member table. The name column has no key of its own, because the field with the
// name differs between users and groups and is passed to fillMemberTable as nameKey.
struct Column {
    const char* heading;
    int width;
    const char* key;  ///< nullptr: the member's name
};

/// Clears list and fills it with records under the columns of a folder or a file share.
void fillMemberTable(wxListCtrl* list, const RecordList& records, bool folder, const char* nameKey) {
    // A file share has no upload and sync columns, and its remaining ones are wider. The widths
    // add up to 474 for a folder (160 + 60 + 70 + 62 + 62 + 60) and 475 for a file (175 + 3 *
    // 100), both within the list's width of 500.
    static const Column FOLDER[] = {{"Guest", 160, nullptr}, {"View", 60, "read"},   {"Download", 70, "download"},
                                    {"Upload", 62, "write"}, {"Share", 62, "share"}, {"Sync", 60, "sync"}};
    static const Column FILE[] = {{"Guest", 175, nullptr}, {"View", 100, "read"}, {"Download", 100, "download"},
                                  {"Share", 100, "share"}};
    // ClearAll removes the columns as well as the rows. With DeleteAllItems the old columns would
    // stay and each refresh would add another set.
    list->ClearAll();
    const Column* columns = folder ? FOLDER : FILE;
    // These counts must match the lengths of the two arrays: the loops index columns with them,
    // and a larger number would read past the end.
    const int count = folder ? 6 : 4;
    for (int i = 0; i < count; ++i)
        list->InsertColumn(i, wxGetTranslation(columns[i].heading), wxLIST_FORMAT_LEFT, columns[i].width);
    long row = 0;
    for (const Record& r : records) {
        if (!r) continue;
        auto name = r->find(nameKey);
        list->InsertItem(row, name == r->end() ? wxString("null") : wxString::FromUTF8(name->second));
        // Starts at 1 because column 0 holds the name, and its null key must not be passed to
        // find.
        for (int i = 1; i < count; ++i) {
            auto v = r->find(columns[i].key);
            // Only the exact text "true" counts as granted; a missing field or a spelling such as
            // "True" shows No.
            list->SetItem(row, i, v != r->end() && v->second == "true" ? "Yes" : "No");
        }
        // Counts only the rows that were inserted, so a skipped null record leaves no gap in the
        // row numbers.
        ++row;
    }
    list->Refresh();
}

}  // namespace

void DialogAdvancedShare::UpdateUserTable() {
    RecordList users;
    // Whatever a failed read left in the list is dropped, so the table comes out empty instead of
    // partly filled.
    if (!iv_sharingController->getUserPermissionData(users)) users.clear();
    fillMemberTable(iv_userList, users, iv_isDirectory, "name");
    iv_addUserButton->Enable(!iv_sharingController->isSharePublic());
    // Rows are new: nothing is selected, so remove and edit wait for a selection.
    iv_selectedUser = -1;
    iv_removeUserButton->Hide();
    iv_editUserButton->Hide();
}

// Works like UpdateUserTable, with "groupname" as the field for the name. The selected index is
// reset here as well, since a kept one would refer to a row of the old table.
void DialogAdvancedShare::UpdateGroupTable() {
    RecordList groups;
    if (!iv_sharingController->getGroupAccessForShare(groups)) groups.clear();
    fillMemberTable(iv_groupList, groups, iv_isDirectory, "groupname");
    iv_addGroupButton->Enable(!iv_sharingController->isSharePublic());
    iv_selectedGroup = -1;
    iv_removeGroupButton->Hide();
    iv_editGroupButton->Hide();
}

// Sets the password controls from the controller's answer. If the state cannot be read, they stay
// as they are. Without protection the kept password is cleared and the field hidden; with
// protection the password is fetched first, and only then are the field and its "Show" box made
// visible.
void DialogAdvancedShare::UpdatePasswordView() {
    bool isProtected = false;
    if (!iv_sharingController->isPasswordProtected(isProtected)) return;
    if (!isProtected) {
        iv_sharePassword.clear();
        iv_passwordText->Hide();
        iv_showPasswordCheck->Hide();
        iv_passwordRadioBox->SetSelection(1);
        return;
    }
    iv_passwordRadioBox->SetSelection(0);
    if (!iv_sharingController->getPasswordForShare(iv_sharePassword)) return;
    iv_passwordText->ChangeValue(wxString::FromUTF8(iv_sharePassword));
    iv_passwordText->Show();
    iv_showPasswordCheck->Show();
}

void DialogAdvancedShare::UpdateCallendarView() {
    const std::string date = iv_sharingController->getDateString();
    // This value in place of a date is taken as "Never Expires". The hidden picker is still set to
    // today, so it holds a valid day if it is shown later.
    if (date == SHARE_NOT_FOUND) {
        iv_expiryDatePicker->SetValue(wxDateTime::Today());
        iv_expiryRadioBox->SetSelection(0);
        iv_expiryDatePicker->Hide();
        return;
    }
    wxDateTime parsed;
    wxString::const_iterator end;
    const wxString text = wxString::FromUTF8(date);
    // The whole text has to be used up. "2031-05-09" is accepted, while "2031-05-09 10:00" stops
    // at the space, leaves end before the end of the text and counts as unreadable. ParseFormat
    // alone would accept the second one.
    const bool ok = parsed.ParseFormat(text, "%Y-%m-%d", wxDateTime::Today(), &end) && end == text.end();
    iv_expiryRadioBox->SetSelection(1);
    iv_expiryDatePicker->Show();
    if (ok) {
        iv_expiryDatePicker->SetValue(parsed);
        return;
    }
    // A date the window cannot read still expires: today is shown, and the user is told.
    iv_expiryDatePicker->SetValue(wxDateTime::Today());
    showStatusProblem(_(" The expiry date could not be read; today's date is shown. "));
}

void DialogAdvancedShare::UpdateUploadSizeLimitView() {
    std::string limit;
    if (iv_sharingController->getUploadSizeLimit(limit)) {
        // The controller's number is divided by 1000 to get the megabytes shown: 20000 gives 20. A
        // result of 0 is shown as "Unlimited".
        const long long megabytes = leadingInteger(limit) / 1000;
        if (megabytes != 0) {
            iv_uploadLimitRadioBox->SetSelection(1);
            iv_uploadLimitText->ChangeValue(std::to_string(megabytes));
            iv_uploadLimitText->Show();
        } else {
            iv_uploadLimitText->Hide();
            iv_uploadLimitRadioBox->SetSelection(0);
        }
    }
    // The box appears even when the limit could not be read; it then keeps the choice it had.
    iv_uploadLimitRadioBox->Show();
}

void DialogAdvancedShare::UpdateDownloadLimitView() {
    // The limit is offered only for a public share. Hiding all three controls matters when the
    // share was public at an earlier refresh, which may have shown them.
    if (!iv_sharingController->isSharePublic()) {
        iv_downloadLimitRadioBox->Hide();
        iv_downloadLimitText->Hide();
        iv_downloadCountLabel->Hide();
        return;
    }
    std::string maximum, count;
    if (!iv_sharingController->getRestrictDownloadsParameters(maximum, count)) return;
    // A maximum of 0 stands for no restriction. With a maximum of "5" and a count of "2", the
    // field shows 5 and the label reads "2 downloads so far".
    if (leadingInteger(maximum) != 0) {
        iv_downloadLimitRadioBox->SetSelection(1);
        iv_downloadLimitText->ChangeValue(wxString::FromUTF8(maximum));
        iv_downloadCountLabel->SetLabel(wxString::FromUTF8(count) + _(" downloads so far"));
        iv_downloadLimitText->Show();
        iv_downloadCountLabel->Show();
    } else {
        iv_downloadLimitText->Hide();
        iv_downloadLimitRadioBox->SetSelection(0);
    }
    iv_downloadLimitRadioBox->Show();
}

// ------------------------------------------------------------------ status line

void DialogAdvancedShare::HandleTextDisplayforUserChanges(E_USER_CHANGES state) {
    iv_statusText->SetForegroundColour(*wxWHITE);
    // A countdown from an earlier save is stopped first. Otherwise, an edit made soon after saving
    // would have its "Unsaved changes" message hidden when that countdown ends.
    if (iv_statusHideTimer && iv_statusHideTimer->IsRunning()) iv_statusHideTimer->Stop();
    switch (state) {
        case USER_CHANGES_UNSAVED:
            // After a failed read the button stays off even when there are unsaved changes, which
            // keeps the lock set by enableShareChanges.
            iv_updateButton->Enable(!iv_shareReadFailed);
            iv_statusText->SetLabel(_(" Unsaved changes. Click 'Update' to save. "));
            iv_statusText->SetBackgroundColour(UNSAVED_COLOUR);
            iv_statusText->Show();
            break;
        case USER_CHANGES_SAVED:
            iv_updateButton->Disable();
            iv_statusText->SetLabel(_(" Changes saved successfully. "));
            iv_statusText->SetBackgroundColour(SAVED_COLOUR);
            iv_statusText->Show();
            if (iv_statusHideTimer) iv_statusHideTimer->StartOnce(statusHideMilliseconds);
            break;
        case USER_CHANGES_HIDDEN: iv_statusText->Hide(); break;
    }
    refreshLayout();
}

// Shows a message that stays until another one or a later refresh replaces it, as no timer is
// started. It does not lay the window out again: UpdateDialog does that at its end, and a caller
// outside a refresh has to call refreshLayout itself.
void DialogAdvancedShare::showStatusProblem(const wxString& text) {
    if (iv_statusHideTimer && iv_statusHideTimer->IsRunning()) iv_statusHideTimer->Stop();
    iv_statusText->SetForegroundColour(*wxWHITE);
    iv_statusText->SetLabel(text);
    iv_statusText->SetBackgroundColour(UNSAVED_COLOUR);
    iv_statusText->Show();
}

void DialogAdvancedShare::onSavedChangesTextHideTimerExpiry(wxTimerEvent&) {
    iv_statusText->Hide();
    refreshLayout();
}

// ------------------------------------------------------------------ list selection

namespace {
/// The remove and edit buttons of a page follow the list's selection: the first selected row,
/// -1 when none is.
long followSelection(wxListCtrl* list, wxButton* remove, wxButton* edit) {
    // Starting at -1 makes the search begin with the first row. The lists are made without
    // wxLC_SINGLE_SEL, so several rows can be selected; with rows 2 and 4 selected the result is
    // 2.
    const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    remove->Show(selected >= 0);
    edit->Show(selected >= 0);
    // A button that appears or disappears changes the space in its row, so the page panel, which
    // is the list's parent, is laid out again.
    list->GetParent()->Layout();
    return selected;
}
}  // namespace

// The list is asked for its selection instead of taking the row from the event, so adding row 4 to
// a selected row 2 keeps 2 as the row to act on.
void DialogAdvancedShare::OnSelectUser(wxListEvent&) {
    iv_selectedUser = followSelection(iv_userList, iv_removeUserButton, iv_editUserButton);
}

// Losing one row does not mean that nothing is selected: when row 2 is dropped while row 4 stays
// selected, the index becomes 4 and the buttons remain.
void DialogAdvancedShare::OnDeselecUser(wxListEvent&) {
    iv_selectedUser = followSelection(iv_userList, iv_removeUserButton, iv_editUserButton);
}

// The generic list sends a cache hint where a selection may have changed without an event.
void DialogAdvancedShare::OnDeselectUserWorkaround(wxListEvent& event) { OnDeselecUser(event); }

// Groups have an index and buttons of their own, so a selection on this page leaves the one on the
// guest page as it is.
void DialogAdvancedShare::OnSelectGroup(wxListEvent&) {
    iv_selectedGroup = followSelection(iv_groupList, iv_removeGroupButton, iv_editGroupButton);
}

void DialogAdvancedShare::OnDeselectGroup(wxListEvent&) {
    iv_selectedGroup = followSelection(iv_groupList, iv_removeGroupButton, iv_editGroupButton);
}

}  // namespace Zarvex
