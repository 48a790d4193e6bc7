/*
 * Lets the user pick one server folder from a tree that is listed level by level. The constructor
 * builds the controls and, when the session is already signed in, adds one top item; expanding an
 * item fetches its sub-folders once through UpdateMyControls. Each item carries its path in a
 * MyTreeItemData, and the selection handler copies that path to selectedPath_. The Select button
 * ends the dialog with wxID_OK, and getSelectedPath then gives the choice.
 */
#include "search/SearchDialogFolderSelector.h"

#include "common/ZVLog.h"
#include "shell/ShellSeams.h"

#include <Poco/Logger.h>

#include <wx/artprov.h>
#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace Zarvex {

SearchDialogFolderSelector::SearchDialogFolderSelector(ZVConnectorPtr connector, wxWindow* parent, wxWindowID id,
                                                       const wxString& title, const wxPoint& pos, const wxSize& size,
                                                       long style)
    : connector_(std::move(connector)) {
    wxDialog::Create(parent, id, title, pos, size, style, "dialog");
    CreateControls();
    Centre(wxBOTH);
    // Without a signed-in session the controls are still built, but the tree has nothing below its
    // hidden root.
    if (connector_ && connector_->isAuthenticated()) {
        UpdateMyControls(folderTree_->GetRootItem(), "root");
        return;
    }
    // Signing in here would change a session the search thread may be using at this moment.
    std::string message = "Failed to Login with credentials, please relogin";
    // A timed-out device sign-in gets its own text; the other causes, a null connector included,
    // share the general one.
    if (connector_ && connector_->isDevAuthSessionTimeout()) {
        Poco::Logger::get(ZVLoggers::ROOT).error("Device Auth Code Session Timeout");
        message = "Device Session Timedout, please re-login into browser";
    } else {
        Poco::Logger::get(ZVLoggers::ROOT).error("Authentication Failed or Bad 2FA code or Bad Device Auth Code");
    }
    Seams::messageBox(message, "Error", wxOK | wxICON_ERROR);
}

void SearchDialogFolderSelector::CreateControls() {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    selectButton_ = new wxButton(this, ID_SELECT, "Select");
    buttons->Add(selectButton_, 0, wxALL, 10);

    auto* images = new wxImageList(16, 16, true);
    wxBitmap folder = wxArtProvider::GetBitmap(wxART_FOLDER, wxART_LIST, wxSize(16, 16));
    // An image list holds pictures of one size, so an icon of another width is scaled to 16 by 16.
    // The blank bitmap on the next line keeps index 0 present, which the tree items use as their
    // picture.
    if (folder.IsOk() && folder.GetWidth() != 16) folder = wxBitmap(folder.ConvertToImage().Rescale(16, 16));
    if (!folder.IsOk()) folder = wxBitmap(16, 16);
    images->Add(folder);
    folderTree_ = new wxTreeCtrl(this, ID_TREE, wxDefaultPosition, wxSize(200, 200),
                                 wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_HIDE_ROOT | wxTR_FULL_ROW_HIGHLIGHT);
    // AssignImageList makes the tree the owner of the list; with SetImageList this class would
    // have to delete it.
    folderTree_->AssignImageList(images);
    folderTree_->AddRoot("Root", 0, 0, new MyTreeItemData("Root", false));

    column->Add(folderTree_, 1, wxEXPAND | wxALL, 10);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    SetSizer(column);
    Layout();
    column->Fit(this);

    Bind(wxEVT_BUTTON, &SearchDialogFolderSelector::OnSelectButton, this, ID_SELECT);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &SearchDialogFolderSelector::OnTreeExpanding, this, ID_TREE);
    Bind(wxEVT_TREE_SEL_CHANGED, &SearchDialogFolderSelector::OnTreeSelChanged, this, ID_TREE);
}

void SearchDialogFolderSelector::UpdateMyControls(const wxTreeItemId& item, const std::string& path) {
    wxBusyInfo busy("Please wait...");
    if (path == "root") {
        const wxTreeItemId top = folderTree_->AppendItem(item, "All paths", 0, 0, new MyTreeItemData("", true));
        // The expand button has to be there before anything is fetched, because expanding is what
        // starts the listing.
        folderTree_->SetItemHasChildren(top, true);
        return;
    }
    RecordList entries, meta;
    std::string error;
    if (!connector_ || !connector_->getFileList(path, entries, meta, error, 0, false, false)) return;
    for (const Record& entry : entries) {
        if (!entry) continue;
        auto value = [&](const char* key) {
            auto it = entry->find(key);
            return it == entry->end() ? std::string() : it->second;
        };
        if (value("type") != "dir") continue;
        const std::string name = value("name");
        const wxTreeItemId child = folderTree_->AppendItem(item, wxString::FromUTF8(name.data(), name.size()), 0, 0,
                                                           new MyTreeItemData(value("path"), true));
        // Whether this folder has sub-folders is not known yet; finding out here would cost one
        // request per row.
        folderTree_->SetItemHasChildren(child, true);
    }
}

void SearchDialogFolderSelector::OnSelectButton(wxCommandEvent&) { Seams::endModal(*this, wxID_OK); }

void SearchDialogFolderSelector::OnTreeExpanding(wxTreeEvent& event) {
    auto* data = dynamic_cast<MyTreeItemData*>(folderTree_->GetItemData(event.GetItem()));
    // UpdateMyControls only appends, so without this flag a second expansion would list the same
    // folders twice.
    if (!data || data->childrenLoaded) return;
    UpdateMyControls(event.GetItem(), data->folderPath);
    data->childrenLoaded = true;
}

void SearchDialogFolderSelector::OnTreeSelChanged(wxTreeEvent& event) {
    auto* data = dynamic_cast<MyTreeItemData*>(folderTree_->GetItemData(event.GetItem()));
    // The hidden root is made with selectable false; the items below it are made with true.
    if (data && data->selectable) {
        selectedPath_ = data->folderPath;
        selectButton_->Enable();
    } else {
        selectButton_->Disable();
    }
}

}  // namespace Zarvex
