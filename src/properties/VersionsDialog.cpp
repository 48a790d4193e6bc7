#include "properties/VersionsDialog.h"

#include "properties/PropertiesDialog.h"
#include "properties/PropertiesRules.h"
#include "shell/ShellSeams.h"

#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <filesystem>

namespace Zarvex {

versionInfoButton::versionInfoButton(wxWindow* parent, int id, const std::string& picture, const std::string& folder,
                                     const std::string& fileName, const std::string& fileId)
    : folder_(folder), fileName_(fileName), fileId_(fileId) {
    const wxBitmap bitmap = Seams::loadPicture(picture);
    wxBitmapButton::Create(parent, id, bitmap, wxDefaultPosition, wxSize(30, 20), wxBU_AUTODRAW);
    SetName(picture);
    // Without its picture the button still says what it does.
    if (!bitmap.IsOk()) SetLabel(picture == "./download.png" ? "Get" : picture == "./delete.png" ? "Del" : "Live");
}

VersionsDialog::VersionsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Previous Versions", wxDefaultPosition, wxSize(800, 500),
               wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxRESIZE_BORDER) {
    area_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_SIMPLE);
    area_->SetScrollRate(0, 16);
    rowSizer_ = new wxBoxSizer(wxVERTICAL);
}

VersionsDialog::~VersionsDialog() {
    // Set on the area, the sizer goes with it; otherwise it is still this window's.
    if (!rowSizerSet_) delete rowSizer_;
    connector_.reset();
}

void VersionsDialog::Display(std::string serverPath, RecordList settings) {
    serverPath_ = std::move(serverPath);
    settings_ = std::move(settings);
    bool ok = false;
    connector_ = initializeConnectionToServer(settings_, ok);
    if (!connector_ || !ok) return;
    CreateControls();
    Centre(wxBOTH);
}

void VersionsDialog::CreateControls() {
    // The sizer only refers to the rows; detach them before the windows go.
    rowSizer_->Clear(false);
    area_->DestroyChildren();
    rows_.clear();
    if (!connector_) return;
    const ServerPathParts parts = splitServerPath(serverPath_);

    const wxFont bold(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
    auto* header = new wxPanel(area_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* headerGrid = new wxFlexGridSizer(1, 8, 0, 0);
    static const std::pair<const char*, int> titles[] = {
        {"Version Number", 125}, {"Size", 75}, {"Created On", 125}, {"Created By", 125}, {"Versioned On", 125}};
    for (const auto& [title, width] : titles) {
        auto* text = new wxStaticText(header, wxID_ANY, title, wxDefaultPosition, wxSize(width, 15), 0);
        text->Wrap(125);
        text->SetFont(bold);
        headerGrid->Add(text, 1, wxEXPAND | wxALL, 5);
    }
    header->SetSizer(headerGrid);
    rowSizer_->Add(header, 0, 0, 0);

    RecordList meta, versions;
    std::string error;
    if (!connector_->getVersions(parts.folder, parts.name, meta, versions, error)) return;

    int id = 201;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const Record& v = versions[i];
        auto* row = new wxPanel(area_, id++, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        row->SetBackgroundColour(i % 2 ? wxColour(240, 240, 240) : wxColour(255, 255, 255));
        auto* rowGrid = new wxFlexGridSizer(1, 8, 0, 0);
        const std::string createdBy = recordValue(v, "createdby");
        const std::pair<std::string, wxSize> cells[] = {
            {i == 0 ? "Current Version" : recordValue(v, "versionnumber"), wxSize(125, 20)},
            {recordValue(v, "size"), wxSize(75, 15)},
            {recordValue(v, "createdon"), wxSize(125, 15)},
            {createdBy.empty() ? "" : "Created by " + createdBy, wxSize(125, 15)},
            {recordValue(v, "versionedon"), wxSize(125, 15)},
        };
        for (const auto& [text, size] : cells) {
            auto* cell = new wxStaticText(row, id++, fromUtf8(text), wxDefaultPosition, size, wxST_NO_AUTORESIZE);
            cell->Wrap(125);
            rowGrid->Add(cell, 1, wxEXPAND | wxALL, 5);
        }
        struct Action {
            const char* picture;
            const char* tip;
            void (VersionsDialog::*handler)(wxCommandEvent&);
        };
        static const Action actions[] = {
            {"./download.png", "Click here to download version", &VersionsDialog::OnDownloadVersion},
            {"./delete.png", "Delete this version", &VersionsDialog::OnDeleteVersion},
            {"./makelive.png", "Make this version live", &VersionsDialog::OnMakeVersionLive},
        };
        for (std::size_t a = 0; a < (i == 0 ? 1u : 3u); ++a) {
            auto* button = new versionInfoButton(row, id, actions[a].picture, parts.folder,
                                                 recordValue(v, "filename"), recordValue(v, "fileid"));
            button->SetToolTip(actions[a].tip);
            Bind(wxEVT_BUTTON, actions[a].handler, this, id++);
            rowGrid->Add(button, 1, wxEXPAND | wxALL, 5);
        }
        row->SetSizer(rowGrid);
        rowSizer_->Add(row, 0, 0, 0);
        rows_.push_back(row);
    }
    area_->SetSizer(rowSizer_);
    rowSizerSet_ = true;
}

versionInfoButton* VersionsDialog::clickedButton(const wxCommandEvent& event) const {
    return dynamic_cast<versionInfoButton*>(FindWindow(event.GetId()));
}

void VersionsDialog::rebuild() {
    CreateControls();
    rowSizer_->Layout();
    area_->FitInside();
    Layout();
}

void VersionsDialog::OnDownloadVersion(wxCommandEvent& event) {
    versionInfoButton* button = clickedButton(event);
    if (!button) return;
    const wxString folder = Seams::chooseFolder("Choose Folder to Save to", "");
    if (folder.empty()) return;
    // Only the last component of the server's name: a name never leads outside the chosen folder.
    const std::string name = downloadName(button->fileName());
    if (name.empty()) {
        Seams::messageBox(fromUtf8("The version cannot be saved: its name \"" + button->fileName() + "\" is not a file name."),
                          "Error", wxOK | wxICON_ERROR);
        return;
    }
    const std::string local = toUtf8(folder) + "/" + name;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(local, ec))) {
        const int answer = Seams::messageBox(fromUtf8("\"" + local + "\" already exists. Replace it?"), "Confirm",
                                             wxOK | wxCANCEL | wxICON_QUESTION);
        if (answer != wxOK) return;
    }
    std::string error;
    if (connector_ && !connector_->downloadVersionedFile(button->folder(), button->fileName(), button->fileId(), local, error))
        Seams::messageBox(fromUtf8(error), "Error", wxOK | wxICON_ERROR);
}

versionInfoButton* VersionsDialog::confirmedChange(const wxCommandEvent& event, const wxString& question) const {
    if (Seams::messageBox(question, "Confirm", wxOK | wxCANCEL | wxICON_QUESTION) != wxOK) return nullptr;
    versionInfoButton* button = clickedButton(event);
    return button && connector_ ? button : nullptr;
}

void VersionsDialog::OnDeleteVersion(wxCommandEvent& event) {
    versionInfoButton* button = confirmedChange(event, "Delete the selected version of the file?");
    if (!button) return;
    std::string error;
    if (!connector_->deleteVersion(button->folder(), button->fileName(), button->fileId(), error)) {
        Seams::messageBox(fromUtf8(error), "Error", wxOK | wxICON_ERROR);
        return;
    }
    button->GetParent()->Hide();
    Seams::messageBox("Version was deleted successfully.", "Success", wxOK);
    // The clicked button goes with its row only once its handler has returned.
    CallAfter([this] { rebuild(); });
}

void VersionsDialog::OnMakeVersionLive(wxCommandEvent& event) {
    versionInfoButton* button =
        confirmedChange(event, "Current live version will be deleted and this version will be made live.Continue ? ");
    if (!button) return;
    std::string error;
    if (!connector_->makeFileVersionLive(button->folder(), button->fileName(), button->fileId(), error)) {
        Seams::messageBox(fromUtf8(error), "Error", wxOK | wxICON_ERROR);
        return;
    }
    for (wxWindow* child : area_->GetChildren()) child->Hide();
    CallAfter([this] {
        rebuild();
        Seams::messageBox("Version made live successfully.", "Success", wxOK);
    });
}

}  // namespace Zarvex
