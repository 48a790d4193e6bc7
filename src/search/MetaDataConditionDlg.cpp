#include "search/MetaDataConditionDlg.h"

#include "connector/ZVConnector.h"
#include "shell/ShellSeams.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/editlbox.h>
#include <wx/generic/calctrlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace Zarvex {

namespace {

wxString utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

void message(const wxString& text) { Seams::messageBox(text, "Message", wxOK | wxCENTRE); }

}  // namespace

MetaDataConditionDlg::MetaDataConditionDlg(RecordList settings)
    : wxDialog(nullptr, wxID_ANY, "Generate Metadata Condition", wxDefaultPosition, wxSize(500, 500),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      settings_(std::move(settings)) {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer_);
    mainSizer_->Add(new wxChoice(this, ID_SETS), 0, wxEXPAND | wxALL, 5);
    mainSizer_->Add(new wxChoice(this, ID_ATTRIBUTES), 0, wxEXPAND | wxALL, 5);
    auto* labelRow = new wxFlexGridSizer(2, 0, 0);
    labelRow->Add(new wxStaticText(this, ID_LABEL, wxEmptyString), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    wxBitmap info = Seams::loadPicture("./info.png");
    if (!info.IsOk()) info = wxBitmap(16, 16);
    auto* icon = new wxStaticBitmap(this, ID_INFO, info, wxDefaultPosition, wxSize(16, 16));
    icon->Hide();
    labelRow->Add(icon, 0, wxLEFT | wxRIGHT | wxTOP, 2);
    mainSizer_->Add(labelRow, 0, 0, 0);
    auto* choice = new wxChoice(this, ID_CHOICE);
    choice->Hide();
    mainSizer_->Add(choice, 0, wxALL, 5);
    auto* list = new wxEditableListBox(this, ID_LIST_VALUE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxEL_ALLOW_NEW | wxEL_ALLOW_EDIT | wxEL_ALLOW_DELETE | wxEL_NO_REORDER);
    list->Hide();
    mainSizer_->Add(list, 0, wxEXPAND | wxALL, 5);
    auto* check = new wxCheckBox(this, ID_CHECK, wxEmptyString);
    check->Hide();
    mainSizer_->Add(check, 0, wxEXPAND | wxALL, 5);
    auto* calendar = new wxGenericCalendarCtrl(this, ID_CALENDAR);
    calendar->Hide();
    mainSizer_->Add(calendar, 0, wxALL, 5);
    auto* text = new customAttrTextCtrl(this, ID_TEXT, wxEmptyString);
    text->Hide();
    mainSizer_->Add(text, 0, wxALL, 5);
    mainSizer_->Add(new wxButton(this, ID_ADD, "Add"), 0, wxALL, 5);
    auto* rows = new wxListCtrl(this, ID_ROWS, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    rows->InsertColumn(0, "Set", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    rows->InsertColumn(1, "Attribute", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    rows->InsertColumn(2, "Value", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    mainSizer_->Add(rows, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxFlexGridSizer(2, 0, 100);
    auto* remove = new wxButton(this, ID_DELETE, "Delete Row(s)");
    remove->Disable();
    buttons->Add(remove, 0, wxEXPAND | wxALL, 5);
    buttons->Add(new wxButton(this, ID_APPLY, "Apply"), 0, wxEXPAND | wxALIGN_RIGHT | wxALL, 5);
    mainSizer_->Add(buttons, 0, 0, 0);

    Bind(wxEVT_CHOICE, &MetaDataConditionDlg::OnMetadatasetSelected, this, ID_SETS);
    Bind(wxEVT_CHOICE, &MetaDataConditionDlg::OnMDAttributeSelected, this, ID_ATTRIBUTES);
    Bind(wxEVT_BUTTON, &MetaDataConditionDlg::OnAddButtonClicked, this, ID_ADD);
    Bind(wxEVT_BUTTON, &MetaDataConditionDlg::OnDeleteRowsButtonClicked, this, ID_DELETE);
    Bind(wxEVT_BUTTON, &MetaDataConditionDlg::OnApplyButtonClicked, this, ID_APPLY);
    Bind(wxEVT_LIST_ITEM_SELECTED, &MetaDataConditionDlg::OnListItemSelected, this, ID_ROWS);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &MetaDataConditionDlg::OnListItemSelected, this, ID_ROWS);

    Layout();
    Fit();
    FetchMetadataSets();
    PopulateMDSearchControls();
}

void MetaDataConditionDlg::FetchMetadataSets() {
    bool ok = false;
    ZVConnectorPtr connector = initializeConnectionToServer(settings_, ok);
    if (!connector || !ok) return;
    RecordList meta, sets;
    std::string error;
    if (connector->getMetadatasetsForSearch("", meta, sets, error) && !meta.empty() && !sets.empty())
        PopulateMetadataDictionary(sets);
}

void MetaDataConditionDlg::PopulateMetadataDictionary(const RecordList& sets) {
    for (const Record& set : sets) {
        if (!set) continue;
        auto it = set->find("name");
        dictionary_.emplace(it == set->end() ? std::string() : it->second, PopulateMDAttributeSet(set));
    }
}

MetaDataConditionDlg::AttributeMap MetaDataConditionDlg::PopulateMDAttributeSet(const Record& set) {
    AttributeMap attributes;
    for (const attributeParams& a : readMetadataAttributes(set))
        if (!a.attributeId.empty()) attributes.emplace(a.name, a);
    return attributes;
}

void MetaDataConditionDlg::PopulateMDSearchControls() {
    auto* sets = control<wxChoice>(ID_SETS);
    for (const auto& entry : dictionary_) sets->Append(utf8(entry.first));
    if (sets->GetCount() > 0) {
        sets->SetSelection(0);
        sets->Enable();
        PopulateMDAtrributeList(dictionary_.begin()->first);
        return;
    }
    sets->Append("No Metadata available");
    sets->SetSelection(0);
    sets->Disable();
    control<wxWindow>(ID_ATTRIBUTES)->Hide();
    control<wxWindow>(ID_APPLY)->Hide();
    control<wxWindow>(ID_DELETE)->Hide();
    control<wxWindow>(ID_ADD)->Hide();
    auto* rows = control<wxListCtrl>(ID_ROWS);
    rows->InsertItem(0, wxEmptyString);
    rows->SetItem(0, 1, "No search conditions found");
}

void MetaDataConditionDlg::PopulateMDAtrributeList(const std::string& setName) {
    auto* attributes = control<wxChoice>(ID_ATTRIBUTES);
    attributes->Clear();
    auto set = dictionary_.find(setName);
    if (set != dictionary_.end())
        for (const auto& entry : set->second) attributes->Append(utf8(entry.first));
    std::string first;
    if (attributes->GetCount() > 0) {
        attributes->SetSelection(0);
        first = attributes->GetString(0).utf8_string();
    }
    CreateAttributeValueControl(setName, first);
}

attributeParams MetaDataConditionDlg::lookup(const std::string& setName, const std::string& attributeName) const {
    auto set = dictionary_.find(setName);
    if (set == dictionary_.end()) return {};
    auto attribute = set->second.find(attributeName);
    return attribute == set->second.end() ? attributeParams{} : attribute->second;
}

void MetaDataConditionDlg::CreateAttributeValueControl(const std::string& setName, const std::string& attributeName) {
    const attributeParams a = lookup(setName, attributeName);
    const wxString label = utf8(a.name + (a.required == "1" ? "*" : ""));
    auto* icon = control<wxWindow>(ID_INFO);
    icon->UnsetToolTip();
    if (!a.description.empty()) icon->SetToolTip(utf8(a.description));
    icon->Show(!a.description.empty());

    const std::string& code = a.type;
    const int shown = code == MetadataAttributeType::BOOLEAN ? ID_CHECK
                      : code == MetadataAttributeType::DATE  ? ID_CALENDAR
                      : code == MetadataAttributeType::CHOICE ? ID_CHOICE
                      : code == MetadataAttributeType::LIST  ? ID_LIST_VALUE
                                                             : ID_TEXT;
    for (int id : {ID_CHECK, ID_CALENDAR, ID_CHOICE, ID_LIST_VALUE, ID_TEXT}) control<wxWindow>(id)->Show(id == shown);
    auto* separateLabel = control<wxStaticText>(ID_LABEL);
    separateLabel->Show(shown != ID_CHECK && shown != ID_LIST_VALUE);
    separateLabel->SetLabel(label);
    if (shown == ID_CHECK) control<wxCheckBox>(ID_CHECK)->SetLabel(label);
    if (shown == ID_LIST_VALUE) control<wxEditableListBox>(ID_LIST_VALUE)->SetLabel(label);
    if (shown == ID_CHOICE) {
        auto* choice = control<wxChoice>(ID_CHOICE);
        choice->Clear();
        for (const std::string& piece : splitValues(a.enumValues)) choice->Append(utf8(piece));
        if (choice->GetCount() > 0) choice->SetSelection(0);
    }
    if (shown == ID_TEXT) control<wxTextCtrl>(ID_TEXT)->Clear();
    Layout();
    Fit();
    SetMinSize(GetSize());
}

bool MetaDataConditionDlg::IsItemPresentInList(const std::string& setName, const std::string& attributeName) const {
    auto* rows = control<wxListCtrl>(ID_ROWS);
    // Set names are compared exactly: two sets whose names differ only in case are two sets.
    for (long row = 0; row < rows->GetItemCount(); ++row)
        if (rows->GetItemText(row, 0).utf8_string() == setName && rows->GetItemText(row, 1).utf8_string() == attributeName)
            return true;
    return false;
}

std::string MetaDataConditionDlg::valueOf(const attributeParams& a) const {
    const std::string& code = a.type;
    if (code == MetadataAttributeType::BOOLEAN) return control<wxCheckBox>(ID_CHECK)->GetValue() ? "true" : "false";
    if (code == MetadataAttributeType::DATE)
        return control<wxGenericCalendarCtrl>(ID_CALENDAR)->GetDate().Format("%Y-%m-%d 00:00:00").utf8_string();
    if (code == MetadataAttributeType::CHOICE) return control<wxChoice>(ID_CHOICE)->GetStringSelection().utf8_string();
    if (code == MetadataAttributeType::LIST) {
        wxArrayString entries;
        control<wxEditableListBox>(ID_LIST_VALUE)->GetStrings(entries);
        std::string joined;
        for (std::size_t i = 0; i < entries.size(); ++i) joined += (i ? "," : "") + entries[i].utf8_string();
        return joined;
    }
    return control<wxTextCtrl>(ID_TEXT)->GetValue().utf8_string();
}

void MetaDataConditionDlg::OnMetadatasetSelected(wxCommandEvent&) {
    PopulateMDAtrributeList(control<wxChoice>(ID_SETS)->GetStringSelection().utf8_string());
}

void MetaDataConditionDlg::OnMDAttributeSelected(wxCommandEvent&) {
    CreateAttributeValueControl(control<wxChoice>(ID_SETS)->GetStringSelection().utf8_string(),
                                control<wxChoice>(ID_ATTRIBUTES)->GetStringSelection().utf8_string());
}

void MetaDataConditionDlg::OnAddButtonClicked(wxCommandEvent&) {
    const std::string setName = control<wxChoice>(ID_SETS)->GetStringSelection().utf8_string();
    const std::string attributeName = control<wxChoice>(ID_ATTRIBUTES)->GetStringSelection().utf8_string();
    if (IsItemPresentInList(setName, attributeName)) {
        message("The condition for selected attribute is already defined");
        return;
    }
    const std::string value = valueOf(lookup(setName, attributeName));
    if (value.empty()) {
        message("Invalid attribute value");
        return;
    }
    auto* rows = control<wxListCtrl>(ID_ROWS);
    const long row = rows->InsertItem(rows->GetItemCount(), utf8(setName));
    rows->SetItem(row, 1, utf8(attributeName));
    rows->SetItem(row, 2, utf8(value));
}

void MetaDataConditionDlg::OnDeleteRowsButtonClicked(wxCommandEvent&) {
    auto* rows = control<wxListCtrl>(ID_ROWS);
    const long selected = rows->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (selected >= 0) rows->DeleteItem(selected);
}

void MetaDataConditionDlg::OnApplyButtonClicked(wxCommandEvent&) {
    conditions_.clear();
    auto* rows = control<wxListCtrl>(ID_ROWS);
    const int count = rows->GetItemCount();
    for (int i = 0; i < count; ++i) {
        const attributeParams a =
            lookup(rows->GetItemText(i, 0).utf8_string(), rows->GetItemText(i, 1).utf8_string());
        const std::string key = "searchattr" + std::to_string(i);
        conditions_[key + "_id"] = a.attributeId;
        conditions_[key + "_value"] = rows->GetItemText(i, 2).utf8_string();
        conditions_[key + "_type"] = a.type;
    }
    conditionCount_ = count;
    Seams::endModal(*this, wxID_OK);
}

void MetaDataConditionDlg::OnListItemSelected(wxListEvent&) {
    auto* rows = control<wxListCtrl>(ID_ROWS);
    control<wxWindow>(ID_DELETE)->Enable(rows->GetSelectedItemCount() > 0);
}

}  // namespace Zarvex
