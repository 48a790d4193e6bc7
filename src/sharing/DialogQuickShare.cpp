/*
 * Creates a share for a path with one controller call and shows the resulting link. Show drives
 * the sequence: it connects the controller, looks the path up and creates a share only if none
 * exists; otherwise it hands over through the stored callback. After a new share, updateView
 * copies the controller's link into the link control, from which the copy and click handlers read
 * it. The controller holds the connection and the current share, so the link and the removal make
 * sense only after a successful Show. The buttons hide the window and do not destroy it, so it can
 * serve the next request.
 */
#include "sharing/DialogQuickShare.h"

#include "common/ZVLog.h"
#include "platform/ProcessRunner.h"
#include "sharing/SharingCommand.h"
#include "sharing/SharingController.h"
#include "sharing/SharingDialog.h"
#include "shell/ShellSeams.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <Poco/String.h>

namespace Zarvex {

using sharing::log;

namespace {
const char* const BOX_TITLE = "Zarvex Share";
// Sent through the callback both for a path that is already shared and for the Advanced button.
// The receiver sees only this text, so changing it here means changing it there.
const char* const ADVANCED_SHOW = "advanced show";
}  // namespace

bool isWebLink(const std::string& link) {
    const std::string lower = Poco::toLower(link);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

wxIMPLEMENT_DYNAMIC_CLASS(DialogQuickShare, wxDialog);

wxBEGIN_EVENT_TABLE(DialogQuickShare, wxDialog)
    EVT_BUTTON(DialogQuickShare::ID_ADVANCED, DialogQuickShare::OnAdvancedButtonClick)
    EVT_BUTTON(DialogQuickShare::ID_REMOVE_SHARE, DialogQuickShare::OnRemoveShareButtonClick)
    EVT_BUTTON(wxID_CLOSE, DialogQuickShare::OnClose)
    EVT_BUTTON(DialogQuickShare::ID_COPY_URL, DialogQuickShare::OnCopyUrlButton)
wxEND_EVENT_TABLE()

DialogQuickShare::DialogQuickShare(SharingController* controller, Callback callback, int callbackValue,
                                   wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style)
    : controller_(controller), callbackValue_(callbackValue), callback_(std::move(callback)) {
    // Passes the member callback_, as the parameter was moved from in the initializer list and may
    // be empty by now.
    Create(parent, callback_, callbackValue_, id, caption, pos, size, style);
}

DialogQuickShare::~DialogQuickShare() = default;

// Ignores the callback and its value, which the constructor has stored already. A window built
// with the default constructor and then Create would have neither a controller nor a callback, so
// Show needs the full constructor.
bool DialogQuickShare::Create(wxWindow* parent, Callback, int, wxWindowID id, const wxString& caption,
                              const wxPoint& pos, const wxSize& size, long) {
    return sharing::createDialog(*this, parent, id, caption, pos, size, wxSTAY_ON_TOP | wxMINIMIZE_BOX);
}

void DialogQuickShare::CreateControls() {
    SetBackgroundColour(wxColour(255, 255, 255, 255));
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    top->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxALL, 5);
    auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(linkRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // "null" is a placeholder for label and link; updateView replaces both before the window is
    // shown for a share.
    link_ = new wxHyperlinkCtrl(this, ID_LINK, "null", "null", wxDefaultPosition, wxDefaultSize,
                                wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER);
    const wxColour blue("#0000FF");
    link_->SetNormalColour(blue);
    link_->SetHoverColour(blue);
    link_->SetVisitedColour(blue);
    link_->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString));
    link_->SetNormalColour(*wxBLUE);
    // The control's own click would start the toolkit's browser launcher with any link a server
    // sent; the program's opener takes web links only.
    link_->Bind(wxEVT_HYPERLINK, &DialogQuickShare::OnLinkClicked, this);
    linkRow->Add(link_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    copyButton_ = new wxButton(this, ID_COPY_URL, "Copy URL");
    linkRow->Add(copyButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const wxColour buttonColour(225, 225, 225);
    struct ButtonSpec {
        wxWindowID id;
        const char* label;
        long border;
    };
    // The event table connects these buttons by id alone and no pointer to them is kept, so an id
    // changed here must be changed there too.
    for (const ButtonSpec& spec : {ButtonSpec{wxID_CLOSE, "&Close", wxBORDER_THEME},
                                   ButtonSpec{ID_REMOVE_SHARE, "Remove share", wxBORDER_SIMPLE},
                                   ButtonSpec{ID_ADVANCED, "Advanced", wxBORDER_STATIC}}) {
        auto* button = new wxButton(this, spec.id, wxGetTranslation(spec.label), wxDefaultPosition, wxDefaultSize,
                                    spec.border);
        button->SetBackgroundColour(buttonColour);
        buttonRow->Add(button, 0, wxALIGN_CENTER_VERTICAL, 0);
    }
}

// False does not always mean failure: it is also returned when the path was already shared and the
// callback took over. The order is fixed, since the lookup and the new share both need the
// connection that initializeConnection sets up.
bool DialogQuickShare::Show(std::string serverPath, const RecordList& settings, std::string productName,
                            CookieList cookies) {
    static const char* OP = "Show";
    log(LEVEL_DEBUG, OP, "for path " + serverPath);
    std::string reason;
    if (!controller_->initializeConnection(settings, productName, cookies, reason)) {
        log(LEVEL_ERROR, OP, "Failed to initialize connection.");
        std::string text = "Failed to initialize connection";
        // The reason may begin with a separator, which is cut off: ": timed out" becomes "timed
        // out" on a line of its own. An empty reason adds no second line.
        if (!reason.empty()) text += "\n" + (reason.rfind(": ", 0) == 0 ? reason.substr(2) : reason);
        Seams::messageBox(wxString::FromUTF8(text), BOX_TITLE, wxOK | wxICON_ERROR);
        return false;
    }
    // A failed lookup ends the request before a share is created, because it would be unknown
    // whether one exists. This method shows no message for it.
    if (!controller_->getShareForPath(serverPath)) return false;
    if (controller_->getShareId() != SHARE_NOT_FOUND) {
        callback_(callbackValue_, ADVANCED_SHOW, 0);
        return false;
    }
    std::string error;
    if (!controller_->quickshare(serverPath, error)) {
        log(LEVEL_ERROR, OP, "Quickshare failed." + serverPath + "Error message: " + error);
        Seams::messageBox(wxString::FromUTF8("Server rejected share request : " + error), BOX_TITLE,
                          wxOK | wxICON_ERROR);
        return false;
    }
    // Set only once the share exists, so path_ never names a path whose request was refused.
    // updateView needs it for the title and the controller's local path, and so must come after.
    path_ = serverPath;
    updateView();
    wxDialog::Show(true);
    return true;
}

void DialogQuickShare::updateView() {
    SetTitle(wxString::FromUTF8("Share link for: " + path_));
    controller_->setLocalPath(path_);
    const wxString url = wxString::FromUTF8(controller_->getShareURL());
    // Both have to be set: the label is what the user sees, while copying and clicking use the
    // URL. The window is resized afterwards because the length of the link changes the size it
    // needs.
    link_->SetLabel(url);
    link_->SetURL(url);
    SetSize(GetBestSize());
}

void DialogQuickShare::OnCopyUrlButton(wxCommandEvent&) {
    static const char* OP = "OnCopyUrlButton";
    log(LEVEL_DEBUG, OP, "");
    const wxString url = link_->GetURL();
    if (url.empty()) return;
    if (!Seams::copyToClipboard(url)) {
        log(LEVEL_ERROR, OP, " Clipboard failed to open.");
        Seams::messageBox("The clipboard copy failed", "Error", wxOK | wxICON_ERROR);
        return;
    }
    Seams::notifyDesktop("Success", "URL copied to Clipboard");
}

void DialogQuickShare::OnRemoveShareButtonClick(wxCommandEvent&) {
    static const char* OP = "OnRemoveShareButtonClick";
    log(LEVEL_DEBUG, OP, "Remove share for path " + path_);
    // removeShare takes no path: it acts on the share the controller currently holds, and path_
    // serves only the log. If it fails, the window stays open with the link.
    if (controller_->removeShare()) {
        Hide();
        return;
    }
    log(LEVEL_ERROR, OP, "Error removing share.");
}

void DialogQuickShare::OnClose(wxCommandEvent&) { Hide(); }

void DialogQuickShare::OnAdvancedButtonClick(wxCommandEvent&) {
    // Hidden before the callback runs, because this window stays on top and would otherwise cover
    // the one that opens next.
    Hide();
    callback_(callbackValue_, ADVANCED_SHOW, 0);
}

// The event is not skipped, so it counts as handled and the control does not start its own
// launcher, even when the link is rejected here.
void DialogQuickShare::OnLinkClicked(wxHyperlinkEvent& event) {
    const std::string url = event.GetURL().utf8_string();
    if (isWebLink(url))
        Platform::openWithDesktop(url);
    else
        log(LEVEL_ERROR, "OnLinkClicked", " not a web link, not opened: " + url);
}

}  // namespace Zarvex
