/*
 * Builds the properties window in two stages and keeps it filled. The constructor signs in and
 * creates the controls, mostly empty and tagged with fixed ids; Display then asks the connector
 * for the item's data and writes it into those controls by looking the ids up again. If the
 * sign-in fails, no pages exist and detailsArea_ stays null, which is what built() tests before
 * the later stages touch a control or sizer. The two scrolled areas share one pattern: create the
 * area, add rows to its sizer, then lay it out from the inside outwards.
 */
#include "properties/PropertiesDialog.h"

#include "common/ZVConnectorDefs.h"
#include "properties/PropertiesRules.h"
#include "properties/VersionsDialog.h"
#include "shell/ShellSeams.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imagpng.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

namespace Zarvex {

// These two handlers are in place from creation, while the Add button and init-dialog handlers are
// bound at the end of the constructor, so a window whose sign-in failed has only these.
wxBEGIN_EVENT_TABLE(PropertiesDialog, wxDialog)
    EVT_NOTEBOOK_PAGE_CHANGED(PropertiesDialog::ID_NOTEBOOK, PropertiesDialog::OnNotebookPageChanged)
    EVT_BUTTON(PropertiesDialog::ID_VERSIONS_BUTTON, PropertiesDialog::OnVersionSelected)
wxEND_EVENT_TABLE()

std::string toUtf8(const wxString& text) { return text.utf8_string(); }
// Passing the length keeps text after an embedded NUL. Bytes that are not valid UTF-8 give an
// empty string.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

namespace {

wxFont boldFont() { return wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD); }

/// A picture control whose name is its picture's path, so that what it shows can be told even
/// when the picture file is missing (the bitmap is then empty).
wxStaticBitmap* picture(wxWindow* parent, int id, const std::string& path, const wxSize& size) {
    auto* bitmap = new wxStaticBitmap(parent, id, Seams::loadPicture(path), wxDefaultPosition, size);
    bitmap->SetName(path);
    return bitmap;
}

wxFlexGridSizer* grid(int columns) { return new wxFlexGridSizer(1, columns, 0, 0); }

// wxALL only says which sides get a border; its width is the last argument of each Add call.
const int centred = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;

/// A page's area: scrolled vertically only, in steps of 16 pixels, with a vertical sizer of its own
/// (areaSizer), filling pageSizer.
wxScrolledWindow* scrolledArea(wxWindow* page, int id, wxBoxSizer* pageSizer, wxBoxSizer*& areaSizer) {
    auto* area = new wxScrolledWindow(page, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_SIMPLE);
    area->SetScrollRate(0, 16);
    // The window owns the sizer once SetSizer has run, so the pointer handed back is borrowed and
    // must not be deleted by the caller.
    areaSizer = new wxBoxSizer(wxVERTICAL);
    area->SetSizer(areaSizer);
    pageSizer->Add(area, 1, wxEXPAND | wxALL, 5);
    return area;
}

}  // namespace

PropertiesDialog::PropertiesDialog(std::string serverPath, RecordList settings, std::string productName,
                                   CookieList /*cookies: the window signs in on its own*/) {
    // Keeps command events from travelling on to a parent window. The base was
    // default-constructed, so the style can be set before Create makes the real window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(nullptr, wxID_ANY, fromUtf8(productName + " Properties"), wxDefaultPosition, wxSize(500, 500),
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP);
    // Must come before the first picture is loaded, because wxImage reads PNG only with this
    // handler. It then owns the handler, and the lookup stops a second window from adding another.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // The title above still reads productName, so the strings are moved into the members only now.
    // The members must be set before the sign-in and the page builders, which read them.
    serverPath_ = std::move(serverPath);
    productName_ = std::move(productName);
    settings_ = std::move(settings);

    bool ok = false;
    connector_ = initializeConnectionToServer(settings_, ok);
    // Leaving here keeps every area and sizer pointer null. Code that uses them has to test
    // built() first.
    if (!connector_ || !ok) {
        Seams::messageBox("Connection to server failed", "Error", wxOK | wxCENTRE);
        return;
    }
    nextControlId_ = 10000;

    auto* mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    mainPanel->SetSizer(mainSizer_);
    auto* notebook = new wxNotebook(mainPanel, ID_NOTEBOOK);
    mainSizer_->Add(notebook, 0, wxEXPAND | wxALL, 5);

    auto* detailsPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxSize(500, 500), wxTAB_TRAVERSAL);
    notebook->AddPage(detailsPage, "Details", true);
    detailsPageSizer_ = new wxBoxSizer(wxVERTICAL);
    detailsPage->SetSizer(detailsPageSizer_);
    detailsArea_ = scrolledArea(detailsPage, ID_DETAILS_AREA, detailsPageSizer_, detailsAreaSizer_);
    createDetailsRows();
    createVersionsSection();
    // Runs after both builders have added their rows, since the scrollable height is computed from
    // what the sizer holds at this moment.
    finishArea(detailsArea_, detailsAreaSizer_, detailsPageSizer_);

    // Sets the metadata area and its two sizers, so it has to precede the finishArea call for them
    // below.
    createMetadataPage(notebook);
    Bind(wxEVT_BUTTON, &PropertiesDialog::OnAddMetadataControls, this, ID_ADD_METADATA);
    Bind(wxEVT_INIT_DIALOG, &PropertiesDialog::OnInitDialog, this);
    Centre(wxBOTH);
    finishArea(metadataArea_, metadataAreaSizer_, metadataPageSizer_);
}

// Drops this window's hold on the session first, before the remaining members go and the base
// class destroys the child controls.
PropertiesDialog::~PropertiesDialog() { connector_.reset(); }

// Works from the inside out: the area's minimum and virtual size come from its own rows, and only
// then are the page and the whole window arranged around it. Needs mainSizer_ to be set.
void PropertiesDialog::finishArea(wxScrolledWindow* area, wxBoxSizer* areaSizer, wxBoxSizer* pageSizer) {
    areaSizer->SetSizeHints(area);
    areaSizer->FitInside(area);
    areaSizer->Layout();
    pageSizer->Layout();
    mainSizer_->Layout();
}

// Creates the rows from top to bottom in the order they are added. Labels that depend on the item
// start empty and are found again through their ids by PopulateDetailsPage, so an id changed here
// changes what gets filled there.
void PropertiesDialog::createDetailsRows() {
    wxWindow* area = detailsArea_;
    auto* box = new wxStaticBox(area, wxID_ANY, "", wxDefaultPosition, wxSize(483, 200));
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    // The icon and caption are children of the box, not of the area. Lookups by id still reach
    // them because FindWindow searches all descendants.
    boxSizer->Add(picture(box, ID_TYPE_ICON, "./generic.png", wxSize(128, 128)), 0, centred, 5);
    auto* caption = new wxStaticText(box, ID_CAPTION, "", wxDefaultPosition, wxSize(128, 35),
                                     wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_MIDDLE);
    caption->SetFont(boldFont());
    boxSizer->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
    detailsAreaSizer_->Add(boxSizer);

    detailsAreaSizer_->Add(new wxStaticText(area, wxID_ANY, ""), 0, wxALL, 5);

    auto* heading = grid(2);
    heading->AddGrowableCol(1);
    auto* information = new wxStaticText(area, wxID_ANY, "Information");
    information->SetFont(boldFont());
    heading->Add(information, 0, wxLEFT, 5);
    heading->Add(new wxStaticLine(area, wxID_ANY, wxDefaultPosition, wxSize(400, 1), wxLI_HORIZONTAL), 0,
                 wxALIGN_CENTER_VERTICAL);
    detailsAreaSizer_->Add(heading, 0, wxEXPAND);

    auto* nameRow = grid(2);
    nameRow->Add(picture(area, ID_ITEM_ICON, "./file.png", wxSize(16, 16)), 0, centred, 5);
    nameRow->Add(new wxStaticText(area, ID_NAME_LABEL, "", wxDefaultPosition, wxSize(400, 15), wxST_ELLIPSIZE_MIDDLE),
                 0, centred, 5);
    detailsAreaSizer_->Add(nameRow);

    auto* sizeRow = grid(1);
    auto* size = new wxStaticText(area, ID_SIZE_LABEL, "", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    sizeRow->Add(size, 0, centred, 5);
    // Hidden until a file's size is known; a folder never shows it.
    size->Hide();
    detailsAreaSizer_->Add(sizeRow);

    auto* timeRow = grid(2);
    timeRow->Add(picture(area, ID_CALENDAR_ICON, "./calendar.png", wxSize(16, 16)), 0, centred, 5);
    timeRow->Add(new wxStaticText(area, ID_TIME_LABEL, "", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
                 0, centred, 5);
    detailsAreaSizer_->Add(timeRow);

    // The order must match the ids counted up from ID_READ_PERMITTED: index 3 is
    // "./write_disabled.png" and gets 20004 + 3 = 20007, ID_WRITE_DENIED. Even indexes are the
    // permitted pictures and odd ones the denied.
    static const char* const pictures[] = {
        "./readpermitted.png",  "./read_disabled.png", "./writepermitted.png", "./write_disabled.png",
        "./sharepermitted.png", "./share_disabled.png", "./syncpermitted.png", "./sync_disabled.png",
        "./emailpermitted.png", "./email_disabled.png"};
    auto* permissions = grid(10);
    for (int i = 0; i < 10; ++i) {
        wxStaticBitmap* icon = picture(area, ID_READ_PERMITTED + i, pictures[i], wxSize(30, 30));
        permissions->Add(icon, 0, centred, 5);
        // Each pair takes turns in the row, so one of the two must start hidden; showPermissions
        // later picks which one is visible.
        if (i % 2 == 1) icon->Hide();
    }
    detailsAreaSizer_->Add(permissions);

    detailsAreaSizer_->Add(new wxStaticText(area, wxID_ANY, ""), 0, wxALL, 5);
}

void PropertiesDialog::createVersionsSection() {
    wxWindow* area = detailsArea_;
    auto* heading = grid(3);
    auto* title = new wxStaticText(area, wxID_ANY, "Versions");
    title->SetFont(boldFont());
    heading->Add(title, 0, wxLEFT, 5);
    auto* line = new wxStaticLine(area, wxID_ANY, wxDefaultPosition, wxSize(330, 1), wxLI_HORIZONTAL);
    heading->Add(line, 0, wxALIGN_CENTER_VERTICAL);
    const wxBitmap edit = Seams::loadPicture("./edit.png");
    auto* button = new wxBitmapButton(area, ID_VERSIONS_BUTTON, edit, wxDefaultPosition, wxSize(30, 27), wxBU_AUTODRAW);
    // Without its picture the button would be blank, so it gets a text instead.
    if (!edit.IsOk()) button->SetLabel("...");
    button->SetName("./edit.png");
    heading->Add(button, 0);
    detailsAreaSizer_->Add(heading);

    const ServerPathParts parts = splitServerPath(serverPath_);
    RecordList meta, versions;
    std::string error;
    bool visible = true;
    // The heading and button disappear only when the server answered with an empty list. A failed
    // request leaves them visible.
    if (connector_->getVersions(parts.folder, parts.name, meta, versions, error)) visible = !versions.empty();
    if (!visible) {
        title->Hide();
        line->Hide();
        button->Hide();
    }
    // The list may be empty, and front() on an empty list is undefined, hence the substitute
    // record. The value is compared with each version's creator to choose the "You" wording.
    const std::string user = recordValue(settings_.empty() ? Record() : settings_.front(), PROFILE_KEY);
    for (std::size_t i = 0; i < versions.size(); ++i) {
        auto* row = grid(2);
        // Rows keep the order of the reply, and only its first entry gets the arrow.
        row->Add(picture(area, wxID_ANY, i == 0 ? "./arrow.png" : "./history.png", wxSize(16, 16)), 0, centred, 5);
        const std::string text = versionLine(recordValue(versions[i], "createdby"),
                                             recordValue(versions[i], "createdon"), user);
        auto* label = new wxStaticText(area, wxID_ANY, fromUtf8(text));
        row->Add(label, 0, centred, 5);
        // The area owns the labels; this list just points at them and is valid as long as the
        // window lives.
        versionRows_.push_back(label);
        detailsAreaSizer_->Add(row);
    }
}

void PropertiesDialog::createMetadataPage(wxWindow* notebook) {
    auto* page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxSize(500, 500), wxTAB_TRAVERSAL);
    static_cast<wxNotebook*>(notebook)->AddPage(page, "Metadata", false);
    metadataPageSizer_ = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(metadataPageSizer_);
    auto* addRow = new wxBoxSizer(wxHORIZONTAL);
    addRow->Add(new wxButton(page, ID_ADD_METADATA, "Add"), 0, wxLEFT | wxTOP, 4);
    addRow->Add(new wxChoice(page, ID_METADATA_CHOICE, wxDefaultPosition, wxSize(368, 23)), 0, wxTOP, 4);
    metadataPageSizer_->Add(addRow, 0, wxEXPAND, 0);
    metadataArea_ = scrolledArea(page, ID_METADATA_AREA, metadataPageSizer_, metadataAreaSizer_);
}

bool PropertiesDialog::Display() {
    if (!connector_ || !built()) return true;
    RecordList meta, sets;
    std::string error;
    // A failure here is reported but does not end the filling: the Details page and the choice are
    // still populated below.
    if (!connector_->getAssociatedMetadataSets(serverPath_, meta, sets, error)) {
        Seams::messageBox(fromUtf8(error), "Error", wxOK | wxICON_ERROR | wxCENTRE);
    } else if (!meta.empty()) {
        const long total = metadataTotal(recordValue(meta.front(), "total"));
        if (total > 0) {
            // Bounded by both the announced total and the records received: a total of 3 with 2
            // sets adds 2 panes. A negative total adds neither panes nor the "No metadata" text.
            for (std::size_t i = 0; static_cast<long>(i) < total && i < sets.size(); ++i) AddMetadataControls(sets[i]);
        } else if (total == 0) {
            metadataAreaSizer_->Add(new wxStaticText(metadataArea_, ID_NO_METADATA, "No metadata added for this path"),
                                    0, wxALL, 5);
        }
    }
    PopulateDetailsPage();
    PopulateMDDropdown();
    return true;
}

void PropertiesDialog::setPicture(int id, const std::string& path) {
    // Updates the name together with the bitmap, since the name tells which picture is meant. An
    // id with no such control is ignored.
    if (auto* bitmap = control<wxStaticBitmap>(id)) {
        bitmap->SetBitmap(Seams::loadPicture(path));
        bitmap->SetName(path);
    }
}

void PropertiesDialog::PopulateDetailsPage() {
    if (!connector_ || !built()) return;
    // The record is created beforehand and passed by reference, so it is tested again for null and
    // for being empty after the call. If any test fails, the labels and type picture stay as they
    // were built.
    Record entry = std::make_shared<RecordMap>();
    if (connector_->getFileInfo(serverPath_, entry) && entry && !entry->empty()) {
        const std::string name = recordValue(entry, "name"), size = recordValue(entry, "size");
        const bool isFolder = recordValue(entry, "type") == "dir";
        auto* nameLabel = control<wxStaticText>(ID_NAME_LABEL);
        auto* sizeLabel = control<wxStaticText>(ID_SIZE_LABEL);
        // A folder is shown by its full server path, a file by its name alone.
        const wxString shown = fromUtf8(isFolder ? serverPath_ : name);
        if (nameLabel) {
            nameLabel->SetLabel(shown);
            nameLabel->SetToolTip(shown);
        }
        if (isFolder) {
            if (sizeLabel) sizeLabel->Hide();
            setPicture(ID_ITEM_ICON, "./folder_name.png");
        } else if (sizeLabel) {
            sizeLabel->SetLabel(fromUtf8("File size : " + size));
            sizeLabel->Show();
        }

        std::string modified;
        if (!isFolder) {
            modified = recordValue(entry, "modified");
        } else if (serverPath_.size() > 1 && serverPath_.find_first_of("/\\", 1) != std::string::npos) {
            RecordList entries, meta;
            std::string error;
            if (connector_->getFileList(splitServerPath(serverPath_).folder, entries, meta, error, 0, false, false))
                for (const Record& listed : entries)
                    if (recordValue(listed, "fullfilename") == serverPath_) {
                        modified = recordValue(listed, "modified");
                        break;
                    }
        }
        if (auto* time = control<wxStaticText>(ID_TIME_LABEL)) time->SetLabel(fromUtf8(modified));
        if (auto* caption = control<wxStaticText>(ID_CAPTION)) {
            caption->SetLabel(fromUtf8(name));
            // Wrap breaks the text currently in the label to fit 128 pixels, the icon's width, so
            // it must follow SetLabel.
            caption->Wrap(128);
        }
        const std::string type = typePictureFor(recordValue(entry, "ext"), isFolder);
        if (!type.empty()) setPicture(ID_TYPE_ICON, type);
    }

    // Asked for separately, so the permission icons are updated even when the file information
    // could not be read. Only the first record counts.
    RecordList permissions;
    if (connector_->getAccessDetailsForPath(serverPath_, permissions) && !permissions.empty())
        showPermissions(permissions.front());
    // New texts and shown or hidden controls change the row sizes, so positions and then the
    // scrollable extent are computed again.
    detailsAreaSizer_->Layout();
    detailsArea_->FitInside();
}

// Relies on each denied id being its permitted id plus one. With "write" at "0", control 20006 is
// hidden and 20007 is shown with the tip "Write not permitted"; a missing key also counts as not
// permitted.
void PropertiesDialog::showPermissions(const Record& permission) {
    static const struct {
        const char* key;
        int permitted;
        const char* yes;
        const char* no;
    } rows[] = {
        {"read", ID_READ_PERMITTED, "Read permitted", "Read not permitted"},
        {"write", ID_WRITE_PERMITTED, "Write permitted", "Write not permitted"},
        {"share", ID_SHARE_PERMITTED, "Share permitted", "Share not permitted"},
        {"sync", ID_SYNC_PERMITTED, "Sync permitted", "Sync not permitted"},
        {"emailnotifications", ID_EMAIL_PERMITTED, "Email notifications permitted", "Email notifications not permitted"},
    };
    for (const auto& row : rows) {
        wxWindow* yes = FindWindow(row.permitted);
        wxWindow* no = FindWindow(row.permitted + 1);
        if (!yes || !no) continue;
        const bool permitted = permits(recordValue(permission, row.key));
        yes->Show(permitted);
        no->Show(!permitted);
        (permitted ? yes : no)->SetToolTip(permitted ? row.yes : row.no);
    }
}

void SetBackgroundColourIncludingAllChildren(wxWindow* window, const wxColour& colour) {
    if (!window) return;
    // The window passed in is coloured even if it is a button; the button test applies to children
    // only.
    window->SetBackgroundColour(colour);
    for (wxWindow* child : window->GetChildren())
        if (!dynamic_cast<wxButton*>(child)) SetBackgroundColourIncludingAllChildren(child, colour);
}

bool restoreRecursivelyAllToolTips(wxWindow* window) {
    if (!window) return false;
    // The text has to be copied first, because removing the tip discards it.
    const wxString text = window->GetToolTipText();
    window->UnsetToolTip();
    window->SetToolTip(text);
    const wxWindowList children = window->GetChildren();
    for (wxWindow* child : children) restoreRecursivelyAllToolTips(child);
    return true;
}

void PropertiesDialog::OnNotebookPageChanged(wxBookCtrlEvent&) { restoreRecursivelyAllToolTips(this); }

void PropertiesDialog::OnInitDialog(wxInitDialogEvent& event) {
    restoreRecursivelyAllToolTips(this);
    // Lets the dialog's default initialisation, which transfers data to the controls, run as well.
    event.Skip();
}

void PropertiesDialog::OnVersionSelected(wxCommandEvent&) {
    if (!built()) return;
    // Made anew on every press and gone when its run ends, with its own session.
    auto* versions = new VersionsDialog(this);
    versions->Display(serverPath_, settings_);
    Seams::runModal(*versions);
    // Destroy leaves the deletion to the toolkit, which waits until pending events for the window
    // have been handled.
    versions->Destroy();
}


}  // namespace Zarvex
