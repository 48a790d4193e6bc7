// Root folders and path translation, the path helpers, and the cache and recovery folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/StaticUtils.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"

using namespace Zarvex;
using zvtest::EngineTest;

namespace {

// Checks how ZVUtil maps drive paths to server paths and back, splits paths, and builds cache,
// transfer and recovery folders from the settings. The translation fixtures differ only in the
// server options they hand over before sign-in, so each mapping is tested against what a session
// learned from its server. The cache tests rewrite the settings and ask for the path again. Tests
// that need another sign-in end the current session with processExiting(true) before they start
// the next.
struct Translation {
    std::string drive;
    std::string server;
};

class TranslationTest : public EngineTest {
protected:
    // Builds on the base options and copies in the two members below, so a derived fixture must
    // set them before calling this.
    zvtest::Options serverOptions() override {
        zvtest::Options o = EngineTest::serverOptions();
        o.settings.teamFolderAccount = "tfadmin";
        o.settings.teamFolderEnabled = teamFolders_;
        o.settings.teamFolderName = teamFolderName_;
        return o;
    }
    bool teamFolders_ = true;
    std::string teamFolderName_ = "Team Folders";

    // For pairs that are exact inverses. A path that translates in one direction only, or passes
    // through unchanged, needs its own expectation instead.
    void expectBothWays(const std::vector<Translation>& rows) {
        for (const auto& r : rows) {
            EXPECT_EQ(ZVUtil::instance().x2Remote(r.drive), r.server) << r.drive;
            EXPECT_EQ(ZVUtil::instance().x2Local(r.server), r.drive) << r.server;
        }
    }
};

TEST_F(TranslationTest, TeamFoldersOnTranslateEveryRootAndOnlyWholeComponents) {
    // "/SHARED/tfadmin" lies inside "/SHARED", so the way back must try the team root first;
    // otherwise Plans would show up as "/Shared with Me/tfadmin/Plans". The drive's root pairs
    // with the empty string, not with "/".
    expectBothWays({
        {"/My Files/docs/a.txt", "/user1/docs/a.txt"},
        {"/My Files", "/user1"},
        {"/Team Folders/Plans", "/SHARED/tfadmin/Plans"},
        {"/Shared with Me/x", "/SHARED/x"},
        {"/Network Shares/nas1/y", "/EXTERNAL/nas1/y"},
        {"/", ""},
    });
    // A root prefix counts only when a separator or the end follows it.
    EXPECT_EQ(ZVUtil::instance().x2Remote("/My Filesbackup/x"), "/My Filesbackup/x");
    // "/user1" is a prefix of "/user12" but not a whole component, so another account's path stays
    // as it is.
    EXPECT_EQ(ZVUtil::instance().x2Local("/user12/x"), "/user12/x");
    // A path under no known root comes back unchanged, not as an error or an empty string.
    EXPECT_EQ(ZVUtil::instance().x2Remote("/Other/z"), "/Other/z");
    // "\\" is a character of a name, never a separator.
    EXPECT_EQ(ZVUtil::instance().x2Remote("/My Files/a\\..\\b"), "/user1/a\\..\\b");
    EXPECT_EQ(ZVUtil::instance().x2Local("/user1/k\\old"), "/My Files/k\\old");
    // With no leading "/" this is a single odd name, so it matches no root.
    EXPECT_EQ(ZVUtil::instance().x2Remote("\\My Files\\a"), "\\My Files\\a");
}

class TeamFoldersOffTest : public TranslationTest {
protected:
    zvtest::Options serverOptions() override {
        // Set before the base call, which reads the flag.
        teamFolders_ = false;
        return TranslationTest::serverOptions();
    }
};

// With the team root gone, "/SHARED/tfadmin/x" falls to the general "/SHARED" rule and tfadmin
// becomes an ordinary folder there.
TEST_F(TeamFoldersOffTest, TeamRootIsNotTranslatedAndItsServerPathsShowUnderSharedWithMe) {
    EXPECT_EQ(ZVUtil::instance().x2Remote("/Team Folders/x"), "/Team Folders/x");
    EXPECT_EQ(ZVUtil::instance().x2Local("/SHARED/tfadmin/x"), "/Shared with Me/tfadmin/x");
}

class SharedNamedTeamFolderTest : public TranslationTest {
protected:
    zvtest::Options serverOptions() override {
        teamFolderName_ = "Shared";
        return TranslationTest::serverOptions();
    }
};

// The name "/Shared" is a prefix of "/Shared with Me". Only the whole-component rule keeps the
// second path from going to the team account.
TEST_F(SharedNamedTeamFolderTest, TeamFolderNamedSharedDoesNotCaptureSharedWithMe) {
    EXPECT_EQ(ZVUtil::instance().x2Remote("/Shared/p"), "/SHARED/tfadmin/p");
    EXPECT_EQ(ZVUtil::instance().x2Remote("/Shared with Me/q"), "/SHARED/q");
}

class TeamFolderWithoutNameTest : public TranslationTest {
protected:
    // The test signs in twice itself, with a scripted status record in between.
    bool signInAtSetUp() override { return false; }
};

TEST_F(TeamFolderWithoutNameTest, NoNameKeepsTheDefaultDisplayAndTheEarlierAccount) {
    signIn();  // the earlier session names the account
    // Ends the first session, so that the signIn() below reads the scripted record.
    ZVUtil::instance().processExiting(true);
    // A status record that enables team folders without naming them.
    server().script("/core/getsystemstatus",
                    {200, {}, zvtest::recordsXml("systemstatus", "status",
                                                 {{{"currentprofile", "user1"}, {"teamfolderenabled", "1"}}})});
    signIn();
    // The record gives neither a name nor an account: "Team Folders" is the default display name,
    // and tfadmin is kept from the first session.
    EXPECT_EQ(ZVUtil::instance().x2Remote("/Team Folders/x"), "/SHARED/tfadmin/x");
}

// The split is at the last "/", which stays with the folder, so folder plus name gives the path
// again. A path ending in "/" has an empty name, and a backslash never splits.
TEST(PathHelpers, FolderPathSplitsEveryWayTheEngineNeeds) {
    struct Row {
        std::string path, folder, name;
    };
    for (const Row& r : std::vector<Row>{{"/user1/docs/a.txt", "/user1/docs/", "a.txt"},
                                         {"a.txt", "", "a.txt"},
                                         {"/", "/", ""},
                                         {"/user1/docs/", "/user1/docs/", ""},
                                         {"\\a\\b", "", "\\a\\b"},
                                         {"/a\\b", "/", "a\\b"},
                                         {"/x/a\\..\\b", "/x/", "a\\..\\b"}}) {
        // Reset for each row, so an expected empty name proves that the call wrote it.
        std::string name = "untouched";
        EXPECT_EQ(ZVUtil::getFolderPath(r.path, name), r.folder) << r.path;
        EXPECT_EQ(name, r.name) << r.path;
    }
    // Empty input is the exception: the name is left as the caller had it, so a caller cannot rely
    // on it being cleared.
    std::string name = "untouched";
    EXPECT_EQ(ZVUtil::getFolderPath("", name), "");
    EXPECT_EQ(name, "untouched");
}

// Stripping takes off one slash at most, so "/a//" becomes "/a/" and "/" becomes empty. Appending
// never doubles a slash, and it leaves an empty path empty, since adding one would turn it into
// the root.
TEST(PathHelpers, TrailingSlashEdges) {
    struct Row {
        std::string in, stripped, appended;
    };
    for (const Row& r : std::vector<Row>{{"", "", ""},
                                         {"/", "", "/"},
                                         {"\\", "\\", "\\/"},
                                         {"/a/", "/a", "/a/"},
                                         {"/a//", "/a/", "/a//"},
                                         {"/a/b", "/a/b", "/a/b/"},
                                         {"\\a\\", "\\a\\", "\\a\\/"}}) {
        EXPECT_EQ(ZVUtil::stripTrailingSlash(r.in), r.stripped) << r.in;
        EXPECT_EQ(ZVUtil::appendSlash(r.in), r.appended) << r.in;
    }
}

class CacheLocationTest : public EngineTest {};

TEST_F(CacheLocationTest, CachePathFollowsTheLocationSettingAndRefusesNamesThatLeaveIt) {
    ZVUtil& util = ZVUtil::instance();
    const std::string home = zvtest::engineSettingsHome().home().path();
    const std::string data = StaticUtils::getDataFolder();
    const std::string folder = StaticUtils::urlName() + ".user1";
    struct Row {
        std::map<std::string, std::string> settings;
        std::string expected;
    };
    // The location may use ${HOME}; an empty value or the word default, in capitals or not,
    // selects the data folder. A profile holding a separator or ".." gives an empty path, which is
    // how callers see a refusal.
    for (const Row& r : std::vector<Row>{
             {{{"cachelocation", "${HOME}/DriveCache"}}, home + "/DriveCache/" + folder + "/Cache"},
             {{{"cachelocation", "DEFAULT"}}, data + folder + "/Cache"},
             {{{"cachelocation", "default"}}, data + folder + "/Cache"},
             {{{"cachelocation", ""}}, data + folder + "/Cache"},
             {{{"cachelocation", home + "//x//"}}, home + "/x//" + folder + "/Cache"},  // one pass: "///" becomes "//"
             {{{"profile", "../../etc"}}, ""},
             {{{"profile", "a/b"}}, ""},
             {{{"profile", "a\\b"}}, ""},
             {{{"profile", ".."}}, ""},
         }) {
        writeConfig(r.settings);
        // The tests pass true wherever the settings have just been rewritten, and false where the
        // session's own path will do.
        EXPECT_EQ(util.getCachePath(true), r.expected);
    }
}

TEST_F(CacheLocationTest, AServerAddressWhoseHostWouldLeaveTheBaseIsRefusedLikeAHostileProfile) {
    ZVUtil& util = ZVUtil::instance();
    const std::string base = zvtest::engineSettingsHome().home().path().string() + "/addr";
    struct Row {
        std::string url;
        std::string folder;  // "" = refused
    };
    // The host is cut at the first "/" or "\\" and a port's colon becomes "_", so "host:8080"
    // gives "host_8080.user1". A host of dots leaves ".." in the folder name and is refused, while
    // an empty host leaves just ".user1" and is accepted.
    for (const Row& r : std::vector<Row>{
             {"http://..", ""},
             {"https://../x", ""},
             {"http://..\\evil", ""},
             {"http://...:8080", ""},
             // Only the host and port name the folder: a path, however hostile, never nests one.
             {"http://host:8080/../../etc", "host_8080.user1"},
             {"https://host\\..\\..", "host.user1"},
             {"http:///etc/passwd", ".user1"},
         }) {
        writeConfig({{"url", r.url}, {"cachelocation", base}});
        const std::string got = util.getCachePath(true);
        EXPECT_EQ(got, r.folder.empty() ? "" : base + "/" + r.folder + "/Cache") << r.url;
        // The three folders must be refused together; a caller that checks only one of them would
        // otherwise still get a path built from the bad name.
        EXPECT_EQ(util.getTransferFolder().empty(), r.folder.empty()) << r.url;
        EXPECT_EQ(util.getRecoveredFolder().empty(), r.folder.empty()) << r.url;
    }
    // The address is read from a settings file, which cannot hold a NUL: the check itself refuses one.
    for (const std::string& name : {std::string("host\0.user1", 11), std::string("a/b"), std::string("a\\b"),
                                   std::string(".."), std::string("x..y")})
        EXPECT_FALSE(ZVUtil::isSafeFolderName(name)) << name;
    // Single dots are fine; the check refuses two in a row, even in the middle as in "x..y" above.
    EXPECT_TRUE(ZVUtil::isSafeFolderName("127.0.0.1_8080.user1"));
    // Refused at sign-in too, before anything is made under the base.
    writeConfig({{"url", "http://../x"}, {"cachelocation", base + "/c"}});
    // The session has to end first, so that initialize() works from the address just written.
    ZVUtil::instance().processExiting(true);
    std::string message, errorClass;
    ZVUtil::instance().initialize(message, errorClass, {});
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    // initialize() reports the refusal through its message argument, so the text is checked as
    // well as the missing connection.
    EXPECT_NE(message.find("cannot be used"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(base + "/c"));
}

// Two classes work out the same file name separately. If they drifted apart, the drive would open
// a file the engine never filled, so each area is checked against both.
TEST_F(CacheLocationTest, TheDriveOpensTheCacheFileTheEngineWritesInEveryArea) {
    ZVUtil& util = ZVUtil::instance();
    const std::string cache = util.getCachePath(false);
    ASSERT_FALSE(cache.empty());
    struct Row {
        std::string drive, underCache;
    };
    for (const Row& r : std::vector<Row>{{"/My Files/docs/a.txt", "/My Files/docs/a.txt"},
                                         {"/Shared with Me/x/b.txt", "/Shared with Me/x/b.txt"},
                                         {"/Network Shares/nas1/c.txt", "/Network Shares/nas1/c.txt"},
                                         {"/My Files", "/My Files"},
                                         {"/", ""}}) {
        // The root maps to the cache folder itself, with no slash added at the end.
        EXPECT_EQ(util.getCachedPathForPath(r.drive), cache + r.underCache) << r.drive;
        // The content the engine keeps for the path is the file the drive hands out.
        EXPECT_EQ(util.getCachedPathForPath(r.drive), ZVLocalFS::instance().cacheFilePath(r.drive)) << r.drive;
    }
}

TEST_F(TranslationTest, ANulInANameIsKeptAsAnyOtherByte) {
    const std::string nul(1, '\0');
    // The strings are put together from a one-byte std::string, because a NUL inside a plain
    // literal would end the text there.
    expectBothWays({
        {"/My Files/a" + nul + "b.txt", "/user1/a" + nul + "b.txt"},
        {"/Shared with Me/" + nul, "/SHARED/" + nul},
    });
    // A NUL never ends a root name: "/My Files<NUL>x" is not under "/My Files".
    EXPECT_EQ(ZVUtil::instance().x2Remote("/My Files" + nul + "x"), "/My Files" + nul + "x");
    std::string name;
    // A NUL on each side of the last "/" shows that neither the folder nor the name is cut short.
    EXPECT_EQ(ZVUtil::getFolderPath("/user1/d" + nul + "/f" + nul + "g", name), "/user1/d" + nul + "/");
    EXPECT_EQ(name, "f" + nul + "g");
    EXPECT_EQ(ZVUtil::stripTrailingSlash("/a" + nul + "/"), "/a" + nul);
    EXPECT_EQ(ZVUtil::appendSlash("/a" + nul), "/a" + nul + "/");
    // A local path cannot hold one: the disk would see a shorter name, so no cache file is made of it.
    EXPECT_EQ(ZVUtil::instance().getCachedPathForPath("/My Files/n" + nul + "m"), "");
}

TEST_F(CacheLocationTest, HostileProfileIsRefusedAtSignInAndNothingIsMadeForIt) {
    const std::string base = zvtest::engineSettingsHome().home().path().string() + "/hostile";
    // The location is a folder that does not exist yet, so anything sign-in made before refusing
    // the profile would be visible.
    writeConfig({{"profile", "../escape"}, {"cachelocation", base + "/c"}});
    ZVUtil::instance().processExiting(true);
    std::string message, errorClass;
    ZVUtil::instance().initialize(message, errorClass, {});
    EXPECT_FALSE(ZVUtil::instance().isConnectionInitialized());
    EXPECT_NE(message.find("cannot be used"), std::string::npos) << message;
    // Not even the parent of the configured location may appear, so the refusal has to come before
    // any folder is created.
    EXPECT_FALSE(std::filesystem::exists(base));
    EXPECT_FALSE(std::filesystem::exists(base + "/escape"));
}

TEST_F(CacheLocationTest, CacheAndRecoveredFoldersAndCopiesAreTheOwnersAloneWhateverTheUmask) {
    // With a mask of 0 the system removes no permission bits, so 0700 below can come only from the
    // engine's own choice. The mask belongs to the whole process, hence the restore straight after
    // sign-in.
    const mode_t old = ::umask(0);
    signIn();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(ZVUtil::instance().getCachePath(false).c_str(), &st), 0);
    // Masking with 0777 drops the file type bits that stat() returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(recovered().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string source = dir_.str() + "/src.txt";
    zvtest::writeWholeFile(source, "mine");
    ::chmod(source.c_str(), 0644);
    // Takes a server path but stores the copy under the drive's name for it: "/user1/docs/a.txt"
    // lands in "/My Files/docs/a.txt", and the missing folders are made on the way.
    ASSERT_TRUE(ZVUtil::instance().copyToRecoveredLocation("/user1/docs/a.txt", source));
    ASSERT_EQ(::stat((recovered() + "/My Files/docs/a.txt").c_str(), &st), 0);
    // The source was 0644, so 0600 shows that the copy does not take over its mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((recovered() + "/My Files/docs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The first copy keeps the plain name; the second gets number 1 and the third number 2, placed
// before the extension so that the file type survives.
TEST_F(CacheLocationTest, RecoveredCopiesOfOnePathAreAllKeptAndEachIsAnnounced) {
    const std::string source = dir_.str() + "/src.txt";
    for (const std::string text : {"first", "second", "third"}) {
        zvtest::writeWholeFile(source, text);
        ASSERT_TRUE(ZVUtil::instance().copyToRecoveredLocation("/user1/report.txt", source));
    }
    EXPECT_EQ(recoveredFiles(), (std::vector<std::string>{"/My Files/report (recovered 1).txt",
                                                          "/My Files/report (recovered 2).txt",
                                                          "/My Files/report.txt"}));
    // Reading the contents shows that a later copy took a new name instead of overwriting an
    // earlier one.
    EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/report.txt"), "first");
    EXPECT_EQ(zvtest::readWholeFile(recovered() + "/My Files/report (recovered 2).txt"), "third");
    EXPECT_EQ(ui().notifications().size(), 3u);
    // A missing source is reported, never thrown.
    EXPECT_FALSE(ZVUtil::instance().copyToRecoveredLocation("/user1/x", dir_.str() + "/missing"));
}

}  // namespace
