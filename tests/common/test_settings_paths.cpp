// File-name rules, path helpers, version comparison, the data folder and the large-file seek.

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <fstream>

#include "common/StaticUtils.h"
#include "support/SettingsTestEnv.h"

using Zarvex::StaticUtils;

namespace {

// Two kinds of rule meet here. Name rules look only at the part after the last slash or backslash,
// so "/folder.tmp/report.docx" is not temporary and "/x/y/z.tmp/" has no name to judge. The
// ".docx.sb-" kind of mark counts anywhere in the path. Extensions ignore case, that mark does
// not. A trailing "~" needs an extension before it: "notes.txt~" matches, "notes~" doesn't.
TEST(TempFileRules, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"~$report.docx", true},
        {"/Drive/folder/~lock.txt", true},
        {"report.TMP", true},
        {"notes.txt~", true},
        {"archive.part", true},
        {"movie.partial", true},
        {"setup.crdownload", true},
        {"file.download", true},
        {"x.~tmp", true},
        {".fuse_hidden0001a2", true},
        {".DS_Store", true},
        {"/x/.DS_Store", true},
        {"/x/report.docx.sb-a1b2/y", true},
        {"C:\\dir\\~temp.doc", true},
        {"notes~", false},
        {".fuse_hid", false},
        {"report.DOCX.SB-1", false},
        {"a.DS_Store", false},
        {"report.docx", false},
        {"/folder.tmp/report.docx", false},  // only the name's extension counts
        {"README", false},
        {"", false},
        {"/x/~lock/report.docx", false},  // a folder's name does not count either
        {"/x\\y.tmp/z", false},
        {"/x/y/z.tmp/", false},
        {"~", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(StaticUtils::isTempFile(path), expected) << path;
}

TEST(TempFileRules, OfficeSafeSaveFolders) {
    for (const char* mark : {".docx.sb-", ".doc.sb-", ".xlsx.sb-", ".xls.sb-", ".ppt.sb-", ".pptx.sb-", ".rtf.sb-"})
        EXPECT_TRUE(StaticUtils::isTempOfficeFolder(std::string("/a/b") + mark + "9f/c")) << mark;
    // Case matters for these marks, and the next line shows that other document types don't count.
    EXPECT_FALSE(StaticUtils::isTempOfficeFolder("/a/b.docx.SB-9f"));
    EXPECT_FALSE(StaticUtils::isTempOfficeFolder("/a/b.odt.sb-9f"));
}

// splitFolder replaces name but appends to folder, which is why "pre" stays in front of each
// result. An empty path leaves both strings as they were. In "a/b\c" the backslash wins, and the
// folder's slash is rewritten to match.
TEST(PathHelpers, SplitFolder) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"/Users/a/file.txt", "file.txt", "pre/Users/a/"},
        {"C:\\dir\\file.doc", "file.doc", "preC:\\dir\\"},
        {"file.txt", "file.txt", "pre"},
        {"a/b\\c", "c", "prea\\b\\"},  // any backslash makes it the separator
        {"", "untouched", "pre"},
    };
    for (const Case& c : cases) {
        // Set again for each case, since the folder would otherwise grow from one call to the
        // next.
        std::string name = "untouched";
        std::string folder = "pre";
        StaticUtils::splitFolder(c.path, name, folder);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

TEST(PathHelpers, StripTrailingSlashAndMountString) {
    // At most one separator is removed, so "/a//" becomes "/a/". A path that is nothing but a
    // separator is kept, so the root doesn't turn into an empty string.
    const std::pair<const char*, const char*> trailing[] = {
        {"", ""}, {"/", "/"}, {"\\", "\\"}, {"/a/b/", "/a/b"}, {"C:\\a\\", "C:\\a"}, {"/a//", "/a/"}, {"/a", "/a"},
    };
    for (const auto& [in, out] : trailing) EXPECT_EQ(StaticUtils::stripTrailingSlash(in), out) << in;

    // The first part, the drive's name, is dropped and the rest is returned with forward slashes:
    // "Drive\x" gives "/x", and "Drive" alone gives "/". A path that begins with a separator has
    // no drive name in front, so all its parts stay.
    const std::pair<const char*, const char*> mount[] = {
        {"Drive/My Files/a.txt", "/My Files/a.txt"},
        {"Drive", "/"},
        {"\\", "\\"},
        {"/abs/path", "/abs/path"},
        {"\\Drive\\x\\y", "/Drive/x/y"},
        {"Drive\\x", "/x"},
    };
    for (const auto& [in, out] : mount) EXPECT_EQ(StaticUtils::stripMountString(in), out) << in;
}

TEST(Versions, CompareTable) {
    struct Case {
        const char* first;
        const char* second;
        bool secondIsNewer;
        bool expected;
    };
    const Case cases[] = {
        {"19.3.0.3122", "19.3.1.0", true, true},
        {"19.3.0.3122", "19.3.1.0", false, false},
        {"19.3.1.0", "19.3.0.3122", false, true},
        {"19.3", "20.0.0.0", true, false},
        {"19.3.0.0", "20.0", true, false},
        {"1.0.0.0", "1.0.0.00", true, false},
        {"1.0.0.0", "1.0.0.00", false, false},
        {"1.0.0.0", "1.0.0.0", true, false},
        {"", "1.0.0.0", true, false},
        {"1.0.0.0", "", true, false},
        {" 1 . 2 . 3 . 4 ", "1.2.3.5", true, true},   // parts are trimmed
        {"1.2.3.4b", "1.2.3.5", true, true},          // digits up to the first non-digit
        {"1..3.4", "1.0.3.5", true, true},            // an empty part counts, as 0
        {"2.0.0.0", "10.0.0.0", true, true},          // numbers, not texts
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaticUtils::compareVersions(c.first, c.second, c.secondIsNewer), c.expected)
            << c.first << " vs " << c.second << " flag " << c.secondIsNewer;
}

// The path is data home, company, product and "data/", worked out on each call. A change of
// custom.xml or of the environment shows at once, so callers shouldn't assume that the folder
// stays the same.
TEST(DataFolder, FollowsXdgDataHomeAndBranding) {
    zvtest::SettingsEnv env;
    EXPECT_EQ(StaticUtils::getDataFolder(), env.home() / ".local/share/Zarvex/Zarvex Pelvane2/data/");
    zvtest::writeWholeFile(env.deployment() / "custom.xml",
                      zvtest::configXml({{{"productname", "My Drive"}, {"company", "Acme"}}}));
    EXPECT_EQ(StaticUtils::getDataFolder(), env.home() / ".local/share/Acme/My Drive/data/");
    {
        // With the variable unset, the folder falls back to .local/share under the home folder.
        zvtest::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(StaticUtils::getDataFolder(), env.home() / ".local/share/Acme/My Drive/data/");
    }
    zvtest::ScopedEnv other("XDG_DATA_HOME", env.home() / "elsewhere");
    EXPECT_EQ(StaticUtils::getDataFolder(), env.home() / "elsewhere/Acme/My Drive/data/");
    EXPECT_FALSE(Poco::File(env.home() / "elsewhere").exists());  // not created here
}

TEST(LargeFileSeek, PositionsPastFourGiBOnASparseFile) {
    zvtest::TempDir dir;
    const std::string path = dir / "sparse.bin";
    { std::ofstream create(path, std::ios::binary); }
    // Opening for both reading and writing doesn't create a file, hence the empty one made just
    // before.
    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(stream.is_open());

    // The middle pair lies on either side of the largest signed 32-bit number. The last is 5 *
    // 1073741824, past what 32 bits can hold at all.
    const Poco::Int64 offsets[] = {0, 1, 2147483647LL, 2147483648LL, 5368709120LL};
    for (Poco::Int64 offset : offsets) {
        ASSERT_TRUE(StaticUtils::largeFileSeek(stream, offset)) << offset;
        EXPECT_EQ(static_cast<Poco::Int64>(stream.tellp()), offset);
    }
    stream.write("Z", 1);
    // The size is asked for by path, so the byte has to leave the stream's buffer first.
    stream.flush();
    // One byte written at 5368709120 makes the size one more than the offset. The gap before it
    // was never written.
    EXPECT_EQ(Poco::File(path).getSize(), 5368709121ULL);

    // The same position serves reads (one position for both).
    ASSERT_TRUE(StaticUtils::largeFileSeek(stream, 5368709120LL));
    char c = 0;
    stream.read(&c, 1);
    EXPECT_EQ(c, 'Z');

    // A stream in a failed state is cleared first.
    stream.setstate(std::ios::failbit);
    // A standard stream ignores a seek while its fail bit is set, so without the clearing the
    // position would not move.
    EXPECT_TRUE(StaticUtils::largeFileSeek(stream, 3));
    EXPECT_EQ(stream.tellg(), 3);
}

// With no file open there is nothing to seek in. The call must answer false and not throw.
TEST(LargeFileSeek, ReportsAStreamThatCannotSeek) {
    std::fstream closed;
    EXPECT_FALSE(StaticUtils::largeFileSeek(closed, 10));
}

}  // namespace
