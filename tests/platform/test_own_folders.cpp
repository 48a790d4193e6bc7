// The client's own folders and files against another local user: made with their modes under
// any umask, never reached through a link, refused when another user owns them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/OwnFolders.h"
#include "support/FileTestHelpers.h"
#include "support/LoopbackSockets.h"
#include "support/ScratchUser.h"

using namespace Zarvex::Platform;
using zvtest::ChildAsUser;
using zvtest::ScratchUser;
using zvtest::TempDir;

namespace {

// Checks how the client's own folders and files are made, checked and made private while a second
// real user owns or tampers with parts of the path. The fixture needs root, both to give files to
// that user and to run a child process under its id. The refusal tests run a table of calls, look
// at the flags and the reason of every result, and then check the disk, since a refused call must
// leave modes and contents as they were. Modes are read with lstat, so a link is reported as
// itself, and a path that cannot be read gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The stream is a temporary that closes at the end of its statement, so the text is written before
// the mode is set. The separate chmod is needed because the umask narrows the mode a new file
// gets.
void writeFile(const std::string& path, mode_t mode) {
    std::ofstream(path) << "somebody's";
    ::chmod(path.c_str(), mode);
}

class OwnFolders : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without root or
    // without the second user.
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the tests need root to act as another user";
        ASSERT_TRUE(stranger_.valid());
    }
    // 0755: the stranger must be able to reach what it attacks.
    TempDir dir_{0755};
    ScratchUser stranger_;
};

TEST_F(OwnFolders, UnderUmaskZeroFoldersGetTheirModesAndNobodyElseCanPlantAFile) {
    const std::string leaf = dir_ / "home/.local/share/leaf";
    // The umask belongs to the whole process. It is put back before the first assertion, because a
    // failing ASSERT returns at once and would leave later tests running with umask 0.
    const mode_t old = ::umask(0);
    // The first mode is for the leaf, the second for the parents made on the way. With umask 0
    // nothing hides a folder created too wide.
    const OwnPathResult made = makeOwnFolder(leaf, 0700, 0755);
    ::umask(old);
    ASSERT_TRUE(made.ok) << made.reason;
    EXPECT_EQ(modeOf(dir_ / "home"), 0755u);
    EXPECT_EQ(modeOf(dir_ / "home/.local"), 0755u);
    EXPECT_EQ(modeOf(dir_ / "home/.local/share"), 0755u);
    EXPECT_EQ(modeOf(leaf), 0700u);

    // An existing folder of ours loses what group and others had.
    ASSERT_EQ(::chmod(leaf.c_str(), 0777), 0);
    ASSERT_TRUE(makeOwnFolder(leaf, 0700, 0755).ok);
    EXPECT_EQ(modeOf(leaf), 0700u);

    const std::string planted = leaf + "/planted";
    const std::string moved = dir_ / "home/.local/share/moved";
    // The child answers with a number: 1 if it created a file inside the leaf, which 0700 forbids,
    // and 2 if it renamed the leaf, which needs write permission on the parent, and that is 0755.
    ChildAsUser child(stranger_.uid(), [&] {
        const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) return 1;
        if (::rename(leaf.c_str(), moved.c_str()) == 0) return 2;
        return 0;
    });
    EXPECT_EQ(child.wait(), 0) << "another user planted a file or moved the folder";
    EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST_F(OwnFolders, ALinkIsNeverFollowed) {
    const std::string victim = dir_ / "victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0777), 0);
    // The umask would cut the mode given to mkdir, for example 0777 to 0755 under 022, and the
    // check after the table compares with exactly 0777.
    ASSERT_EQ(::chmod(victim.c_str(), 0777), 0);
    writeFile(victim + "/file", 0644);
    ASSERT_EQ(::symlink(victim.c_str(), (dir_ / "leaf").c_str()), 0);
    // On the way to a folder, only another user's link is an attack: the stranger's here.
    ASSERT_EQ(::symlink(victim.c_str(), (dir_ / "parent").c_str()), 0);
    // lchown changes the link itself. Plain chown would hand the victim folder to the stranger,
    // and a refusal could then come from the folder's owner instead of the link.
    ASSERT_EQ(::lchown((dir_ / "parent").c_str(), stranger_.uid(), stranger_.gid()), 0);
    ASSERT_EQ(::symlink((victim + "/file").c_str(), (dir_ / "file").c_str()), 0);
    // The user's own link above the client's folders (a moved ~/.local) is not.
    const std::string moved = dir_ / "moved";
    ASSERT_EQ(::mkdir(moved.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(moved.c_str(), (dir_ / "ours").c_str()), 0);

    struct Case {
        const char* what;
        std::function<OwnPathResult()> call;
    };
    const Case cases[] = {
        {"the folder made", [&] { return makeOwnFolder(dir_ / "leaf", 0700, 0755); }},
        {"the folder checked", [&] { return checkOwnFolder(dir_ / "leaf"); }},
        {"a parent of the folder made", [&] { return makeOwnFolder(dir_ / "parent/new", 0700, 0755); }},
        {"a parent of the folder checked", [&] { return checkOwnFolder(dir_ / "parent/file"); }},
        {"the file made private", [&] { return makeOwnFilePrivate(dir_ / "file", false); }},
        {"the file made private or created", [&] { return makeOwnFilePrivate(dir_ / "file", true); }},
        {"the user's link inside the client's own folders",
         [&] { return makeOwnFolder(dir_ / "ours/Cache", 0700, 0700, dir_ / "ours"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OwnPathResult r = c.call();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.refused);
        // The reason is compared too, so a call refused on other grounds does not pass.
        EXPECT_NE(r.reason.find("is a symbolic link"), std::string::npos) << r.reason;
    }
    EXPECT_EQ(modeOf(victim), 0777u) << "the link's target was chmodded";
    EXPECT_EQ(modeOf(victim + "/file"), 0644u);
    EXPECT_FALSE(std::filesystem::exists(victim + "/new"));
    EXPECT_FALSE(std::filesystem::exists(moved + "/Cache"));

    // The last argument marks where the client's own folders begin. The link "ours" lies above
    // "ours/Product", so it is followed and the data ends up under "moved"; in the last row of the
    // table the mark was "ours" itself, and the same link was refused.
    const OwnPathResult above = makeOwnFolder(dir_ / "ours/Product/data", 0700, 0755, dir_ / "ours/Product");
    EXPECT_TRUE(above.ok) << above.reason;
    EXPECT_EQ(modeOf(moved + "/Product/data"), 0700u);
}

TEST_F(OwnFolders, AnotherUsersFolderOrFileIsRefusedOnTheWayAndAtTheEnd) {
    const std::string theirs = dir_ / "theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    // The test runs as root, whom the kernel would let write here anyway, so the refusals below
    // must come from the ownership check in the code.
    ASSERT_EQ(::chown(theirs.c_str(), stranger_.uid(), stranger_.gid()), 0);
    const std::string file = theirs + "/log";
    writeFile(file, 0644);
    ASSERT_EQ(::chown(file.c_str(), stranger_.uid(), stranger_.gid()), 0);

    struct Case {
        const char* what;
        std::function<OwnPathResult()> call;
    };
    const Case cases[] = {
        {"the folder made", [&] { return makeOwnFolder(theirs, 0700, 0755); }},
        {"the folder checked", [&] { return checkOwnFolder(theirs); }},
        {"a parent of the folder made", [&] { return makeOwnFolder(theirs + "/Cache", 0700, 0755); }},
        {"the file made private", [&] { return makeOwnFilePrivate(file, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OwnPathResult r = c.call();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.refused);
        EXPECT_NE(r.reason.find("belongs to user id " + std::to_string(stranger_.uid())), std::string::npos)
            << r.reason;
    }
    // Modes are compared after the whole table has run, so a chmod by any of the calls would show.
    EXPECT_EQ(modeOf(theirs), 0777u);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_FALSE(std::filesystem::exists(theirs + "/Cache"));

    // Root's folders on the way (here the temporary folder's parents) are trusted.
    EXPECT_TRUE(makeOwnFolder(dir_ / "mine/Cache", 0700, 0700).ok);
    EXPECT_TRUE(checkOwnFolder(dir_ / "mine/Cache").ok);
}

}  // namespace
