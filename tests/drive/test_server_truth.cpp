// The drive against a server that lies or names things oddly: no server or volume name makes a
// path outside the client's folders, unlistable entries are left out, and what the volume shows
// and serves is what the server holds.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "drive/ZVFuse.h"
#include "drive/ZVFuseCallbacks.h"
#include "engine/ZVController.h"
#include "support/DriveTestEnv.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

using namespace Zarvex;
using zvtest::names;
using zvtest::readWholeFile;
using zvtest::writeWholeFile;
namespace fs = std::filesystem;

namespace {

// The mask keeps the permission bits and the setuid, setgid and sticky bits and drops the file
// type. A path that cannot be read gives 0, which equals none of the modes the tests expect, so a
// vanished file fails the comparison.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

/// A listing entry of the folder /user1 as a server would send it.
zvtest::Fields listed(const std::string& name, const std::string& path) {
    // Apart from name and path the fields stay the same for every entry, with a numeric size and
    // dates, so an entry that is left out is left out for its name or path. The dirpath stays
    // /user1/ even where the path leads elsewhere.
    return {{"name", name},       {"path", path},       {"dirpath", "/user1/"},
            {"type", "file"},     {"fullsize", "5"},    {"size", "5 B"},
            {"modifiedepochutc", "1700000000"}, {"modifiedepoch", "1700000000"}, {"canupload", "1"}};
}

class ServerTruthTest : public zvtest::DriveTest {
protected:
    void TearDown() override {
        // The clock is set through a static call and would outlive the test that set it. It is
        // cleared here, before the base class takes its part down, so a test that moved time
        // forward does not make listings stale for the next one.
        ZVFSDirectory::setClockForTests(nullptr);
        DriveTest::TearDown();
    }
    // home() and drive() give the two names of one file: for "a.txt" the server has /user1/a.txt
    // and the volume shows /My Files/a.txt. The drive() form still needs at() to become a path on
    // the mount.
    std::string home(const std::string& name) { return "/user1/" + name; }
    std::string drive(const std::string& name) { return "/My Files/" + name; }
};

// ---------------------------------------------------------------- names that would leave the cache

TEST_F(ServerTruthTest, BackslashesAndDotsInNamesStayOneNameAndNothingOutsideIsTouched) {
    zvtest::Watchdog watchdog(std::chrono::seconds(90), "hostile names");
    // A file and its folder outside every folder of the client, as the names below would reach
    // them if "\" were a separator.
    const fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside);
    ::chmod(outside.c_str(), 0755);
    ::chmod(dir_.str().c_str(), 0755);
    const fs::path victim = outside / "victim.txt";
    writeWholeFile(victim, "keep me");
    ::chmod(victim.c_str(), 0644);
    std::string climb;
    // Forty climbs take 3 bytes each, 120 in all, which leaves 135 of the 255 bytes of a name for
    // the path down to the victim.
    for (int i = 0; i < 40; ++i) climb += "..\\";
    std::string victimName = climb;
    for (const auto& part : victim.relative_path()) victimName += part.string() + "\\";
    victimName.pop_back();
    // A longer name would be left out of the listing for its length alone, and the checks below
    // would say nothing about backslashes. A deep temporary folder stops the test here instead.
    ASSERT_LE(victimName.size(), 255u);

    serverWrite(home(victimName), "server bytes");
    serverWrite(home("f.txt"), "to be renamed");
    const std::set<std::string> shown = names(at("/My Files"));
    EXPECT_EQ(shown.count(victimName), 1u) << "the server's name is not listed as it stands";
    EXPECT_EQ(readWholeFile(at(drive(victimName))), "server bytes");
    // The edit takes the other direction: the name now has to lead to the same cache copy for
    // writing and to the same server file for the upload.
    writeWholeFile(at(drive(victimName)), "edited here");
    // The user's own names: a backslash is a character of them too.
    const std::string made = "a\\..\\..\\..\\..\\..\\..\\x";
    writeWholeFile(at(drive(made)), "made here");
    // The new name stays inside My Files. No folder "k" exists, so a rename that split the name at
    // the backslash would have nowhere to put "old".
    ASSERT_EQ(::rename(at(drive("f.txt")).c_str(), at(drive("k\\old")).c_str()), 0) << std::strerror(errno);
    // The server checks below hold only once the changes made on the volume have been sent.
    ASSERT_TRUE(replayed());

    EXPECT_EQ(serverRead(home(victimName)), "edited here");
    EXPECT_EQ(serverRead(home(made)), "made here");
    EXPECT_EQ(serverRead(home("k\\old")), "to be renamed");
    EXPECT_FALSE(serverHas(home("f.txt")));
    // The content and the modes are checked apart, because a chmod on a wrongly resolved path
    // would leave the bytes as they were. The modes were set explicitly above, so the umask plays
    // no part.
    EXPECT_EQ(readWholeFile(victim), "keep me");
    EXPECT_EQ(modeOf(victim.string()), 0644u);
    EXPECT_EQ(modeOf(outside.string()), 0755u);
    EXPECT_EQ(modeOf(dir_.str()), 0755u);
    EXPECT_FALSE(fs::exists(outside / "x"));
    // The copies sit in the cache under the one name each.
    const std::string root = ZVLocalFS::instance().cacheRoot();
    for (const std::string& name : {victimName, made, std::string("k\\old")}) {
        const std::string copy = cacheFile(drive(name));
        // The whole string is compared first, then the parent folder. On POSIX a path is split at
        // "/" alone, so a backslash turned into a slash anywhere would give another parent than My
        // Files.
        EXPECT_EQ(copy, root + "/My Files/" + name);
        EXPECT_EQ(fs::path(copy).parent_path(), fs::path(root + "/My Files"));
    }
    // A Recovered copy of such a name lands in Recovered under that name.
    const std::string keptCopy = ZVUtil::instance().copyToRecoveredQuietly(home(victimName), cacheFile(drive(made)));
    // The name comes from the first argument and the bytes from the second, here the copy of
    // another file. The expected path is normalized because the comparison goes part by part.
    EXPECT_EQ(fs::path(keptCopy), (fs::path(recovered()) / "My Files" / victimName).lexically_normal());
    EXPECT_EQ(readWholeFile(victim), "keep me");
}

// Needs no fixture: the results depend on the two strings, and the roots such as /c are just text.
TEST(ServerTruthPaths, APathIsKeptOnlyWhereItStaysUnderItsRoot) {
    struct Row {
        std::string relative, expected;  // "" = refused
    };
    // What counts is where the path ends up, not whether it has ".." in it. /My Files/x/../y goes
    // down two and up one and is kept as /c/My Files/y, while /My Files/../../etc/passwd goes down
    // one and up two and is refused. /../c2/x would end at /c2/x, which starts with the text "/c"
    // but is not under that folder. The row with the zero byte gives its length, 11, since the
    // string would otherwise end at "/a" and be accepted.
    for (const Row& r : std::vector<Row>{{"/My Files/a.txt", "/c/My Files/a.txt"},
                                         {"/My Files/a\\..\\..\\b", "/c/My Files/a\\..\\..\\b"},
                                         {"/My Files/../../etc/passwd", ""},
                                         {"/..", ""},
                                         {"/My Files/x/../y", "/c/My Files/y"},
                                         {"/", "/c"},
                                         {"", "/c"},
                                         {"/../c2/x", ""},
                                         {std::string("/a\0/../../b", 11), ""}})
        EXPECT_EQ(ZVUtil::pathUnder("/c", r.relative), r.expected) << r.relative;
    // An empty root refuses even a plain path; otherwise "/x" would come back as a path from the
    // root of the disk.
    EXPECT_EQ(ZVUtil::pathUnder("", "/x"), "");
    // Paths close to the normal form, and roots that are not in it.
    struct RootedRow {
        std::string root, relative, expected;
    };
    // The root is brought to its normal form before the check: /c/x/.. is /c, so "/../x/a" would
    // end at /x/a and is refused. Names that merely begin with dots, such as "..." and "..b", are
    // ordinary names and stay.
    for (const RootedRow& r : std::vector<RootedRow>{{"/c", "//a//b", "/c/a/b"},
                                                     {"/c", "/a/", "/c/a"},
                                                     {"/c", "/a/.", "/c/a"},
                                                     {"/c", "/./a", "/c/a"},
                                                     {"/c", "/a/..", "/c"},
                                                     {"/c", "/a/...", "/c/a/..."},
                                                     {"/c", "/.a/..b", "/c/.a/..b"},
                                                     {"/c", "a/b", "/c/a/b"},
                                                     {"/c/", "/a", "/c/a"},
                                                     {"/c/./d", "/a", "/c/d/a"},
                                                     {"/c/x/..", "/a", "/c/a"},
                                                     {"/c/x/..", "/../x/a", ""},
                                                     {"/", "/a", "/a"},
                                                     {"//c", "/a", "/c/a"}})
        EXPECT_EQ(ZVUtil::pathUnder(r.root, r.relative), r.expected) << r.root << " + " << r.relative;
}

TEST_F(ServerTruthTest, EntriesThatCannotBeANameHereAreLeftOutAndTheRestOfTheFolderLists) {
    // The capture has to exist before the folder is first listed, as the lines looked for below
    // are written while the entries are sorted out.
    zvtest::LogCapture log;
    serverWrite(home("ok.txt"), "fine");
    const std::string longName(256, 'n');
    // Each row breaks one rule: an empty name, the two names every folder already has, a slash
    // inside a name, 256 bytes where 255 fit, and a good name whose path climbs from /user1 into
    // /user2.
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"", "/user1/"},
             {".", "/user1/."},
             {"..", "/user1/.."},
             {"x/y", "/user1/x/y"},
             {longName, "/user1/" + longName},
             {"sneaky", "/user1/../user2/sneaky"}})
        server().addListedEntry("/user1", listed(name, path));
    // The exact set is compared, so one bad entry that slipped through fails the test, and so does
    // a folder that lists nothing because of them.
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"ok.txt"}));
    EXPECT_EQ(readWholeFile(at("/My Files/ok.txt")), "fine");
    EXPECT_TRUE(log.contains("Leaving out the entry [..] of /user1"));
    EXPECT_TRUE(log.contains("Leaving out the entry [sneaky] of /user1"));
}

TEST_F(ServerTruthTest, ANameTooLongForADiskIsRefusedAsOneByEveryCall) {
    const std::string tooLong = at(drive(std::string(256, 'n')));
    writeWholeFile(at(drive("here.txt")), "here");
    struct Row {
        const char* call;
        std::function<int()> run;
    };
    // Each call goes through its own operation of the drive. For unlink, rmdir and truncate the
    // file does not exist either, yet the length has to be reported, not ENOENT.
    for (const Row& r : std::vector<Row>{
             {"create", [&] { return ::open(tooLong.c_str(), O_CREAT | O_WRONLY, 0644); }},
             {"mkdir", [&] { return ::mkdir(tooLong.c_str(), 0755); }},
             {"rename", [&] { return ::rename(at(drive("here.txt")).c_str(), tooLong.c_str()); }},
             {"unlink", [&] { return ::unlink(tooLong.c_str()); }},
             {"rmdir", [&] { return ::rmdir(tooLong.c_str()); }},
             {"truncate", [&] { return ::truncate(tooLong.c_str(), 0); }}}) {
        // errno keeps its value until a call fails, so without the reset an ENAMETOOLONG from the
        // row before could stand in for this one.
        errno = 0;
        const int result = r.run();
        if (result >= 0) ::close(result);
        EXPECT_EQ(result, -1) << r.call;
        EXPECT_EQ(errno, ENAMETOOLONG) << r.call << ": " << std::strerror(errno);
    }
    // The longest name a disk keeps is an ordinary name.
    const std::string longest(255, 'm');
    // 255 bytes is the limit itself, one less than the name refused above, so a check that is off
    // by one shows here.
    writeWholeFile(at(drive(longest)), "long");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead(home(longest)), "long");
    // The refused rename must have left its source under the old name, with its bytes.
    EXPECT_EQ(serverRead(home("here.txt")), "here");
}

TEST_F(ServerTruthTest, ALengthTheCacheDiskCannotHoldIsTooLargeAndTheSizeStays) {
    serverWrite(home("small.txt"), "12345");
    // Reading first puts a copy in the cache, so the truncate below meets a file that is already
    // held.
    EXPECT_EQ(readWholeFile(at(drive("small.txt"))), "12345");
    errno = 0;
    // Just under 10^15 bytes, about a petabyte. The call has to fail before anything is changed:
    // the size, the bytes and later the server's file are all checked against the 5 bytes from
    // before.
    EXPECT_EQ(::truncate(at(drive("small.txt")).c_str(), 999999999999999LL), -1);
    EXPECT_EQ(errno, EFBIG) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::stat(at(drive("small.txt")).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(readWholeFile(at(drive("small.txt"))), "12345");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead(home("small.txt")), "12345");
}




// ---------------------------------------------------------------- what a read returns

/// Copies are checked against the server at every open.
class ServerTruthValidatingTest : public ServerTruthTest {
protected:
    std::map<std::string, std::string> extraSettings() override {
        // Starts from the base settings and changes one key, so the rest of the environment is the
        // same as in the other tests.
        auto s = ServerTruthTest::extraSettings();
        s["cachevalidationseconds"] = "0";
        return s;
    }
    void append(const std::string& volumePath, const std::string& bytes) {
        // With O_APPEND the bytes go to the end of the file as the volume knows it, and nothing is
        // read first, so an outdated size would put them in the wrong place.
        const int fd = ::open(volumePath.c_str(), O_WRONLY | O_APPEND);
        // A fatal assertion in a helper leaves the helper, not the test; the test goes on and
        // fails at its later checks too.
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
        ::close(fd);
    }
};

TEST_F(ServerTruthValidatingTest, AFileChangedOnTheServerIsReadWholeAndAnAppendGoesAfterTheServersBytes) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "changed on the server");
    serverWrite(home("grow.txt"), "line 1\n");
    EXPECT_EQ(readWholeFile(at(drive("grow.txt"))), "line 1\n");
    struct stat st {};
    ASSERT_EQ(::stat(at(drive("grow.txt")).c_str(), &st), 0);  // the kernel now holds 7 bytes
    EXPECT_EQ(st.st_size, 7);
    const std::string grown = "line 1\nline 2, added on the server\n";
    serverWrite(home("grow.txt"), grown);
    EXPECT_EQ(readWholeFile(at(drive("grow.txt"))), grown);
    ASSERT_EQ(::stat(at(drive("grow.txt")).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(grown.size()));
    serverWrite(home("grow.txt"), grown + "line 3\n");
    append(at(drive("grow.txt")), "line 4, added here\n");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead(home("grow.txt")), grown + "line 3\nline 4, added here\n");
    // The server's change was taken in before the append, so there is no conflict and no copy to
    // keep.
    EXPECT_TRUE(recoveredFiles().empty());
}

TEST_F(ServerTruthValidatingTest, ASizeTheListingDoesNotGiveIsTheDownloadedFiles) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "unknown size");
    const std::string bytes = "seventeen bytes!!";
    struct Row {
        std::string name;
        zvtest::Fields fields;
        std::vector<std::string> omit;
    };
    // One size has text in it and the other is missing altogether. Read leniently, "12 KB" would
    // give 12 and cut the 17 bytes short.
    for (const Row& r : std::vector<Row>{{"garbled.txt", {{"fullsize", "12 KB"}}, {}},
                                         {"missing.txt", {}, {"fullsize"}}}) {
        serverWrite(home(r.name), bytes);
        server().setListedFields(home(r.name), r.fields, r.omit);
    }
    for (const Row& r : std::vector<Row>{{"garbled.txt", {}, {}}, {"missing.txt", {}, {}}}) {
        // The read comes before the stat, because the true size is known only once the file has
        // been downloaded.
        EXPECT_EQ(readWholeFile(at(drive(r.name))), bytes) << r.name;
        struct stat st {};
        ASSERT_EQ(::stat(at(drive(r.name)).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(bytes.size())) << r.name;
        // The append shows that the corrected size is used for writing too: the "+" must land at
        // offset 17.
        append(at(drive(r.name)), "+");
    }
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead(home("garbled.txt")), bytes + "+");
    EXPECT_EQ(serverRead(home("missing.txt")), bytes + "+");
}

/// Reads a whole file through the volume: the bytes, or errno of the call that failed.
std::pair<std::string, int> readOrError(const std::string& path) {
    // Unlike readWholeFile, which the tests use where a read should succeed, this lets a test
    // check which error came back. Bytes read before a failure are returned along with it.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {"", errno};
    std::string bytes;
    char buf[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // errno is saved at once, since the close below may change it. A short read does not end
        // the loop; 0, the end of the file, or an error does.
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {bytes, error};
}

TEST_F(ServerTruthValidatingTest, WhatTheServerMadeIsFoundAndWhatItDeletedIsGoneOnceTheListingIsStale) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "made and deleted on the server");
    serverWrite(home("read.txt"), "read before");
    serverWrite(home("listed.txt"), "only listed");
    // One file is read and the other just listed, so that the deletion is checked both with and
    // without a copy in the cache.
    EXPECT_EQ(readWholeFile(at(drive("read.txt"))), "read before");
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"listed.txt", "read.txt"}));
    serverWrite(home("new.txt"), "made on the server");
    // Removed straight from the server's folder, so the drive is not told and can learn of it only
    // from a new listing.
    fs::remove(server().localPath(home("read.txt")));
    fs::remove(server().localPath(home("listed.txt")));
    const Poco::Timestamp later = Poco::Timestamp() + Poco::Timespan(60, 0);
    // The clock is set 60 seconds ahead and stands still there, which makes the held listing stale
    // without any waiting.
    ZVFSDirectory::setClockForTests([later] { return later; });
    // The new file is opened before the folder is listed again, so the open itself has to fetch
    // the fresh listing.
    EXPECT_EQ(readOrError(at(drive("new.txt"))), (std::pair<std::string, int>{"made on the server", 0}));
    EXPECT_EQ(readOrError(at(drive("read.txt"))).second, ENOENT);
    EXPECT_EQ(readOrError(at(drive("listed.txt"))).second, ENOENT);
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"new.txt"}));
    ASSERT_TRUE(replayed());
    // The cached copy of a file deleted on the server must not bring it back as an upload.
    EXPECT_FALSE(serverHas(home("read.txt")));
    EXPECT_TRUE(recoveredFiles().empty());
}

TEST_F(ServerTruthTest, ANameTheServerKeepsDecomposedIsShownComposedAndUsedInTheServersForm) {
    zvtest::Watchdog watchdog(std::chrono::seconds(60), "decomposed names");
    // Both names look the same. The decomposed form writes each accented letter as "e" plus the
    // combining accent CC 81, three bytes, and the composed form as C3 A9, two bytes: 11 bytes
    // against 9 for the file name.
    const std::string decomposedFile = "e\xCC\x81te\xCC\x81.txt", composedFile = "\xC3\xA9t\xC3\xA9.txt";
    const std::string decomposedFolder = "cafe\xCC\x81", composedFolder = "caf\xC3\xA9";
    serverWrite(home(decomposedFile), "decomposed");
    serverWrite(home(decomposedFolder + "/in.txt"), "inside");
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{composedFile, composedFolder}));
    EXPECT_EQ(readWholeFile(at(drive(composedFile))), "decomposed");
    EXPECT_EQ(readWholeFile(at(drive(composedFolder + "/in.txt"))), "inside");
    writeWholeFile(at(drive(composedFile)), "changed here");
    writeWholeFile(at(drive(composedFolder + "/new.txt")), "made here");
    ASSERT_TRUE(replayed());
    EXPECT_EQ(serverRead(home(decomposedFile)), "changed here");
    EXPECT_EQ(serverRead(home(decomposedFolder + "/new.txt")), "made here");
    // The exact set shows that the edit went into the existing file. An upload under the composed
    // name would leave a second file beside it that looks the same.
    EXPECT_EQ(names(server().localPath("/user1")), (std::set<std::string>{decomposedFile, decomposedFolder}));
    // The same for a folder: the new file joins in.txt instead of starting a composed twin of the
    // folder.
    EXPECT_EQ(names(server().localPath(home(decomposedFolder))), (std::set<std::string>{"in.txt", "new.txt"}));
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{composedFile, composedFolder}));
}

// ---------------------------------------------------------------- replies the drive did not ask for

TEST_F(ServerTruthTest, AnErrorPageForAListingFailsItAndTheHeldListingStays) {
    zvtest::LogCapture log;
    serverWrite(home("a.txt"), "alpha");
    ASSERT_EQ(names(at("/My Files")), (std::set<std::string>{"a.txt"}));
    const std::string page =
        "<html><head><title>Service unavailable</title></head><body><p>Try again later</p></body></html>";
    // The status is 200, so only the body shows that this is no listing. Three replies are queued
    // so that a repeated request gets the page as well.
    server().scriptSequence("/core/getfilelist", {{200, {}, page}, {200, {}, page}, {200, {}, page}});
    const Poco::Timestamp later = Poco::Timestamp() + Poco::Timespan(60, 0);
    ZVFSDirectory::setClockForTests([later] { return later; });
    // A failed listing must not be taken for an empty one, which would make a.txt vanish from the
    // volume.
    EXPECT_EQ(names(at("/My Files")), (std::set<std::string>{"a.txt"}));
    // The file was listed but not read before, so its bytes have to be fetched although the folder
    // cannot be refreshed.
    EXPECT_EQ(readOrError(at(drive("a.txt"))), (std::pair<std::string, int>{"alpha", 0}));
    EXPECT_TRUE(log.contains("the reply is no listing"));
    EXPECT_TRUE(serverHas(home("a.txt")));
}

struct DroppedRow {
    std::string name;
    bool every;  ///< every upload is dropped, not only the first
    // Lets the test framework print a row by its name when a test fails.
    friend std::ostream& operator<<(std::ostream& out, const DroppedRow& r) { return out << r.name; }
};

class DroppedUploadTest : public ServerTruthTest, public ::testing::WithParamInterface<DroppedRow> {};

TEST_P(DroppedUploadTest, AnUploadTheServerDoesNotKeepIsTriedAgainThenKeptInRecovered) {
    zvtest::Watchdog watchdog(std::chrono::seconds(90), "dropped upload");
    ZVNotifier::instance().pauseForTests(true);
    // Earlier notices are dropped, so that one found below comes from this upload.
    ui().clear();
    zvtest::Fault fault = zvtest::Fault::dropUpload();
    // The fault must be in place before the file is written, as the upload may start at once.
    // Unchanged it hits every upload; onNth(1) limits it to the first, so the second attempt gets
    // through.
    server().addFault(GetParam().every ? fault : fault.onNth(1));
    writeWholeFile(at(drive("kept.txt")), "the user's words");
    const std::string copy = recovered() + "/My Files/kept.txt";
    if (GetParam().every) {
        // Waits for the copy itself, since the drive gives up on the upload only after trying
        // again.
        ASSERT_TRUE(zvtest::eventually([&] { return fs::exists(copy); }, std::chrono::seconds(60)))
            << "the change is neither on the server nor in Recovered";
        EXPECT_EQ(readWholeFile(copy), "the user's words");
        ASSERT_TRUE(replayed());
        EXPECT_GE(server().requests("/upload").size(), 2u) << "not tried again";
        bool told = false;
        // The notice may still be waiting in the notifier or may have reached the user interface
        // already; either counts as told.
        for (const auto& t : ZVNotifier::instance().pendingForTests()) told = told || t.find("kept.txt") != std::string::npos;
        for (const auto& t : ui().notifications()) told = told || t.find("kept.txt") != std::string::npos;
        EXPECT_TRUE(told) << "the user was not told";
        EXPECT_FALSE(serverHas(home("kept.txt")));
    } else {
        ASSERT_TRUE(replayed(std::chrono::seconds(60)));
        EXPECT_EQ(serverRead(home("kept.txt")), "the user's words");
        EXPECT_TRUE(recoveredFiles().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(ServerTruth, DroppedUploadTest,
                         ::testing::Values(DroppedRow{"OnceThenKept", false}, DroppedRow{"Always", true}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- a failing engine

// Called straight, with no mount: nothing else asks the engine meanwhile.
class ServerTruthCallbackTest : public zvtest::EngineTest {
protected:
    void TearDown() override {
        // The handlers belong to the one controller shared by the tests. They are cleared while
        // the engine is still up, and also when a test ends before its own reset.
        for (int op : {ZVOP_READ_FILE, ZVOP_GET_FILE_INFO}) ZVController::instance().setHandlerForTests(op, nullptr);
        EngineTest::TearDown();
    }
};

TEST_F(ServerTruthCallbackTest, AnExceptionInsideARequestAnswersAnIoError) {
    serverWrite("/user1/r.txt", "readable");
    // Not a std::exception: reading its text on this thread while the request thread lets the
    // rethrown object go is ordered only by the standard library's reference count, which the
    // thread sanitizer cannot see.
    struct HandlerFailure {};
    // The return type is written out because a lambda that only throws would otherwise be taken to
    // return nothing and would not fit as a handler.
    auto fail = [](const InPayloadPtr&) -> OutPayloadPtr { throw HandlerFailure{}; };
    for (int op : {ZVOP_READ_FILE, ZVOP_GET_FILE_INFO}) ZVController::instance().setHandlerForTests(op, fail);
    struct stat st {};
    // The callbacks are called as plain functions, so an error comes back as a negative errno
    // value and not as -1 with errno set.
    EXPECT_EQ(zv_getattr("/My Files/r.txt", &st), -EIO);
    char buffer[64];
    EXPECT_EQ(zv_read("/My Files/r.txt", buffer, sizeof buffer, 0, nullptr), -EIO);
    for (int op : {ZVOP_READ_FILE, ZVOP_GET_FILE_INFO}) ZVController::instance().setHandlerForTests(op, nullptr);
    // The same calls succeed once the handlers are removed, which shows that the exception ended
    // the one request and not the engine.
    EXPECT_EQ(zv_getattr("/My Files/r.txt", &st), 0);
    EXPECT_EQ(st.st_size, 8);
    EXPECT_EQ(zv_read("/My Files/r.txt", buffer, sizeof buffer, 0, nullptr), 8);
    // The read fills 8 of the 64 bytes and adds no terminator, so the string is built with its
    // length.
    EXPECT_EQ(std::string(buffer, 8), "readable");
}

}  // namespace
