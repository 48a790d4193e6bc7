// The drive's mount point against another local user: made the user's alone whatever the umask,
// so nobody can drop a file into it (a non-empty folder cannot be mounted on); one that is a link
// or another user's folder is refused and the user told. The drive program's settings folders are
// made with their modes too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "drive/ZVFuse.h"
#include "support/EngineTestEnv.h"
#include "support/LoopbackSockets.h"
#include "support/ScratchUser.h"

using namespace Zarvex;
namespace fs = std::filesystem;

namespace {

class MountPointTest : public zvtest::EngineTest {
protected:
    bool signInAtSetUp() override { return false; }
    std::map<std::string, std::string> extraSettings() override { return {{"mountpoint", mountPoint()}}; }
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
        ASSERT_TRUE(stranger_.valid());
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(::chmod(dir_.str().c_str(), 0755), 0);  // the stranger must reach what it attacks
    }
    std::string mountPoint() { return dir_.str() + "/home/zezerovezu"; }
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    zvtest::ScratchUser stranger_;
};

TEST_F(MountPointTest, UnderUmaskZeroNobodyElseCanPlantAFileInTheMountPoint) {
    const mode_t old = ::umask(0);
    const bool ready = ZVFuse::instance().initialize();
    ::umask(old);
    ASSERT_TRUE(ready);
    EXPECT_EQ(modeOf(dir_.str() + "/home"), 0755u);
    EXPECT_EQ(modeOf(mountPoint()), 0700u);
    const std::string planted = mountPoint() + "/planted";
    zvtest::ChildAsUser child(stranger_.uid(), [&] {
        const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 ? 1 : 0;
    });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists(planted));
}

TEST_F(MountPointTest, AMountPointThatIsALinkOrAnotherUsersIsRefused) {
    const std::string elsewhere = dir_.str() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_.str() + "/home").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), mountPoint().c_str()), 0);
    EXPECT_FALSE(ZVFuse::instance().initialize());
    EXPECT_TRUE(ui().notifiedWith("is a symbolic link"));
    EXPECT_EQ(modeOf(elsewhere), 0755u);

    ASSERT_EQ(::unlink(mountPoint().c_str()), 0);
    ASSERT_EQ(::mkdir(mountPoint().c_str(), 0777), 0);
    ASSERT_EQ(::chown(mountPoint().c_str(), stranger_.uid(), stranger_.gid()), 0);
    EXPECT_FALSE(ZVFuse::instance().initialize());
    EXPECT_TRUE(ui().notifiedWith("belongs to user id " + std::to_string(stranger_.uid())));
}

TEST_F(MountPointTest, TheDriveProgramMakesItsSettingsFolderWithItsModeWhateverTheUmask) {
    const std::string settings = dir_.str() + "/settings";
    ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
    // No mount point named: the program ends right after making its folder.
    zvtest::writeWholeFile(settings + "/config.xml", zvtest::configXml({{{"url", "http://127.0.0.1:1"}}}));
    const std::string program = ZVDRIVE_PROGRAM;
    const char* const args[] = {program.c_str(), "--settings", settings.c_str(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::umask(0);
        ::execv(args[0], const_cast<char* const*>(args));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(modeOf(settings + "/config"), 0700u);
}

}  // namespace
