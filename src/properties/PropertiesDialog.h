#pragma once

// The properties window of one server item: its Details page (name, size, time, type picture,
// the signed-in user's permissions and the lines of its stored versions, with the button that
// opens the versions window) and its Metadata page (the add row and the area the metadata panes
// go in). It signs in with a session of its own at construction.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVConnector.h"
#include "connector/ZVRequest.h"

#include "search/MetadataModel.h"

#include <wx/bookctrl.h>
#include <wx/calctrl.h>
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>

#include <boost/shared_ptr.hpp>

#include <string>

class wxBoxSizer;
class wxScrolledWindow;

namespace Zarvex {

class PropertiesDialog : public wxDialog {
public:
    enum {
        ID_ADD_METADATA = 20001,
        ID_METADATA_CHOICE = 20002,
        ID_TYPE_ICON = 20003,
        ID_READ_PERMITTED = 20004,
        ID_READ_DENIED = 20005,
        ID_WRITE_PERMITTED = 20006,
        ID_WRITE_DENIED = 20007,
        ID_SHARE_PERMITTED = 20008,
        ID_SHARE_DENIED = 20009,
        ID_SYNC_PERMITTED = 20010,
        ID_SYNC_DENIED = 20011,
        ID_EMAIL_PERMITTED = 20012,
        ID_EMAIL_DENIED = 20013,
        ID_NAME_LABEL = 20014,
        ID_TIME_LABEL = 20015,
        ID_ITEM_ICON = 20016,
        ID_CALENDAR_ICON = 20017,
        ID_NO_METADATA = 20018,
        ID_CAPTION = 20019,
        ID_NOTEBOOK = 20020,
        ID_SIZE_LABEL = 20021,
        ID_VERSIONS_BUTTON = 20022,
        ID_DETAILS_AREA = 1000,
        ID_METADATA_AREA = 100,
    };

    PropertiesDialog(std::string serverPath, RecordList settings, std::string productName, CookieList cookies);
    ~PropertiesDialog() override;

    /// Fills the Metadata page, the Details page and the add-set choice; once, before showing.
    bool Display();
    void PopulateDetailsPage();

    /// Whether construction signed in and built the pages (false: an empty window).
    bool built() const { return detailsArea_ != nullptr; }
    /// The texts of the version lines on the Details page, in order (for tests and pictures).
    std::vector<wxWindow*> versionRows() const { return versionRows_; }

    void OnNotebookPageChanged(wxBookCtrlEvent& event);
    void OnVersionSelected(wxCommandEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);

    // The metadata editor's entry points: the panes of the attached sets, the add-set choice and
    // its Add button.
    void AddMetadataControls(const Record& set, bool expanded = false);
    std::vector<attributeParams> PopulateAttributeList(const Record& set);
    void PopulateMDDropdown();
    void OnAddMetadataControls(wxCommandEvent& event);
    void OnRemoveMetadataControls(wxHyperlinkEvent& event);
    void OnSaveAttributeValues(wxCommandEvent& event);
    void OnCalendarDateChanged(wxCalendarEvent& event);
    void OnMetaDataControlExpand(wxCollapsiblePaneEvent& event);

private:
    void createDetailsRows();
    void createVersionsSection();
    void createMetadataPage(wxWindow* notebook);
    void finishArea(wxScrolledWindow* area, wxBoxSizer* areaSizer, wxBoxSizer* pageSizer);
    /// The metadata area laid out again, scrolled to that many pixels from its top (-1: its end).
    void layoutMetadata(int scrollToPixels);
    /// The add-set choice offering nothing: "No metadata available", it and Add disabled.
    void offerNoMetadata();
    /// The Details control of that id, nullptr when the window has none.
    template <class T>
    T* control(int id) const {
        return dynamic_cast<T*>(FindWindow(id));
    }
    void setPicture(int id, const std::string& path);
    void showPermissions(const Record& permission);

    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* metadataPageSizer_ = nullptr;
    wxBoxSizer* metadataAreaSizer_ = nullptr;
    wxScrolledWindow* metadataArea_ = nullptr;
    wxBoxSizer* detailsPageSizer_ = nullptr;
    wxBoxSizer* detailsAreaSizer_ = nullptr;
    wxScrolledWindow* detailsArea_ = nullptr;
    int nextControlId_ = 0;
    RecordList settings_;
    std::string productName_;
    std::string serverPath_;
    boost::shared_ptr<ZVConnector> connector_;
    std::vector<wxWindow*> versionRows_;

    wxDECLARE_EVENT_TABLE();
};

/// Sets the colour on window and every descendant that is not a button (nor inside one).
void SetBackgroundColourIncludingAllChildren(wxWindow* window, const wxColour& colour);
/// Gives window and every descendant a freshly made tool tip with the text it had; false for null.
bool restoreRecursivelyAllToolTips(wxWindow* window);

/// A control's text as UTF-8 bytes, and UTF-8 bytes as a control's text, whatever the C locale.
std::string toUtf8(const wxString& text);
wxString fromUtf8(const std::string& text);

}  // namespace Zarvex
