// Search as a new user meets it: signed in through the login window with the drive mounted,
// "Search..." from the menu or a local component's "/search" request to the real endpoint opens
// the program's own search window, which searches zvtestserver's folder by name, below a folder
// picked in the server folder picker, by type, size and date, pages past fifty results, stops on
// request, and opens a result's folder under the mount point.

#include "DesktopTestEnv.h"

#include "search/SearchDialogFolderSelector.h"
#include "shell/MyTaskBarIcon.h"

#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/treectrl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace Zarvex;
using S = SearchDialog;

constexpr std::time_t MARCH_1 = 1614600000;  // 2021-03-01 12:00:00 UTC
constexpr std::time_t MARCH_5 = MARCH_1 + 4 * 86400;
constexpr int MANY = 120;

class SearchEndToEndTest : public zvtest::DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        put("/user1/Report.txt", std::string(3000, 'x'), MARCH_1);
        put("/user1/docs/old report.pdf", std::string(100, 'x'), MARCH_5);
        put("/user1/docs/notes.txt", "n", MARCH_5);
        std::filesystem::create_directories(server_->localPath("/user1/reports"));
        for (int i = 0; i < MANY; ++i) zvtest::testServerWriteFile(*server_, "/user1/many/" + itemName(i), "x");
        seams_.defaultBoxAnswer = wxYES;
        ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginWindow("/My Files/docs/notes.txt"));
        // What the sign-in said (the plain-http warning, the mounting notice) is not under test here.
        seams_.boxes.clear();
        seams_.notifications.clear();
    }

    static std::string itemName(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "item%03d.txt", i);
        return name;
    }
    void put(const std::string& serverPath, const std::string& bytes, std::time_t modified) {
        const std::string local = zvtest::testServerWriteFile(*server_, serverPath, bytes);
        struct utimbuf times {modified, modified};
        ASSERT_EQ(::utime(local.c_str(), &times), 0);
    }

    /// The window the last request opened, once it is shown and mapped; null (with a failure) when
    /// it never came.
    SearchDialog* openedWindow() {
        const bool opened = zvtest::pumpEventsUntil(
            [] { return searchController() && searchController()->dialog() && searchController()->dialog()->IsShown(); },
            std::chrono::seconds(60));
        EXPECT_TRUE(opened) << "the search window never opened; boxes: " << ::testing::PrintToString(seams_.boxTexts());
        if (!opened) return nullptr;
        SearchDialog* window = searchController()->dialog();
        EXPECT_TRUE(zvtest::waitMapped(*window));
        return window;
    }

    template <class T>
    T& control(SearchDialog& window, int id) {
        T* found = dynamic_cast<T*>(window.FindWindow(id));
        if (!found) throw std::runtime_error("no control " + std::to_string(id));
        return *found;
    }
    void tick(SearchDialog& window, int id, bool on) {
        auto& box = control<wxCheckBox>(window, id);
        box.SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetEventObject(&box);
        event.SetInt(on ? 1 : 0);
        box.GetEventHandler()->ProcessEvent(event);
    }
    void days(SearchDialog& window, wxDateTime from, wxDateTime to) {
        control<wxDatePickerCtrl>(window, S::ID_DATE_FROM).SetValue(from);
        control<wxDatePickerCtrl>(window, S::ID_DATE_TO).SetValue(to);
    }

    /// Types text, presses Search and waits until the search has ended; the names found, sorted.
    std::vector<std::string> search(SearchDialog& window, const std::string& text) {
        control<wxTextCtrl>(window, S::ID_SEARCH_TEXT).SetValue(wxString::FromUTF8(text));
        EXPECT_TRUE(zvtest::pressButton(window, S::ID_SEARCH_BUTTON));
        EXPECT_TRUE(window.isRunning()) << ::testing::PrintToString(seams_.boxTexts());
        EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return !window.isRunning(); }, std::chrono::seconds(90)))
            << "the search never ended";
        std::vector<std::string> names = zvsearchColumn(window, 1);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> zvsearchColumn(SearchDialog& window, int col) {
        auto* list = dynamic_cast<wxListCtrl*>(window.FindWindow(S::ID_RESULTS));
        std::vector<std::string> out;
        for (long row = 0; list && row < list->GetItemCount(); ++row)
            out.push_back(list->GetItemText(row, col).utf8_string());
        return out;
    }
    /// The "start" of every search request so far.
    std::vector<std::string> searchStarts() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests("/core/dosearch"))
            out.push_back(r.formValue("start").empty() ? r.queryValue("start") : r.formValue("start"));
        return out;
    }

    /// Browse... answered by picking, in the server folder picker, the folder at `labels` below
    /// "All paths" (none: "All paths" itself) and pressing Select.
    void browseTo(SearchDialog& window, const std::vector<std::string>& labels) {
        bool picked = false;
        seams_.onModal = [&](wxDialog& shown) -> int {
            auto* picker = dynamic_cast<SearchDialogFolderSelector*>(&shown);
            if (!picker) return wxID_NONE;
            wxTreeCtrl& tree = *picker->tree();
            wxTreeItemId item = childOf(tree, tree.GetRootItem(), "All paths");
            for (const std::string& label : labels) {
                if (!item.IsOk()) break;
                tree.Expand(item);
                item = childOf(tree, item, label);
            }
            if (!item.IsOk()) return wxID_CANCEL;
            tree.SelectItem(item);
            picked = zvtest::pressButton(*picker, SearchDialogFolderSelector::ID_SELECT);
            return picker->GetReturnCode();
        };
        EXPECT_TRUE(zvtest::pressButton(window, S::ID_BROWSE));
        seams_.onModal = nullptr;
        EXPECT_TRUE(picked) << "the picker did not offer " << ::testing::PrintToString(labels);
    }
    static wxTreeItemId childOf(wxTreeCtrl& tree, const wxTreeItemId& parent, const std::string& label) {
        wxTreeItemIdValue cookie;
        for (auto c = tree.GetFirstChild(parent, cookie); c.IsOk(); c = tree.GetNextChild(parent, cookie))
            if (tree.GetItemText(c).utf8_string() == label) return c;
        return {};
    }

    zvtest::SeamRecorder seams_;
};

TEST_F(SearchEndToEndTest, TheMenusSearchFindsFilesByNameFolderTypeSizeAndDate) {
    // "Search..." is offered once the drive is mounted, and opens the search window.
    MyTaskBarIcon* icon = gs_dialog->taskBarIcon();
    ASSERT_NE(icon, nullptr);
    std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
    menu->UpdateUI(icon);
    ASSERT_NE(menu->FindItem(MyTaskBarIcon::ID_SEARCH), nullptr);
    EXPECT_TRUE(menu->FindItem(MyTaskBarIcon::ID_SEARCH)->IsEnabled());
    wxCommandEvent searchCommand(wxEVT_MENU, MyTaskBarIcon::ID_SEARCH);
    icon->ProcessEvent(searchCommand);
    SearchDialog* opened = openedWindow();
    ASSERT_NE(opened, nullptr);
    SearchDialog& window = *opened;
    EXPECT_EQ(window.getSearchChloc(), "");

    // By name, in any case, everywhere.
    EXPECT_EQ(search(window, "REPORT"), (std::vector<std::string>{"Report.txt", "old report.pdf", "reports"}));
    EXPECT_EQ(window.detailsText(), "Total:3");

    // Below a folder picked in the server folder picker.
    browseTo(window, {"My Files", "docs"});
    EXPECT_EQ(window.getSearchChloc(), "/user1/docs");
    EXPECT_EQ(search(window, "report"), std::vector<std::string>{"old report.pdf"});
    EXPECT_EQ(search(window, ""), (std::vector<std::string>{"notes.txt", "old report.pdf"}));
    browseTo(window, {});
    EXPECT_EQ(window.getSearchChloc(), "");

    // By type, among the advanced options.
    ASSERT_TRUE(zvtest::pressButton(window, S::ID_ADVANCED));
    control<wxRadioBox>(window, S::ID_TYPE).SetSelection(1);
    EXPECT_EQ(search(window, "report"), (std::vector<std::string>{"Report.txt", "old report.pdf"}));
    control<wxRadioBox>(window, S::ID_TYPE).SetSelection(2);
    EXPECT_EQ(search(window, "report"), std::vector<std::string>{"reports"});
    control<wxRadioBox>(window, S::ID_TYPE).SetSelection(0);

    // By size in KB: 2 to 512 takes the 3000-byte report, not the 100-byte one.
    tick(window, S::ID_SIZE_FILTER, true);
    control<wxTextCtrl>(window, S::ID_SIZE_MIN).SetValue("2");
    EXPECT_EQ(search(window, "report"), std::vector<std::string>{"Report.txt"});
    tick(window, S::ID_SIZE_FILTER, false);

    // By the day of the last change.
    tick(window, S::ID_DATE_FILTER, true);
    days(window, wxDateTime(5, wxDateTime::Mar, 2021), wxDateTime(5, wxDateTime::Mar, 2021));
    EXPECT_EQ(search(window, "report"), std::vector<std::string>{"old report.pdf"});
    days(window, wxDateTime(1, wxDateTime::Feb, 2021), wxDateTime(1, wxDateTime::Mar, 2021));
    EXPECT_EQ(search(window, "report"), std::vector<std::string>{"Report.txt"});
    tick(window, S::ID_DATE_FILTER, false);
    EXPECT_EQ(search(window, "report"), (std::vector<std::string>{"Report.txt", "old report.pdf", "reports"}));
    EXPECT_TRUE(seams_.boxes.empty()) << ::testing::PrintToString(seams_.boxTexts());
}

TEST_F(SearchEndToEndTest, AnEndpointSearchPagesPastFiftyStopsOnRequestAndOpensAResultsFolder) {
    const zvtest::LocalReply reply = request("/search", "ZarvexDrive/My Files/many");
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.status, 200);
    SearchDialog* opened = openedWindow();
    ASSERT_NE(opened, nullptr);
    SearchDialog& window = *opened;
    EXPECT_EQ(window.getSearchChloc(), "/user1/many");

    std::vector<std::string> all;
    for (int i = 0; i < MANY; ++i) all.push_back(itemName(i));
    const std::vector<std::string> firstFifty(all.begin(), all.begin() + 50);

    // As the window opens, "Limit to 50": fifty results, and a search that completed.
    EXPECT_EQ(search(window, "item"), firstFifty);
    EXPECT_EQ(window.detailsText(), "Total:50");

    // All results: pages past the first fifty until the server's total.
    ASSERT_TRUE(zvtest::pressButton(window, S::ID_ADVANCED));
    control<wxRadioBox>(window, S::ID_COUNT).SetSelection(0);
    server_->clearRequests();
    EXPECT_EQ(search(window, "item"), all);
    EXPECT_EQ(window.detailsText(), "Total:" + std::to_string(MANY));
    EXPECT_EQ(searchStarts(), (std::vector<std::string>{"0", "49", "98", "147"}));

    // Opening a result, by activating its row or from its menu, opens its folder on the volume.
    auto& list = control<wxListCtrl>(window, S::ID_RESULTS);
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, S::ID_RESULTS);
    activate.SetEventObject(&list);
    activate.SetIndex(0);
    list.GetEventHandler()->ProcessEvent(activate);
    const std::vector<std::string> folder{"xdg-open", onVolume("/My Files/many")};
    ASSERT_EQ(seams_.launched, std::vector<std::vector<std::string>>{folder});
    seams_.onMenu = [](wxMenu& menu) {
        wxCommandEvent pick(wxEVT_MENU, S::ID_OPEN_DIRECTORY);
        menu.ProcessEvent(pick);
    };
    wxListEvent rightClick(wxEVT_LIST_ITEM_RIGHT_CLICK, S::ID_RESULTS);
    rightClick.SetEventObject(&list);
    rightClick.SetIndex(MANY - 1);
    list.GetEventHandler()->ProcessEvent(rightClick);
    ASSERT_EQ(seams_.menusShown.size(), 1u);
    EXPECT_EQ(seams_.launched, (std::vector<std::vector<std::string>>{folder, folder}));

    // A server still searching is polled until the user stops; then nothing more is asked.
    server_->setSearchInProgressPolls(1000000);
    server_->clearRequests();
    control<wxTextCtrl>(window, S::ID_SEARCH_TEXT).SetValue("item");
    ASSERT_TRUE(zvtest::pressButton(window, S::ID_SEARCH_BUTTON));
    ASSERT_TRUE(window.isRunning());
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return server_->requests("/core/dosearch").size() >= 2; },
                                        std::chrono::seconds(60)))
        << "the search did not poll the server";
    EXPECT_TRUE(window.isRunning());
    const std::size_t atStop = server_->requests("/core/dosearch").size();
    ASSERT_TRUE(zvtest::pressButton(window, S::ID_SEARCH_BUTTON));  // now "Stop search"
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !window.isRunning() && searchController()->idle(); },
                                        std::chrono::seconds(60)))
        << "the search did not stop";
    // At most the request already on its way when the user pressed Stop.
    EXPECT_LE(server_->requests("/core/dosearch").size(), atStop + 1);
    for (const std::string& start : searchStarts()) EXPECT_EQ(start, "0");
    EXPECT_EQ(window.detailsText().find(S::unfinishedText()), std::string::npos) << window.detailsText();

    // The next search starts afresh and completes.
    server_->setSearchInProgressPolls(0);
    EXPECT_EQ(search(window, "item"), all);
    EXPECT_TRUE(seams_.boxes.empty()) << ::testing::PrintToString(seams_.boxTexts());
}

}  // namespace
