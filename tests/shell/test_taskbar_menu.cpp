// The menu-bar menu without a tray: the test builds the menu as the toolkit would at each
// opening, runs the update-UI pass on it and sends the commands itself.

#include "shell/MyTaskBarIcon.h"

#include "drive/ZVFuse.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"

#include "support/EngineTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

namespace {

using Zarvex::ZVFuse;

// One menu entry reduced to plain values, so two whole menus compare as vectors in which position
// counts as much as content. Checked and enabled states are not part of a row; the tests that need
// them ask the live items.
struct MenuRow {
    int depth;  // 0 main menu, 1 "Advanced", 2 "Max Single File Limit"
    int id;     // -1 separator, 0 submenu
    std::string label;
    char kind;  // 'n' normal, 'c' check, '-' separator, 's' submenu
    bool operator==(const MenuRow& o) const {
        return depth == o.depth && id == o.id && label == o.label && kind == o.kind;
    }
};

// GoogleTest finds this operator through the namespace of MenuRow and prints readable rows with it
// when two menus differ.
std::ostream& operator<<(std::ostream& out, const MenuRow& r) {
    return out << "{" << r.depth << "," << r.id << ",\"" << r.label << "\"," << r.kind << "}";
}

// Walks the menu depth first and appends to rows, which it never clears. For "Advanced" at depth 0
// the recursion first adds its items at depth 1, with the size items at depth 2 among them, and
// only then the {0, 0, "Advanced"} row itself.
void flatten(wxMenu& menu, int depth, std::vector<MenuRow>& rows) {
    for (wxMenuItem* item : menu.GetMenuItems()) {
        // Separators have to be taken out first, as the last branch would record them as normal
        // items. Their toolkit id is replaced by -1.
        if (item->IsSeparator()) {
            rows.push_back({depth, -1, "", '-'});
        } else if (item->IsSubMenu()) {
            flatten(*item->GetSubMenu(), depth + 1, rows);
            // The entry's own id is not compared. The 0 written here also lets a loop over the
            // rows skip submenus with a simple test for positive ids.
            rows.push_back({depth, 0, item->GetItemLabelText().utf8_string(), 's'});
        } else {
            // GetItemLabelText leaves out mnemonic marks and accelerators, so the expected labels
            // are the bare words.
            rows.push_back({depth, item->GetId(), item->GetItemLabelText().utf8_string(),
                            item->IsCheckable() ? 'c' : 'n'});
        }
    }
}

// In the order the menu is built: a submenu's entry follows its items.
const std::vector<MenuRow> kMenu = {
    {0, 10001, "Open Drive", 'n'},
    {0, 10023, "Open Website", 'n'},
    {0, -1, "", '-'},
    {0, 10002, "Settings", 'n'},
    {0, 10009, "Run at Mac Startup", 'c'},
    {0, 10010, "Open Finder Window on Startup", 'c'},
    {0, 10006, "Reconnect", 'n'},
    {1, 10004, "Clear Cache", 'n'},
    {1, 10011, "Open Recovered Folder", 'n'},
    {1, 10012, "Empty Recovered Folder", 'n'},
    {1, 10013, "Open Log Folder", 'n'},
    {1, 10021, "Lock Automatically on Edit", 'c'},
    {1, 10022, "Mute All Notifications", 'c'},
    {2, 10015, "10 MB", 'c'},
    {2, 10016, "30 MB", 'c'},
    {2, 10017, "50 MB", 'c'},
    {2, 10018, "100 MB", 'c'},
    {2, 10019, "Unlimited", 'c'},
    {1, 0, "Max Single File Limit", 's'},
    {0, 0, "Advanced", 's'},
    {0, -1, "", '-'},
    {0, 10003, "View Activity", 'n'},
    {0, 10005, "Check for Updates", 'n'},
    {0, 10020, "Help", 'n'},
    {0, 10007, "About", 'n'},
    {0, 10025, "Search...", 'n'},
    {0, -1, "", '-'},
    {0, 10024, "Logout", 'n'},
    {0, 10008, "Exit", 'n'},
};

// Each test gets its own icon, but the drive object is one instance for the whole process.
// Whatever a test changes there outlives it unless TearDown or the test itself puts it back.
class TaskBarMenuTest : public zvtest::EngineTest {
protected:
    // Tests start signed out, and those that need a session call signIn() themselves, which lets
    // the search test see both states.
    bool signInAtSetUp() override { return false; }
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        EngineTest::SetUp();
        icon_ = std::make_unique<MyTaskBarIcon>();
        // Read before a test can change the limit, so that TearDown can restore it.
        savedLimit_ = static_cast<int>(ZVFuse::instance().getMaxDownloadSize());
        ZVFuse::instance().setIsMounted(false);
    }
    void TearDown() override {
        ZVFuse::instance().setMaxDownloadSize(savedLimit_);
        ZVFuse::instance().setIsMounted(false);
        // The search test installs a callback that captures its local vectors by reference.
        // Installing an empty set here keeps later commands from reaching vectors that no longer
        // exist.
        Zarvex::installSubsystemWindows({});
        icon_.reset();
        EngineTest::TearDown();
    }

    /// A fresh menu with the states the update-UI pass gives it.
    std::unique_ptr<wxMenu> openMenu() {
        // The caller owns the menu that CreatePopupMenu returns, so each call has to produce a new
        // one. UpdateUI then asks the icon's handlers for the state of the items, submenus
        // included.
        std::unique_ptr<wxMenu> menu(icon_->CreatePopupMenu());
        menu->UpdateUI(icon_.get());
        return menu;
    }
    // ProcessEvent runs the handler before it returns, so a test can check the result on its next
    // line. No item is clicked, so the toolkit toggles no mark and ignores whether the item is
    // enabled.
    void command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        icon_->ProcessEvent(event);
    }
    static std::vector<int> checkedSizes(wxMenu& menu) {
        std::vector<int> checked;
        // Relies on the size ids being one unbroken run, 10015 to 10019 in kMenu. An id without an
        // item would make FindItem return null.
        for (int id = MyTaskBarIcon::ID_SIZE_10MB; id <= MyTaskBarIcon::ID_SIZE_UNLIMITED; ++id)
            if (menu.FindItem(id)->IsChecked()) checked.push_back(id);
        return checked;
    }

    std::unique_ptr<MyTaskBarIcon> icon_;
    // TearDown also runs when SetUp stops early, and then it writes this value as the limit.
    int savedLimit_ = 30;
};

TEST_F(TaskBarMenuTest, EveryOpeningBuildsTheSameItemsInOrder) {
    const auto first = openMenu();
    const auto second = openMenu();
    // Both menus are still alive here, so different addresses prove that the second was built anew
    // and does not merely reuse freed memory.
    ASSERT_NE(first.get(), second.get());
    std::vector<MenuRow> rows, again;
    flatten(*first, 0, rows);
    flatten(*second, 0, again);
    EXPECT_EQ(rows, kMenu);
    EXPECT_EQ(again, kMenu);
}

TEST_F(TaskBarMenuTest, SizeMarksFollowTheSingleFileLimit) {
    const std::pair<int, std::vector<int>> cases[] = {
        {0, {MyTaskBarIcon::ID_SIZE_UNLIMITED}},
        {50, {MyTaskBarIcon::ID_SIZE_50MB}},
        {10, {MyTaskBarIcon::ID_SIZE_10MB}},
        {20, {}},  // a limit no item names checks none
    };
    for (const auto& [limit, checked] : cases) {
        // The limit is set on the drive directly, not through a menu command, so the marks can
        // only come from the drive's own value.
        ZVFuse::instance().setMaxDownloadSize(limit);
        EXPECT_EQ(checkedSizes(*openMenu()), checked) << "limit " << limit;
    }
}

TEST_F(TaskBarMenuTest, SessionItemsAreDisabledWhileUnmountedAndTheRestStayEnabled) {
    const int sessionItems[] = {MyTaskBarIcon::ID_RECONNECT, MyTaskBarIcon::ID_LOGOUT, MyTaskBarIcon::ID_SEARCH};
    for (bool mounted : {false, true}) {
        ZVFuse::instance().setIsMounted(mounted);
        const auto menu = openMenu();
        std::vector<MenuRow> rows;
        flatten(*menu, 0, rows);
        for (const MenuRow& row : rows) {
            // Separators (-1) and submenu entries (0) carry no real id to look up.
            if (row.id <= 0) continue;
            const bool sessionItem = std::find(std::begin(sessionItems), std::end(sessionItems), row.id) !=
                                     std::end(sessionItems);
            // Unmounted, "Reconnect" gives false || !true, so it must be disabled, while
            // "Settings" gives false || !false and stays enabled. Mounted, every row must be
            // enabled.
            EXPECT_EQ(menu->FindItem(row.id)->IsEnabled(), mounted || !sessionItem)
                << row.label << (mounted ? " mounted" : " unmounted");
        }
    }
}

TEST_F(TaskBarMenuTest, SizeItemsSetTheLimitAndUnlimitedAlwaysWarnsFirst) {
    zvtest::SeamRecorder seams;
    command(MyTaskBarIcon::ID_SIZE_100MB);
    EXPECT_EQ(ZVFuse::instance().getMaxDownloadSize(), 100);
    command(MyTaskBarIcon::ID_SIZE_10MB);
    EXPECT_EQ(ZVFuse::instance().getMaxDownloadSize(), 10);
    EXPECT_TRUE(seams.boxes.empty()) << "a size item asks nothing";
    for (int round = 0; round < 2; ++round) {  // the second time the limit is already none
        command(MyTaskBarIcon::ID_SIZE_UNLIMITED);
        EXPECT_EQ(ZVFuse::instance().getMaxDownloadSize(), 0);
    }
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[0].caption, "Warning");
    EXPECT_EQ(seams.boxes[0].style, wxOK | wxICON_WARNING);
    // Only a fragment is looked for, so the rest of the warning can be reworded without touching
    // this test.
    EXPECT_NE(seams.boxes[0].message.Find("caching of large files"), wxNOT_FOUND);
    EXPECT_EQ(checkedSizes(*openMenu()), std::vector<int>{MyTaskBarIcon::ID_SIZE_UNLIMITED});
}

TEST_F(TaskBarMenuTest, ToggleItemsFlipTheirSettingAndTheirMark) {
    ZVFuse& drive = ZVFuse::instance();
    // The starting value is read, not assumed, and each setting is toggled twice. That leaves it
    // as it was found, which matters because TearDown restores only the limit and the mounted
    // flag.
    const bool explorer = drive.getOpenExplorerOnStartup();
    command(MyTaskBarIcon::ID_OPEN_ON_STARTUP);
    EXPECT_EQ(drive.getOpenExplorerOnStartup(), !explorer);
    EXPECT_EQ(openMenu()->FindItem(MyTaskBarIcon::ID_OPEN_ON_STARTUP)->IsChecked(), !explorer);
    command(MyTaskBarIcon::ID_OPEN_ON_STARTUP);
    EXPECT_EQ(drive.getOpenExplorerOnStartup(), explorer);

    const bool muted = drive.getMuteMessages();
    command(MyTaskBarIcon::ID_MUTE_MESSAGES);
    EXPECT_EQ(drive.getMuteMessages(), !muted);
    // The setting lives in two places, the drive and this global, and the command has to change
    // both.
    EXPECT_EQ(g_muteMessages, !muted) << "the shell's copy follows";
    EXPECT_EQ(openMenu()->FindItem(MyTaskBarIcon::ID_MUTE_MESSAGES)->IsChecked(), !muted);
    command(MyTaskBarIcon::ID_MUTE_MESSAGES);
    EXPECT_EQ(g_muteMessages, muted);

    const bool lock = drive.getLockOnEdit();
    command(MyTaskBarIcon::ID_LOCK_ON_EDIT);
    EXPECT_EQ(drive.getLockOnEdit(), !lock);
    EXPECT_EQ(openMenu()->FindItem(MyTaskBarIcon::ID_LOCK_ON_EDIT)->IsChecked(), !lock)
        << "the mark reads the stored setting the command rewrote";
    command(MyTaskBarIcon::ID_LOCK_ON_EDIT);
    EXPECT_EQ(drive.getLockOnEdit(), lock);
}

TEST_F(TaskBarMenuTest, EmptyRecoveredFolderAsksAndOnlyYesEmptiesIt) {
    signIn();
    const std::filesystem::path kept = std::filesystem::path(recovered()) / "My Files" / "kept.txt";
    std::filesystem::create_directories(kept.parent_path());
    zvtest::writeWholeFile(kept, "kept");
    // Created after signIn(), so nothing shown during the sign-in can use up an answer or add to
    // the two boxes counted below.
    zvtest::SeamRecorder seams;
    // No has to come first: once a Yes has deleted the file, a No could no longer show that it
    // keeps anything.
    seams.boxAnswers = {wxNO, wxYES};
    command(MyTaskBarIcon::ID_CLEAR_RECOVERED);
    EXPECT_TRUE(std::filesystem::exists(kept)) << "No keeps the folder";
    command(MyTaskBarIcon::ID_CLEAR_RECOVERED);
    EXPECT_FALSE(std::filesystem::exists(kept));
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[0].message, "Delete all files in recovered folder?");
    EXPECT_EQ(seams.boxes[0].caption, "Confirm");
    EXPECT_EQ(seams.boxes[0].style, wxYES_NO | wxICON_QUESTION);
}

TEST_F(TaskBarMenuTest, SearchOpensTheWholeServerAndDoesNothingWithoutTheWindow) {
    command(MyTaskBarIcon::ID_SEARCH);  // no search window installed: nothing happens
    std::vector<std::string> paths;
    std::vector<std::size_t> cookieCounts;
    Zarvex::SubsystemWindows windows;
    windows.showSearch = [&](const RecordList& settings, const std::string&, const std::string& serverPath,
                             const Zarvex::CookieList& cookies) {
        EXPECT_FALSE(settings.empty());
        paths.push_back(serverPath);
        cookieCounts.push_back(cookies.size());
        return true;
    };
    Zarvex::installSubsystemWindows(windows);
    // SetUp left the drive unmounted, which disables the Search item in a real menu, but the
    // command is sent straight to the handler and still reaches the callback.
    command(MyTaskBarIcon::ID_SEARCH);
    signIn();
    command(MyTaskBarIcon::ID_SEARCH);
    EXPECT_EQ(paths, (std::vector<std::string>{"", ""}));
    ASSERT_EQ(cookieCounts.size(), 2u);
    EXPECT_EQ(cookieCounts[0], 0u) << "before any sign-in the search starts without cookies";
    EXPECT_GT(cookieCounts[1], 0u) << "then with the session's";
}

TEST_F(TaskBarMenuTest, HelpOpensTheSupportAddressWithTheDesktopOpener) {
    zvtest::shellApp().loadCustomData();
    zvtest::SeamRecorder seams;
    command(MyTaskBarIcon::ID_HELP);
    // The expected address comes from getSupportURL(), so this checks the way to the opener and
    // not the address itself.
    EXPECT_EQ(seams.launched,
              (std::vector<std::vector<std::string>>{{"xdg-open", Zarvex::StaticUtils::getSupportURL()}}));
}

}  // namespace
