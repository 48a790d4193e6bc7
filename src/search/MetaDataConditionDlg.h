#pragma once

// The window in which the user builds the metadata conditions of a search: a set, one of its
// attributes and a value per row. "Apply" ends it with wxID_OK and the rows as "searchattr<i>_id",
// "_value" and "_type" entries. The searchable sets are fetched once, when the window is built.

#include "common/ZVConnectorXmlParser.h"
#include "search/MetadataModel.h"

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <map>
#include <string>

class wxBoxSizer;
class wxListEvent;

namespace Zarvex {

/// The free-text value field.
class customAttrTextCtrl : public wxTextCtrl {
public:
    using wxTextCtrl::wxTextCtrl;
    ~customAttrTextCtrl() override = default;
};

class MetaDataConditionDlg : public wxDialog {
public:
    enum Id {
        ID_SETS = 20001,
        ID_ATTRIBUTES = 20002,
        ID_LABEL = 20003,
        ID_TEXT = 20004,
        ID_CHOICE = 20005,
        ID_LIST_VALUE = 20006,
        ID_CHECK = 20007,
        ID_CALENDAR = 20008,
        ID_ADD = 20009,
        ID_ROWS = 20010,
        ID_DELETE = 20011,
        ID_APPLY = 20012,
        ID_INFO = 20013,
    };
    using AttributeMap = std::map<std::string, attributeParams>;
    using Dictionary = std::map<std::string, AttributeMap>;

    /// Builds the window and fetches the searchable sets with its own session from the settings.
    explicit MetaDataConditionDlg(RecordList settings);
    ~MetaDataConditionDlg() override = default;

    const std::map<std::string, std::string>& getConditions() const { return conditions_; }
    int getConditionCount() const { return conditionCount_; }
    const Dictionary& dictionary() const { return dictionary_; }

    void FetchMetadataSets();
    void PopulateMetadataDictionary(const RecordList& sets);
    /// One set's attributes by name: the first of a name wins, one without an id is left out.
    static AttributeMap PopulateMDAttributeSet(const Record& set);
    void PopulateMDSearchControls();
    void PopulateMDAtrributeList(const std::string& setName);
    void CreateAttributeValueControl(const std::string& setName, const std::string& attributeName);
    bool IsItemPresentInList(const std::string& setName, const std::string& attributeName) const;

    // Handlers, public so tests press what a user would press.
    void OnMetadatasetSelected(wxCommandEvent& event);
    void OnMDAttributeSelected(wxCommandEvent& event);
    void OnAddButtonClicked(wxCommandEvent& event);
    void OnDeleteRowsButtonClicked(wxCommandEvent& event);
    void OnApplyButtonClicked(wxCommandEvent& event);
    void OnListItemSelected(wxListEvent& event);

private:
    attributeParams lookup(const std::string& setName, const std::string& attributeName) const;
    std::string valueOf(const attributeParams& attribute) const;
    template <class T>
    T* control(int id) const {
        return static_cast<T*>(FindWindow(id));
    }

    RecordList settings_;
    Dictionary dictionary_;
    std::map<std::string, std::string> conditions_;
    int conditionCount_ = 0;
    wxBoxSizer* mainSizer_ = nullptr;
};

}  // namespace Zarvex
