#pragma once

// The two permission editors of a share's member: DialogEditUser for a user, DialogEditGroup for
// a group. They differ only in the record they load and save; the window, the check boxes and the
// consistency rules (PermissionRules) are one. Modeless; a successful OK tells the parent (which
// reloads the share) and destroys the editor, a refusal shows the server's text in red.

#include "sharing/PermissionRules.h"

#include <wx/dialog.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxStaticText;

namespace Zarvex {

class SharingController;

class PermissionEditor : public wxDialog {
public:
    /// What makes the editor one of a user or of a group.
    struct Kind {
        const char* memberLabel;  ///< "User:" or "Group:"
        const char* nameKey;      ///< shown as the member's name
        const char* idKey;        ///< sent as the member's id
        bool (SharingController::*load)(int, std::map<std::string, std::string>&);
        bool (SharingController::*save)(std::string, std::string, std::string, std::string, std::string,
                                        std::string, std::string&);
        wxEventType changed;  ///< posted to the parent after a save
    };

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    /// Loads record row of the share's members and builds one box per permission of the kind of share.
    void generateFieldsAndBindTo(long row, bool isDirectory);
    void onCheckboxClick(wxCommandEvent& event);
    void onAccept(wxCommandEvent& event);

    // For tests and the screenshots.
    std::vector<wxCheckBox*> checkBoxes() const { return boxes_; }
    wxStaticText* nameLabel() const { return iv_nameLabel; }
    wxStaticText* messageLabel() const { return iv_messageLabel; }
    wxButton* okButton() const { return iv_okButton; }

protected:
    PermissionEditor(const Kind* kind, SharingController* controller);
    PermissionEditor() = default;

private:
    void onCancel(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

    const Kind* kind_ = nullptr;
    std::map<std::string, std::string> iv_record;
    SharingController* iv_sharingController = nullptr;
    wxBoxSizer* iv_checkboxSizer = nullptr;
    wxStaticText* iv_nameLabel = nullptr;
    wxStaticText* iv_messageLabel = nullptr;
    wxButton* iv_okButton = nullptr;
    std::map<std::string, bool> iv_checkedByLabel;
    std::unique_ptr<PermissionRules> rules_;
    std::vector<wxCheckBox*> boxes_;
};

class DialogEditUser : public PermissionEditor {
    wxDECLARE_DYNAMIC_CLASS(DialogEditUser);

public:
    DialogEditUser() = default;
    DialogEditUser(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                   long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
};

class DialogEditGroup : public PermissionEditor {
    wxDECLARE_DYNAMIC_CLASS(DialogEditGroup);

public:
    DialogEditGroup() = default;
    DialogEditGroup(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
};

}  // namespace Zarvex
