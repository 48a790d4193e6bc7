// The search window with pages fed through callMe: the merge, the getters per filter state, the
// row handlers, the context menu and closing while a search runs.

#include "search/SearchDialog.h"

#include "SearchTestSupport.h"
#include "search/MetaDataConditionDlg.h"
#include "support/SeamRecorder.h"

#include <wx/button.h>
#include <wx/datectrl.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Zarvex;
using zvsearch::column;
using zvsearch::find;

namespace {

// Drives a real search window without a server: pages of records are handed to callMe with a
// generation number, and the tests then read the list columns, the details line and the getters.
// The window answers through callbacks, which the fixture turns into counters and a list of opened
// records, while the seam recorder takes the place of menus, message boxes, modal runs and the
// browser. Row handlers are called directly with events built by hand. Pages arrive through the
// event loop, so a check after callMe has to pump events first.
Record result(std::initializer_list<std::pair<const std::string, std::string>> values) {
    auto r = std::make_shared<RecordMap>();
    for (const auto& [k, v] : values) (*r)[k] = v;
    return r;
}

Record dated(const std::string& name, const std::string& modified) {
    return result({{"path", "/user1/" + name}, {"name", name}, {"dirpath", "/user1/"}, {"modified", modified},
                   {"type", "file"}, {"fullfilename", "/user1/" + name}});
}

class SearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        RecordList settings = {result({{"url", "https://srv.example"}, {"profile", "user1"}})};
        // The callback's answer decides whether a search counts as started, so a test makes a
        // start fail by clearing startAnswer before it presses the button.
        dialog = new SearchDialog("Zarvex", settings, std::nullopt, [this] {
            ++starts;
            return startAnswer;
        });
        dialog->setFileEntryDoubleClickCallback([this](std::map<std::string, std::string> r) { opened.push_back(r); });
        dialog->setStopSearchCallback([this] { ++stops; });
    }
    // The first drain delivers events still queued for the window while it exists. Destroy on a
    // dialog puts the deletion off, so the second drain gives it a chance to happen before the
    // next test.
    void TearDown() override {
        zvtest::drainPendingEvents();
        dialog->Destroy();
        zvtest::drainPendingEvents();
    }
    // Hands the page over as a raw pointer that is not deleted here, then waits for the details
    // line to change. A page that leaves that line as it was, such as one of repeats only under an
    // unchanged total, would run into the timeout, so such pages need callMe and a drain instead.
    void feed(RecordList records) {
        const auto before = dialog->detailsText();
        dialog->callMe(new RecordList(std::move(records)), dialog->generation());
        ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return dialog->detailsText() != before; }));
    }
    // The row is taken as given and need not exist, which lets tests try rows past the end.
    wxListEvent rowEvent(wxEventType type, long row) {
        wxListEvent event(type, SearchDialog::ID_RESULTS);
        event.SetIndex(row);
        return event;
    }
    /// Right-clicks a row and answers the menu with `choose` (0: nothing); the item ids offered.
    std::vector<int> contextMenu(long row, int choose) {
        std::vector<int> ids;
        // The hook writes to this call's ids and reads its choose, so each call installs a new one
        // before it raises the menu.
        seams.onMenu = [&](wxMenu& menu) {
            for (auto* item : menu.GetMenuItems()) ids.push_back(item->GetId());
            if (choose) {
                wxCommandEvent pick(wxEVT_MENU, choose);
                // The pick is handled while the menu is still up, so its effect can be checked as
                // soon as contextMenu returns.
                menu.ProcessEvent(pick);
            }
        };
        auto event = rowEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, row);
        dialog->OnListRightClick(event);
        return ids;
    }

    zvtest::SeamRecorder seams;
    SearchDialog* dialog = nullptr;
    bool startAnswer = true;
    int starts = 0, stops = 0;
    std::vector<std::map<std::string, std::string>> opened;
};

TEST_F(SearchDialogTest, MergesPagesNewestOnTopWithoutRepeats) {
    feed({dated("first", "2021-03-01 10:00:00"), dated("third", "2021-03-03 10:00:00"),
          dated("second", "2021-03-02 10:00:00")});
    EXPECT_EQ(column(*dialog, 1), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(dialog->detailsText(), "Total:3");

    // "second" has been fed before and is dropped as a repeat: 3 rows plus 3 records less 1 gives
    // 5.
    feed({dated("second", "2021-03-02 10:00:00"), dated("fourth", "2021-03-04 10:00:00"),
          dated("fifth", "2021-03-05 10:00:00")});
    EXPECT_EQ(column(*dialog, 1), (std::vector<std::string>{"fifth", "fourth", "third", "second", "first"}));
    EXPECT_EQ(dialog->detailsText(), "Total:5");

    // The top row is the latest arrival, the bottom one the first result of the first page.
    auto activate = rowEvent(wxEVT_LIST_ITEM_ACTIVATED, 0);
    dialog->OnListDoubleClick(activate);
    auto bottom = rowEvent(wxEVT_LIST_ITEM_ACTIVATED, 4);
    dialog->OnListDoubleClick(bottom);
    // Five rows are numbered 0 to 4, so 5 is the first row that does not exist; the handler must
    // ignore it and opened stays at 2.
    auto outside = rowEvent(wxEVT_LIST_ITEM_ACTIVATED, 5);
    dialog->OnListDoubleClick(outside);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["name"], "fifth");
    EXPECT_EQ(opened[1]["name"], "first");

    auto focus = rowEvent(wxEVT_LIST_ITEM_FOCUSED, 1);
    dialog->OnListLeftClick(focus);
    EXPECT_EQ(dialog->detailsText(), "Type: file\nFull path: /user1/fourth");
}

TEST_F(SearchDialogTest, MissingModifiedAndPathAndStalePages) {
    // The two "nopath" records are equal, yet both must stay: without a path there is nothing to
    // recognise a repeat by.
    feed({dated("old", "2020-01-01 00:00:00"), result({{"path", "/user1/undated"}, {"name", "undated"}}),
          result({{"name", "nopath"}}), result({{"name", "nopath"}})});
    const auto names = column(*dialog, 1);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.back(), "old");  // every undated one sorts as now, after the past
    EXPECT_EQ(std::count(names.begin(), names.end(), "nopath"), 2);
    // The top row is one of the undated records. Counting as "now" affects its place in the order,
    // while this cell stays blank.
    EXPECT_EQ(column(*dialog, 4).front(), "");

    // A page of another search is dropped.
    dialog->beginGeneration(dialog->generation() + 1);
    dialog->callMe(new RecordList{dated("stale", "2021-01-01 00:00:00")}, dialog->generation() - 1);
    // feed would time out here, because a dropped page leaves the details line unchanged.
    zvtest::drainPendingEvents();
    EXPECT_EQ(column(*dialog, 1).size(), 4u);
}

TEST_F(SearchDialogTest, GettersFollowTheFilters) {
    EXPECT_EQ(dialog->getSearchChloc(), "");  // "All paths..." placeholder
    // An empty optional means that the filter is off and puts no bound on the query, which differs
    // from a bound of "0".
    EXPECT_FALSE(dialog->getSizeMin());
    EXPECT_FALSE(dialog->getModifiedStart());
    EXPECT_EQ(dialog->getSearchScope(), std::optional<std::string>("1"));
    EXPECT_FALSE(dialog->getSearchType());
    EXPECT_EQ(dialog->getResultsCount(), std::optional<std::string>("50"));

    zvsearch::tick(*dialog, SearchDialog::ID_SIZE_FILTER, true);
    EXPECT_EQ(dialog->getSizeMin(), std::optional<std::string>("0"));
    EXPECT_EQ(dialog->getSizeMax(), std::optional<std::string>("512"));
    // Unticking empties the optionals and puts the hint text back into the field, so the getter
    // must go by the tick and not by what the field holds.
    zvsearch::tick(*dialog, SearchDialog::ID_SIZE_FILTER, false);
    EXPECT_FALSE(dialog->getSizeMax());
    EXPECT_EQ(find<wxTextCtrl>(*dialog, SearchDialog::ID_SIZE_MIN)->GetValue(), "Min(Kb)");

    zvsearch::tick(*dialog, SearchDialog::ID_DATE_FILTER, true);
    const std::string today = wxDateTime::Today().Format("%Y-%m-%d").utf8_string();
    EXPECT_EQ(dialog->getModifiedStart(), std::optional<std::string>(today));
    find<wxDatePickerCtrl>(*dialog, SearchDialog::ID_DATE_TO)->SetValue(wxDateTime(7, wxDateTime::Mar, 2019));
    EXPECT_EQ(dialog->getModifiedEnd(), std::optional<std::string>("2019-03-07"));

    zvsearch::selectRadio(*dialog, SearchDialog::ID_TYPE, 1);
    EXPECT_EQ(dialog->getSearchType(), std::optional<std::string>("file"));
    zvsearch::selectRadio(*dialog, SearchDialog::ID_TYPE, 2);
    EXPECT_EQ(dialog->getSearchType(), std::optional<std::string>("dir"));
    zvsearch::selectRadio(*dialog, SearchDialog::ID_COUNT, 0);
    EXPECT_EQ(dialog->getResultsCount(), std::optional<std::string>("-1"));

    dialog->setBrowsedPath("/user1/é docs");
    EXPECT_EQ(dialog->getSearchChloc(), "/user1/é docs");
    // FromUTF8 keeps the text independent of the locale, which a plain narrow string would be
    // converted with.
    find<wxTextCtrl>(*dialog, SearchDialog::ID_SEARCH_TEXT)->SetValue(wxString::FromUTF8("naïve"));
    EXPECT_EQ(dialog->getSearchString(), "naïve");

    // With scope 3 the text field shows the state of the metadata conditions and is locked against
    // typing. Leaving that scope empties the field; the "naïve" typed before does not come back.
    zvsearch::selectRadio(*dialog, SearchDialog::ID_SCOPE, 3);
    EXPECT_EQ(dialog->getSearchScope(), std::optional<std::string>("3"));
    EXPECT_EQ(dialog->getSearchString(), "No conditions defined");
    EXPECT_FALSE(find<wxTextCtrl>(*dialog, SearchDialog::ID_SEARCH_TEXT)->IsEditable());
    zvsearch::selectRadio(*dialog, SearchDialog::ID_SCOPE, 1);
    EXPECT_EQ(dialog->getSearchString(), "");
}

TEST_F(SearchDialogTest, ContextMenuOpensTheFolderOrTheBrowser) {
    // The blank and the # in the folder name need encoding: a raw # would not survive as part of
    // the path in the address. The second record lies in the recycle bin, where the menu offers no
    // folder to open.
    feed({result({{"path", "/user1/a b#c/f"}, {"dirpath", "/user1/a b#c"}, {"name", "f"}}),
          result({{"path", "/user1/recyclebin/g"}, {"dirpath", "/user1/recyclebin"}, {"name", "g"}})});
    // Neither record has a modified time, so both sort as "now" and their order is not fixed. The
    // row is looked up by name, and 1 - plainRow is then the other one.
    const long plainRow = column(*dialog, 1)[0] == "f" ? 0 : 1;
    EXPECT_EQ(contextMenu(plainRow, SearchDialog::ID_OPEN_BROWSER),
              (std::vector<int>{SearchDialog::ID_OPEN_DIRECTORY, SearchDialog::ID_OPEN_BROWSER}));
    ASSERT_EQ(seams.launched.size(), 1u);
    EXPECT_EQ(seams.launched[0].back(), "https://srv.example/ui/core/index.html#expl-tabl./user1/a%20b%23c");
    contextMenu(plainRow, SearchDialog::ID_OPEN_DIRECTORY);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["name"], "f");

    EXPECT_EQ(contextMenu(1 - plainRow, 0), (std::vector<int>{SearchDialog::ID_OPEN_BROWSER}));
    EXPECT_TRUE(contextMenu(7, 0).empty());  // below the rows: no menu
    // Two menus on the plain row and one on the recycle bin row; the click on row 7 added none.
    EXPECT_EQ(seams.menusShown.size(), 3u);
}

TEST_F(SearchDialogTest, AFileUrlSettingOpensNothing) {
    dialog->Destroy();
    // Replaces the window in the member, so that TearDown destroys this one. The third argument is
    // the folder to search in, which the location getter returns below.
    dialog = new SearchDialog("Zarvex", {result({{"url", "file:///etc/passwd"}})}, std::string("/user1"), [] { return true; });
    feed({result({{"path", "/user1/x"}, {"dirpath", "/user1/"}, {"name", "x"}})});
    contextMenu(0, SearchDialog::ID_OPEN_BROWSER);
    EXPECT_TRUE(seams.launched.empty());
    EXPECT_EQ(dialog->getSearchChloc(), "/user1");
}

TEST_F(SearchDialogTest, StartStopRefusalAndClosingWhileRunning) {
    feed({dated("a", "2021-01-01 00:00:00")});
    zvsearch::press(*dialog);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(dialog->isRunning());
    EXPECT_EQ(zvsearch::rowCount(*dialog), 0);  // emptied before the start
    EXPECT_EQ(find<wxButton>(*dialog, SearchDialog::ID_SEARCH_BUTTON)->GetLabel(), "Stop search");
    zvsearch::press(*dialog);
    // Pressing the button during a search asks for a stop but does not end the running state; that
    // waits for searchEnded with the current generation.
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(dialog->isRunning());  // until the end notice
    dialog->searchEnded(dialog->generation() + 7, false);
    EXPECT_TRUE(dialog->isRunning());  // another search's notice
    // The window has to be visible first, or the IsShown check after Close would pass without
    // Close doing anything.
    dialog->Show(true);
    dialog->Close();
    // Closing does not wait for an end notice: it asks for the stop itself, the second one
    // counted, and leaves the running state at once.
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(dialog->IsShown());

    startAnswer = false;
    // Close has merely hidden the window, so the same object can take another press.
    zvsearch::press(*dialog);
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(seams.boxTexts().back(), "Authentication failure, please restart the application and try again.");
}

TEST_F(SearchDialogTest, ConditionWindowResultReachesTheQuery) {
    // Nothing listens there: the condition window's own sign-in fails at once.
    dialog->Destroy();
    dialog = new SearchDialog("Zarvex", {result({{"url", "http://127.0.0.1:1"}, {"profile", "user1"}})},
                              std::nullopt, [] { return true; });
    // Scope 3 comes first because getSearchString reports the conditions in that scope alone.
    zvsearch::selectRadio(*dialog, SearchDialog::ID_SCOPE, 3);
    wxCommandEvent press(wxEVT_BUTTON, SearchDialog::ID_CONDITIONS);
    dialog->OnMetadataConditionButtonClick(press);  // closed without Apply
    ASSERT_EQ(seams.modalRuns.size(), 1u);
    ASSERT_NE(dialog->conditionDialog(), nullptr);
    EXPECT_EQ(dialog->getSearchString(), "No conditions defined");
    EXPECT_EQ(dialog->GetMDSearchConditionCount(), 0);
    // The same window is shown again.
    dialog->OnMetadataConditionButtonClick(press);
    ASSERT_EQ(seams.modalRuns.size(), 2u);
    // Equal entries show that the condition window is kept between presses, so conditions set in
    // it can outlast its closing.
    EXPECT_EQ(seams.modalRuns[0], seams.modalRuns[1]);
}

}  // namespace
