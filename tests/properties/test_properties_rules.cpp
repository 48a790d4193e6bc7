// The properties windows' rules without a window: path split, type pictures, version lines,
// totals and the names downloaded versions are saved under.

#include "properties/PropertiesRules.h"

#include <gtest/gtest.h>

using namespace Zarvex;

// Both slash and backslash separate. A file directly under the root gets an empty folder, not "/",
// and a trailing separator gives an empty name. Without a separator, the whole string serves as
// both folder and name.
TEST(PropertiesRules, AServerPathSplitsAtItsLastSeparator) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/user1/docs/a b.txt", "/user1/docs", "a b.txt"},
        {"/top.txt", "", "top.txt"},
        {"/user1\\inside.txt", "/user1", "inside.txt"},
        {"no separator", "no separator", "no separator"},
        {"/user1/", "/user1", ""},
    };
    for (const auto& c : cases) {
        const ServerPathParts parts = splitServerPath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

// The extension is looked at before the folder flag: "pdf" with the flag set still gives the pdf
// picture, and the folder picture needs an empty extension. Case counts, so "OGG" falls back to
// the generic picture. A file without an extension gets no picture at all.
TEST(PropertiesRules, TheTypePictureComesFromTheExtensionComparedExactly) {
    const struct {
        const char* ext;
        bool folder;
        const char* picture;
    } cases[] = {
        {"OGG", false, "./generic.png"}, {"ogg", false, "./music.png"}, {"pptx", false, "./generic.png"},
        {"ppt", false, "./ppt.png"},     {"mp4", false, "./video.png"}, {"csv", false, "./xls.png"},
        {"jfif", false, "./image.png"},  {"", false, ""},               {"", true, "./folder.png"},
        {"pdf", true, "./pdf.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(typePictureFor(c.ext, c.folder), c.picture) << c.ext << " " << c.folder;
}

// The date is used only if it is three dash-separated parts, one blank and a time. Otherwise the
// line stops after "at " with its trailing blank, as for "2021-03" or a doubled blank. An empty
// creator drops the whole opening phrase, and "You" needs an exact match, so "User1" is not
// "user1".
TEST(PropertiesRules, AVersionLineNamesItsCreatorAndReordersTheDate) {
    const struct {
        const char* by;
        const char* on;
        const char* line;
    } cases[] = {
        {"user1", "2021-03-04 10:20:30", "You created this version at 10:20:30 on 03 04 2021"},
        {"editor", "2021-03-04 10:20:30", "editor created this version at 10:20:30 on 03 04 2021"},
        {"User1", "2021-03-04 10:20:30", "User1 created this version at 10:20:30 on 03 04 2021"},
        {"", "2021-03-04 10:20:30", "at 10:20:30 on 03 04 2021"},
        {"user1", "2021-03-04", "You created this version at "},
        {"user1", "2021-03-04  10:20:30", "You created this version at "},
        {"user1", "2021-03 10:20:30", "You created this version at "},
        {"user1", "2021-03-04-05 10:20:30", "You created this version at "},
        {"user1", "", "You created this version at "},
    };
    for (const auto& c : cases) EXPECT_EQ(versionLine(c.by, c.on, "user1"), c.line) << c.by << " / " << c.on;
}

TEST(PropertiesRules, OnlyOnePermitsAndTotalsReadTheirLeadingNumber) {
    EXPECT_TRUE(permits("1"));
    for (const char* no : {"true", "01", "", "0", " 1"}) EXPECT_FALSE(permits(no)) << no;
    // A leading blank is skipped and reading stops at the first character that is not part of the
    // number, so " 3 sets" gives 3. Text without a leading number counts as 0.
    EXPECT_EQ(metadataTotal(" 3 sets"), 3);
    EXPECT_EQ(metadataTotal("-2"), -2);
    EXPECT_EQ(metadataTotal("many"), 0);
    EXPECT_EQ(metadataTotal(""), 0);
    // A null record and a missing key both read as an empty string, so a caller needs no check of
    // its own.
    EXPECT_EQ(recordValue(Record(), "x"), "");
    EXPECT_EQ(recordValue(std::make_shared<RecordMap>(RecordMap{{"a", "1"}}), "b"), "");
}

// The last component is taken first and judged afterwards: "a/.." becomes ".." and then nothing.
// An empty result means there is no usable local name, as for "dir/", where nothing follows the
// separator.
TEST(PropertiesRules, ADownloadedVersionKeepsOnlyTheLastComponentOfItsName) {
    const struct {
        const char* server;
        const char* local;
    } cases[] = {
        {"report.txt", "report.txt"}, {"../x", "x"}, {"a/b", "b"}, {"a\\b", "b"}, {"/etc/passwd", "passwd"},
        {"..", ""}, {".", ""}, {"", ""}, {"a/..", ""}, {"dir/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadName(c.server), c.local) << c.server;
}
