// The server folder picker against the stand-in: lazy listing, selection, and a session that is
// not signed in.

#include "search/SearchDialogFolderSelector.h"

#include "SearchTestSupport.h"
#include "search/SearchController.h"
#include "support/ConnectorTestSupport.h"
#include "support/SeamRecorder.h"

#include <filesystem>

using namespace Zarvex;

namespace {

class FolderSelectorTest : public zvtest::TestServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        TestServerFixture::SetUp();
    }
    // The ok flag is dropped, so the connector returned may be null or not signed in. Callers
    // check for the state they need, isAuthenticated() or is2FARequired().
    ZVConnectorPtr signedIn(const std::string& user = "user1", const std::string& password = "pw1") {
        auto settings = zvconn::user1Settings(baseUrl());
        settings[PROFILE_KEY] = user;
        settings[PASSWORD_KEY] = password;
        bool ok = false;
        ZVConnectorPtr c = initializeConnectionToServer(zvconn::settingsList(settings), ok);
        return c;
    }
    // The deleter calls Destroy() and then drains the events, so the window is really gone when
    // the pointer goes out of scope, before TearDown stops the server.
    std::unique_ptr<SearchDialogFolderSelector, void (*)(SearchDialogFolderSelector*)> picker(ZVConnectorPtr c) {
        return {new SearchDialogFolderSelector(c, nullptr, SearchDialogFolderSelector::ID_DIALOG, "Select Remote Folder",
                                               wxDefaultPosition, wxSize(600, 400),
                                               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
                [](SearchDialogFolderSelector* p) {
                    p->Destroy();
                    zvtest::drainPendingEvents();
                }};
    }
    // Returns the labels of the direct children only, in the order the tree shows them. It does
    // not expand anything, so a folder not opened yet may look empty.
    static std::vector<std::string> children(wxTreeCtrl& tree, const wxTreeItemId& item) {
        std::vector<std::string> out;
        wxTreeItemIdValue cookie;
        for (auto child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie))
            out.push_back(tree.GetItemText(child).utf8_string());
        return out;
    }
    // Gives an invalid item when no child has the label. Callers pass labels they have just
    // checked or created.
    static wxTreeItemId child(wxTreeCtrl& tree, const wxTreeItemId& item, const std::string& label) {
        wxTreeItemIdValue cookie;
        for (auto c = tree.GetFirstChild(item, cookie); c.IsOk(); c = tree.GetNextChild(item, cookie))
            if (tree.GetItemText(c).utf8_string() == label) return c;
        return {};
    }
    zvtest::SeamRecorder seams;
};

TEST_F(FolderSelectorTest, ListsEachFolderOnceShowingFoldersOnlyInReplyOrder) {
    // The folders are created in the order zeta, alpha, so the order expected below cannot come
    // from the order of creation.
    std::filesystem::create_directories(server().localPath("/user1/zeta"));
    std::filesystem::create_directories(server().localPath("/user1/alpha"));
    std::filesystem::create_directories(server().localPath("/user1/Ünïcode"));
    zvtest::testServerWriteFile(server(), "/user1/file.txt", "x");
    auto connector = signedIn();
    ASSERT_TRUE(connector && connector->isAuthenticated());
    // Forgets the sign-in's own requests, so the counts below hold only what the picker sends.
    server().clearRequests();
    auto p = picker(connector);
    // The picker uses the session it is given and does not sign in again.
    EXPECT_TRUE(server().requests("/core/loginguest").empty());
    wxTreeCtrl& tree = *p->tree();
    ASSERT_EQ(children(tree, tree.GetRootItem()), (std::vector<std::string>{"All paths"}));
    const wxTreeItemId top = child(tree, tree.GetRootItem(), "All paths");
    // Building the window lists nothing; the first request waits until a folder is expanded.
    EXPECT_TRUE(server().requests("/core/getfilelist").empty());

    tree.Expand(top);
    ASSERT_EQ(server().requests("/core/getfilelist").size(), 1u);
    // The top entry asks for the empty path, and the server answers with the areas, not with the
    // user's folders.
    EXPECT_EQ(server().requests("/core/getfilelist")[0].formValue("path"), "");
    EXPECT_EQ(children(tree, top), (std::vector<std::string>{"My Files", "Shared with Me", "Network Shares"}));
    tree.Collapse(top);
    tree.Expand(top);
    // Opening the entry a second time uses the children already in the tree, so the count stays at
    // 1.
    EXPECT_EQ(server().requests("/core/getfilelist").size(), 1u);

    const wxTreeItemId home = child(tree, top, "My Files");
    tree.Expand(home);
    // file.txt lies in the same folder but is left out, as only folders can be picked.
    EXPECT_EQ(children(tree, home), (std::vector<std::string>{"alpha", "zeta", "Ünïcode"}));
    tree.SelectItem(child(tree, home, "zeta"));
    // The path is not made from the labels: the tree shows "My Files" and "zeta", the result is
    // "/user1/zeta".
    EXPECT_EQ(p->getSelectedPath(), "/user1/zeta");
    tree.SelectItem(top);
    // "All paths" gives an empty path, the same value as when nothing is selected.
    EXPECT_EQ(p->getSelectedPath(), "");
}

TEST_F(FolderSelectorTest, ASecondFactorAccountShowsTheErrorAndAnEmptyTree) {
    auto account = zvtest::testServerAccount("user3", "pw3");
    // With a code set on the account, the password alone leaves the session half signed in: there
    // is a connector, but it still waits for the second factor.
    account.twoFactorCode = "123456";
    server().addAccount(account);
    auto connector = signedIn("user3", "pw3");
    ASSERT_TRUE(connector);
    ASSERT_TRUE(connector->is2FARequired());
    server().clearRequests();
    auto p = picker(connector);
    EXPECT_EQ(seams.boxTexts(), (std::vector<std::string>{"Failed to Login with credentials, please relogin"}));
    EXPECT_EQ(seams.boxes[0].caption, "Error");
    // Not even the "All paths" entry is added, so there is nothing to expand and no way to trigger
    // a listing.
    EXPECT_TRUE(children(*p->tree(), p->tree()->GetRootItem()).empty());
    EXPECT_TRUE(server().requests().empty());  // never signs the search's session in
    EXPECT_EQ(p->getSelectedPath(), "");
}

TEST_F(FolderSelectorTest, BrowseFromTheSearchWindow) {
    SearchController controller;
    // Starts with "/user1/x" as the location, so the empty path expected after Select proves that
    // the field was overwritten and not just left blank.
    controller.initializeSearchWidget(zvconn::settingsList(zvconn::user1Settings(baseUrl())), "Zarvex", "/user1/x", {});
    SearchDialog& dialog = *controller.dialog();
    std::filesystem::create_directories(server().localPath("/user1/docs"));

    // Select without choosing anything: the empty path (all areas).
    seams.onModal = [](wxDialog& shown) {
        auto* p = dynamic_cast<SearchDialogFolderSelector*>(&shown);
        if (!p) return int(wxID_NONE);
        wxCommandEvent select(wxEVT_BUTTON, SearchDialogFolderSelector::ID_SELECT);
        p->OnSelectButton(select);
        return int(wxID_OK);
    };
    wxCommandEvent browse(wxEVT_BUTTON, SearchDialog::ID_BROWSE);
    dialog.OnBrowseButtonClick(browse);
    ASSERT_EQ(seams.modalRuns.size(), 1u);
    EXPECT_EQ(dialog.getSearchChloc(), "");

    // A folder chosen, then the window closed: nothing changes.
    dialog.setBrowsedPath("/user1/kept");
    // Only the return code differs here; with wxID_CANCEL the search window must not read the
    // picker's empty path.
    seams.onModal = [](wxDialog&) { return int(wxID_CANCEL); };
    dialog.OnBrowseButtonClick(browse);
    EXPECT_EQ(dialog.getSearchChloc(), "/user1/kept");
    // The controller is stopped first and its pending events run while the window still exists.
    // Only then is the window destroyed, with a second drain to carry that out before the
    // controller leaves scope.
    controller.shutdown();
    zvtest::drainPendingEvents();
    dialog.Destroy();
    zvtest::drainPendingEvents();
}

}  // namespace
