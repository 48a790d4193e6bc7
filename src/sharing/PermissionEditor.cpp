/*
 * Shows one member's permissions as check boxes and saves them on OK. generateFieldsAndBindTo
 * loads a record into iv_record, accepted clicks are written back to that map, and onAccept sends
 * the values from the map, not from the boxes. The Kind supplies the keys, the load and save calls
 * and the event, so the code below has no branch for user or group. The controls must exist before
 * a record is loaded, since loading fills the labels and the box sizer.
 */
#include "sharing/PermissionEditor.h"

#include "sharing/SharingController.h"
#include "sharing/SharingDialog.h"
#include "sharing/SharingEvents.h"
#include "shell/ShellSeams.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace Zarvex {

namespace {
// The boxes share this one id; onCheckboxClick tells them apart by the event's object and its
// label.
constexpr int CHECKBOX_ID = 10001;

// A user's name doubles as the id, so both keys are "name". A group is shown by "groupname" but
// saved by "groupid". Editors keep a pointer to these constants, not a copy.
const PermissionEditor::Kind USER_KIND{"User:", "name", "name", &SharingController::tryGetUserAtIndex,
                                       &SharingController::setUserPermissions, EVENT_USER_PERMISSIONS_CHANGED};
const PermissionEditor::Kind GROUP_KIND{"Group:", "groupname", "groupid", &SharingController::tryGetGroupAtIndex,
                                        &SharingController::setGroupPermissions, EVENT_GROUP_PERMISSIONS_CHANGED};
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(DialogEditUser, wxDialog);
wxIMPLEMENT_DYNAMIC_CLASS(DialogEditGroup, wxDialog);

DialogEditUser::DialogEditUser(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style)
    : PermissionEditor(&USER_KIND, controller) {
    // The base constructor has stored kind_ by now, and CreateControls needs it for the member
    // label.
    Create(parent, id, title, pos, size, style);
}

DialogEditGroup::DialogEditGroup(SharingController* controller, wxWindow* parent, wxWindowID id,
                                 const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : PermissionEditor(&GROUP_KIND, controller) {
    Create(parent, id, title, pos, size, style);
}

PermissionEditor::PermissionEditor(const Kind* kind, SharingController* controller)
    : kind_(kind), iv_sharingController(controller) {}

bool PermissionEditor::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                              const wxSize& size, long style) {
    SetBackgroundColour(wxColour(255, 255, 255, 255));
    return sharing::createDialog(*this, parent, id, title, pos, size, style);
}

void PermissionEditor::CreateControls() {
    auto* main = new wxBoxSizer(wxVERTICAL);
    SetSizer(main);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    main->Add(nameRow, 0, wxEXPAND | wxALL, 5);
    nameRow->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(kind_->memberLabel)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    iv_nameLabel = new wxStaticText(this, wxID_STATIC, _("Null"));
    nameRow->Add(iv_nameLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* boxRow = new wxBoxSizer(wxHORIZONTAL);
    main->Add(boxRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    iv_checkboxSizer = new wxBoxSizer(wxHORIZONTAL);
    boxRow->Add(iv_checkboxSizer, 0, wxALIGN_BOTTOM | wxALL, 5);
    iv_messageLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    main->Add(iv_messageLabel, 0, 0, 0);
    auto* buttons = new wxStdDialogButtonSizer;
    iv_okButton = new wxButton(this, wxID_OK, _("&OK"));
    // onAccept does not skip the event, so wxDialog's standard OK handling, which would close the
    // window, does not run. That lets a refused save keep the editor open.
    iv_okButton->Bind(wxEVT_BUTTON, &PermissionEditor::onAccept, this, wxID_OK);
    // Nothing loaded, nothing to save: OK waits for a record.
    iv_okButton->Disable();
    buttons->AddButton(iv_okButton);
    auto* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"));
    cancel->Bind(wxEVT_BUTTON, &PermissionEditor::onCancel, this, wxID_CANCEL);
    buttons->AddButton(cancel);
    // Realize arranges the buttons in the platform's order, so it has to follow the AddButton
    // calls.
    buttons->Realize();
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    Bind(wxEVT_CLOSE_WINDOW, &PermissionEditor::onCloseWindow, this);
}

// Meant to run once per editor: a second call would add another set of boxes beside the first.
void PermissionEditor::generateFieldsAndBindTo(long row, bool isDirectory) {
    // A failed load leaves no boxes, the placeholder name and a disabled OK button.
    if (!(iv_sharingController->*kind_->load)(static_cast<int>(row), iv_record)) return;
    auto name = iv_record.find(kind_->nameKey);
    iv_nameLabel->SetLabel(name == iv_record.end() ? wxString("null") : wxString::FromUTF8(name->second));
    rules_ = std::make_unique<PermissionRules>(isDirectory);
    for (const auto& [label, key] : rules_->boxes()) {
        auto* box = new wxCheckBox(this, CHECKBOX_ID, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                   "check");
        auto value = iv_record.find(key);
        // Only the exact text "true" checks a box; "1", "TRUE" or a missing key leaves it
        // unchecked.
        const bool checked = value != iv_record.end() && value->second == "true";
        iv_checkedByLabel[label] = checked;
        box->SetValue(checked);
        box->Bind(wxEVT_CHECKBOX, &PermissionEditor::onCheckboxClick, this, CHECKBOX_ID);
        iv_checkboxSizer->Add(box, 0, wxALL, 5);
        boxes_.push_back(box);
    }
    iv_okButton->Enable();
    // The boxes were added after the first layout, so the window is sized again to fit them.
    SetInitialSize(wxDefaultSize);
}

void PermissionEditor::onCheckboxClick(wxCommandEvent& event) {
    auto* box = wxDynamicCast(event.GetEventObject(), wxCheckBox);
    if (!box || !rules_) return;
    const std::string label = box->GetLabel().utf8_string();
    const std::string key = rules_->keyOf(label);
    if (key.empty()) return;
    // The rules need the states from before the click, so iv_checkedByLabel is updated only after
    // the verdict accepts it.
    const PermissionRules::Verdict verdict = rules_->click(label, box->GetValue(), iv_checkedByLabel);
    if (!verdict.accepted) {
        // SetValue sends no check box event, so putting the box back does not enter this handler
        // again.
        box->SetValue(verdict.boxChecked);
        box->Refresh();
        Seams::messageBox(verdict.message, "Edit Permissions",
                          wxOK | wxCENTRE | (verdict.warning ? wxICON_WARNING : wxICON_INFORMATION));
        return;
    }
    iv_checkedByLabel[label] = box->GetValue();
    // A key the server did not send is not added here, and onAccept then sends "null" for it.
    if (iv_record.count(key)) iv_record[key] = box->GetValue() ? "true" : "false";
}

void PermissionEditor::onAccept(wxCommandEvent&) {
    auto value = [this](const char* key) {
        auto it = iv_record.find(key);
        return it == iv_record.end() ? std::string("null") : it->second;
    };
    std::string error;
    // The six values are all strings, so the compiler cannot catch a swap: the order is id, read,
    // write, share, sync, download. A file share has no Upload or Sync box, so its write and sync
    // values go back as loaded.
    if ((iv_sharingController->*kind_->save)(value(kind_->idKey), value("read"), value("write"), value("share"),
                                             value("sync"), value("download"), error)) {
        // The event is posted before Destroy, while the editor's parent can still be asked for.
        postToParent(GetParent(), kind_->changed, PERMISSIONS_EVENT_ID);
        Destroy();
        return;
    }
    iv_messageLabel->SetLabel(wxString::FromUTF8(error));
    iv_messageLabel->SetForegroundColour(wxColour("RED"));
    SetInitialSize(wxDefaultSize);
}

// Nothing refers to a cancelled editor: it goes rather than lingering hidden.
void PermissionEditor::onCancel(wxCommandEvent&) { Destroy(); }
void PermissionEditor::onCloseWindow(wxCloseEvent&) { Destroy(); }

}  // namespace Zarvex
