// The cache, Recovered and data folders when another local user or a link got there first: the
// leftover scan walks, moves and removes nothing through a link or in another user's folder,
// Recovered never receives a copy through a link, and the data folder's parents are made with
// their modes whatever the umask. The user is told of each refusal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/StaticUtils.h"
#include "engine/ZVLocalFS.h"
#include "engine/ZVUtil.h"
#include "support/EngineTestEnv.h"
#include "support/ScratchUser.h"

using namespace Zarvex;
namespace fs = std::filesystem;

namespace {

class FolderStrangers : public zvtest::EngineTest {
protected:
    bool signInAtSetUp() override { return false; }

    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        // A shared cache location, as a folder every user may write to.
        shared_ = dir_.str() + "/shared";
        ASSERT_EQ(::mkdir(shared_.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        writeConfig({{"cachelocation", shared_}});
        cache_ = ZVUtil::instance().getCachePath(true);
        session_ = fs::path(cache_).parent_path().string();
        // Somebody's documents, which the attacks try to have moved or removed.
        documents_ = dir_.str() + "/Documents";
        ASSERT_EQ(::mkdir(documents_.c_str(), 0700), 0);
        zvtest::writeWholeFile(documents_ + "/letter.txt", "dear");
    }

    void expectDocumentsUntouched() {
        EXPECT_EQ(zvtest::readWholeFile(documents_ + "/letter.txt"), "dear");
        EXPECT_TRUE(recoveredFiles().empty());
    }


    std::string shared_, cache_, session_, documents_;
};

TEST_F(FolderStrangers, ACacheThatIsALinkIsNeitherWalkedNorEmptied) {
    ASSERT_EQ(::mkdir(session_.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(documents_.c_str(), cache_.c_str()), 0);
    signIn();
    expectDocumentsUntouched();
    EXPECT_TRUE(fs::is_symlink(cache_));
    EXPECT_TRUE(ui().notifiedWith("is a symbolic link"));
}

TEST_F(FolderStrangers, AnotherUsersSessionFolderInASharedLocationIsNotUsed) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
    zvtest::ScratchUser stranger;
    ASSERT_TRUE(stranger.valid());
    // The stranger made the session folder first, its cache a link to the documents.
    ASSERT_EQ(::mkdir(session_.c_str(), 0777), 0);
    ASSERT_EQ(::chown(session_.c_str(), stranger.uid(), stranger.gid()), 0);
    ASSERT_EQ(::symlink(documents_.c_str(), cache_.c_str()), 0);
    ASSERT_EQ(::lchown(cache_.c_str(), stranger.uid(), stranger.gid()), 0);
    signIn();
    expectDocumentsUntouched();
    EXPECT_FALSE(fs::exists(session_ + "/Recovered")) << "nothing is made in the stranger's folder";
    EXPECT_TRUE(ui().notifiedWith("belongs to user id " + std::to_string(stranger.uid())));
    EXPECT_TRUE(ZVUtil::instance().copyToRecoveredQuietly("/user1/a.txt", documents_ + "/letter.txt").empty());
    expectDocumentsUntouched();
}

TEST_F(FolderStrangers, RecoveredThatIsALinkReceivesNothing) {
    signIn();
    ASSERT_TRUE(fs::is_directory(recovered()));
    fs::remove_all(recovered());
    ASSERT_EQ(::symlink(documents_.c_str(), recovered().c_str()), 0);
    const std::string source = dir_.str() + "/unsent.txt";
    zvtest::writeWholeFile(source, "unsent");
    EXPECT_FALSE(ZVUtil::instance().copyToRecoveredLocation("/user1/docs/a.txt", source));
    EXPECT_TRUE(ZVUtil::instance().moveToRecoveredQuietly("/user1/docs/a.txt", source).empty());
    EXPECT_EQ(zvtest::readWholeFile(source), "unsent") << "kept where it was";
    EXPECT_FALSE(fs::exists(documents_ + "/My Files"));
    EXPECT_EQ(::access((documents_ + "/letter.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(ui().notifiedWith("is a symbolic link"));
}

TEST_F(FolderStrangers, TheDataFolderAndItsMissingParentsGetTheirModesWhateverTheUmask) {
    const std::string base = dir_.str() + "/home/.local/share";
    const std::string data = base + "/Company/Product/data";
    const mode_t old = ::umask(0);
    StaticUtils::createPrivateFolder(data + "/");
    ::umask(old);
    struct stat st {};
    for (const std::string& parent : {dir_.str() + "/home", dir_.str() + "/home/.local", base, base + "/Company",
                                      base + "/Company/Product"}) {
        ASSERT_EQ(::stat(parent.c_str(), &st), 0) << parent;
        EXPECT_EQ(st.st_mode & 0777, 0755u) << parent;
    }
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A data folder that is a link is refused with a clear error, its target left alone.
    const std::string linked = dir_.str() + "/linked";
    ASSERT_EQ(::symlink(documents_.c_str(), linked.c_str()), 0);
    ASSERT_EQ(::chmod(documents_.c_str(), 0755), 0);
    EXPECT_THROW(StaticUtils::createPrivateFolder(linked + "/"), Poco::FileException);
    ASSERT_EQ(::stat(documents_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
