// Extended attributes, the combined attribute change and the volume's statistics: all answered
// from the content cache's copy of a file and the disk it lies on, never from the server. First
// on plain files through the attribute layer, then through the callbacks with a signed-in
// session, then through a real mount.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drive/ZVFuseCallbacks.h"
#include "engine/ZVFacade.h"
#include "support/DriveTestEnv.h"
#include "support/LogCapture.h"

using namespace Zarvex;
namespace fs = std::filesystem;
namespace cb = Zarvex::ZVFuseCallbacks;

namespace {

const char kSecurity[] = "user.com.apple.system.Security";
const char kStoredSecurity[] = "user.org.apple.system.Security";

/// The raw value of an attribute on a local file, "<none>" when it has none.
std::string raw(const std::string& path, const std::string& name) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof(value));
    return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
}

/// Splits a zero-separated name list.
std::set<std::string> namesIn(const char* list, int length) {
    std::set<std::string> names;
    for (int i = 0; i < length; i += static_cast<int>(std::strlen(list + i)) + 1) names.insert(list + i);
    return names;
}

/// The names that listAttributesAt gives for a file, after checking that its length query agrees.
std::set<std::string> listedAt(const std::string& file) {
    const int n = cb::listAttributesAt(file, nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<char> buffer(static_cast<std::size_t>(n > 0 ? n : 1));
    EXPECT_EQ(cb::listAttributesAt(file, buffer.data(), buffer.size()), n);
    return namesIn(buffer.data(), n);
}

// ---- one cache file, through the attribute layer

class AttributeNames : public ::testing::Test {
protected:
    void SetUp() override { zvtest::writeWholeFile(file_, "x"); }
    zvtest::TempDir dir_;
    std::string file_ = dir_ / "cached.txt";
};

TEST_F(AttributeNames, TheSecurityAttributeIsStoredApartAndLeftOutOfTheList) {
    ASSERT_EQ(cb::setAttributeAt(file_, kSecurity, "acl", 3), 0);
    ASSERT_EQ(cb::setAttributeAt(file_, "user.color", "blue", 4), 0);
    EXPECT_EQ(raw(file_, kStoredSecurity), "acl");
    EXPECT_EQ(raw(file_, kSecurity), "<none>");
    char value[8] = {};
    EXPECT_EQ(cb::getAttributeAt(file_, kSecurity, value, sizeof(value)), 3);
    EXPECT_EQ(std::string(value, 3), "acl");
    // The length query agrees with the list itself: the stored name is left out of both.
    EXPECT_EQ(listedAt(file_), std::set<std::string>{"user.color"});
    char small[4];
    EXPECT_EQ(cb::listAttributesAt(file_, small, sizeof(small)), -ERANGE);
    EXPECT_EQ(cb::removeAttributeAt(file_, kSecurity), 0);
    EXPECT_EQ(raw(file_, kStoredSecurity), "<none>");
    EXPECT_EQ(listedAt(file_), std::set<std::string>{"user.color"});
}

TEST_F(AttributeNames, AMissingUserAttributeHasNoDataAndOtherNamespacesAreNotSupported) {
    struct Case {
        const char* name;
        int get, remove, set;
    };
    const Case cases[] = {
        {"user.missing", -ENODATA, -ENODATA, 0},
        {"security.selinux", -ENOTSUP, -ENOTSUP, -ENOTSUP},
        {"system.posix_acl_access", -ENOTSUP, -ENOTSUP, -ENOTSUP},
        {"trusted.x", -ENOTSUP, -ENOTSUP, -ENOTSUP},
    };
    char value[8];
    for (const Case& c : cases) {
        EXPECT_EQ(cb::getAttributeAt(file_, c.name, value, sizeof(value)), c.get) << c.name;
        EXPECT_EQ(cb::getAttributeAt(file_, c.name, nullptr, 0), c.get) << c.name << " (length query)";
        EXPECT_EQ(cb::removeAttributeAt(file_, c.name), c.remove) << c.name;
    }
    // Only user attributes can be set; the others would not be the user's to keep.
    for (const Case& c : cases) {
        if (c.set != 0) {
            EXPECT_EQ(cb::setAttributeAt(file_, c.name, "v", 1), c.set) << c.name;
        }
    }
    EXPECT_TRUE(listedAt(file_).empty());
}

// ---- the callbacks, with a session and no mount

class AttributeCallbacks : public zvtest::EngineTest {
protected:
    /// Reads a server file through the engine so that it is cached; the cache file's path.
    std::string cached(const std::string& serverPath, const std::string& drivePath, const std::string& bytes) {
        serverWrite(serverPath, bytes);
        std::string buffer(bytes.size() + 1, '\0');
        auto out = ZVFacade::instance().readFile(drivePath, 0, static_cast<int>(buffer.size()), buffer.data());
        EXPECT_TRUE(out && out->success) << drivePath;
        EXPECT_TRUE(fs::exists(cacheFile(drivePath))) << drivePath;
        return cacheFile(drivePath);
    }
};

TEST_F(AttributeCallbacks, AttributesLandOnTheEnginesCacheFileUnderTheComposedName) {
    const std::string composed = "/My Files/Caf\xC3\xA9.txt";
    const std::string decomposed = "/My Files/Cafe\xCC\x81.txt";
    const std::string file = cached("/user1/Caf\xC3\xA9.txt", composed, "accent");
    ASSERT_EQ(zv_setxattr(decomposed.c_str(), "user.color", "blue", 4, 0), 0);
    EXPECT_EQ(raw(file, "user.color"), "blue");
    char value[8] = {};
    EXPECT_EQ(zv_getxattr(decomposed.c_str(), "user.color", value, sizeof(value)), 4);
    EXPECT_EQ(zv_getxattr(composed.c_str(), "user.color", value, sizeof(value)), 4);
    EXPECT_EQ(zv_getxattr(composed.c_str(), "user.shape", value, sizeof(value)), -ENODATA);
    char list[64];
    const int n = zv_listxattr(decomposed.c_str(), list, sizeof(list));
    EXPECT_EQ(namesIn(list, n), std::set<std::string>{"user.color"});
    EXPECT_EQ(zv_removexattr(decomposed.c_str(), "user.color"), 0);
    EXPECT_EQ(raw(file, "user.color"), "<none>");
}

TEST_F(AttributeCallbacks, AnItemThatIsNotCachedHasNoAttributes) {
    serverWrite("/user1/never-read.txt", "n");
    const char* path = "/My Files/never-read.txt";
    char value[8];
    EXPECT_EQ(zv_getxattr(path, "user.color", value, sizeof(value)), -ENODATA);
    EXPECT_EQ(zv_getxattr(path, "user.color", nullptr, 0), -ENODATA);
    EXPECT_EQ(zv_listxattr(path, value, sizeof(value)), 0);
    // Changes are accepted without effect: there is no copy to keep them on.
    EXPECT_EQ(zv_setxattr(path, "user.color", "blue", 4, 0), 0);
    EXPECT_EQ(zv_removexattr(path, "user.color"), 0);
    EXPECT_FALSE(fs::exists(cacheFile(path)));
}

TEST_F(AttributeCallbacks, TheKernelsOwnNamespacesAreAnsweredAtOnce) {
    const std::string file = cached("/user1/listed.txt", "/My Files/listed.txt", "l");
    zvtest::LogCapture logs;
    char value[8];
    for (const char* name : {"security.selinux", "system.posix_acl_access", "security.capability"}) {
        EXPECT_EQ(zv_getxattr("/My Files/listed.txt", name, value, sizeof(value)), -ENOTSUP) << name;
        EXPECT_EQ(zv_getxattr("/My Files/listed.txt", name, nullptr, 0), -ENOTSUP) << name;
        EXPECT_EQ(zv_removexattr("/My Files/listed.txt", name), -ENOTSUP) << name;
        EXPECT_EQ(zv_setxattr("/My Files/listed.txt", name, "v", 1, 0), -ENOTSUP) << name;
    }
    // Not even a log line: nothing of the path was looked at.
    EXPECT_FALSE(logs.contains("listed.txt"));
    EXPECT_EQ(zv_getxattr("/My Files/listed.txt", "user.color", value, sizeof(value)), -ENODATA);
    EXPECT_TRUE(logs.contains("listed.txt"));  // a user attribute is looked up and logged
}

TEST_F(AttributeCallbacks, AttributeValuesAreNeverLoggedAtInformation) {
    cached("/user1/secret.txt", "/My Files/secret.txt", "s");
    zvtest::LogCapture logs;
    ASSERT_EQ(zv_setxattr("/My Files/secret.txt", "user.token", "hunter2-value", 13, 0), 0);
    char value[32];
    ASSERT_EQ(zv_getxattr("/My Files/secret.txt", "user.token", value, sizeof(value)), 13);
    EXPECT_TRUE(logs.contains("user.token"));
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << line.text;
}

setattr_x request(std::uint32_t valid) {
    setattr_x r{};
    r.valid = valid;
    return r;
}

TEST_F(AttributeCallbacks, ACombinedChangeStopsAtAFailedModeChangeAndAnswersSeven) {
    namespace Wants = Platform::SetattrWants;
    // A cache "file" whose mode cannot change without following it: a symbolic link.
    const std::string target = dir_ / "target.bin";
    zvtest::writeWholeFile(target, "12345");
    const std::string file = cacheFile("/My Files/linked.bin");
    fs::create_directories(fs::path(file).parent_path());
    fs::create_symlink(target, file);
    setattr_x r = request(Wants::Mode | Wants::Size);
    r.mode = 0600;
    r.size = 1;
    EXPECT_EQ(zv_setattr_x("/My Files/linked.bin", &r), -7);
    EXPECT_EQ(fs::file_size(target), 5u);
}

TEST_F(AttributeCallbacks, ACombinedChangeAppliesEachRequestedFieldToTheCacheFile) {
    namespace Wants = Platform::SetattrWants;
    const std::string file = cached("/user1/attrs.bin", "/My Files/attrs.bin", "0123456789");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    // Only the access time: it goes with a modification time, so nothing changes.
    setattr_x only = request(Wants::AccessTime);
    only.acctime = {1000, 0};
    EXPECT_EQ(zv_setattr_x("/My Files/attrs.bin", &only), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_mode, before.st_mode);

    setattr_x all = request(Wants::Mode | Wants::Uid | Wants::Gid | Wants::Size | Wants::AccessTime |
                            Wants::ModificationTime);
    all.mode = 0640;
    all.uid = ::getuid();
    all.gid = ::getgid();
    all.size = 4;
    all.acctime = {1500000000, 987654321};
    all.modtime = {1600000000, 123456789};
    EXPECT_EQ(zv_fsetattr_x("/My Files/attrs.bin", &all, nullptr), 0);
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(zvtest::readWholeFile(file), "0123");
    EXPECT_EQ(after.st_atim.tv_sec, 1500000000);
    EXPECT_EQ(after.st_atim.tv_nsec, 987654000);  // microseconds, truncated
    EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123456000);

    // A time this platform cannot set is refused with its reason; the steps before it stay done.
    setattr_x creation = request(Wants::Size | Wants::CreationTime);
    creation.size = 2;
    EXPECT_EQ(zv_setattr_x("/My Files/attrs.bin", &creation), -ENOTSUP);
    EXPECT_EQ(zvtest::readWholeFile(file), "01");

    // Nothing cached: accepted without effect.
    EXPECT_EQ(zv_setattr_x("/My Files/not-cached.bin", &all), 0);
}

TEST_F(AttributeCallbacks, ExtraTimesComeFromTheCacheFileOrAreLeftAlone) {
    const std::string file = cached("/user1/times.bin", "/My Files/times.bin", "t");
    timespec backup{7, 7}, creation{7, 7};
    EXPECT_EQ(zv_getxtimes("/My Files/not-cached.bin", &backup, &creation), 0);
    EXPECT_EQ(backup.tv_sec, 7);
    EXPECT_EQ(creation.tv_sec, 7);
    EXPECT_EQ(zv_getxtimes("/My Files/times.bin", &backup, &creation), 0);
    EXPECT_EQ(backup.tv_sec, 0);  // no backup time on this platform
    EXPECT_EQ(backup.tv_nsec, 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_LE(creation.tv_sec, st.st_ctim.tv_sec);
}

bool sameDisk(const struct statvfs& a, const struct statvfs& b) {
    // Free space moves with every write on the disk; its size and block sizes do not.
    return a.f_blocks == b.f_blocks && a.f_bsize == b.f_bsize && a.f_frsize == b.f_frsize &&
           a.f_files == b.f_files && a.f_fsid == b.f_fsid;
}

TEST_F(AttributeCallbacks, StatisticsAreTheCacheDisksForAnyPath) {
    const std::string cache = ZVUtil::instance().getCachePath(false);
    ASSERT_FALSE(cache.empty());
    fs::create_directories(cache);
    struct statvfs expected {};
    ASSERT_EQ(::statvfs(cache.c_str(), &expected), 0);
    for (const char* path : {"/", "/My Files/nothing/here.txt", ""}) {
        struct statvfs st {};
        ASSERT_EQ(zv_statfs(path, &st), 0) << path;
        EXPECT_TRUE(sameDisk(st, expected)) << path;
    }
    // Before anything is cached the folder may not be there yet: still the disk it will be on.
    fs::remove_all(cache);
    struct statvfs st {};
    ASSERT_EQ(zv_statfs("/", &st), 0);
    EXPECT_TRUE(sameDisk(st, expected));
}

// ---- through a real mount

class AttributeMount : public zvtest::DriveTest {};

TEST_F(AttributeMount, AUserAttributeMakesARoundTripOnACachedFile) {
    serverWrite("/user1/tagged.txt", "tagged");
    const std::string path = at("/My Files/tagged.txt");
    ASSERT_EQ(zvtest::readWholeFile(path), "tagged");  // cached from here on
    ASSERT_EQ(::setxattr(path.c_str(), "user.color", "blue", 4, 0), 0) << std::strerror(errno);
    char value[16] = {};
    ASSERT_EQ(::getxattr(path.c_str(), "user.color", value, sizeof(value)), 4) << std::strerror(errno);
    EXPECT_EQ(std::string(value, 4), "blue");
    EXPECT_EQ(raw(cacheFile("/My Files/tagged.txt"), "user.color"), "blue");
    char list[64];
    const ssize_t n = ::listxattr(path.c_str(), list, sizeof(list));
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(namesIn(list, static_cast<int>(n)), std::set<std::string>{"user.color"});

    errno = 0;
    EXPECT_EQ(::getxattr(path.c_str(), "user.shape", value, sizeof(value)), -1);
    EXPECT_EQ(errno, ENODATA);
    // The kernel's own namespaces are not the drive's: not supported, and the user's attributes
    // keep working after that answer (the kernel does not give up on the whole volume).
    for (const char* name : {"security.selinux", "system.posix_acl_access", "trusted.x"}) {
        errno = 0;
        EXPECT_EQ(::getxattr(path.c_str(), name, value, sizeof(value)), -1) << name;
        EXPECT_EQ(errno, ENOTSUP) << name;
        errno = 0;
        EXPECT_EQ(::getxattr(path.c_str(), name, nullptr, 0), -1) << name;
        EXPECT_EQ(errno, ENOTSUP) << name;
    }
    ASSERT_EQ(::getxattr(path.c_str(), "user.color", value, sizeof(value)), 4) << std::strerror(errno);
    ASSERT_EQ(::removexattr(path.c_str(), "user.color"), 0) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(::getxattr(path.c_str(), "user.color", value, sizeof(value)), -1);
    EXPECT_EQ(errno, ENODATA);
    // The server never hears of it.
    EXPECT_EQ(serverRead("/user1/tagged.txt"), "tagged");
}

TEST_F(AttributeMount, AFileNeverReadAnswersNoDataAndTheVolumeShowsTheCacheDisk) {
    serverWrite("/user1/unread.txt", "u");
    const std::string path = at("/My Files/unread.txt");
    char value[8];
    errno = 0;
    EXPECT_EQ(::getxattr(path.c_str(), "user.color", value, sizeof(value)), -1);
    EXPECT_EQ(errno, ENODATA);

    const std::string cache = ZVUtil::instance().getCachePath(false);
    fs::create_directories(cache);
    struct statvfs onVolume {}, onCache {};
    ASSERT_EQ(::statvfs(mountPoint().c_str(), &onVolume), 0) << std::strerror(errno);
    ASSERT_EQ(::statvfs(cache.c_str(), &onCache), 0);
    // The kernel passes on the sizes and counts; the file-system id is the volume's own.
    EXPECT_EQ(onVolume.f_blocks, onCache.f_blocks);
    EXPECT_EQ(onVolume.f_bsize, onCache.f_bsize);
    EXPECT_EQ(onVolume.f_files, onCache.f_files);
}

}  // namespace
