#pragma once

// The "Update Sharelink" window: replaces the last part of the share's link with the user's text.
// Run modally by the advanced share window; on success it reports there (which reloads the share)
// and ends its run, on a refusal it shows the server's text and stays.

#include <wx/dialog.h>

#include <string>

class wxBoxSizer;
class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace Zarvex {

class SharingController;

/// The link was changed (id 10667); the advanced share window reloads.
wxDECLARE_EVENT(EVENT_SHARE_URL_EDITED, wxCommandEvent);

class EditURL : public wxDialog {
    wxDECLARE_EVENT_TABLE();

public:
    enum { ID_SUFFIX = 10014, ID_UPDATE = 10027, ID_CANCEL = 10028 };

    EditURL(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxSTAY_ON_TOP | wxDIALOG_NO_PARENT |
                         wxMINIMIZE_BOX | wxCLOSE_BOX);
    ~EditURL() override;

    void CreateGUIControls();
    void OnClose(wxCloseEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnCustomUrlUpdate(wxCommandEvent& event);

    // For tests and the screenshots.
    wxTextCtrl* suffixText() const { return iv_suffixText; }
    wxStaticText* baseUrlLabel() const { return iv_baseUrlLabel; }
    wxStaticText* currentUrlLabel() const { return iv_currentUrlLabel; }

private:
    wxButton* iv_cancelButton = nullptr;
    wxButton* iv_updateLinkButton = nullptr;
    wxBoxSizer* iv_buttonSizer = nullptr;
    wxTextCtrl* iv_suffixText = nullptr;
    wxStaticText* iv_baseUrlLabel = nullptr;
    wxBoxSizer* iv_linkSizer = nullptr;
    wxStaticText* iv_currentUrlLabel = nullptr;
    wxBoxSizer* iv_mainSizer = nullptr;
    std::string iv_currentUrl;
    SharingController* iv_sharingController = nullptr;
    std::string iv_baseUrl;
};

}  // namespace Zarvex
