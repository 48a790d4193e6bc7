#pragma once

// A real FUSE mount of the drive in the test process, signed in to an in-process zvtestserver.
// The test talks to the mount point with ordinary file calls; the kernel hands them to the
// drive's callbacks on FUSE's own threads. Without /dev/fuse the test fails: it never skips.
// Every test leaves no mount behind (checked in TearDown); a test process that dies without its
// TearDown has its volume detached by a reaper.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "drive/FuseLayer.h"
#include "drive/FuseThread.h"
#include "drive/ZVFuse.h"
#include "support/EngineTestEnv.h"
#include "support/MountReaper.h"

namespace zvtest {

class DriveTest : public EngineTest {
protected:
    std::map<std::string, std::string> extraSettings() override {
        return {{"mountpoint", mountPoint()}, {"cachevalidationseconds", "3600"}};
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists("/dev/fuse"))
            << "/dev/fuse is missing: the drive cannot be mounted here (load the fuse module, run as root)";
        std::filesystem::create_directories(mountPoint());
        reaper_ = std::make_unique<MountReaper>(mountPoint());
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        Zarvex::FuseThread::setStopSliceForTests(std::chrono::milliseconds(2000));
        std::string chosen;
        Zarvex::ZVFuse::instance().setupFUSE(chosen);
        ASSERT_EQ(chosen, mountPoint());
        ASSERT_TRUE(eventually([] { return Zarvex::ZVFuse::instance().isMounted(); })) << "the mount did not come up";
        ASSERT_TRUE(Zarvex::FuseLayer::isMounted(mountPoint()));
    }

    void TearDown() override {
        Zarvex::ZVFuse::instance().unMount();
        EXPECT_FALSE(Zarvex::FuseLayer::isMounted(mountPoint())) << "a mount was left behind";
        if (Zarvex::FuseLayer::isMounted(mountPoint())) Zarvex::FuseLayer::unmount(mountPoint(), true);
        reaper_.reset();
        EngineTest::TearDown();
    }

    std::string mountPoint() { return dir_.str() + "/mnt"; }
    /// The volume path of a drive path ("/My Files/a" -> <mount point>/My Files/a).
    std::string at(const std::string& drivePath) { return mountPoint() + drivePath; }

private:
    std::unique_ptr<MountReaper> reaper_;
};

}  // namespace zvtest
