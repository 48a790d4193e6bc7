#pragma once

// The "Send Share Link via Email" window: the signed-in user mails the share's link with a message
// to one or more addresses. Run modally by the advanced share window; a sent mail ends the run, a
// refusal keeps what was typed. ShareActivity is an empty window that nothing opens.

#include <wx/dialog.h>

#include <string>

class wxBoxSizer;
class wxButton;
class wxTextCtrl;

namespace Zarvex {

class SharingController;

class EmailShareLink : public wxDialog {
    wxDECLARE_EVENT_TABLE();

public:
    enum { ID_SEND = 10038, ID_CLOSE = 10039 };

    EmailShareLink(SharingController* controller, std::string senderName, std::string senderEmail,
                   std::string shareUrl, std::string sharePassword, wxWindow* parent, wxWindowID id,
                   const wxString& title, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP | wxDIALOG_NO_PARENT | wxMINIMIZE_BOX |
                                wxCLOSE_BOX);
    ~EmailShareLink() override;

    void CreateGUIControls();
    void OnClose(wxCloseEvent& event);
    void OnSendEmail(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);

    // For tests and the screenshots.
    wxTextCtrl* recipientsText() const { return iv_recipientsText; }
    wxTextCtrl* messageText() const { return iv_messageText; }

private:
    wxButton* iv_closeButton = nullptr;
    wxButton* iv_sendButton = nullptr;
    wxBoxSizer* iv_buttonSizer = nullptr;
    wxTextCtrl* iv_messageText = nullptr;
    wxTextCtrl* iv_recipientsText = nullptr;
    wxBoxSizer* iv_mainSizer = nullptr;
    std::string iv_senderName;
    std::string iv_senderEmail;
    std::string iv_shareUrl;
    std::string iv_sharePassword;
    SharingController* iv_sharingController = nullptr;
};

class ShareActivity : public wxDialog {
    wxDECLARE_EVENT_TABLE();

public:
    ShareActivity(SharingController* controller, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos, const wxSize& size, long style);
    void OnClose(wxCloseEvent& event);
    void OnCloseButton(wxCommandEvent& event);

private:
    SharingController* iv_sharingController = nullptr;
};

}  // namespace Zarvex
