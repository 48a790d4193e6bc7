// GetVersion, LoadKext, UnloadKext and SetSysctls through a connection, over the fake loader,
// verifier and sysctl writer; and the /proc/sys writer on a stand-in tree.

#include "support/HelperTestSupport.h"

#include <cstdio>
#include <fstream>

using namespace zvtest;

namespace {

// Replaces the whole content. The stream closes on return, so the text is in the file before the
// caller goes on.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as "", so use this only where empty text is not the expected
// answer.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists names one level deep and in no fixed order, which is enough for asking whether a folder is
// empty. A missing folder throws.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// owner:group and mode of every entry of a tree, for "untouched" checks.
std::map<std::string, std::string> ownershipOf(const std::string& root) {
    // Keyed by path, so two snapshots compare equal whatever order the folder is walked in.
    std::map<std::string, std::string> result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // lstat describes a link itself and not the file it points to.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // The mask drops the file type and keeps the permission bits. The number is written in
        // decimal, so mode 0664 appears as 436.
        result[entry.path()] = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                               std::to_string(info.st_mode & 07777);
    }
    return result;
}

TEST(HelperGetVersion, ReportsTheBundleVersionAsARealNumber) {
    HelperFakes fakes;
    // With no right granted the command must still answer, so this also shows that GetVersion
    // needs no authorization.
    fakes.authorizer.granted.clear();
    Plist request = requestFor("GetVersion");
    Plist response;
    ASSERT_EQ(runCommand(fakes, request.get(), 0, 0, &response), 0);
    // The node still belongs to the response, so it must not be freed here.
    plist_t version = plist_dict_get_item(response.get(), kVersionKey);
    ASSERT_NE(version, nullptr);
    // The type is checked before the value is read: a version sent as text or as an integer has to
    // fail.
    ASSERT_EQ(plist_get_node_type(version), PLIST_REAL);
    double value = 0;
    plist_get_real_val(version, &value);
    EXPECT_DOUBLE_EQ(value, 2.1);
    EXPECT_DOUBLE_EQ(helperBundleVersion(), 2.1);
}

// Builds a bundle that belongs to an ordinary user, with a separate staging folder for the helper.
// Each test sends its path through load() and looks at what the fake loader and verifier recorded.
class LoadKext : public ::testing::Test {
protected:
    void SetUp() override {
        // Giving files to another owner below needs root, so a run without it stops here with a
        // clear reason.
        ASSERT_EQ(::geteuid(), 0u) << "the helper's tests run as root";
        ASSERT_EQ(::mkdir(staging_.c_str(), 0700), 0);
        std::filesystem::create_directories(bundle_ + "/Contents/MacOS");
        writeText(bundle_ + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "<key>CFBundleExecutable</key><string>zvfs</string>\n</dict>\n</plist>\n");
        // The fake verifier judges a module by its content, so this text stands for a valid
        // signature.
        writeText(executable_, "module-good");
        // The sender's own bundle: its owner and loose modes must survive every request.
        for (const std::string& path : {bundle_, bundle_ + "/Contents", bundle_ + "/Contents/MacOS"}) {
            ASSERT_EQ(::chown(path.c_str(), kNobodyUid, kNobodyGid), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0775), 0);
        }
        for (const std::string& path : {bundle_ + "/Contents/Info.plist", executable_}) {
            ASSERT_EQ(::chown(path.c_str(), kNobodyUid, kNobodyGid), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        }
        fakes_.verifier.moduleContents = {"module-good"};
        fakes_.context.settings.stagingFolder = staging_;
        // Taken last, after every chown and chmod above, or the later "not touched" comparisons
        // would fail on the fixture's own changes.
        before_ = ownershipOf(bundle_);
    }

    std::int32_t load(const std::string& path) {
        Plist request = requestFor("LoadKext");
        setString(request.get(), kPathKey, path);
        return runCommand(fakes_, request.get());
    }

    // Reduces the recorded checks to their requirements. The tests use the length to see how far a
    // request got: one check for the bundle, a second for the copy.
    std::vector<CodeRequirement> moduleChecks() const {
        std::vector<CodeRequirement> checks;
        for (const auto& check : fakes_.verifier.checks) checks.push_back(check.requirement);
        return checks;
    }

    // Must stay the first member: the paths below are built from it, and members are initialized
    // in the order of their declaration.
    TempDir dir_{kHelperDirMode};
    const std::string bundle_ = dir_ / "zvfs.kext";
    const std::string executable_ = bundle_ + "/Contents/MacOS/zvfs";
    const std::string staging_ = dir_ / "staging";
    HelperFakes fakes_;
    std::map<std::string, std::string> before_;
};

// The path a good request takes: check the bundle, copy it into staging, check the copy, load the
// copy, remove it.
TEST_F(LoadKext, ASignedBundleIsLoadedFromARootOwnedCopy) {
    EXPECT_EQ(load(bundle_), 0);
    ASSERT_EQ(fakes_.loader.loads.size(), 1u);
    const auto& loaded = fakes_.loader.loads[0];
    EXPECT_EQ(loaded.executablePath.rfind(staging_ + "/", 0), 0u) << loaded.executablePath;
    EXPECT_EQ(loaded.executablePath, loaded.bundlePath + "/Contents/MacOS/zvfs");
    EXPECT_EQ(loaded.contents, "module-good");
    // Owner, group and mode were recorded at the moment of loading, since the copy is gone by now.
    // The source had mode 0664 and another owner, so these values can only belong to the copy.
    EXPECT_EQ(loaded.owner, 0u);
    EXPECT_EQ(loaded.group, 0u);
    EXPECT_EQ(loaded.mode, 0755u);

    ASSERT_EQ(fakes_.verifier.checks.size(), 2u) << "the bundle, then the copy";
    // The owner tells the two checks apart: the first saw the sender's file, the second the copy
    // that root owns.
    EXPECT_EQ(fakes_.verifier.checks[0].owner, kNobodyUid);
    EXPECT_EQ(fakes_.verifier.checks[1].owner, 0u);
    EXPECT_EQ(fakes_.verifier.checks[1].mode, 0755u);
    EXPECT_EQ(ownershipOf(bundle_), before_) << "the sender's bundle is not touched";
    EXPECT_TRUE(entriesOf(staging_).empty()) << "the copy is removed once loaded";
    EXPECT_TRUE(fakes_.log.contains("Loading kernel extension: " + bundle_));
}

TEST_F(LoadKext, AFailingSignatureLoadsNothingAndTouchesNothing) {
    // The verifier now accepts only some other content, so the bundle's own module fails.
    fakes_.verifier.moduleContents = {"another module"};
    EXPECT_EQ(load(bundle_), 100022);
    EXPECT_TRUE(fakes_.loader.loads.empty());
    // A single check means that the request ended at the bundle, before a copy was verified.
    EXPECT_EQ(moduleChecks().size(), 1u);
    EXPECT_EQ(ownershipOf(bundle_), before_);
    EXPECT_TRUE(entriesOf(staging_).empty());
}

TEST_F(LoadKext, AModuleChangedAfterTheFirstCheckIsNotLoaded) {
    // Runs after each module check; call 1 is the check of the sender's bundle. The swap thus
    // falls between that check and the check of the copy, the window in which the sender can still
    // change the file.
    fakes_.verifier.afterModuleCheck = [&](int call) {
        if (call == 1) writeText(executable_, "module-evil");  // the sender swaps the contents
    };
    EXPECT_EQ(load(bundle_), 100022);
    EXPECT_TRUE(fakes_.loader.loads.empty());
    // The second check is what catches the swap. If only the original were checked, the changed
    // module would be loaded.
    EXPECT_EQ(moduleChecks().size(), 2u) << "the copy was checked and refused";
    EXPECT_TRUE(entriesOf(staging_).empty());
}

TEST_F(LoadKext, FailedPreparationIsReportedAndNothingLoads) {
    fakes_.context.settings.stagingFolder = dir_ / "no-such-folder";
    // A system error while preparing the copy is reported as 100000 plus errno, so the caller can
    // tell its cause from a refused module.
    EXPECT_EQ(load(bundle_), 100000 + ENOENT);
    EXPECT_TRUE(fakes_.loader.loads.empty());
    EXPECT_EQ(ownershipOf(bundle_), before_);
}

TEST_F(LoadKext, LoaderOutcomes) {
    // The signature is good in all three cases, so the status depends on the loader's answer
    // alone. A plain failure has no code of its own and gives -1.
    const std::pair<ModuleResult, std::int32_t> cases[] = {
        {ModuleResult::PolicyRefused, 100001},
        {ModuleResult::NotFound, 100002},
        {ModuleResult::Failed, -1},
    };
    for (const auto& [outcome, status] : cases) {
        SCOPED_TRACE(status);
        fakes_.loader.result = outcome;
        EXPECT_EQ(load(bundle_), status);
    }
    // Each case reached the loader, so none of the statuses came from an earlier step.
    EXPECT_EQ(fakes_.loader.loads.size(), 3u);
}

TEST_F(LoadKext, BadRequestsAndBadBundles) {
    {
        SCOPED_TRACE("no Path, or a number under it");
        Plist noPath = requestFor("LoadKext");
        EXPECT_EQ(runCommand(fakes_, noPath.get()), 100022);
        Plist number = requestFor("LoadKext");
        setInt(number.get(), kPathKey, 5);
        EXPECT_EQ(runCommand(fakes_, number.get()), 100022);
        // The number must not be turned into the text "5" and used as a path.
        EXPECT_FALSE(fakes_.log.contains("Loading kernel extension: 5"));
    }
    // The slash and 1023 letters make 1024 characters. This is refused as too long, with a
    // different status from that of a path that does not exist.
    EXPECT_EQ(load("/" + std::string(1023, 'k')), 100000 + ENAMETOOLONG);

    const std::string linked = dir_ / "linked.kext";
    std::filesystem::create_directories(linked + "/Contents/MacOS");
    writeText(linked + "/Contents/Info.plist", readText(bundle_ + "/Contents/Info.plist"));
    // The link leads to a module that would pass, in a bundle that is otherwise complete. Only the
    // link itself can be the reason for the refusal.
    ASSERT_EQ(::symlink(executable_.c_str(), (linked + "/Contents/MacOS/zvfs").c_str()), 0);
    const std::string noInfo = dir_ / "noinfo.kext";
    std::filesystem::create_directories(noInfo + "/Contents/MacOS");
    writeText(noInfo + "/Contents/MacOS/zvfs", "module-good");
    const std::string badInfo = dir_ / "badinfo.kext";
    std::filesystem::create_directories(badInfo + "/Contents/MacOS");
    // This list is cut off in the middle, and the name in it would lead out of the MacOS folder.
    writeText(badInfo + "/Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key><string>../x</string>");
    writeText(badInfo + "/Contents/MacOS/zvfs", "module-good");
    // The last entry exists and has good content, but it is a plain file and not a bundle.
    for (const std::string& path : {dir_ / "missing.kext", linked, noInfo, badInfo, executable_}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(load(path), 100022);
    }
    EXPECT_TRUE(fakes_.loader.loads.empty());
    EXPECT_EQ(ownershipOf(bundle_), before_);
}

TEST(HelperUnloadKext, UnloadsTheFilesystemModule) {
    // NotFound gives -1 here, the same as a failure, whereas loading reports it as 100002.
    const std::pair<ModuleResult, std::int32_t> cases[] = {
        {ModuleResult::Ok, 0},
        {ModuleResult::NotFound, -1},
        {ModuleResult::Failed, -1},
    };
    for (const auto& [outcome, status] : cases) {
        SCOPED_TRACE(status);
        // New fakes for each case, so the list of unloads holds just the one call of that case.
        HelperFakes fakes;
        fakes.loader.result = outcome;
        Plist request = requestFor("UnloadKext");
        EXPECT_EQ(runCommand(fakes, request.get()), status);
        EXPECT_EQ(fakes.loader.unloads, std::vector<std::string>{"fuse"});
    }
}

// Sends SetSysctls requests with two allowed names. The fake writer records each attempt,
// including those told to fail.
class SetSysctls : public ::testing::Test {
protected:
    void SetUp() override { fakes_.context.settings.allowedSysctls = {"fs.fuse.first", "fs.fuse.second"}; }

    // The caller fills the dictionary. Once set, it belongs to the request and is freed with it,
    // so it is not freed here.
    std::int32_t set(const std::function<void(plist_t)>& fill) {
        Plist request = requestFor("SetSysctls");
        plist_t values = plist_new_dict();
        fill(values);
        plist_dict_set_item(request.get(), kSysctlsKey, values);
        return runCommand(fakes_, request.get());
    }
    static void data(plist_t dict, const char* name, const std::string& bytes) {
        // The length is passed along, so a zero byte inside the value is kept.
        plist_dict_set_item(dict, name, plist_new_data(bytes.data(), bytes.size()));
    }

    HelperFakes fakes_;
};

TEST_F(SetSysctls, SetsAllowedDataValuesAndSkipsTheRest) {
    using Writes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(set([](plist_t d) {
                  // The explicit length keeps the zero byte as part of the value; from the bare
                  // literal the string would end after "1".
                  data(d, "fs.fuse.first", std::string("1\0", 2));
                  setString(d, "fs.fuse.second", "2");
                  // The type is right but the name is not on the list, so it is left out without
                  // making the request fail.
                  data(d, "kernel.modprobe", "/tmp/evil");
                  setInt(d, "fs.fuse.second", 3);
              }),
              0);
    EXPECT_EQ(fakes_.sysctls.writes, (Writes{{"fs.fuse.first", std::string("1\0", 2)}}));

    fakes_.sysctls.writes.clear();
    // An empty dictionary is a valid request with nothing to do, unlike a missing one.
    EXPECT_EQ(set([](plist_t) {}), 0);
    EXPECT_TRUE(fakes_.sysctls.writes.empty());
}

TEST_F(SetSysctls, ReportsTheFirstFailedWrite) {
    // Two different errors, so that the status shows which of the writes it came from.
    fakes_.sysctls.failing = {{"fs.fuse.first", EACCES}, {"fs.fuse.second", EINVAL}};
    const std::int32_t status = set([](plist_t d) {
        data(d, "fs.fuse.first", "1");
        data(d, "fs.fuse.second", "2");
    });
    ASSERT_EQ(fakes_.sysctls.writes.size(), 2u) << "every allowed value is still tried";
    // The order in which the entries are written is not assumed. If fs.fuse.first was written
    // first, the status must be 100000 + EACCES, otherwise 100000 + EINVAL.
    const int firstErrno = fakes_.sysctls.failing[fakes_.sysctls.writes[0].first];
    EXPECT_EQ(status, 100000 + firstErrno);
}

// Both a missing entry and one of the wrong type are refused before anything is written.
TEST_F(SetSysctls, RequestWithoutADictionary) {
    Plist missing = requestFor("SetSysctls");
    EXPECT_EQ(runCommand(fakes_, missing.get()), 100022);
    Plist array = requestFor("SetSysctls");
    plist_dict_set_item(array.get(), kSysctlsKey, plist_new_array());
    EXPECT_EQ(runCommand(fakes_, array.get()), 100022);
    EXPECT_TRUE(fakes_.sysctls.writes.empty());
}

TEST(ProcSysWriter, WritesUnderItsRootWithoutFollowingLinks) {
    TempDir root(kHelperDirMode);
    std::filesystem::create_directories(root / "fs/fuse");
    // The file has to exist beforehand: the writer creates none, as the ENOENT case below shows.
    writeText(root / "fs/fuse/max_pages_limit", "");
    writeText(root / "target", "untouched");
    ASSERT_EQ(::symlink((root / "target").c_str(), (root / "fs/fuse/linked").c_str()), 0);
    ProcSysWriter writer(root.path());
    const std::vector<unsigned char> value{'5', '1', '2'};
    // The dots become folders, so this name leads to fs/fuse/max_pages_limit under the given root.
    EXPECT_EQ(writer.write("fs.fuse.max_pages_limit", value), 0);
    EXPECT_EQ(readText(root / "fs/fuse/max_pages_limit"), "512");
    // A link gives ELOOP and an absent file ENOENT. Names with a slash, an empty part, a leading
    // dot or no text at all give EINVAL.
    const std::pair<const char*, int> refused[] = {
        {"fs.fuse.linked", ELOOP}, {"fs.fuse.absent", ENOENT}, {"fs/fuse.x", EINVAL}, {"fs..fuse", EINVAL},
        {".fs", EINVAL},           {"", EINVAL},
    };
    for (const auto& [name, err] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(writer.write(name, value), err);
    }
    // The error code alone would not show that nothing was written through the link, so the
    // content of its target is checked as well.
    EXPECT_EQ(readText(root / "target"), "untouched");
}

}  // namespace
