#pragma once

// The small window of a share request: shares a path with the server's defaults in one step and
// shows the new link, with Copy, Remove share and Advanced. A path that is already shared hands
// over to the advanced sharing window at once and shows nothing. One instance, hidden on close.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <wx/dialog.h>

#include <boost/function.hpp>

#include <string>

class wxButton;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;

namespace Zarvex {

class SharingController;

class DialogQuickShare : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(DialogQuickShare);
    wxDECLARE_EVENT_TABLE();

public:
    using Callback = boost::function<void(int, const std::string&, int)>;

    enum {
        ID_LINK = 10096,
        ID_COPY_URL = 10096,
        ID_REMOVE_SHARE = 10093,
        ID_ADVANCED = 10094,
    };

    DialogQuickShare() = default;
    /// style is not used: the window is always wxSTAY_ON_TOP | wxMINIMIZE_BOX.
    DialogQuickShare(SharingController* controller, Callback callback, int callbackValue, wxWindow* parent,
                     wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxSize(600, 200), long style = 0);
    ~DialogQuickShare() override;

    bool Create(wxWindow* parent, Callback callback, int callbackValue, wxWindowID id, const wxString& caption,
                const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    /// A share request: true when the window was shown with a new share.
    bool Show(std::string serverPath, const RecordList& settings, std::string productName, CookieList cookies);
    using wxDialog::Show;
    void updateView();

    void OnCopyUrlButton(wxCommandEvent& event);
    void OnRemoveShareButtonClick(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnAdvancedButtonClick(wxCommandEvent& event);

    /// For tests: the link control.
    wxHyperlinkCtrl* linkControl() const { return link_; }

private:
    /// The link's own click: only an http(s) link reaches the desktop opener.
    void OnLinkClicked(wxHyperlinkEvent& event);

    SharingController* controller_ = nullptr;
    wxHyperlinkCtrl* link_ = nullptr;
    wxButton* copyButton_ = nullptr;
    std::string path_;
    int callbackValue_ = 0;
    Callback callback_;
};

/// Whether a link may be handed to the desktop opener: http or https only.
bool isWebLink(const std::string& link);

}  // namespace Zarvex
