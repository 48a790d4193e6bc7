// CreateMountPath as root for an unprivileged user (nobody): what it makes, as whom, with which
// owner and mode; the peer check; that root's identity is back afterwards; that a link swapped in
// for a folder root made is never handed over; and the resolver that names the missing component.

#include "support/HelperTestSupport.h"

#include "helper/MountPath.h"

#include <grp.h>

#include <cstdio>

using namespace zvtest;

namespace {

std::vector<gid_t> currentGroups() {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return groups;
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner& o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

std::ostream& operator<<(std::ostream& out, const Owner& o) {
    return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

Owner ownerOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class CreateMountPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the helper's tests run as root";
        oldMask_ = ::umask(022);
        // Root holds group 0 among its supplementary groups, so a folder open to group 0 shows
        // whether the user's part really ran without root's groups.
        rootGroups_ = currentGroups();
        const gid_t rootGroup = 0;
        ASSERT_EQ(::setgroups(1, &rootGroup), 0);
        ASSERT_EQ(::mkdir(volumes_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home_.c_str(), kNobodyUid, kNobodyGid), 0);
        fakes_.context.settings.mountRoot = volumes_ + "/";
    }
    void TearDown() override {
        EXPECT_EQ(::geteuid(), 0u);
        EXPECT_EQ(::getegid(), 0u);
        EXPECT_EQ(currentGroups(), std::vector<gid_t>{0}) << "root's groups are back";
        ::setgroups(rootGroups_.size(), rootGroups_.data());
        ::umask(oldMask_);
    }

    std::int32_t create(const std::string& path, std::int64_t uid = kNobodyUid, std::int64_t gid = kNobodyGid,
                        uid_t peerUid = 0, gid_t peerGid = 0) {
        Plist request = requestFor("CreateMountPath");
        setString(request.get(), kPathKey, path);
        setInt(request.get(), kUIDKey, uid);
        setInt(request.get(), kGIDKey, gid);
        const std::int32_t status = runCommand(fakes_, request.get(), peerUid, peerGid);
        EXPECT_EQ(::geteuid(), 0u) << "effective user id after the answer";
        EXPECT_EQ(::getegid(), 0u) << "effective group id after the answer";
        return status;
    }

    TempDir dir_{kHelperDirMode};
    const std::string volumes_ = dir_ / "Volumes";
    const std::string home_ = dir_ / "home";
    HelperFakes fakes_;
    mode_t oldMask_ = 0;
    std::vector<gid_t> rootGroups_;
};

TEST_F(CreateMountPath, ExistingFolderAndExistingFile) {
    EXPECT_EQ(create(home_), 0);
    EXPECT_EQ(ownerOf(home_), (Owner{kNobodyUid, kNobodyGid, 0755})) << "left as it was";

    const std::string file = home_ + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_EQ(create(file), 100020);
    EXPECT_TRUE(fakes_.log.contains(file + ": not a directory"));
    EXPECT_EQ(create(file + "/below"), 100020) << "a file in the middle of the path";
}

TEST_F(CreateMountPath, ThreeMissingLevelsAreMadeAsTheUser) {
    const std::string top = home_ + "/a";
    EXPECT_EQ(create(top + "/b/c"), 0);
    for (const std::string& made : {top, top + "/b", top + "/b/c"}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(ownerOf(made), (Owner{kNobodyUid, kNobodyGid, 0755}));
    }
}

TEST_F(CreateMountPath, TheUsersPartHasNeitherRootsIdsNorItsGroups) {
    struct Case {
        const char* what;
        gid_t group;
        mode_t mode;
    };
    const Case cases[] = {
        {"a folder only root may write", 0, 0755},
        {"a folder open to root's supplementary group", 0, 0770},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string guarded = dir_ / ("guarded" + std::to_string(n++));
        ASSERT_EQ(::mkdir(guarded.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(guarded.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(guarded.c_str(), c.mode), 0);
        EXPECT_EQ(create(guarded + "/x"), 100013);
        EXPECT_FALSE(exists(guarded + "/x"));
    }
}

TEST_F(CreateMountPath, AFolderUnderTheMountRootIsMadeByRootAndHandedToTheUser) {
    const std::string drive = volumes_ + "/drive";
    EXPECT_EQ(create(drive), 0);
    EXPECT_EQ(ownerOf(drive), (Owner{kNobodyUid, kNobodyGid, 0755}));
    EXPECT_EQ(ownerOf(volumes_), (Owner{0, 0, 0755})) << "the mount root itself is not touched";

    SCOPED_TRACE("below it, the user goes on alone");
    const std::string nested = volumes_ + "/second/inner";
    EXPECT_EQ(create(nested), 0);
    EXPECT_EQ(ownerOf(volumes_ + "/second"), (Owner{kNobodyUid, kNobodyGid, 0755}));
    EXPECT_EQ(ownerOf(nested), (Owner{kNobodyUid, kNobodyGid, 0755}));
}

TEST_F(CreateMountPath, ALinkSwappedInForTheNewFolderIsNeverHandedOver) {
    const std::string victim = dir_ / "victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    const std::string drive = volumes_ + "/drive";
    fakes_.context.afterRootCreate = [&](const std::string& made) {
        EXPECT_EQ(made, drive);
        EXPECT_EQ(::rmdir(made.c_str()), 0);
        EXPECT_EQ(::symlink(victim.c_str(), made.c_str()), 0);
    };
    EXPECT_EQ(create(drive), 100000 + ENOTDIR) << "opening a link with O_DIRECTORY|O_NOFOLLOW";
    EXPECT_EQ(ownerOf(victim), (Owner{0, 0, 0755})) << "the link's target keeps its owner";
    EXPECT_EQ(ownerOf(drive).uid, 0u) << "the link itself keeps its owner";
    EXPECT_EQ(ownerOf(drive).gid, 0u);
}

TEST_F(CreateMountPath, PeerMayOnlyAskForItself) {
    const uid_t peer = 1000;
    struct Case {
        const char* what;
        std::int64_t uid, gid;
        std::int32_t status;
    };
    const Case cases[] = {
        {"another user's uid", kNobodyUid, peer, 100001},
        {"another group", peer, kNobodyGid, 100001},
        {"root's ids", 0, 0, 100001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(create(volumes_ + "/other", c.uid, c.gid, peer, peer), c.status);
        EXPECT_FALSE(exists(volumes_ + "/other"));
    }
    SCOPED_TRACE("a peer asking for itself");
    EXPECT_EQ(create(home_ + "/mine", kNobodyUid, kNobodyGid, kNobodyUid, kNobodyGid), 0);
    EXPECT_EQ(ownerOf(home_ + "/mine").uid, kNobodyUid);
}

TEST_F(CreateMountPath, MalformedRequestsChangeNothing) {
    const std::string path = volumes_ + "/drive";
    struct Case {
        const char* what;
        std::function<void(plist_t)> fill;
        std::int32_t status;
    };
    const Case cases[] = {
        {"no path", [](plist_t r) { plist_dict_remove_item(r, kPathKey); }, 100022},
        {"path is a number", [](plist_t r) { setInt(r, kPathKey, 1); }, 100022},
        {"no GID", [](plist_t r) { plist_dict_remove_item(r, kGIDKey); }, 100022},
        {"UID is a string", [](plist_t r) { setString(r, kUIDKey, "65534"); }, 100022},
        {"UID beyond 32 bits", [](plist_t r) { setInt(r, kUIDKey, 4294967296LL + 65534); }, 100022},
        {"path of 1024 bytes", [&](plist_t r) { setString(r, kPathKey, path + "/" + std::string(1023 - path.size(), 'n')); },
         100000 + ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plist request = requestFor("CreateMountPath");
        setString(request.get(), kPathKey, path);
        setInt(request.get(), kUIDKey, kNobodyUid);
        setInt(request.get(), kGIDKey, kNobodyGid);
        c.fill(request.get());
        EXPECT_EQ(runCommand(fakes_, request.get()), c.status);
        EXPECT_FALSE(exists(path));
    }
}

TEST(MountPathResolver, NamesTheFirstMissingComponent) {
    TempDir dir(kHelperDirMode);
    const std::string base = dir.path();
    ASSERT_EQ(::mkdir((base + "/real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", (base + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/gone/deeper").c_str(), (base + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (base + "/loop").c_str()), 0);
    std::fclose(std::fopen((base + "/file").c_str(), "w"));
    using Kind = PathResolution::Kind;
    struct Case {
        std::string path;
        Kind kind;
        std::string resolved;
        int error;
    };
    const Case cases[] = {
        {base + "/real", Kind::Folder, base + "/real", 0},
        {base + "/link/", Kind::Folder, base + "/real", 0},
        {base + "/./link/../real//", Kind::Folder, base + "/real", 0},
        {base + "/link/a/b", Kind::Missing, base + "/real/a", ENOENT},
        {base + "/dangling/x", Kind::Missing, base + "/gone", ENOENT},
        {base + "/file", Kind::NotFolder, base + "/file", 0},
        {base + "/file/x", Kind::Failed, base + "/file/x", ENOTDIR},
        {base + "/loop/x", Kind::Failed, base + "/loop", ELOOP},
        {"/", Kind::Folder, "/", 0},
        {"/..", Kind::Folder, "/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PathResolution r = resolveMountPath(c.path);
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind));
        EXPECT_EQ(r.path, c.resolved);
        EXPECT_EQ(r.error, c.error);
    }

    SCOPED_TRACE("a relative path starts at the working folder");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(base.c_str()), 0);
    const PathResolution relative = resolveMountPath("link/new");
    EXPECT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(static_cast<int>(relative.kind), static_cast<int>(Kind::Missing));
    EXPECT_EQ(relative.path, base + "/real/new");
}

TEST(MountPathResolver, GroupsOfAUserTheDatabaseDoesNotKnow) {
    EXPECT_EQ(groupsOfUser(4000123, 4000124), std::vector<gid_t>{4000124});
    const std::vector<gid_t> nobody = groupsOfUser(kNobodyUid, kNobodyGid);
    EXPECT_NE(std::find(nobody.begin(), nobody.end(), kNobodyGid), nobody.end());
}

}  // namespace
