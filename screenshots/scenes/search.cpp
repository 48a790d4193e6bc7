// The search windows: the search window with a page of results and its filters open, the server
// folder picker expanded, and the metadata condition window.

#include "../Scenes.h"

#include "connector/ZVConnector.h"
#include "search/MetaDataConditionDlg.h"
#include "search/SearchDialog.h"
#include "search/SearchDialogFolderSelector.h"

#include <wx/checkbox.h>
#include <wx/radiobox.h>

namespace {

// Builds a new record on each call, so no two scenes share one settings map. The keys are spelled
// out here and have to match those the search windows look up.
RecordList settingsFor(const zvshots::SceneContext& c) {
    auto record = std::make_shared<RecordMap>();
    (*record)["url"] = c.serverUrl;
    (*record)["profile"] = c.account;
    (*record)["password"] = c.password;
    return {record};
}

// The folder has to end in a slash, because the full path is plain concatenation:
// "/user1/projects/" and "report-2021.pdf" give "/user1/projects/report-2021.pdf". Size is
// ready-made display text, and the fixed time of day keeps the picture the same from run to run.
Record result(const std::string& folder, const std::string& name, const std::string& size, const std::string& day) {
    auto r = std::make_shared<RecordMap>();
    (*r)["path"] = folder + name;
    (*r)["dirpath"] = folder;
    (*r)["name"] = name;
    (*r)["fullfilename"] = folder + name;
    (*r)["type"] = "file";
    (*r)["size"] = size;
    (*r)["modified"] = day + " 09:30:00";
    return r;
}

// The constant exists for its initialiser, which registers the scene during static initialisation,
// so no list of scenes has to be edited. The page of results is made up here and handed to the
// dialog, so the rows don't depend on what the server holds.
const bool searchWindow = zvshots::addScene("search-window-results", [](zvshots::SceneContext& c) -> wxWindow* {
    auto* dialog = new Zarvex::SearchDialog("ZarvexDrive", settingsFor(c), std::string("/user1/projects"),
                                            [] { return false; });
    // Every showing collapses the filters: open them once the runner has shown the window.
    dialog->CallAfter([dialog] {
        // The handler is called directly with a made-up event, as if the button had been pressed.
        wxCommandEvent advanced(wxEVT_BUTTON, Zarvex::SearchDialog::ID_ADVANCED);
        dialog->OnAdvancedButtonClick(advanced);
        // Comes after the handler, so the size is worked out with the filters already open.
        dialog->Fit();
    });
    for (int id : {Zarvex::SearchDialog::ID_SIZE_FILTER, Zarvex::SearchDialog::ID_DATE_FILTER}) {
        // Setting a check box from code sends no wxEVT_CHECKBOX, so ticking alone would not run
        // the filter's handler; it is called by hand below.
        static_cast<wxCheckBox*>(dialog->FindWindow(id))->SetValue(true);
        wxCommandEvent tick(wxEVT_CHECKBOX, id);
        // IsChecked() on a command event reads this integer, so 1 means ticked.
        tick.SetInt(1);
        if (id == Zarvex::SearchDialog::ID_SIZE_FILTER) dialog->OnSizeFilter(tick);
        else dialog->OnDateFilter(tick);
    }
    static_cast<wxTextCtrl*>(dialog->FindWindow(Zarvex::SearchDialog::ID_SEARCH_TEXT))->SetValue("report");
    // Each name contains "report", ignoring case, to agree with the search text above.
    RecordList page = {result("/user1/projects/", "report-2021.pdf", "1.2 MB", "2021-03-01"),
                       result("/user1/projects/old/", "report-draft.txt", "4.0 KB", "2020-11-12"),
                       result("/user1/projects/", "Report summary.docx", "88.5 KB", "2021-06-30"),
                       result("/user1/projects/q3/", "report-q3.xlsx", "240.0 KB", "2021-09-15")};
    dialog->updateSearchResults(page);
    return dialog;
});

const bool picker = zvshots::addScene("search-folder-picker", [](zvshots::SceneContext& c) -> wxWindow* {
    bool ok = false;
    Zarvex::ZVConnectorPtr connector = Zarvex::initializeConnectionToServer(settingsFor(c), ok);
    // Without a connection there is no tree to show, so the scene gives no window.
    if (!connector) return nullptr;
    // The folders are made before the dialog, so that they exist when its tree is filled. For
    // account "user1" they go into "/user1".
    for (const char* folder : {"Projects", "Invoices", "Photos 2021"})
        connector->createRemoteFolder(folder, "/" + c.account);
    auto* dialog = new Zarvex::SearchDialogFolderSelector(
        connector, nullptr, Zarvex::SearchDialogFolderSelector::ID_DIALOG, "Select Remote Folder", wxDefaultPosition,
        wxSize(600, 400), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    wxTreeCtrl* tree = dialog->tree();
    wxTreeItemIdValue cookie;
    // Walks down two levels, from the root to its first child and then to that item's first child.
    // A level without children gives an item that is not Ok, and the dialog is returned with the
    // tree as it stands.
    const wxTreeItemId top = tree->GetFirstChild(tree->GetRootItem(), cookie);
    if (top.IsOk()) {
        tree->Expand(top);
        // Looked up only after the parent is expanded, so children added on expansion can be
        // found. GetFirstChild starts a new walk, so the cookie can be reused.
        const wxTreeItemId home = tree->GetFirstChild(top, cookie);
        if (home.IsOk()) tree->Expand(home);
    }
    return dialog;
});

const bool conditions = zvshots::addScene("search-metadata-conditions", [](zvshots::SceneContext& c) -> wxWindow* {
    return new Zarvex::MetaDataConditionDlg(settingsFor(c));
});

}  // namespace
