#include "sharing/UserInviteDialog.h"

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "shell/ShellSeams.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <Poco/URI.h>

#include <exception>
#include <fstream>

namespace Zarvex {

using sharing::log;

wxBEGIN_EVENT_TABLE(UserInviteDialog, wxDialog)
    EVT_BUTTON(UserInviteDialog::ID_SEND, UserInviteDialog::OnSendEmail)
    EVT_TEXT_ENTER(UserInviteDialog::ID_HEADER, UserInviteDialog::OnMailHeaderEnterKey)
    EVT_TEXT_ENTER(UserInviteDialog::ID_BODY, UserInviteDialog::OnMailBodyEnterKey)
    EVT_BUTTON(UserInviteDialog::ID_CANCEL, UserInviteDialog::OnCancelButton)
wxEND_EVENT_TABLE()

namespace {

/// Whether the file starts with the PNG signature.
bool isPngFile(const std::string& path) {
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    return in.read(reinterpret_cast<char*>(head), 8) && std::equal(head, head + 8, SIGNATURE);
}

/// The server's logo, fetched into a private file of the data folder; an invalid bitmap when it
/// cannot be fetched or is not a PNG.
wxBitmap fetchLogo(SharingController& controller) {
    ZVConnectorPtr connector = controller.connector();
    if (!connector) return wxBitmap();
    try {
        const std::string folder = StaticUtils::getDataFolder();
        StaticUtils::createPrivateFolder(folder);
        const std::string path = folder + "invite-logo.png";
        if (!StaticUtils::makeFilePrivate(path)) return wxBitmap();
        std::string error;
        if (!connector->getCustomImage(path, error) || !isPngFile(path)) return wxBitmap();
        StaticUtils::makeFilePrivate(path);
        return Seams::loadPicture(wxString::FromUTF8(path));
    } catch (const std::exception& e) {
        log(LEVEL_ERROR, "UserInviteDialog", std::string(" logo not fetched: ") + e.what());
        return wxBitmap();
    }
}

wxTextCtrl* mailField(wxWindow* parent, wxWindowID id, const wxSize& size, int points, const wxColour& background,
                      const wxColour& text, long extraStyle = 0) {
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, size,
                                 wxTE_MULTILINE | wxBORDER_NONE | wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | extraStyle);
    field->SetFont(wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    field->SetBackgroundColour(background);
    field->SetForegroundColour(text);
    return field;
}

}  // namespace

std::string UserInviteDialog::unsubscribeLink(const std::string& shareUrl, const std::string& email) {
    const auto cut = shareUrl.find("/url");
    std::string encoded;
    // Every reserved character is encoded: the address is one query value.
    Poco::URI::encode(email, "!#$&'()*+,/:;=?@[]", encoded);
    return (cut == std::string::npos ? shareUrl : shareUrl.substr(0, cut)) + "/core/unsubscribe?emailid=" + encoded;
}

UserInviteDialog::UserInviteDialog(bool newUser, SharingController* controller, std::string inviteeEmail,
                                   std::string senderEmail, std::string senderName)
    : wxDialog(nullptr, wxID_ANY, "Share Notification (Invite New User)", wxDefaultPosition, wxSize(600, 600),
               wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX, "dialog"),
      iv_sharingController(controller),
      iv_senderName(std::move(senderName)),
      iv_senderEmail(std::move(senderEmail)),
      iv_inviteeEmail(std::move(inviteeEmail)) {
    build(newUser);
}

UserInviteDialog::~UserInviteDialog() = default;

void UserInviteDialog::build(bool newUser) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    // "To" shows who receives the mail and cannot be changed: the request always goes to the
    // invitee. The request has no blind copy, so no BCC row is offered.
    struct Row {
        const char* label;
        wxWindowID id;
        std::string value;
    };
    const Row rows[] = {{"            From   ", wxID_ANY, iv_senderName + " <" + iv_senderEmail + ">"},
                        {"            To        ", ID_TO, iv_inviteeEmail},
                        {"            Subject", ID_SUBJECT, iv_senderName + " has shared files with you"}};
    for (const Row& row : rows) {
        auto* grid = new wxFlexGridSizer(2, 0, 0);
        sizer->Add(grid, 0, 0, 0);
        grid->Add(new wxStaticText(panel, wxID_STATIC, row.label), 0, wxALL, 5);
        auto* field = new wxTextCtrl(panel, row.id, wxEmptyString, wxDefaultPosition, wxSize(300, 25));
        field->AppendText(wxString::FromUTF8(row.value));
        field->SetEditable(row.id == ID_SUBJECT);
        grid->Add(field, 0, wxALL, 5);
    }

    auto* area = new wxScrolledWindow(panel, ID_MAIL_AREA, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_SIMPLE);
    area->SetScrollRate(0, 16);
    auto* areaSizer = new wxBoxSizer(wxVERTICAL);
    area->SetSizer(areaSizer);
    sizer->Add(area, 1, wxEXPAND | wxALL, 5);
    areaSizer->Add(new wxStaticText(area, wxID_STATIC, wxEmptyString), 0, wxALIGN_CENTER_HORIZONTAL, 0);
    const wxBitmap logo = fetchLogo(*iv_sharingController);
    if (logo.IsOk()) {
        hasLogo_ = true;
        areaSizer->Add(new wxStaticBitmap(area, wxID_ANY, logo, wxDefaultPosition, wxSize(200, 48)), 0, wxLEFT, 40);
    }
    auto* header = mailField(area, ID_HEADER, wxSize(500, 50), 12, wxColour(18, 101, 160), *wxWHITE);
    areaSizer->Add(header, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* body = mailField(area, ID_BODY, wxSize(500, 150), 12, wxColour(247, 247, 247), *wxBLACK);
    areaSizer->Add(body, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    areaSizer->SetSizeHints(area);
    areaSizer->FitInside(area);
    area->Layout();

    header->AppendText(wxString::FromUTF8("\n" + iv_senderName + " has shared files with you."));
    std::string text = iv_sharingController->getShareName();
    if (newUser) {
        text += "\n\nat " + iv_sharingController->getShareURL() + "\n\n" +
                "To access these shared files, you need to create a new account with \nemail " + iv_inviteeEmail +
                " to access the shared files.";
    } else {
        std::string link;
        RecordList shares;
        ZVConnectorPtr connector = iv_sharingController->connector();
        if (connector && connector->getShareForPath(iv_sharingController->getLocalPath(), shares) && !shares.empty() &&
            shares.front() && shares.front()->count("shareurl"))
            link = shares.front()->at("shareurl");
        text += "\n\nat " + link + "\n\n" + "Login to Zarvex using your existing account with email\n" +
                iv_inviteeEmail + " to access your shared files.";
    }
    body->AppendText(wxString::FromUTF8(text));
    auto* footer = mailField(area, ID_FOOTER, wxSize(500, 50), 8, wxColour(240, 240, 240), wxColour(195, 195, 195),
                             wxTE_CENTRE | wxTE_NO_VSCROLL);
    footer->AppendText(wxString::FromUTF8(
        "You received this message because you signed up for an account at Zarvex.\nUnsubscribe: " +
        unsubscribeLink(iv_sharingController->getShareURL(), iv_inviteeEmail) + "\nPowered by Zarvex"));
    areaSizer->Add(footer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* buttons = new wxFlexGridSizer(2, 0, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    buttons->Add(new wxButton(panel, ID_SEND, "Send"), 0, wxALIGN_RIGHT | wxALL, 5);
    buttons->Add(new wxButton(panel, ID_CANCEL, "Cancel"), 0, wxALIGN_RIGHT | wxALL, 5);
    sizer->Add(new wxStaticText(panel, wxID_STATIC, wxEmptyString), 0, wxALIGN_CENTER_HORIZONTAL, 0);
}

wxString UserInviteDialog::fieldText(int id) const {
    auto* field = wxDynamicCast(FindWindow(id), wxTextCtrl);
    return field ? field->GetValue() : wxString();
}

void UserInviteDialog::OnSendEmail(wxCommandEvent&) {
    ZVConnectorPtr connector = iv_sharingController->connector();
    if (!connector || !connector->isAuthenticated()) {
        Seams::messageBox("Unable to connect to server", "Error", wxOK | wxICON_ERROR);
        return;
    }
    const std::string message = (fieldText(ID_BODY) + fieldText(ID_FOOTER)).utf8_string();
    std::string error;
    if (connector->sendEmail(iv_senderName, iv_inviteeEmail, message, fieldText(ID_SUBJECT).utf8_string(), "",
                             iv_sharingController->getShareId(), iv_senderEmail, error)) {
        Seams::endModal(*this, wxID_CANCEL);
        Seams::messageBox("Email Sent Successfully!", "Email Status", wxOK | wxICON_INFORMATION);
        return;
    }
    Seams::messageBox("Email could not be sent", "Error", wxOK | wxICON_ERROR);
}

void UserInviteDialog::OnMailHeaderEnterKey(wxCommandEvent&) {
    if (auto* field = wxDynamicCast(FindWindow(ID_HEADER), wxTextCtrl)) field->AppendText("\n");
}

void UserInviteDialog::OnMailBodyEnterKey(wxCommandEvent&) {
    if (auto* field = wxDynamicCast(FindWindow(ID_BODY), wxTextCtrl)) field->AppendText("\n");
}

void UserInviteDialog::OnCancelButton(wxCommandEvent&) { Seams::endModal(*this, wxID_CANCEL); }

}  // namespace Zarvex
