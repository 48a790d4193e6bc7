// The Metadata page under Xvfb against the stand-in's metadata store: one pane per attached set
// with a control per attribute type, and the set actions (add, save, remove) read back from the
// store.

#include "properties/MetadataControls.h"
#include "properties/PropertiesDialog.h"
#include "search/MetaDataConditionDlg.h"

#include "support/PropertiesTestEnv.h"

#include <wx/choice.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Zarvex;
using zvtest::StoredMetadataAttribute;
using zvtest::StoredMetadataSet;

namespace {

// Drives a real properties dialog for one file against a test server that stores metadata sets,
// their attributes and the values attached to files. A test fills the server first and then opens
// the dialog: sets already attached become panes, while writable ones not yet attached are offered
// in the choice. Clicks are sent as events straight to the handlers, and the outcome is read from
// the controls, from the server's store or request log, and from the recorded message boxes.
// Adding and removing change the children of the metadata area, so the helpers search it again on
// every call.
const std::string FILE_PATH = "/user1/report.txt";

// The type code picks the control: "1" a text field, "4" a checkbox, "5" a calendar, "6" a
// selection from the predefined values, "7" an editable list. The blank third field is not looked
// at by these tests.
StoredMetadataAttribute attribute(std::string id, std::string name, std::string type, std::string required = "0",
                                  std::string defaultValue = "", std::vector<std::string> predefined = {}) {
    return {std::move(id), std::move(name), "", std::move(type), std::move(required), std::move(defaultValue),
            std::move(predefined)};
}

// Mind the order: write comes before settype in the parameters but after it in the stored record.
// A single extra argument, as in the read-only set below, therefore sets write.
StoredMetadataSet set(std::string id, std::string name, std::vector<StoredMetadataAttribute> attributes,
                      std::string write = "1", std::string settype = "1") {
    return {std::move(id), std::move(name), "", std::move(settype), "1", std::move(write), std::move(attributes)};
}

class MetadataPanes : public zvtest::PropertiesFixture {
protected:
    // The dialog goes before the base fixture is taken down. wxWidgets windows are released with
    // Destroy, not delete, and the pointer is still null if a test stopped before open().
    void TearDown() override {
        if (dialog) dialog->Destroy();
        PropertiesFixture::TearDown();
    }
    // Call it once per test: a second call would overwrite the pointer, and TearDown would no
    // longer reach the first dialog.
    PropertiesDialog& open() {
        dialog = new PropertiesDialog(FILE_PATH, settings(), "ZarvexDrive", {});
        dialog->Display();
        return *dialog;
    }
    // Looks at direct children of the metadata area in their order there; the cast skips the links
    // and other controls that sit between the panes.
    std::vector<metadataSetCollapsiblePane*> panes() {
        std::vector<metadataSetCollapsiblePane*> out;
        for (wxWindow* w : dialog->FindWindow(PropertiesDialog::ID_METADATA_AREA)->GetChildren())
            if (auto* pane = dynamic_cast<metadataSetCollapsiblePane*>(w)) out.push_back(pane);
        return out;
    }
    /// The children of a pane's inner window of type T, in order.
    template <class T>
    std::vector<T*> inPane(metadataSetCollapsiblePane* pane) {
        std::vector<T*> out;
        for (wxWindow* w : pane->GetPane()->GetChildren())
            if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
        return out;
    }
    // Remove links are siblings of the panes, not children, so a link is matched to its pane
    // through paneId. Hidden links are left out.
    std::vector<customHyperLinkCtrl*> visibleRemoveLinks() {
        std::vector<customHyperLinkCtrl*> out;
        for (wxWindow* w : dialog->FindWindow(PropertiesDialog::ID_METADATA_AREA)->GetChildren())
            if (auto* link = dynamic_cast<customHyperLinkCtrl*>(w); link && link->IsShown()) out.push_back(link);
        return out;
    }
    wxChoice* choice() { return dynamic_cast<wxChoice*>(dialog->FindWindow(PropertiesDialog::ID_METADATA_CHOICE)); }
    std::vector<std::string> choiceEntries() {
        std::vector<std::string> out;
        for (unsigned i = 0; i < choice()->GetCount(); ++i) out.push_back(choice()->GetString(i).utf8_string());
        return out;
    }
    bool addEnabled() { return dialog->FindWindow(PropertiesDialog::ID_ADD_METADATA)->IsEnabled(); }
    // Judged by whether the window exists, not by whether it is visible: hiding the notice would
    // still count as shown.
    bool noMetadataShown() { return dialog->FindWindow(PropertiesDialog::ID_NO_METADATA) != nullptr; }
    // ProcessEvent runs the handler before it returns, so results can be checked right after a
    // click without an event loop. The event does not come from the mouse, which is why tests
    // check separately whether a button is enabled. A failing ASSERT ends this helper, not the
    // calling test.
    void click(wxWindow* w) {
        ASSERT_NE(w, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, w->GetId());
        event.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(event);
    }
    void clickAdd() { click(dialog->FindWindow(PropertiesDialog::ID_ADD_METADATA)); }
    // Expects exactly one button, so it suits only panes the user may write; a read-only pane has
    // none.
    void clickSave(metadataSetCollapsiblePane* pane) {
        auto buttons = inPane<customButton>(pane);
        ASSERT_EQ(buttons.size(), 1u);
        click(buttons[0]);
    }
    void clickRemove(customHyperLinkCtrl* link) {
        wxHyperlinkEvent event(link, link->GetId(), "");
        link->GetEventHandler()->ProcessEvent(event);
    }
    // Setting the date from code sends no selection event, so the event is sent by hand to make
    // the dialog copy the date into the text field beside the calendar.
    void pickDate(attributeCalendarCtrl* calendar, const wxDateTime& date) {
        calendar->SetDate(date);
        wxCalendarEvent event(calendar, date, wxEVT_CALENDAR_SEL_CHANGED);
        calendar->GetEventHandler()->ProcessEvent(event);
    }

    PropertiesDialog* dialog = nullptr;
};

}  // namespace

TEST_F(MetadataPanes, EachTypeGetsItsControlAndFirstContent) {
    std::vector<std::string> colours = {"Red", "Green", "Blue"};
    server().addMetadataSet(set("s1", "Everything",
                                {attribute("1", "Ticked", "4", "0", "true"), attribute("2", "Cleared", "4", "0", "true"),
                                 attribute("3", "Capitals", "4", "0", "true"), attribute("4", "Day", "5"),
                                 attribute("5", "Colour", "6", "0", "", colours),
                                 attribute("6", "Unknown colour", "6", "0", "", colours), attribute("7", "Tags", "7"),
                                 attribute("8", "Owner", "1", "1", "nobody"), attribute("9", "Odd", "9"),
                                 attribute("10", "No day", "5"), attribute("11", "Set", "4", "0", "false")}));
    // Values are matched to attributes by id. Ids 1, 8 and 9 get none here, so their controls fall
    // back on the default.
    server().attachMetadataSet(FILE_PATH, "s1",
                               {{"2", "false"},
                                {"3", "FALSE"},
                                {"4", "2020-07-04 00:00:00"},
                                {"5", "green"},
                                {"6", "Purple"},
                                {"7", "a,,b"},
                                {"10", "2020-07-04"},
                                {"11", "true"}});
    open();
    ASSERT_EQ(panes().size(), 1u);
    metadataSetCollapsiblePane* pane = panes()[0];
    EXPECT_EQ(pane->name, "Everything");
    EXPECT_TRUE(pane->IsCollapsed());
    EXPECT_FALSE(noMetadataShown());

    const auto checks = inPane<attributeCheckbox>(pane);
    // Checkboxes come in attribute order, so indexes 0 to 3 are the ids 1, 2, 3 and 11.
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_TRUE(checks[3]->GetValue()) << "the value true ticks it over a default false";
    EXPECT_TRUE(checks[0]->GetValue());
    EXPECT_FALSE(checks[1]->GetValue());
    EXPECT_TRUE(checks[2]->GetValue()) << "the comparison is exact: FALSE keeps the default";

    const auto calendars = inPane<attributeCalendarCtrl>(pane);
    ASSERT_EQ(calendars.size(), 2u);
    // A calendar has a companion text field and knows it by id only, so the field is looked up
    // through the dialog.
    auto dateText = [&](attributeCalendarCtrl* c) {
        return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(c->textId))->GetValue().utf8_string();
    };
    EXPECT_EQ(dateText(calendars[0]), "07/04/2020");
    EXPECT_EQ(calendars[0]->GetDate().FormatISODate(), "2020-07-04");
    EXPECT_EQ(dateText(calendars[1]), "") << "a date without its day is not shown";
    // This value, "2020-07-04", lacks the time part that the first calendar's value has. It is not
    // taken over, and the calendar stays on today.
    EXPECT_EQ(calendars[1]->GetDate().FormatISODate(), wxDateTime::Today().FormatISODate());

    const auto choices = inPane<attributeEnumSel>(pane);
    ASSERT_EQ(choices.size(), 2u);
    // Stored values are matched without regard to case, so "green" selects "Green". "Purple" is
    // not among the predefined values, and the first entry, "Red", is selected instead.
    EXPECT_EQ(choices[0]->GetStringSelection().utf8_string(), "Green");
    EXPECT_EQ(choices[1]->GetStringSelection().utf8_string(), "Red");
    EXPECT_EQ(choices[0]->GetCount(), 3u);

    const auto lists = inPane<attributeEditableListBox>(pane);
    ASSERT_EQ(lists.size(), 1u);
    wxArrayString entries;
    lists[0]->GetStrings(entries);
    // "a,,b" is split at the commas and the gap between them counts as an entry, which gives
    // three.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], "");

    const auto texts = inPane<attributeTextCtrl>(pane);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->GetValue().utf8_string(), "nobody") << "an empty value shows the default";
    EXPECT_EQ(texts[1]->params.type, "9") << "an unknown code gives a text field";

    std::vector<std::string> labels;
    for (auto* label : inPane<wxStaticText>(pane)) labels.push_back(label->GetLabel().utf8_string());
    // Counts whole labels, not parts of them: "Owner*" once and "Owner" not at all means that the
    // required mark is part of the one label.
    auto has = [&](const std::string& text) { return std::count(labels.begin(), labels.end(), text); };
    EXPECT_EQ(has("Owner*"), 1) << ::testing::PrintToString(labels);
    EXPECT_EQ(has("Owner"), 0);
    EXPECT_EQ(has("Ticked"), 1);

    // Only the attribute controls are attributes: the save finds them by casting the children.
    int attributes = 0;
    for (wxWindow* w : pane->GetPane()->GetChildren()) attributes += dynamic_cast<MetadataAttributes*>(w) != nullptr;
    // Four checkboxes, two calendars, two selections, one list and two text fields make 11. The
    // calendars' companion text fields must not be counted, or a save would take them for
    // attributes.
    EXPECT_EQ(attributes, 11);
}

TEST_F(MetadataPanes, SaveAndRemoveFollowWriteAndSetType) {
    // Saving needs write to be exactly "1"; a blank or "2" counts as no. Removing needs that and a
    // settype of "1" as well.
    const struct {
        const char* write;
        const char* settype;
        bool save, remove;
    } cases[] = {
        {"1", "1", true, true},
        {"1", "2", true, false},
        {"0", "1", false, false},
        {"", "1", false, false},
        {"2", "1", false, false},
    };
    int n = 0;
    for (const auto& tc : cases) {
        // The sets are attached in table order and the panes appear in the same order, so index i
        // below means the same case in both.
        const std::string id = "set" + std::to_string(n++);
        SCOPED_TRACE(id);
        server().addMetadataSet(set(id, id, {attribute("a" + id, "Text", "1")}, tc.write, tc.settype));
        server().attachMetadataSet(FILE_PATH, id);
    }
    open();
    const auto all = panes();
    ASSERT_EQ(all.size(), std::size(cases));
    const auto links = visibleRemoveLinks();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inPane<customButton>(all[i]).size(), cases[i].save ? 1u : 0u);
        const bool hasLink = std::any_of(links.begin(), links.end(),
                                         [&](customHyperLinkCtrl* l) { return l->paneId == all[i]->GetId(); });
        EXPECT_EQ(hasLink, cases[i].remove);
        // A pane without a Save button also has its fields disabled, so one column of the table
        // covers both.
        EXPECT_EQ(inPane<attributeTextCtrl>(all[i]).at(0)->IsEnabled(), cases[i].save);
    }
    // The first pane: pane, label, text field, spacer, Save, placeholder, Remove.
    EXPECT_EQ(all[0]->GetId(), 10001);
    EXPECT_EQ(inPane<attributeTextCtrl>(all[0]).at(0)->GetId(), 10003);
    EXPECT_EQ(inPane<customButton>(all[0]).at(0)->GetId(), 10005);
    EXPECT_EQ(links.at(0)->placeholderId, 10006);
    EXPECT_EQ(links.at(0)->GetId(), 10007);
    // Ids run on across panes: the first pane uses the seven from 10001 to 10007, so the second
    // starts at 10008. A control added to a pane shifts all ids after it.
    EXPECT_EQ(all[1]->GetId(), 10008);
}

TEST_F(MetadataPanes, AttachFillSaveAndRemoveAreHeldByTheServer) {
    // The id contains "&" and "=", which separate fields in a form body. Sent without escaping it
    // would be cut after "inv", and the server would not find the set.
    server().addMetadataSet(set("inv&1=2", "Invoice",
                                {attribute("n", "Number", "1"), attribute("d", "Due", "5"),
                                 attribute("p", "Paid", "4", "0", "false"), attribute("t", "Tags", "7")}));
    server().addMetadataSet(set("ro", "Read only", {attribute("r", "R", "1")}, "0"));
    open();
    EXPECT_TRUE(noMetadataShown());
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"Invoice"}) << "a set the user cannot write is not offered";
    EXPECT_TRUE(choice()->IsEnabled());
    EXPECT_TRUE(addEnabled());

    clickAdd();
    // Adding attaches the set on the server at once, before anything is saved in the new pane.
    EXPECT_EQ(server().attachedMetadataSets(FILE_PATH), std::vector<std::string>{"inv&1=2"});
    // With nothing left to offer, the choice holds one placeholder entry, selected but disabled,
    // and Add is disabled too.
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"No metadata available"});
    EXPECT_EQ(choice()->GetSelection(), 0);
    EXPECT_FALSE(choice()->IsEnabled());
    EXPECT_FALSE(addEnabled());
    EXPECT_FALSE(noMetadataShown());
    ASSERT_EQ(panes().size(), 1u);
    metadataSetCollapsiblePane* pane = panes()[0];
    // A pane just added opens expanded, unlike those built when the dialog opens, which start
    // collapsed.
    EXPECT_TRUE(pane->IsExpanded());

    inPane<attributeTextCtrl>(pane).at(0)->SetValue("A-7 & co");
    attributeCalendarCtrl* due = inPane<attributeCalendarCtrl>(pane).at(0);
    // Shown month first as 03/09/2021 but stored as "2021-03-09 00:00:00". Swapped day and month
    // would still be a valid date, so both forms are compared in full.
    pickDate(due, wxDateTime(9, wxDateTime::Mar, 2021));
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(dialog->FindWindow(due->textId))->GetValue(), "03/09/2021");
    inPane<attributeCheckbox>(pane).at(0)->SetValue(true);
    wxArrayString tags;
    tags.Add("a");
    tags.Add("b");
    inPane<attributeEditableListBox>(pane).at(0)->SetStrings(tags);
    clickSave(pane);
    // The checkbox is stored as the word "true" and the list entries are joined with a comma, the
    // same form that is read when a pane is filled.
    EXPECT_EQ(server().metadataValues(FILE_PATH, "inv&1=2"),
              (std::map<std::string, std::string>{
                  {"n", "A-7 & co"}, {"d", "2021-03-09 00:00:00"}, {"p", "true"}, {"t", "a,b"}}));
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].message, "Attribute values saved.");
    EXPECT_EQ(seams.boxes[0].caption, "Save OK");
    EXPECT_EQ(seams.boxes[0].parent, dialog);

    // Fetched before the click and not used after it; the checks that follow search the area
    // again.
    const auto links = visibleRemoveLinks();
    ASSERT_EQ(links.size(), 1u);
    clickRemove(links[0]);
    EXPECT_TRUE(server().attachedMetadataSets(FILE_PATH).empty());
    EXPECT_TRUE(panes().empty());
    EXPECT_TRUE(visibleRemoveLinks().empty());
    EXPECT_TRUE(noMetadataShown());
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"Invoice"});
    EXPECT_EQ(choice()->GetSelection(), 0);
    EXPECT_TRUE(choice()->IsEnabled());
    EXPECT_TRUE(addEnabled());
    // The boxes add up over the whole test, so a count still at one means that the removal showed
    // no message.
    EXPECT_EQ(seams.boxes.size(), 1u) << "nothing failed";

    // Attached again: a new pane with the defaults again.
    clickAdd();
    ASSERT_EQ(panes().size(), 1u);
    EXPECT_EQ(server().attachedMetadataSets(FILE_PATH), std::vector<std::string>{"inv&1=2"});
}

TEST_F(MetadataPanes, SaveCollectsOnlySavedCodesAndCountsWhatItSends) {
    server().addMetadataSet(set("s", "Mixed", {attribute("t", "Text", "1"), attribute("o", "Odd", "9"),
                                               attribute("b", "Flag", "4")}));
    server().attachMetadataSet(FILE_PATH, "s");
    open();
    metadataSetCollapsiblePane* pane = panes().at(0);
    inPane<attributeTextCtrl>(pane).at(0)->SetValue("hello");
    inPane<attributeTextCtrl>(pane).at(1)->SetValue("not saved");
    inPane<attributeCheckbox>(pane).at(0)->SetValue(true);
    // Drops the requests made while the dialog opened, so the log below holds what the save sent.
    server().clearRequests();
    clickSave(pane);
    const auto bodies = bodiesOf("/core/saveattributevalues");
    ASSERT_EQ(bodies.size(), 1u);
    // The numbers count the attributes sent, not their place in the set: "o" has a code that is
    // not saved and is skipped, so "b", third in the set, goes out as attribute1 and the total is
    // 2.
    EXPECT_EQ(bodies[0],
              "fullpath=%2Fuser1%2Freport.txt&setid=s&attribute0_attributeid=t&attribute0_value=hello"
              "&attribute1_attributeid=b&attribute1_value=true&attributes_total=2");
    EXPECT_EQ(server().metadataValues(FILE_PATH, "s"),
              (std::map<std::string, std::string>{{"t", "hello"}, {"b", "true"}}));
}

TEST_F(MetadataPanes, RefusalsAreShownAndChangeNothing) {
    // Both attributes are required and have neither a value nor a default.
    server().addMetadataSet(set("req", "Required", {attribute("x", "Owner", "1", "1"), attribute("y", "Other", "1", "1")}));
    server().addMetadataSet(set("late", "Late", {attribute("l", "L", "1")}));
    server().attachMetadataSet(FILE_PATH, "req");
    open();
    server().clearRequests();
    clickSave(panes().at(0));
    // The check for required values runs before anything is sent, so the server sees no save
    // request.
    EXPECT_TRUE(bodiesOf("/core/saveattributevalues").empty());
    ASSERT_EQ(seams.boxes.size(), 1u);
    // "Other" is empty as well, yet the message names just "Owner": the check stops at the first
    // missing value.
    EXPECT_EQ(seams.boxes[0].message,
              "Following errors were found: Owner - value missing Attribute value has to be specified when attribute "
              "is marked as required");
    EXPECT_EQ(seams.boxes[0].caption, "Error");

    // Attached meanwhile by someone else: the attach is refused and the entry stays offered.
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"Late"});
    // Attached directly on the server after the dialog has filled its choice, so the dialog still
    // offers a set that is no longer available.
    server().attachMetadataSet(FILE_PATH, "late");
    clickAdd();
    // The one box is still the one from the refused save, so this click has added none.
    ASSERT_EQ(seams.boxes.size(), 1u) << "the set is no longer available: nothing is attached, nothing is asked";
    EXPECT_EQ(panes().size(), 1u);
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"Late"});
}

TEST_F(MetadataPanes, AFailedAttachKeepsTheEntry) {
    server().addMetadataSet(set("s", "Set", {attribute("x", "X", "1")}));
    open();
    // The set is still listed as available but the attach itself is refused.
    server().script("/core/addsettofileobject", {200, {}, zvtest::commandXml("0", "Not allowed here")});
    clickAdd();
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].message, "Not allowed here");
    EXPECT_EQ(seams.boxes[0].caption, "Metadata add failed");
    // An entry leaves the choice after the server has accepted the attach, not when the button is
    // clicked, so the user can try again.
    EXPECT_EQ(choiceEntries(), std::vector<std::string>{"Set"});
    EXPECT_TRUE(addEnabled());
    EXPECT_TRUE(panes().empty());
    EXPECT_TRUE(noMetadataShown());
    EXPECT_TRUE(server().attachedMetadataSets(FILE_PATH).empty());
}

TEST_F(MetadataPanes, AValueSavedInAPaneIsFoundByAConditionFromTheConditionWindow) {
    server().addMetadataSet(set("inv", "Invoice", {attribute("n", "Number", "1"), attribute("p", "Paid", "4")}));
    zvtest::testServerWriteFile(server(), "/user1/other.txt", "other");
    // A second file with the same set but another value. Without it, a search that ignored the
    // condition could still return the one expected file.
    server().attachMetadataSet("/user1/other.txt", "inv", {{"n", "B-2"}});
    open();
    clickAdd();
    metadataSetCollapsiblePane* pane = panes().at(0);
    inPane<attributeTextCtrl>(pane).at(0)->SetValue("A-7");
    clickSave(pane);
    ASSERT_EQ(server().metadataValues(FILE_PATH, "inv").at("n"), "A-7");

    auto* conditions = new MetaDataConditionDlg(settings());
    // Selecting an entry from code sends no event, so the matching handler is called directly. The
    // set must be picked before the attribute, since the attribute names offered depend on it. A
    // failing ASSERT leaves just the lambda.
    auto pick = [&](int id, const char* text) {
        auto* choice = dynamic_cast<wxChoice*>(conditions->FindWindow(id));
        ASSERT_NE(choice, nullptr);
        ASSERT_TRUE(choice->SetStringSelection(text)) << text;
        wxCommandEvent event(wxEVT_CHOICE, id);
        if (id == MetaDataConditionDlg::ID_SETS) conditions->OnMetadatasetSelected(event);
        else conditions->OnMDAttributeSelected(event);
    };
    pick(MetaDataConditionDlg::ID_SETS, "Invoice");
    pick(MetaDataConditionDlg::ID_ATTRIBUTES, "Number");
    // Typed in lower case while the stored value is "A-7": the search must find it regardless of
    // case.
    dynamic_cast<wxTextCtrl*>(conditions->FindWindow(MetaDataConditionDlg::ID_TEXT))->SetValue("a-7");
    wxCommandEvent add(wxEVT_BUTTON, MetaDataConditionDlg::ID_ADD);
    conditions->OnAddButtonClicked(add);
    wxCommandEvent apply(wxEVT_BUTTON, MetaDataConditionDlg::ID_APPLY);
    conditions->OnApplyButtonClicked(apply);
    // Conditions and count are copied out before Destroy, because the window must not be used
    // after that.
    const auto map = conditions->getConditions();
    const int count = conditions->getConditionCount();
    conditions->Destroy();
    EXPECT_EQ(count, 1);
    // Conditions are numbered from 0, and the key holds the id of the attribute, "n", not the name
    // "Number" that was picked.
    EXPECT_EQ(map.at("searchattr0_id"), "n");

    bool ok = false;
    auto connector = initializeConnectionToServer(settings(), ok);
    ASSERT_TRUE(ok);
    RecordList entries, meta;
    // The search runs over a connection of its own, so it can find the value just because the save
    // reached the server. The map and its count must be passed together.
    ASSERT_TRUE(connector->doSearch("", "", {}, {}, {}, {}, std::string("3"), {}, {}, map, count, {}, {}, false,
                                    entries, meta));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(recordValue(entries[0], "name"), "report.txt");
}
