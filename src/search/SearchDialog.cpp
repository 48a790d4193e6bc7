#include "search/SearchDialog.h"

#include "platform/ProcessRunner.h"
#include "search/MetaDataConditionDlg.h"
#include "shell/ShellSeams.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>

namespace Zarvex {

wxDEFINE_EVENT(UPDATE_LIST, wxThreadEvent);

namespace {

wxString utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::optional<std::string> pickedDay(const wxDatePickerCtrl* picker) {
    if (!picker->IsEnabled()) return std::nullopt;
    return picker->GetValue().Format("%Y-%m-%d").utf8_string();
}

}  // namespace

SearchDialog::SearchDialog(std::string productName, RecordList settings, std::optional<std::string> path,
                           std::function<bool()> start)
    : initialPath_(std::move(path)), start_(std::move(start)), settings_(std::move(settings)) {
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(nullptr, ID_DIALOG, utf8(productName + " search..."), wxDefaultPosition, wxSize(400, 300),
                     wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
    CreateControls();
    mainSizer_->SetSizeHints(this);
    Centre(wxBOTH);
}

SearchDialog::~SearchDialog() {
    if (conditionDialog_) conditionDialog_->Destroy();
}

void SearchDialog::CreateControls() {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer_);

    firstRow_ = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(firstRow_, 0, wxALL, 5);
    searchText_ = new wxTextCtrl(this, ID_SEARCH_TEXT, wxEmptyString, wxDefaultPosition, wxSize(300, 25));
    searchText_->SetToolTip("Enter search query here...");
    firstRow_->Add(searchText_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
    // The picture lies beside the program; without it the button shows a text instead.
    const wxBitmap picture = Seams::loadPicture("./folder_open.png");
    if (picture.IsOk())
        conditionsButton_ = new wxBitmapButton(this, ID_CONDITIONS, picture, wxDefaultPosition, wxSize(50, 27),
                                               wxBU_AUTODRAW);
    else
        conditionsButton_ = new wxButton(this, ID_CONDITIONS, "...", wxDefaultPosition, wxSize(50, 27));
    conditionsButton_->SetToolTip("Click here to generate Metadata Search Condition");
    conditionsButton_->Hide();
    firstRow_->Add(conditionsButton_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    searchButton_ = new wxButton(this, ID_SEARCH_BUTTON, wxGetTranslation(utf8(idleLabel_)), wxDefaultPosition,
                                 wxSize(100, 25));
    firstRow_->Add(searchButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    refresh_ = new wxCheckBox(this, ID_REFRESH, "Refresh");
    firstRow_->Add(refresh_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* secondRow = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(secondRow, 0, wxALL, 5);
    location_ = new wxTextCtrl(this, ID_LOCATION, utf8(initialPath_ ? *initialPath_ : allPaths_), wxDefaultPosition,
                               wxSize(400, 25), wxTE_READONLY);
    secondRow->Add(location_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    secondRow->Add(new wxButton(this, ID_BROWSE, "Browse...", wxDefaultPosition, wxSize(100, 25)), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);
    secondRow->Add(new wxButton(this, ID_ADVANCED, "Advanced Options\n", wxDefaultPosition, wxSize(140, 25)), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);

    advancedArea_ = new wxBoxSizer(wxVERTICAL);
    mainSizer_->Add(advancedArea_, 0, 0, 5);
    auto* options = new wxBoxSizer(wxHORIZONTAL);
    advancedArea_->Add(options, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    const wxString scopes[] = {"&All", "&Name Only", "&Content Only", "&Metadata"};
    scope_ = new wxRadioBox(this, ID_SCOPE, "Scope", wxDefaultPosition, wxDefaultSize, 4, scopes, 1, wxRA_SPECIFY_ROWS);
    scope_->SetSelection(1);
    scope_->Enable(0, false);
    scope_->Enable(2, false);
    options->Add(scope_, 0, wxEXPAND, 5);
    const wxString types[] = {"&All", "&Files", "&Folders"};
    type_ = new wxRadioBox(this, ID_TYPE, "Search type", wxDefaultPosition, wxDefaultSize, 3, types, 1,
                           wxRA_SPECIFY_ROWS);
    options->Add(type_, 0, wxEXPAND, 5);
    const wxString counts[] = {"&All", "&Limit to 50"};
    count_ = new wxRadioBox(this, ID_COUNT, "Results count", wxDefaultPosition, wxDefaultSize, 2, counts, 1,
                            wxRA_SPECIFY_ROWS);
    count_->SetSelection(1);
    options->Add(count_, 0, wxEXPAND, 5);

    auto* filters = new wxBoxSizer(wxHORIZONTAL);
    advancedArea_->Add(filters, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    filters->Add(new wxCheckBox(this, ID_SIZE_FILTER, "Size:"), 0, wxALIGN_CENTER_VERTICAL, 5);
    wxTextValidator digits(wxFILTER_INCLUDE_CHAR_LIST);
    digits.SetCharIncludes("0123456789");
    sizeMin_ = new wxTextCtrl(this, ID_SIZE_MIN, wxGetTranslation(utf8(minPlaceholder_)), wxDefaultPosition,
                              wxDefaultSize, 0, digits);
    sizeMin_->Disable();
    filters->Add(sizeMin_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizeMax_ = new wxTextCtrl(this, ID_SIZE_MAX, wxGetTranslation(utf8(maxPlaceholder_)), wxDefaultPosition,
                              wxDefaultSize, 0, digits);
    sizeMax_->Disable();
    filters->Add(sizeMax_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    filters->Add(new wxCheckBox(this, ID_DATE_FILTER, "Modified date:"), 0, wxALIGN_CENTER_VERTICAL, 5);
    dateFrom_ = new wxDatePickerCtrl(this, ID_DATE_FROM, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN, wxDefaultValidator, "datectrl");
    dateFrom_->Disable();
    filters->Add(dateFrom_, 0, wxALIGN_CENTER_VERTICAL, 5);
    dateTo_ = new wxDatePickerCtrl(this, ID_DATE_TO, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                   wxDP_DROPDOWN, wxDefaultValidator, "datectrl");
    dateTo_->Disable();
    filters->Add(dateTo_, 0, wxALIGN_CENTER_VERTICAL, 5);

    results_ = new wxListCtrl(this, ID_RESULTS, wxDefaultPosition, wxSize(100, 300), wxLC_REPORT);
    mainSizer_->Add(results_, 1, wxEXPAND | wxALL, 5);
    resetCtrlList();
    details_ = new wxTextCtrl(this, ID_DETAILS, wxEmptyString, wxDefaultPosition, wxSize(300, 60),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    mainSizer_->Add(details_, 0, wxEXPAND | wxALL, 5);
    searchText_->SetFocus();

    Bind(wxEVT_BUTTON, &SearchDialog::OnAdvancedButtonClick, this, ID_ADVANCED);
    Bind(wxEVT_BUTTON, &SearchDialog::OnSearchButtonClick, this, ID_SEARCH_BUTTON);
    Bind(wxEVT_BUTTON, &SearchDialog::OnBrowseButtonClick, this, ID_BROWSE);
    Bind(wxEVT_BUTTON, &SearchDialog::OnMetadataConditionButtonClick, this, ID_CONDITIONS);
    Bind(wxEVT_RADIOBOX, &SearchDialog::OnRadioButtonScopeSelected, this, ID_SCOPE);
    Bind(wxEVT_CHECKBOX, &SearchDialog::OnSizeFilter, this, ID_SIZE_FILTER);
    Bind(wxEVT_CHECKBOX, &SearchDialog::OnDateFilter, this, ID_DATE_FILTER);
    // Bound on the list alone, so one activation opens one result.
    results_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &SearchDialog::OnListDoubleClick, this);
    results_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &SearchDialog::OnListRightClick, this);
    results_->Bind(wxEVT_LIST_ITEM_FOCUSED, &SearchDialog::OnListLeftClick, this);
    Bind(wxEVT_CLOSE_WINDOW, &SearchDialog::OnClose, this);
    Bind(UPDATE_LIST, &SearchDialog::OnUpdateEVT, this);
    Bind(wxEVT_CHAR_HOOK, &SearchDialog::OnKeyPressed, this);

    firstRow_->Layout();
    mainSizer_->Layout();
}

bool SearchDialog::Show(bool show) {
    const bool result = wxDialog::Show(show);
    showAdvanced(false);
    advancedCollapsed_ = true;
    Layout();
    SetFocus();
    return result;
}

void SearchDialog::showAdvanced(bool show) {
    advancedArea_->ShowItems(show);
    Layout();
}

void SearchDialog::setPath(const std::string& path) { location_->SetValue(utf8(path)); }
void SearchDialog::setBrowsedPath(const std::string& path) { location_->SetValue(utf8(path)); }

void SearchDialog::showMessageBox(const std::string& text) {
    Seams::messageBox(utf8(text), "Message", wxOK | wxCENTRE);
}

std::string SearchDialog::getSearchString() const { return searchText_->GetValue().utf8_string(); }

std::string SearchDialog::getSearchChloc() const {
    const std::string text = location_->GetValue().utf8_string();
    return text == allPaths_ ? std::string() : text;
}

std::optional<std::string> SearchDialog::getSizeMin() const {
    if (!sizeMin_->IsEnabled()) return std::nullopt;
    return sizeMin_->GetValue().utf8_string();
}

std::optional<std::string> SearchDialog::getSizeMax() const {
    if (!sizeMax_->IsEnabled()) return std::nullopt;
    return sizeMax_->GetValue().utf8_string();
}

std::optional<std::string> SearchDialog::getModifiedStart() const { return pickedDay(dateFrom_); }
std::optional<std::string> SearchDialog::getModifiedEnd() const { return pickedDay(dateTo_); }

std::optional<std::string> SearchDialog::getSearchScope() const {
    const int selected = scope_->GetSelection();
    if (selected < 0 || selected > 3) return std::nullopt;
    return std::to_string(selected);
}

std::optional<std::string> SearchDialog::getSearchType() const {
    switch (type_->GetSelection()) {
        case 1: return std::string("file");
        case 2: return std::string("dir");
        default: return std::nullopt;
    }
}

std::optional<std::string> SearchDialog::getResultsCount() const {
    return std::string(count_->GetSelection() == 1 ? "50" : "-1");
}

bool SearchDialog::getRefreshState() const { return refresh_->GetValue(); }

void SearchDialog::callMe(RecordList* page, std::uint64_t generation) {
    // Only queues: the page is merged on the GUI thread.
    std::shared_ptr<RecordList> owned(page);
    auto* event = new wxThreadEvent(UPDATE_LIST, 0);
    event->SetPayload(owned);
    event->SetExtraLong(static_cast<long>(generation));
    wxQueueEvent(this, event);
}

void SearchDialog::OnUpdateEVT(wxThreadEvent& event) {
    auto page = event.GetPayload<std::shared_ptr<RecordList>>();
    // A page of a search stopped before this one started would mix two result sets.
    if (static_cast<std::uint64_t>(event.GetExtraLong()) != generation_ || !page) return;
    updateSearchResults(*page);
}

void SearchDialog::searchEnded(std::uint64_t generation, bool unfinished) {
    if (generation != generation_) return;
    searchStop();
    if (unfinished) details_->AppendText(utf8("\n" + unfinishedText()));
}

void SearchDialog::searchStop() {
    running_ = false;
    searchButton_->SetLabel(utf8(idleLabel_));
    refresh_->SetValue(false);
}

void SearchDialog::resetCtrlList() {
    results_->ClearAll();
    results_->InsertColumn(0, "Type", wxLIST_FORMAT_LEFT, 40);
    results_->InsertColumn(1, "Name", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(2, "Size", wxLIST_FORMAT_RIGHT, 50);
    results_->InsertColumn(3, "Modified", wxLIST_FORMAT_RIGHT, 100);
    results_->InsertColumn(4, "Path", wxLIST_FORMAT_LEFT, 300);
}

void SearchDialog::updateSearchResults(RecordList& page) {
    std::sort(page.begin(), page.end(), SortSearchResults(settings_));
    for (const Record& record : page) {
        if (!shownPaths_.insert(record).second) continue;
        results_->InsertItem(0, utf8(recordValue(record, "type")));
        results_->SetItem(0, 1, utf8(recordValue(record, "name")));
        results_->SetItem(0, 2, utf8(recordValue(record, "size")));
        results_->SetItem(0, 3, utf8(recordValue(record, "modified")));
        results_->SetItem(0, 4, utf8(recordValue(record, "dirpath")));
        shown_.push_back(record);
    }
    details_->Clear();
    details_->SetValue("Total:" + std::to_string(shown_.size()));
}

std::string SearchDialog::detailsText() const { return details_->GetValue().utf8_string(); }

Record SearchDialog::recordAtRow(long row) const {
    const long count = static_cast<long>(shown_.size());
    if (row < 0 || row >= count || row >= results_->GetItemCount()) return nullptr;
    return shown_[static_cast<std::size_t>(count - 1 - row)];
}

void SearchDialog::OnSearchButtonClick(wxCommandEvent&) {
    if (running_) {
        if (stop_) stop_();
        searchButton_->SetLabel(utf8(idleLabel_));
        return;
    }
    shownPaths_.clear();
    shown_.clear();
    resetCtrlList();
    if (!start_) return;
    if (start_()) {
        searchButton_->SetLabel(utf8(runningLabel_));
        running_ = true;
    } else {
        Seams::messageBox("Authentication failure, please restart the application and try again.", "Message",
                          wxOK | wxCENTRE);
    }
}

void SearchDialog::OnBrowseButtonClick(wxCommandEvent&) {
    if (browse_) browse_();
}

void SearchDialog::OnAdvancedButtonClick(wxCommandEvent&) {
    const wxSize size = GetSize();
    showAdvanced(advancedCollapsed_);
    advancedCollapsed_ = !advancedCollapsed_;
    SetSize(size);
}

void SearchDialog::OnRadioButtonScopeSelected(wxCommandEvent&) {
    if (scope_->GetSelection() == 3) {
        searchText_->SetValue("No conditions defined");
        searchText_->SetEditable(false);
        searchText_->UnsetToolTip();
        conditionsButton_->Show();
    } else {
        searchText_->SetValue(wxEmptyString);
        searchText_->SetEditable(true);
        searchText_->SetToolTip("Enter search query here...");
        conditionsButton_->Hide();
    }
    firstRow_->Layout();
    mainSizer_->Layout();
}

void SearchDialog::OnMetadataConditionButtonClick(wxCommandEvent&) {
    if (!conditionDialog_) conditionDialog_ = new MetaDataConditionDlg(settings_);
    if (Seams::runModal(*conditionDialog_) != wxID_OK) return;
    conditions_ = conditionDialog_->getConditions();
    conditionCount_ = conditionDialog_->getConditionCount();
    searchText_->SetValue(conditionCount_ < 1 ? wxString("No conditions defined")
                                              : wxString("There are ") << conditionCount_ << " conditions defined");
}

void SearchDialog::OnSizeFilter(wxCommandEvent& event) {
    const bool on = event.IsChecked();
    sizeMin_->Enable(on);
    sizeMax_->Enable(on);
    sizeMin_->SetValue(on ? wxString("0") : utf8(minPlaceholder_));
    sizeMax_->SetValue(on ? wxString("512") : utf8(maxPlaceholder_));
}

void SearchDialog::OnDateFilter(wxCommandEvent& event) {
    dateFrom_->Enable(event.IsChecked());
    dateTo_->Enable(event.IsChecked());
}

void SearchDialog::openResult(const Record& record) {
    if (record && open_) open_(std::map<std::string, std::string>(record->begin(), record->end()));
}

void SearchDialog::openInBrowser(const std::string& address) {
    if (!address.empty()) Platform::openWithDesktop(address);
}

void SearchDialog::OnListDoubleClick(wxListEvent& event) { openResult(recordAtRow(event.GetIndex())); }

void SearchDialog::OnListLeftClick(wxListEvent& event) {
    const Record record = recordAtRow(event.GetIndex());
    if (!record) return;
    details_->Clear();
    details_->SetValue("Type: " + utf8(recordValue(record, "type")) + "\nFull path: " +
                       utf8(recordValue(record, "fullfilename")));
}

void SearchDialog::OnListRightClick(wxListEvent& event) {
    const Record record = recordAtRow(event.GetIndex());
    if (!record) return;
    const std::string address = browserAddressFor(record, settings_);
    wxMenu menu;
    if (!isInRecycleBin(record, settings_)) {
        menu.Append(ID_OPEN_DIRECTORY, "Open directory");
        menu.Bind(wxEVT_MENU, [this, record](wxCommandEvent&) { openResult(record); }, ID_OPEN_DIRECTORY);
    }
    menu.Append(ID_OPEN_BROWSER, "Open browser");
    menu.Bind(wxEVT_MENU, [this, address](wxCommandEvent&) { openInBrowser(address); }, ID_OPEN_BROWSER);
    Seams::popupMenu(*this, menu);
}

void SearchDialog::OnKeyPressed(wxKeyEvent& event) {
    wxWindow* focused = wxWindow::FindFocus();
    if (focused && event.GetKeyCode() == WXK_RETURN && focused->GetId() == ID_SEARCH_TEXT) searchButton_->SetFocus();
    event.Skip();
}

void SearchDialog::OnClose(wxCloseEvent&) {
    searchStop();
    if (stop_) stop_();
    wxDialog::Show(false);
}

}  // namespace Zarvex
