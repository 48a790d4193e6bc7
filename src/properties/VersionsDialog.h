#pragma once

// The "Previous Versions" window of one file: one row per stored version, the first the live one,
// each with a download button and, but the first, delete and make-live buttons. It signs in with
// a session of its own and is run modally by the properties window.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVConnector.h"

#include <wx/bmpbuttn.h>
#include <wx/dialog.h>

#include <boost/shared_ptr.hpp>

#include <string>

class wxBoxSizer;
class wxScrolledWindow;

namespace Zarvex {

/// A row button that knows which version it acts on.
class versionInfoButton : public wxBitmapButton {
public:
    versionInfoButton(wxWindow* parent, int id, const std::string& picture, const std::string& folder,
                      const std::string& fileName, const std::string& fileId);
    ~versionInfoButton() override = default;

    const std::string& folder() const { return folder_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& fileId() const { return fileId_; }

private:
    std::string folder_, fileName_, fileId_;
};

class VersionsDialog : public wxDialog {
public:
    explicit VersionsDialog(wxWindow* parent);
    ~VersionsDialog() override;

    /// Keeps the path and settings, signs in and builds the list; once, before showing.
    void Display(std::string serverPath, RecordList settings);
    /// Builds or rebuilds the list from a fresh version query.
    void CreateControls();

    void OnDownloadVersion(wxCommandEvent& event);
    void OnDeleteVersion(wxCommandEvent& event);
    void OnMakeVersionLive(wxCommandEvent& event);

    /// The row panels of the list, first the live version (for tests and pictures).
    std::vector<wxWindow*> rows() const { return rows_; }
    wxScrolledWindow* versionsArea() const { return area_; }

private:
    versionInfoButton* clickedButton(const wxCommandEvent& event) const;
    /// After the user agreed to question: the clicked button, nullptr when there is none, no
    /// session or the user declined.
    versionInfoButton* confirmedChange(const wxCommandEvent& event, const wxString& question) const;
    void rebuild();

    RecordList settings_;
    std::string serverPath_;
    wxBoxSizer* rowSizer_ = nullptr;
    bool rowSizerSet_ = false;
    wxScrolledWindow* area_ = nullptr;
    boost::shared_ptr<ZVConnector> connector_;
    std::vector<wxWindow*> rows_;
};

}  // namespace Zarvex
