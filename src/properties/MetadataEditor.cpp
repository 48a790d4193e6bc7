// The Metadata page's panes (one per attached set, an edit control per attribute) and the set
// actions that talk to the server: the add-set choice, attach, detach and save.

#include "properties/MetadataControls.h"
#include "properties/PropertiesDialog.h"
#include "properties/PropertiesRules.h"
#include "shell/ShellSeams.h"

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace Zarvex {

// The label is stored as the pane's name too, because removal later puts that name back into the
// add choice. The other keys, the string id included, stay empty until AddMetadataControls fills
// them.
metadataSetCollapsiblePane::metadataSetCollapsiblePane(wxWindow* parent, wxWindowID id, const wxString& label,
                                                       const wxPoint& pos, const wxSize& size, long style,
                                                       const wxValidator& validator, const wxString& name)
    : wxCollapsiblePane(parent, id, label, pos, size, style, validator, name), name(toUtf8(label)) {}

customHyperLinkCtrl::customHyperLinkCtrl(int pane, int placeholder, wxWindow* parent, wxWindowID id,
                                         const wxString& label, const wxString& url, const wxPoint& pos,
                                         const wxSize& size, long style, const wxString& name)
    : wxHyperlinkCtrl(parent, id, label, url, pos, size, style, name), paneId(pane), placeholderId(placeholder) {
    // All three states share one blue, so the link looks the same before, under and after a click.
    SetNormalColour(wxColour("#0000FF"));
    SetHoverColour(wxColour("#0000FF"));
    SetVisitedColour(wxColour("#0000FF"));
}

namespace {

// Doubles as a marker: OnRemoveMetadataControls compares the choice's only entry with this text to
// tell the filler from a real set name.
const char* const NO_METADATA_AVAILABLE = "No metadata available";

// Text without leading digits, the empty text included, gives 0, so an absent total reads as no
// items and an absent type as a code valueOf does not save.
long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool equalsNoCase(const std::string& a, const std::string& b) { return fromUtf8(a).IsSameAs(fromUtf8(b), false); }

void showError(const std::string& text, const wxString& caption = "Error") {
    Seams::messageBox(fromUtf8(text), caption, wxOK | wxICON_ERROR | wxCENTRE);
}

// Two is the least width, not the greatest: 3 becomes "03", while a year such as 2024 comes out
// whole.
std::string twoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

/// The value or, when it is empty, the default.
const std::string& shown(const attributeParams& a) { return a.value.empty() ? a.defaultValue : a.value; }

/// "YYYY-MM-DD HH:MM:SS" onto the calendar and its text field (MM/DD/YYYY, as received).
void showDate(const attributeParams& a, attributeCalendarCtrl* calendar, wxTextCtrl* text) {
    // For "2024-03-09 00:00:00" the split at '-' gives "2024", "03" and "09 00:00:00"; the last
    // piece is split again at the space to get the day "09", and the field shows "03/09/2024".
    const std::vector<std::string> pieces = splitValues(shown(a), '-');
    if (pieces.size() != 3) return;
    const std::vector<std::string> dayAndTime = splitValues(pieces[2], ' ');
    // Without its day the date stays unread: the calendar keeps today, the field stays empty.
    if (dayAndTime.size() < 2) return;
    const long year = number(pieces[0]), month = number(pieces[1]), day = number(dayAndTime[0]);
    // The month must be checked before it is cast to the zero-based enum below, where March is 2.
    if (month < 1 || month > 12 || day < 1 || day > 31) return;
    // ChangeValue sets the text without sending a text event.
    text->ChangeValue(fromUtf8(pieces[1] + "/" + dayAndTime[0] + "/" + pieces[0]));
    calendar->SetDate(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day),
                                 static_cast<wxDateTime::Month>(month - 1), static_cast<int>(year)));
}

/// The value an attribute control holds in the form the server stores; false when the control
/// is not the kind its code asks for or the code is not one that is saved.
bool valueOf(wxWindow* control, const attributeParams& a, std::string& value) {
    // The type code picks the expected control class and the cast confirms it. On a mismatch value
    // is left untouched and the caller skips the attribute.
    switch (number(a.type)) {
    case 1:
    case 2:
    case 3:
        if (auto* text = dynamic_cast<attributeTextCtrl*>(control)) return value = toUtf8(text->GetValue()), true;
        return false;
    case 4:
        if (auto* check = dynamic_cast<attributeCheckbox*>(control))
            return value = check->GetValue() ? "true" : "false", true;
        return false;
    case 5:
        if (auto* calendar = dynamic_cast<attributeCalendarCtrl*>(control)) {
            // Months count from 0 here, hence the + 1. Picking 9 March 2024 gives "2024-03-09
            // 00:00:00"; the time part is midnight whatever time was received with the attribute.
            const wxDateTime::Tm tm = calendar->GetDate().GetTm(wxDateTime::Local);
            value = std::to_string(tm.year) + "-" + twoDigits(tm.mon + 1) + "-" + twoDigits(tm.mday) + " 00:00:00";
            return true;
        }
        return false;
    case 6:
        // With nothing selected this is the empty text, which the save treats as a missing value.
        if (auto* choice = dynamic_cast<attributeEnumSel*>(control))
            return value = toUtf8(choice->GetStringSelection()), true;
        return false;
    case 7:
        if (auto* list = dynamic_cast<attributeEditableListBox*>(control)) {
            wxArrayString entries;
            list->GetStrings(entries);
            value.clear();
            // Each entry is followed by a comma and the last comma is dropped: "a" and "b" build
            // "a,b," and end as "a,b". An empty list adds nothing, so there is no comma to drop.
            for (const wxString& entry : entries) value += toUtf8(entry) + ",";
            if (!value.empty()) value.pop_back();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Counts entries instead of looking at the joined value, because a list with one blank entry also
// joins to an empty text. Such a list is not empty here; a control of another kind is never
// reported as empty.
bool listIsEmpty(wxWindow* control) {
    auto* list = dynamic_cast<attributeEditableListBox*>(control);
    if (!list) return false;
    wxArrayString entries;
    list->GetStrings(entries);
    return entries.empty();
}

/// The list's header text: the descendant without a label.
wxWindow* headerOf(wxWindow* window) {
    // Searches depth first and returns the first match. It relies on the list being created with
    // an empty label, as AddMetadataControls does.
    for (wxWindow* child : window->GetChildren()) {
        if (child->GetLabel().empty() && dynamic_cast<wxStaticText*>(child)) return child;
        if (wxWindow* found = headerOf(child)) return found;
    }
    return nullptr;
}

}  // namespace

std::vector<attributeParams> PropertiesDialog::PopulateAttributeList(const Record& set) {
    return readMetadataAttributes(set);
}

// Recomputes the metadata area from the inside out, then scrolls it. A negative argument goes to
// the end, anything else is a pixel offset from the top of the contents. Call it after adding,
// removing or resizing a pane; until the area exists it does nothing.
void PropertiesDialog::layoutMetadata(int scrollToPixels) {
    if (!metadataArea_) return;
    metadataAreaSizer_->SetSizeHints(metadataArea_);
    metadataArea_->FitInside();
    metadataAreaSizer_->FitInside(metadataArea_);
    metadataAreaSizer_->Layout();
    metadataPageSizer_->Layout();
    mainSizer_->Layout();
    int unitX = 0, unitY = 0;
    metadataArea_->GetScrollPixelsPerUnit(&unitX, &unitY);
    // An area without a vertical scroll rate reports 0, which would be a division by zero below.
    if (unitY <= 0) unitY = 16;
    if (scrollToPixels < 0) {
        int unitsX = 0, unitsY = 0;
        metadataArea_->GetVirtualSize(&unitsX, &unitsY);
        // Scroll takes scroll units while the virtual size is in pixels: 800 pixels at 16 per unit
        // is position 50. That lies past the last reachable position, so the view stops at the
        // bottom. The -1 keeps the horizontal position.
        metadataArea_->Scroll(-1, unitsY / unitY);
    } else {
        metadataArea_->Scroll(-1, scrollToPixels / unitY);
    }
    restoreRecursivelyAllToolTips(this);
}

// Builds one set's pane and everything beside it: a row with the pane and perhaps a Remove link,
// then a second row with an empty placeholder text. The handlers find their windows again by id,
// so every window they look up takes a fresh number from nextControlId_.
void PropertiesDialog::AddMetadataControls(const Record& set, bool expanded) {
    if (!metadataArea_ || !set) return;
    const int paneId = ++nextControlId_;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    metadataAreaSizer_->Add(row, 0, wxEXPAND, 0);
    auto* pane = new metadataSetCollapsiblePane(metadataArea_, paneId, fromUtf8(recordValue(set, "name")),
                                                wxDefaultPosition, wxDefaultSize, wxCP_DEFAULT_STYLE,
                                                wxDefaultValidator, "collapsiblePane");
    if (expanded) pane->Expand();
    row->Add(pane, 1, wxEXPAND, 0);
    // These are copied from the record so that removing and saving can work from the pane alone,
    // without asking the server for the set again.
    pane->id = recordValue(set, "id");
    pane->description = recordValue(set, "description");
    pane->settype = recordValue(set, "settype");
    pane->read = recordValue(set, "read");
    pane->write = recordValue(set, "write");
    pane->attributesTotal = recordValue(set, "attributes_total");

    wxWindow* inner = pane->GetPane();
    auto* paneSizer = new wxBoxSizer(wxVERTICAL);
    // Without write access the controls are still built to show their values, but are disabled,
    // and neither Save nor Remove is added.
    const bool editable = pane->write == "1";
    const int all2 = wxEXPAND | wxALL;
    for (const attributeParams& a : PopulateAttributeList(set)) {
        auto* labelRow = new wxFlexGridSizer(1, 2, 0, 0);
        const std::string label = a.name + (a.required == "1" ? "*" : "");
        labelRow->Add(new wxStaticText(inner, ++nextControlId_, fromUtf8(label)), 0, all2, 2);
        auto* info = new wxStaticBitmap(inner, wxID_ANY, Seams::loadPicture("./info.png"), wxDefaultPosition,
                                        wxSize(16, 16));
        info->SetName("./info.png");
        if (!a.description.empty()) info->SetToolTip(fromUtf8(a.description));
        else info->Hide();
        labelRow->Add(info, 0, all2, 2);
        paneSizer->Add(labelRow, 0, 0, 0);

        wxWindow* edit = nullptr;
        const std::string& code = a.type;
        if (code == MetadataAttributeType::BOOLEAN) {
            auto* check = new attributeCheckbox(inner, ++nextControlId_, "", wxDefaultPosition, wxDefaultSize, 0,
                                                wxDefaultValidator, "check");
            // Each edit control carries its own copy of the attribute. OnSaveAttributeValues
            // recognises it by that base class and reads the id, type and required flag from it.
            check->params = a;
            // The default goes in first and only an exact "true" or "false" replaces it. A default
            // of "true" with an empty value stays ticked; with the value "false" it ends unticked.
            check->SetValue(a.defaultValue == "true");
            if (a.value == "true") check->SetValue(true);
            else if (a.value == "false") check->SetValue(false);
            paneSizer->Add(check, 0, all2, 2);
            edit = check;
        } else if (code == MetadataAttributeType::DATE) {
            // The text field's id is taken first because the calendar has to remember it;
            // OnCalendarDateChanged follows that id from the calendar to the field. The field is a
            // plain wxTextCtrl without a record, so the save passes over it.
            const int textId = ++nextControlId_;
            auto* text = new wxTextCtrl(inner, textId, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY,
                                        wxDefaultValidator, "text");
            text->SetEditable(false);
            paneSizer->Add(text, 1, all2, 2);
            const int calendarId = ++nextControlId_;
            auto* calendar = new attributeCalendarCtrl(inner, calendarId, wxDefaultDateTime, wxDefaultPosition,
                                                       wxDefaultSize, 0, "CalendarCtrl");
            calendar->params = a;
            calendar->textId = textId;
            // Bound on the dialog for this one calendar id, so each calendar reaches the handler
            // with its own id.
            Bind(wxEVT_CALENDAR_SEL_CHANGED, &PropertiesDialog::OnCalendarDateChanged, this, calendarId);
            showDate(a, calendar, text);
            paneSizer->Add(calendar, 0, wxALL, 2);
            edit = calendar;
        } else if (code == MetadataAttributeType::CHOICE) {
            wxArrayString entries;
            for (const std::string& entry : splitValues(a.enumValues)) entries.Add(fromUtf8(entry));
            auto* choice = new attributeEnumSel(inner, ++nextControlId_, wxDefaultPosition, wxDefaultSize, entries, 0,
                                                wxDefaultValidator, "choice");
            choice->params = a;
            // The first entry is the fallback when no entry matches the value, and a later save
            // then sends that entry. Case is ignored: with entries "Red" and "Green", the value
            // "green" selects index 1. Without entries nothing is selected.
            int selected = entries.empty() ? wxNOT_FOUND : 0;
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (equalsNoCase(toUtf8(entries[i]), shown(a))) {
                    selected = static_cast<int>(i);
                    break;
                }
            if (selected != wxNOT_FOUND) choice->SetSelection(selected);
            paneSizer->Add(choice, 0, all2, 2);
            edit = choice;
        } else if (code == MetadataAttributeType::LIST) {
            auto* list = new attributeEditableListBox(inner, ++nextControlId_, "", wxDefaultPosition, wxDefaultSize,
                                                      wxEL_ALLOW_NEW | wxEL_ALLOW_EDIT | wxEL_ALLOW_DELETE |
                                                          wxEL_NO_REORDER,
                                                      "editableListBox");
            list->params = a;
            wxArrayString entries;
            for (const std::string& entry : splitValues(shown(a))) entries.Add(fromUtf8(entry));
            list->SetStrings(entries);
            // A simple border on the header instead of the sunken one, where the header is a text
            // on a sunken panel.
            if (wxWindow* header = headerOf(list)) {
                wxWindow* panel = header->GetParent();
                if (dynamic_cast<wxPanel*>(panel) && panel->HasFlag(wxBORDER_SUNKEN))
                    panel->SetWindowStyleFlag(panel->GetWindowStyleFlag() ^ (wxBORDER_SUNKEN | wxBORDER_SIMPLE));
            }
            paneSizer->Add(list, 0, all2, 2);
            edit = list;
        } else {
            // Takes every type the branches above do not. If valueOf does not know the code, the
            // text is displayed but left out of the save.
            auto* text = new attributeTextCtrl(inner, ++nextControlId_, fromUtf8(shown(a)), wxDefaultPosition,
                                               wxDefaultSize, 0, wxDefaultValidator, "text");
            text->params = a;
            paneSizer->Add(text, 1, all2, 2);
            edit = text;
        }
        if (!editable) edit->Disable();
        paneSizer->Add(new wxStaticText(inner, ++nextControlId_, ""), 0, wxALL, 3);
    }
    if (editable) {
        auto* save = new customButton(inner, ++nextControlId_, "Save", wxDefaultPosition, wxDefaultSize, 0,
                                      wxDefaultValidator, "button");
        // The button keeps the pane's id so that the save handler can get from the clicked button
        // to the set.
        save->paneId = paneId;
        save->SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
        paneSizer->Add(save, 0, wxALL, 2);
        Bind(wxEVT_BUTTON, &PropertiesDialog::OnSaveAttributeValues, this, save->GetId());
    }
    // Runs after the children are created, since the colour is applied to those that exist at this
    // point. The Remove link is not among them: it is a child of the area.
    SetBackgroundColourIncludingAllChildren(pane, wxColour(255, 255, 255, 255));
    inner->SetSizer(paneSizer);
    paneSizer->SetSizeHints(inner);
    Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, &PropertiesDialog::OnMetaDataControlExpand, this, paneId);

    // The placeholder sits in a row of its own under the pane. Its id goes into the Remove link,
    // because removal has to destroy it along with the pane.
    auto* placeholder = new wxStaticText(metadataArea_, ++nextControlId_, "");
    // A set of type "2" gets no Remove link even when it is writable; its Save button is still
    // there.
    if (editable && pane->settype != "2") {
        auto* remove = new customHyperLinkCtrl(paneId, placeholder->GetId(), metadataArea_, ++nextControlId_, "Remove",
                                               "", wxDefaultPosition, wxDefaultSize,
                                               wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER, "hyperlink");
        remove->SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT, false));
        row->Add(remove, 0, wxALL, 5);
        Bind(wxEVT_HYPERLINK, &PropertiesDialog::OnRemoveMetadataControls, this, remove->GetId());
    }
    auto* placeholderRow = new wxBoxSizer(wxHORIZONTAL);
    placeholderRow->Add(placeholder, 0, 0, 0);
    metadataAreaSizer_->Add(placeholderRow, 0, wxEXPAND, 0);
    // Scrolls to the end, where the new pane has just been added.
    layoutMetadata(-1);
}

void PropertiesDialog::OnCalendarDateChanged(wxCalendarEvent& event) {
    auto* calendar = dynamic_cast<attributeCalendarCtrl*>(FindWindow(event.GetId()));
    if (!calendar) return;
    auto* text = dynamic_cast<wxTextCtrl*>(FindWindow(calendar->textId));
    if (!text) return;
    const wxDateTime::Tm tm = event.GetDate().GetTm(wxDateTime::Local);
    // The field shows month first, as showDate does, with the zero-based month raised by one: 9
    // March 2024 gives "03/09/2024".
    text->ChangeValue(fromUtf8(twoDigits(tm.mon + 1) + "/" + twoDigits(tm.mday) + "/" + twoDigits(tm.year)));
}

void PropertiesDialog::OnMetaDataControlExpand(wxCollapsiblePaneEvent& event) {
    auto* pane = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!metadataArea_ || !pane) return;
    // The first pass settles the sizes after the pane has opened or closed. The position read
    // afterwards is therefore the new one, and the second pass scrolls to it.
    layoutMetadata(0);
    // The pane's place within the area's contents, brought to the top.
    int x = 0, y = 0;
    // A child's position is relative to the visible part of the area, so the scroll offset has to
    // be added: a pane at -40 in a view scrolled by 160 pixels lies at 120.
    metadataArea_->CalcUnscrolledPosition(pane->GetPosition().x, pane->GetPosition().y, &x, &y);
    layoutMetadata(std::max(0, y));
}

// Puts the filler text into the choice and disables both it and the Add button. Both callers get
// here with an empty choice, which makes the filler its only entry, as the check in
// OnRemoveMetadataControls expects.
void PropertiesDialog::offerNoMetadata() {
    auto* choice = control<wxChoice>(ID_METADATA_CHOICE);
    if (auto* add = FindWindow(ID_ADD_METADATA)) add->Disable();
    if (!choice) return;
    choice->Append(NO_METADATA_AVAILABLE);
    choice->SetSelection(choice->GetCount() - 1);
    choice->Disable();
}

// Fills the choice with the sets that can still be attached. It appends without clearing, so the
// choice must be empty beforehand or names would appear twice.
void PropertiesDialog::PopulateMDDropdown() {
    if (!connector_ || !built()) return;
    RecordList meta, sets;
    std::string error;
    if (!connector_->getAvailableMetadataSets(serverPath_, meta, sets, error)) return showError(error);
    if (meta.empty()) return;
    auto* choice = control<wxChoice>(ID_METADATA_CHOICE);
    if (!choice) return;
    // The loop stops at the smaller of the reported total and the records received: a total of 3
    // with 5 records looks at the first 3, a total of 5 with 3 records at all 3.
    const long total = number(recordValue(meta.front(), "total"));
    // Only sets the user may write are offered: only those can be filled in and removed again.
    for (std::size_t i = 0; static_cast<long>(i) < total && i < sets.size(); ++i)
        if (recordValue(sets[i], "write") == "1") choice->Append(fromUtf8(recordValue(sets[i], "name")));
    if (choice->GetCount() == 0) return offerNoMetadata();
    choice->SetSelection(0);
    choice->Enable();
    if (auto* add = FindWindow(ID_ADD_METADATA)) add->Enable();
}

void PropertiesDialog::OnAddMetadataControls(wxCommandEvent&) {
    if (!connector_ || !built()) return;
    auto* choice = control<wxChoice>(ID_METADATA_CHOICE);
    if (!choice) return;
    // The choice holds only names, so the sets are fetched again and the selected name is looked
    // up among them to get the id and the attributes. A name that is no longer offered ends the
    // action without a change.
    RecordList meta, sets;
    std::string error;
    if (!connector_->getAvailableMetadataSets(serverPath_, meta, sets, error)) return showError(error);
    if (meta.empty() || sets.empty()) return;
    const long total = number(recordValue(meta.front(), "total"));
    const int selection = choice->GetSelection();
    if (selection == wxNOT_FOUND) return;
    const std::string wanted = toUtf8(choice->GetString(selection));
    Record set;
    for (std::size_t i = 0; static_cast<long>(i) < total && i < sets.size() && !set; ++i)
        if (recordValue(sets[i], "name") == wanted) set = sets[i];
    if (!set) return;

    error.clear();
    // The server is asked first; the choice and the panes change only after it has agreed.
    if (!connector_->addMetaDatasetToFileObject(serverPath_, recordValue(set, "id"), error))
        // The set stays offered: it was not attached.
        return showError(error, "Metadata add failed");
    choice->Delete(selection);
    if (choice->GetCount() > 0) {
        choice->SetSelection(0);
        choice->Enable();
        if (auto* add = FindWindow(ID_ADD_METADATA)) add->Enable();
    } else {
        offerNoMetadata();
    }
    // The note that no metadata was added must go before the first pane appears.
    if (wxWindow* none = FindWindow(ID_NO_METADATA)) none->Destroy();
    AddMetadataControls(set, true);
}

void PropertiesDialog::OnRemoveMetadataControls(wxHyperlinkEvent& event) {
    if (!connector_ || !built()) return;
    auto* link = dynamic_cast<customHyperLinkCtrl*>(FindWindow(event.GetId()));
    if (!link) return;
    auto* pane = dynamic_cast<metadataSetCollapsiblePane*>(FindWindow(link->paneId));
    if (!pane) return;
    // Measured while the pane still exists; the last line scrolls back to this place once the pane
    // is gone.
    int x = 0, y = 0;
    metadataArea_->CalcUnscrolledPosition(pane->GetPosition().x, pane->GetPosition().y, &x, &y);

    std::string error;
    if (!connector_->removeMetaDatasetFromFileObject(serverPath_, pane->id, error)) {
        showError(error);
    } else {
        if (auto* choice = control<wxChoice>(ID_METADATA_CHOICE)) {
            // The filler has to be deleted before the real name is appended, otherwise it would
            // remain as a selectable entry. The Add button was disabled together with it and is
            // enabled again here.
            if (choice->GetCount() == 1 && equalsNoCase(toUtf8(choice->GetString(0)), NO_METADATA_AVAILABLE)) {
                choice->Delete(0);
                if (auto* add = FindWindow(ID_ADD_METADATA)) add->Enable();
            }
            // Append returns the index of the new entry, so the set just removed becomes the
            // selection and can be attached again at once. The name is read from the pane, so this
            // must come before the pane is destroyed.
            choice->SetSelection(choice->Append(fromUtf8(pane->name)));
            choice->Enable();
        }
        pane->GetPane()->DestroyChildren();
        pane->Destroy();
        if (wxWindow* placeholder = FindWindow(link->placeholderId)) placeholder->Destroy();
        // The link is only hidden, not destroyed, because its own click event is still being
        // handled.
        link->Hide();
    }

    // The server's count decides whether the note is shown, not the panes on screen. This also
    // runs after a failed removal; the check for an existing note prevents a second one.
    RecordList meta, sets;
    error.clear();
    if (connector_->getAssociatedMetadataSets(serverPath_, meta, sets, error) && !meta.empty() &&
        number(recordValue(meta.front(), "total")) == 0 && !FindWindow(ID_NO_METADATA))
        metadataAreaSizer_->Add(new wxStaticText(metadataArea_, ID_NO_METADATA, "No metadata added for this path"), 0,
                                wxALL, 5);
    layoutMetadata(std::max(0, y));
}

// Collects the values of one pane in the order its controls were created and sends them in a
// single call. Nothing is sent if a required value is missing or the set reports no attributes.
void PropertiesDialog::OnSaveAttributeValues(wxCommandEvent& event) {
    if (!connector_ || !built()) return;
    auto* button = dynamic_cast<customButton*>(FindWindow(event.GetId()));
    if (!button) return;
    auto* pane = dynamic_cast<metadataSetCollapsiblePane*>(FindWindow(button->paneId));
    if (!pane) return;
    const long total = number(pane->attributesTotal);
    if (total <= 0) return;

    std::map<std::string, std::string> values;
    int j = 0;
    for (wxWindow* child : pane->GetPane()->GetChildren()) {
        if (j >= total) break;
        // A cast across to the second base class: labels, pictures, the date text and the Save
        // button fail it and are skipped.
        auto* attribute = dynamic_cast<MetadataAttributes*>(child);
        if (!attribute) continue;
        const attributeParams& a = attribute->params;
        std::string value;
        if (!valueOf(child, a, value)) continue;
        const long code = number(a.type);
        // Only texts, choices and lists can be missing. A checkbox holds true or false in any
        // case, and a calendar's value is always a full date text.
        const bool missing = (code >= 1 && code <= 3 && value.empty()) || (code == 6 && value.empty()) ||
                             (code == 7 && listIsEmpty(child));
        if (a.required == "1" && missing) {
            showError("Following errors were found: " + a.name +
                      " - value missing Attribute value has to be specified when attribute is marked as required");
            // Stops at the first missing value, so one message names one attribute and the values
            // gathered so far are dropped.
            return;
        }
        // j grows only when a pair is stored, so the keys have no gaps: if the first control is
        // skipped, the second one becomes "attribute0_attributeid" and "attribute0_value".
        values["attribute" + std::to_string(j) + "_attributeid"] = a.attributeId;
        values["attribute" + std::to_string(j) + "_value"] = value;
        ++j;
    }
    std::string error;
    // The total sent is the number of pairs sent, so that the server reads each of them.
    if (connector_->saveMetaDataAttributeValues(serverPath_, pane->id, j, values, error))
        Seams::messageBox("Attribute values saved.", "Save OK", wxOK, this);
    else
        showError(error);
}

}  // namespace Zarvex
