// The permission editors' consistency rules, without the toolkit.

#include "sharing/PermissionRules.h"

#include <gtest/gtest.h>

using namespace Zarvex;

// The expected boxes are vectors, so their order is checked along with each label and key. A
// folder gains Upload and Sync, and Upload's key is "write", not its label. Asking a file's rules
// for the key of Upload gives an empty string, not the folder's key.
TEST(PermissionRules, BoxesOfAFileAndAFolderShare) {
    using Boxes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(PermissionRules(false).boxes(), (Boxes{{"View", "read"}, {"Download", "download"}, {"Share", "share"}}));
    EXPECT_EQ(PermissionRules(true).boxes(), (Boxes{{"View", "read"},
                                                    {"Download", "download"},
                                                    {"Upload", "write"},
                                                    {"Share", "share"},
                                                    {"Sync", "sync"}}));
    EXPECT_EQ(PermissionRules(false).keyOf("Upload"), "");
}

TEST(PermissionRules, ClicksAcceptedOrRefused) {
    struct Case {
        bool folder;
        const char* label;
        bool nowChecked;
        // The boxes by label before the click, the clicked one included where it was on. A label
        // left out counts as off: Share on a file is refused with an empty map and accepted once
        // Download is true.
        std::map<std::string, bool> before;
        bool accepted;
        const char* message;
    };
    // The table rows keep pointers from view.c_str(), so this string has to outlive them and stay
    // unchanged.
    const std::string view =
        "Revoking \"View\" rights is eqivalent to removing the user itself. To remove a user please select Remove "
        "User button in the main window.  ";
    const std::map<std::string, bool> none;
    const std::map<std::string, bool> download = {{"Download", true}};
    const std::map<std::string, bool> upDown = {{"Download", true}, {"Upload", true}};
    const std::map<std::string, bool> shareOn = {{"Download", true}, {"Share", true}};
    // Download and Upload are on here as well, since Sync on a folder depends on both. Turning
    // Upload off must therefore be refused, while the same click on upDown passes.
    const std::map<std::string, bool> syncOnly = {{"Download", true}, {"Upload", true}, {"Sync", true}};
    const Case cases[] = {
        {false, "View", false, {{"View", true}}, false, view.c_str()},
        {true, "View", true, none, false, view.c_str()},  // a View the server left off stays off
        {false, "Share", true, none, false, "Please allow download access before allowing share access"},
        {false, "Share", true, download, true, ""},
        {true, "Share", true, download, false,
         "Please allow upload and download access before allowing share or sync access"},
        {true, "Sync", true, upDown, true, ""},
        {true, "Share", false, none, true, ""},
        {false, "Download", false, shareOn, false, "Download access cannot be removed when share access is allowed."},
        {false, "Download", false, download, true, ""},
        {true, "Upload", false, syncOnly, false,
         "Download and Upload access cannot be removed when share or sync access is allowed."},
        {true, "Upload", false, upDown, true, ""},
        {true, "Download", true, shareOn, true, ""},
        // States loaded against the rules: undoing them is accepted.
        {false, "Share", false, {{"Share", true}}, true, ""},
        {false, "Download", true, {{"Share", true}}, true, ""},
    };
    for (const Case& tc : cases) {
        // Names the row in any failure, such as "folder Upload off", because all rows share the
        // same four checks.
        SCOPED_TRACE(std::string(tc.folder ? "folder " : "file ") + tc.label + (tc.nowChecked ? " on" : " off"));
        const PermissionRules::Verdict v = PermissionRules(tc.folder).click(tc.label, tc.nowChecked, tc.before);
        EXPECT_EQ(v.accepted, tc.accepted);
        EXPECT_EQ(v.message, tc.message);
        // A refused click puts the box back: Share turned on without Download gives boxChecked
        // false, and View turned off gives true.
        EXPECT_EQ(v.boxChecked, tc.accepted ? tc.nowChecked : !tc.nowChecked);
        // Refusals alone do not set the warning; in this table it goes with the View rows.
        EXPECT_EQ(v.warning, std::string(tc.label) == "View");
    }
}
