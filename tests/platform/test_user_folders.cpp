// Home-relative folders of the client mapped onto the XDG base directories.

#include <gtest/gtest.h>

#include "platform/UserFolders.h"
#include "support/SettingsTestEnv.h"

using namespace Zarvex::Platform;

namespace {

// Sets the XDG variables row by row and compares the mapped path with the expected one.
// Application Support goes to the data folder and Preferences to the config folder, with defaults
// under home when the variable is unset or not an absolute path; other folders stay under home.
TEST(UserFolders, MapsLibraryFoldersOntoXdgDirectories) {
    struct Case {
        const char* what;
        std::optional<std::string> dataHome;
        std::optional<std::string> configHome;
        const char* relative;
        std::string expected;  // "~" stands for the home folder
    };
    const Case cases[] = {
        {"data, set", std::string("/xdg/data"), std::nullopt, "Library/Application Support/Co/Prod/data/",
         "/xdg/data/Co/Prod/data/"},
        {"data, unset", std::nullopt, std::nullopt, "Library/Application Support/Co/Prod/data/",
         "~/.local/share/Co/Prod/data/"},
        {"data, empty", std::string(""), std::nullopt, "Library/Application Support/x", "~/.local/share/x"},
        {"data, relative is ignored", std::string("rel/data"), std::nullopt, "Library/Application Support/x",
         "~/.local/share/x"},
        {"data, trailing slash", std::string("/xdg/data/"), std::nullopt, "Library/Application Support/x",
         "/xdg/data/x"},
        {"preferences, set", std::nullopt, std::string("/xdg/config"), "Library/Preferences/app.plist",
         "/xdg/config/app.plist"},
        {"preferences, unset", std::nullopt, std::nullopt, "Library/Preferences/app.plist", "~/.config/app.plist"},
        {"other folders stay under home", std::string("/xdg/data"), std::string("/xdg/config"), "Library/Caches/x",
         "~/Library/Caches/x"},
        {"prefix must be a whole folder", std::string("/xdg/data"), std::nullopt, "Library/Application Supported/x",
         "~/Library/Application Supported/x"},
    };
    zvtest::TempDir home;
    // HOME ends with a slash on purpose: the expected paths have a single slash after the home
    // folder, and homeFolder() must equal the path without it.
    zvtest::ScopedEnv homeVar("HOME", home.str() + "/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables are set up afresh inside the loop, so neither an earlier row nor the
        // developer's own environment decides the result.
        zvtest::ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        zvtest::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        std::string expected = c.expected;
        // "~/.config/app.plist" becomes the temporary home followed by "/.config/app.plist".
        if (expected[0] == '~') expected = home.str() + expected.substr(1);
        EXPECT_EQ(userPath(c.relative), expected);
    }
    EXPECT_EQ(homeFolder(), home.path());
}

}  // namespace
