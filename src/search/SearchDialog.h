#pragma once

// The search window: the query fields, the filters, the results list that grows page by page, and
// the context menu of a result. It never talks to the server: SearchController reads the query
// through the getters when a search starts and hands the pages back through callMe.

#include "common/ZVConnectorXmlParser.h"
#include "search/SearchResults.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxDatePickerCtrl;
class wxListCtrl;
class wxListEvent;
class wxRadioBox;
class wxTextCtrl;
class wxThreadEvent;

namespace Zarvex {

class MetaDataConditionDlg;

/// Carries one page of results (payload: std::shared_ptr<RecordList>) and, as its extra long, the
/// number of the search it belongs to.
wxDECLARE_EVENT(UPDATE_LIST, wxThreadEvent);

class SearchDialog : public wxDialog {
public:
    using ResultOpener = std::function<void(std::map<std::string, std::string>)>;

    /// Control ids, also what tests look the controls up by.
    enum Id {
        ID_DIALOG = 10000,
        ID_RESULTS = 10001,
        ID_SIZE_MIN = 10006,
        ID_SEARCH_BUTTON = 10007,
        ID_LOCATION = 10008,
        ID_SCOPE = 10010,
        ID_DATE_TO = 10011,
        ID_REFRESH = 10012,
        ID_DATE_FROM = 10015,
        ID_SEARCH_TEXT = 10016,
        ID_SIZE_MAX = 10017,
        ID_TYPE = 10018,
        ID_COUNT = 10019,
        ID_BROWSE = 10020,
        ID_DATE_FILTER = 10021,
        ID_SIZE_FILTER = 10022,
        ID_CONDITIONS = 10025,
        ID_ADVANCED = 1009,
        ID_DETAILS = 123,
        ID_OPEN_DIRECTORY = 25001,
        ID_OPEN_BROWSER = 25002,
    };

    SearchDialog(std::string productName, RecordList settings, std::optional<std::string> path,
                 std::function<bool()> start);
    ~SearchDialog() override;

    bool Show(bool show = true) override;

    void setPath(const std::string& path);
    void setBrowsedPath(const std::string& path);
    void setBrowseFolderCallback(std::function<bool()> browse) { browse_ = std::move(browse); }
    void setStopSearchCallback(std::function<void()> stop) { stop_ = std::move(stop); }
    void setFileEntryDoubleClickCallback(ResultOpener open) { open_ = std::move(open); }
    void showMessageBox(const std::string& text);

    // The query, read on the GUI thread when a search starts.
    std::string getSearchString() const;
    std::string getSearchChloc() const;
    std::optional<std::string> getSizeMin() const;
    std::optional<std::string> getSizeMax() const;
    std::optional<std::string> getModifiedStart() const;
    std::optional<std::string> getModifiedEnd() const;
    std::optional<std::string> getSearchScope() const;
    std::optional<std::string> getSearchType() const;
    std::optional<std::string> getResultsCount() const;
    bool getRefreshState() const;
    std::map<std::string, std::string> getMetadataSearchConditions() const { return conditions_; }
    int GetMDSearchConditionCount() const { return conditionCount_; }

    /// Marks the search that pages and the end notice must belong to from now on (GUI thread).
    void beginGeneration(std::uint64_t generation) { generation_ = generation; }
    std::uint64_t generation() const { return generation_; }
    /// Hands one page over; any thread. The window owns the page from here.
    void callMe(RecordList* page, std::uint64_t generation);
    /// The end notice of a search: back to idle unless a newer search has started; `unfinished`
    /// says the server never completed it (GUI thread).
    void searchEnded(std::uint64_t generation, bool unfinished);
    /// Back to idle (GUI thread).
    void searchStop();
    void resetCtrlList();
    /// Merges a page into the list: sorted by time, known paths skipped, new rows on top.
    void updateSearchResults(RecordList& page);

    bool isRunning() const { return running_; }
    /// What the details field adds when the server never completed a search.
    static std::string unfinishedText() { return "The server did not finish the search."; }
    /// The details field's text (UTF-8).
    std::string detailsText() const;
    /// The record that list row `row` shows; null for a row that is not one.
    Record recordAtRow(long row) const;

    // Handlers, public so tests press what a user would press.
    void OnSearchButtonClick(wxCommandEvent& event);
    void OnBrowseButtonClick(wxCommandEvent& event);
    void OnAdvancedButtonClick(wxCommandEvent& event);
    void OnRadioButtonScopeSelected(wxCommandEvent& event);
    void OnMetadataConditionButtonClick(wxCommandEvent& event);
    void OnSizeFilter(wxCommandEvent& event);
    void OnDateFilter(wxCommandEvent& event);
    void OnListDoubleClick(wxListEvent& event);
    void OnListLeftClick(wxListEvent& event);
    void OnListRightClick(wxListEvent& event);
    void OnKeyPressed(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnUpdateEVT(wxThreadEvent& event);

    /// The condition window, once the conditions button was first pressed.
    MetaDataConditionDlg* conditionDialog() const { return conditionDialog_; }

private:
    void CreateControls();
    void showAdvanced(bool show);
    void openResult(const Record& record);
    void openInBrowser(const std::string& address);

    const std::string allPaths_ = "All paths...";
    const std::string idleLabel_ = "Search...";
    const std::string runningLabel_ = "Stop search";
    const std::string minPlaceholder_ = "Min(Kb)";
    const std::string maxPlaceholder_ = "Max(Kb)";
    std::optional<std::string> initialPath_;
    std::function<bool()> start_;
    std::function<bool()> browse_;
    std::function<void()> stop_;
    ResultOpener open_;
    wxBoxSizer* firstRow_ = nullptr;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* advancedArea_ = nullptr;
    bool advancedCollapsed_ = true;
    bool running_ = false;
    wxButton* searchButton_ = nullptr;
    wxButton* conditionsButton_ = nullptr;
    wxCheckBox* refresh_ = nullptr;
    wxTextCtrl* searchText_ = nullptr;
    wxTextCtrl* location_ = nullptr;
    wxRadioBox* scope_ = nullptr;
    wxRadioBox* type_ = nullptr;
    wxRadioBox* count_ = nullptr;
    wxDatePickerCtrl* dateFrom_ = nullptr;
    wxDatePickerCtrl* dateTo_ = nullptr;
    wxTextCtrl* sizeMin_ = nullptr;
    wxTextCtrl* sizeMax_ = nullptr;
    wxListCtrl* results_ = nullptr;
    wxTextCtrl* details_ = nullptr;
    MetaDataConditionDlg* conditionDialog_ = nullptr;
    std::set<Record, SharedPtrFilePathComparator> shownPaths_;
    RecordList shown_;
    RecordList settings_;
    std::map<std::string, std::string> conditions_;
    int conditionCount_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace Zarvex
