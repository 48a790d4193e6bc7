#pragma once

// The modal picker of the server folder a search is limited to: a tree filled lazily, a folder's
// sub-folders listed the first time it is expanded. It uses the search's session as it is and
// never signs it in, since the search thread may be using it.

#include "connector/ZVConnector.h"

#include <wx/dialog.h>
#include <wx/treectrl.h>

#include <string>

class wxButton;

namespace Zarvex {

/// The payload of a tree item.
class MyTreeItemData : public wxTreeItemData {
public:
    MyTreeItemData(std::string path, bool selectable) : folderPath(std::move(path)), selectable(selectable) {}
    std::string folderPath;
    bool childrenLoaded = false;
    bool selectable = false;
};

class SearchDialogFolderSelector : public wxDialog {
public:
    enum Id { ID_DIALOG = 21402, ID_TREE = 21404, ID_SELECT = 21000 };

    SearchDialogFolderSelector(ZVConnectorPtr connector, wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& pos, const wxSize& size, long style);

    std::string getSelectedPath() const { return selectedPath_; }
    /// Adds the sub-folders of `path` below `item` ("root": the top item "All paths").
    void UpdateMyControls(const wxTreeItemId& item, const std::string& path);
    wxTreeCtrl* tree() const { return folderTree_; }

    void OnSelectButton(wxCommandEvent& event);
    void OnTreeExpanding(wxTreeEvent& event);
    void OnTreeSelChanged(wxTreeEvent& event);

private:
    void CreateControls();

    ZVConnectorPtr connector_;
    std::string selectedPath_;
    wxButton* selectButton_ = nullptr;
    wxTreeCtrl* folderTree_ = nullptr;
};

}  // namespace Zarvex
