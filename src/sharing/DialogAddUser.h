#pragma once

// The "Add User to Share" picker: searches the server's profiles while the user types, lists the
// matches, and reports the chosen account (or a typed address) to the advanced share window,
// which adds it. Then, once the account is among the share's users, it opens the invitation.
// Modeless; destroyed once its report was handled, or on Cancel and close.

#include <wx/dialog.h>

#include <list>
#include <string>

class wxListBox;
class wxTextCtrl;

namespace Zarvex {

class SharingController;

class DialogAddUser : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(DialogAddUser);
    wxDECLARE_EVENT_TABLE();

public:
    enum { ID_SEARCH = 10099, ID_PROFILES = 10011, ID_ADD = 10002, ID_CANCEL = 10003 };

    DialogAddUser() = default;
    DialogAddUser(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 200),
                  long style = wxCAPTION | wxBORDER_NONE);
    ~DialogAddUser() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    /// Shows with an empty search field; Show(false) hides.
    bool Show(bool show = true) override;

    void OnTextChanged(wxCommandEvent& event);
    void AcceptString(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    int addMatchingProfilesToList(std::string& text);
    void PostAddUserEvent(std::string entry);

    // For tests and the screenshots.
    wxTextCtrl* searchText() const { return iv_searchText; }
    wxListBox* profileList() const { return iv_profileList; }

private:
    wxTextCtrl* iv_searchText = nullptr;
    SharingController* iv_sharingController = nullptr;
    wxListBox* iv_profileList = nullptr;
    std::list<std::string> iv_searchResults;
};

}  // namespace Zarvex
