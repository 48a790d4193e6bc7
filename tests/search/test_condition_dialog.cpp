// The metadata condition window against the stand-in's searchable sets: rows, refusals, Apply's
// map, and the state without sets.

#include "search/MetaDataConditionDlg.h"

#include "SearchTestSupport.h"
#include "support/ConnectorTestSupport.h"
#include "support/SeamRecorder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/editlbox.h>
#include <wx/calctrl.h>
#include <wx/generic/calctrlg.h>
#include <wx/listctrl.h>

using namespace Zarvex;
using zvsearch::find;

namespace {

// Flattens one metadata set into a single record: the attribute at index i gives each of its pairs
// the key prefix "attribute" + i + "_", so the second attribute's name becomes "attribute1_name".
// attributes_total comes from the vector's size and so matches the keys written, even for an
// attribute that has no id.
zvtest::Fields set(const std::string& id, const std::string& name,
                   const std::vector<std::vector<std::pair<std::string, std::string>>>& attributes) {
    zvtest::Fields f = {{"id", id}, {"name", name}, {"write", "1"}, {"attributes_total", std::to_string(attributes.size())}};
    for (std::size_t i = 0; i < attributes.size(); ++i)
        for (const auto& [key, value] : attributes[i]) f.emplace_back("attribute" + std::to_string(i) + "_" + key, value);
    return f;
}

class ConditionDialogTest : public zvtest::TestServerFixture {
protected:
    void SetUp() override {
        // wx windows can only be made once the GUI app runs, so this comes before everything else.
        // A failed ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(zvtest::startGuiApp());
        TestServerFixture::SetUp();
    }
    void TearDown() override {
        // Destroy() on a top-level window only schedules the deletion. The drain below lets it
        // happen while the server is still up. A null pointer means that there is no window left
        // for the fixture to destroy.
        if (dialog) dialog->Destroy();
        zvtest::drainPendingEvents();
        TestServerFixture::TearDown();
    }
    // Has to run before build(), because the dialog reads the sets while it is constructed. The
    // total is the vector's size, so an empty vector gives a valid reply with total 0.
    void serveSets(const std::vector<zvtest::Fields>& sets) {
        server().script("/core/getmetadatasetsforsearch",
                        {200, {}, zvtest::recordsXml("metadatasets", "metadataset", sets,
                                                     {{{"total", std::to_string(sets.size())}}})});
    }
    // Overwrites the pointer without destroying an earlier window, so a test that builds twice
    // must destroy the first one itself. The password is a parameter so that a test can make the
    // sign-in fail.
    MetaDataConditionDlg& build(const std::string& password = "pw1") {
        auto settings = zvconn::user1Settings(baseUrl());
        settings[PASSWORD_KEY] = password;
        dialog = new MetaDataConditionDlg(zvconn::settingsList(settings));
        return *dialog;
    }
    // SetStringSelection sends no event in wx, so the matching handler is called by hand, as a
    // user's click would do. The FindString check names the missing entry, but its ASSERT leaves
    // only this helper; the calling test goes on.
    void choose(int choiceId, const std::string& text) {
        auto* choice = find<wxChoice>(*dialog, choiceId);
        ASSERT_NE(choice->FindString(wxString::FromUTF8(text)), wxNOT_FOUND) << text;
        choice->SetStringSelection(wxString::FromUTF8(text));
        wxCommandEvent event(wxEVT_CHOICE, choiceId);
        if (choiceId == MetaDataConditionDlg::ID_SETS) dialog->OnMetadatasetSelected(event);
        else dialog->OnMDAttributeSelected(event);
    }
    void add() {
        wxCommandEvent event(wxEVT_BUTTON, MetaDataConditionDlg::ID_ADD);
        dialog->OnAddButtonClicked(event);
    }
    // The order matters: choosing the set fills the attribute list, and choosing the attribute
    // prepares the value control. The text goes in last, just before the add.
    void addText(const std::string& setName, const std::string& attribute, const std::string& value) {
        choose(MetaDataConditionDlg::ID_SETS, setName);
        choose(MetaDataConditionDlg::ID_ATTRIBUTES, attribute);
        find<wxTextCtrl>(*dialog, MetaDataConditionDlg::ID_TEXT)->SetValue(wxString::FromUTF8(value));
        add();
    }
    void apply() {
        wxCommandEvent event(wxEVT_BUTTON, MetaDataConditionDlg::ID_APPLY);
        dialog->OnApplyButtonClicked(event);
    }
    // Counts what the list shows, so the placeholder row of the state without metadata counts as 1
    // here too.
    long rows() { return find<wxListCtrl>(*dialog, MetaDataConditionDlg::ID_ROWS)->GetItemCount(); }
    std::vector<std::string> choices(int id) {
        std::vector<std::string> out;
        for (const auto& s : find<wxChoice>(*dialog, id)->GetStrings()) out.push_back(s.utf8_string());
        return out;
    }

    zvtest::SeamRecorder seams;
    // Not a smart pointer, since wx windows are ended with Destroy(). A test that destroys the
    // window, or gets it from an owner, must set this back to null or TearDown destroys it again.
    MetaDataConditionDlg* dialog = nullptr;
};

// The data holds the awkward cases on purpose: two sets named "Project", "Owner" twice within the
// first, an attribute without an id, and predefined values listed in the order 10, 2, 1.
const std::vector<zvtest::Fields> SETS = {
    set("s1", "Project", {{{"attributeid", "a1"}, {"name", "Owner"}, {"datatype", "1"}, {"required", "1"}},
                          {{"attributeid", "a2"}, {"name", "Colour"}, {"datatype", "6"}, {"predefinedvalue10", "k"},
                           {"predefinedvalue2", "c"}, {"predefinedvalue1", "b"}, {"predefinedvalues_total", "3"}},
                          {{"attributeid", "a3"}, {"name", "Done"}, {"datatype", "4"}},
                          {{"attributeid", "a4"}, {"name", "Due"}, {"datatype", "5"}},
                          {{"attributeid", "a5"}, {"name", "Tags"}, {"datatype", "7"}},
                          {{"attributeid", "a6"}, {"name", "Owner"}, {"datatype", "1"}},
                          {{"name", "No id"}, {"datatype", "1"}}}),
    set("s2", "Archive", {{{"attributeid", "b1"}, {"name", "Owner"}, {"datatype", "1"}}}),
    set("s3", "Project", {{{"attributeid", "c1"}, {"name", "Other"}, {"datatype", "1"}}}),
};

TEST_F(ConditionDialogTest, ReadsTheSetsWithTheFirstOfANameWinning) {
    serveSets(SETS);
    build();
    // The names come out sorted although "Project" is served first, and the second "Project" adds
    // no entry.
    EXPECT_EQ(choices(MetaDataConditionDlg::ID_SETS), (std::vector<std::string>{"Archive", "Project"}));
    choose(MetaDataConditionDlg::ID_SETS, "Project");
    // Seven attributes give five names: a6 repeats "Owner" and the last one has no id. "Other" is
    // missing as well, so the later "Project" is dropped whole and not merged into the first.
    EXPECT_EQ(choices(MetaDataConditionDlg::ID_ATTRIBUTES),
              (std::vector<std::string>{"Colour", "Done", "Due", "Owner", "Tags"}));
    EXPECT_EQ(dialog->dictionary().at("Project").at("Owner").attributeId, "a1");
    choose(MetaDataConditionDlg::ID_ATTRIBUTES, "Colour");
    // The key numbers 1, 2, 10 give b, c, k; ordering the keys as text would put 10 before 2 and
    // give b, k, c. The total of 3 does not limit the key numbers, since number 10 is still read.
    EXPECT_EQ(choices(MetaDataConditionDlg::ID_CHOICE), (std::vector<std::string>{"b", "c", "k"}));  // no empty entry
    // The datatype decides which value control is visible: for "6" the choice replaces the text
    // field.
    EXPECT_TRUE(find<wxWindow>(*dialog, MetaDataConditionDlg::ID_CHOICE)->IsShown());
    EXPECT_FALSE(find<wxWindow>(*dialog, MetaDataConditionDlg::ID_TEXT)->IsShown());
}

TEST_F(ConditionDialogTest, RowsValuesRefusalsAndApply) {
    serveSets(SETS);
    build();
    // Apply on no rows: OK, an empty map, 0.
    apply();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(dialog->getConditions().empty());
    EXPECT_EQ(dialog->getConditionCount(), 0);

    addText("Project", "Owner", "alice & bob=1");
    addText("Project", "Owner", "other");
    // The refusal is only a message box; the first value stays, as the map shows later with "alice
    // & bob=1".
    EXPECT_EQ(seams.boxTexts().back(), "The condition for selected attribute is already defined");
    addText("Archive", "Owner", "carol");  // the same attribute name under another set
    // With an empty value the answer is still the duplicate message, so that check comes before
    // any complaint about the value.
    addText("Archive", "Owner", "");
    EXPECT_EQ(seams.boxTexts().back(), "The condition for selected attribute is already defined");
    // Four attempts, two rows: a row is identified by set and attribute name together, not by the
    // attribute name alone.
    EXPECT_EQ(rows(), 2);

    choose(MetaDataConditionDlg::ID_SETS, "Project");
    choose(MetaDataConditionDlg::ID_ATTRIBUTES, "Tags");
    // A refused value leaves no trace: the same attribute can be added below once the list has
    // entries.
    add();  // an empty list
    EXPECT_EQ(seams.boxTexts().back(), "Invalid attribute value");
    auto* tags = find<wxEditableListBox>(*dialog, MetaDataConditionDlg::ID_LIST_VALUE);
    wxArrayString entries;
    for (const char* e : {"x", "y", "z"}) entries.Add(e);
    tags->SetStrings(entries);
    add();
    choose(MetaDataConditionDlg::ID_ATTRIBUTES, "Done");
    // The untouched checkbox is a valid value and becomes "false" in the map, unlike the empty
    // list above.
    add();
    choose(MetaDataConditionDlg::ID_ATTRIBUTES, "Due");
    // Only a day is picked, so the value sent carries midnight: 7 March 2019 becomes "2019-03-07
    // 00:00:00".
    find<wxGenericCalendarCtrl>(*dialog, MetaDataConditionDlg::ID_CALENDAR)->SetDate(wxDateTime(7, wxDateTime::Mar, 2019));
    add();
    EXPECT_EQ(rows(), 5);

    apply();
    const auto& map = dialog->getConditions();
    EXPECT_EQ(dialog->getConditionCount(), 5);
    // Each row gives three keys, _id, _value and _type, so 5 rows make 15 entries. The number of
    // rows is not in the map; callers get it from getConditionCount().
    EXPECT_EQ(map.size(), 15u);
    EXPECT_EQ(map.at("searchattr0_id"), "a1");
    // The value is kept raw, with "&" and "=" unescaped. Encoding belongs to the request, which
    // ConditionsReachTheSearchRequest checks.
    EXPECT_EQ(map.at("searchattr0_value"), "alice & bob=1");
    EXPECT_EQ(map.at("searchattr0_type"), "1");
    EXPECT_EQ(map.at("searchattr1_id"), "b1");
    // List entries are joined by commas without spaces, in the order of the list.
    EXPECT_EQ(map.at("searchattr2_value"), "x,y,z");
    EXPECT_EQ(map.at("searchattr3_value"), "false");
    EXPECT_EQ(map.at("searchattr4_value"), "2019-03-07 00:00:00");
    EXPECT_EQ(map.at("searchattr4_type"), "5");

    // Delete row 2 of three after deleting two: the map holds only what is left.
    auto* list = find<wxListCtrl>(*dialog, MetaDataConditionDlg::ID_ROWS);
    // Goes from the bottom up because a deletion moves the rows below it. Deleting 2 first would
    // turn the old row 3 into row 2, and row 4 would no longer exist.
    for (long row : {4L, 3L, 2L}) {
        // The delete handler works on the selected rows, so the row is selected through the list
        // and not passed in the event.
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxCommandEvent del(wxEVT_BUTTON, MetaDataConditionDlg::ID_DELETE);
        dialog->OnDeleteRowsButtonClicked(del);
    }
    apply();
    EXPECT_EQ(dialog->getConditionCount(), 2);
    // Apply builds the map anew: 2 rows times 3 keys is 6, with no searchattr2_ keys left from the
    // earlier Apply.
    EXPECT_EQ(dialog->getConditions().size(), 6u);
    EXPECT_FALSE(dialog->getConditions().count("searchattr2_id"));
}

TEST_F(ConditionDialogTest, NoSetsOrAFailedSignInGiveTheNoMetadataState) {
    // Both passes serve an empty list of sets. The second also fails the sign-in, and the window
    // must look the same.
    for (bool failedSignIn : {false, true}) {
        SCOPED_TRACE(failedSignIn);
        serveSets({});
        build(failedSignIn ? "wrong" : "pw1");
        EXPECT_EQ(choices(MetaDataConditionDlg::ID_SETS), (std::vector<std::string>{"No Metadata available"}));
        EXPECT_FALSE(find<wxWindow>(*dialog, MetaDataConditionDlg::ID_SETS)->IsEnabled());
        EXPECT_FALSE(find<wxWindow>(*dialog, MetaDataConditionDlg::ID_ADD)->IsShown());
        EXPECT_FALSE(find<wxWindow>(*dialog, MetaDataConditionDlg::ID_APPLY)->IsShown());
        auto* list = find<wxListCtrl>(*dialog, MetaDataConditionDlg::ID_ROWS);
        // The one row is a placeholder and no condition; its text stands in the second column.
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->GetItemText(0, 1), "No search conditions found");
        // Even the failed sign-in raises no message box here; the window's own state tells the
        // user.
        EXPECT_TRUE(seams.boxes.empty());
        // Needed on each pass: build() would overwrite the pointer and leak the first window, and
        // TearDown would otherwise destroy the last one twice.
        dialog->Destroy();
        dialog = nullptr;
    }
}

// Follows a condition from the window through the connector into the form the server receives,
// which the map checks alone cannot show.
TEST_F(ConditionDialogTest, ConditionsReachTheSearchRequest) {
    serveSets(SETS);
    build();
    addText("Project", "Owner", "alice & bob=1");
    apply();
    bool ok = false;
    auto connector = initializeConnectionToServer(zvconn::settingsList(zvconn::user1Settings(baseUrl())), ok);
    ASSERT_TRUE(ok);
    RecordList entries, meta;
    // The map and the count travel as separate arguments, so they must come from the same Apply.
    // The count turns up in the form as searchattr_total.
    ASSERT_TRUE(connector->doSearch("ignored", "", {}, {}, {}, {}, std::string("3"), {}, {}, dialog->getConditions(),
                                    dialog->getConditionCount(), {}, {}, false, entries, meta));
    const auto sent = server().requests("/core/dosearch").back();
    EXPECT_EQ(sent.formValue("searchattr0_id"), "a1");
    // Compared after the server has decoded the form, so a missing escape of "&" or "=" would cut
    // the value short here.
    EXPECT_EQ(sent.formValue("searchattr0_value"), "alice & bob=1");
    EXPECT_EQ(sent.formValue("searchattr_total"), "1");
    // The search text passed in was "ignored", yet the field arrives empty.
    EXPECT_EQ(sent.formValue("searchstring"), "");
}

TEST_F(ConditionDialogTest, TheSearchWindowTakesTheAppliedConditions) {
    serveSets(SETS);
    auto* search = new SearchDialog("Zarvex", zvconn::settingsList(zvconn::user1Settings(baseUrl())), std::nullopt,
                                    [] { return true; });
    zvsearch::selectRadio(*search, SearchDialog::ID_SCOPE, 3);
    // Stands in for the blocking modal loop. Storing the shown window in the fixture's pointer
    // lets addText() and apply() work on the dialog that the search window created. The return
    // code handed back is the one Apply set, and the search window acts on it.
    seams.onModal = [this](wxDialog& shown) {
        dialog = dynamic_cast<MetaDataConditionDlg*>(&shown);
        if (!dialog) return int(wxID_NONE);
        addText("Project", "Owner", "alice");
        addText("Archive", "Owner", "bob");
        apply();
        return dialog->GetReturnCode();
    };
    wxCommandEvent press(wxEVT_BUTTON, SearchDialog::ID_CONDITIONS);
    search->OnMetadataConditionButtonClick(press);
    dialog = nullptr;  // the search window owns it
    // The search window shows a summary in place of a search text, while the conditions themselves
    // are fetched through the two getters checked next.
    EXPECT_EQ(search->getSearchString(), "There are 2 conditions defined");
    EXPECT_EQ(search->GetMDSearchConditionCount(), 2);
    EXPECT_EQ(search->getMetadataSearchConditions().at("searchattr1_id"), "b1");
    search->Destroy();
}

}  // namespace
