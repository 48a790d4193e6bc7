// Start-up of the desktop program through its seams: the single-instance lock, the missing
// config.xml, the version gate and the automatic-login decision; the shell's error texts; start
// at login; the network-failure check. No box, question or opener ever waits.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AppTestEnv.h"
#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "drive/ZVFuse.h"
#include "platform/Autostart.h"
#include "platform/InstanceLock.h"
#include "platform/SystemVersion.h"
#include "platform/UserFolders.h"
#include "support/FileTestHelpers.h"
#include "support/SettingsTestEnv.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

// Built on the first call and never deleted, so every test here shares one home. A config.xml or
// stored account left by one test is still there for the next, which is why each test sets up the
// state it depends on.
SettingsEnv& home() {
    static SettingsEnv* env = new SettingsEnv();  // outlives the settings database that uses it
    return *env;
}

const std::string kNoServer = "http://127.0.0.1:9";  // nothing listens: sign-ins fail at once

// Runs the program's own OnInit again and again inside one process. Each start needs a lock path
// not yet taken and no windows left from the start before.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its side effect: the settings environment has to exist before the program
        // object starts.
        home();
        ASSERT_TRUE(startProgramApp());
        // The exit handler would otherwise reach the real unmount. The exit-handler test puts in
        // its own recorder and then restores this no-op.
        setForceUnmountForTests([](const std::string&) {});
        freshRuntime();
    }
    // Windows go first, then the release set by a version-gate case, so it cannot reach a later
    // test. The variable's guard goes before the folder it names.
    void TearDown() override {
        destroyShellWindows();
        Zarvex::Platform::setVersionGateReleaseForTests("");
        runtimeVar_.reset();
        runtime_.reset();
    }

    /// config.xml with these settings besides the usual ones (no update check, no server).
    void writeConfig(std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> config = {{"autocheckforupdates", "0"}};
        // Entries in extra win over the defaults: {"multimount", "1"} yields two settings, while
        // passing "autocheckforupdates" would replace the "0". The map starts afresh on each call,
        // so nothing carries over from an earlier case.
        for (const auto& [k, v] : extra) config[k] = v;
        writeWholeFile(home().deployment() / "config.xml", configXml({config}));
    }
    /// The account as the login dialog stores it.
    void storeAccount(const std::string& password, const std::string& ssoCookie = "") {
        // One record is one account. Password and cookie are set even when empty, so a case
        // without credentials says so explicitly instead of leaving the fields out.
        RecordList account{std::make_shared<RecordMap>()};
        auto& r = *account.front();
        r["url"] = kNoServer;
        r["profile"] = "user1";
        r["password"] = password;
        r["mountpoint"] = home().home() / "mnt";
        r["ssocookie"] = ssoCookie;
        // A fatal assertion leaves only this helper. The calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(Zarvex::StaticUtils::setSettings(account));
    }
    /// A runtime folder of its own: each start-up keeps its instance lock for the rest of the process.
    void freshRuntime() {
        // The old guard must go before the new one is made. Plain assignment would build the new
        // guard first and destroy the old one afterwards, and the old one's restore would then
        // overwrite the new value.
        runtimeVar_.reset();
        runtime_ = std::make_unique<TempDir>();
        runtimeVar_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_->str());
    }
    // Calls OnInit directly, without the toolkit's main loop, so a test sees the plain result:
    // false means that the program would end here.
    bool startUp() { return wxGetApp().OnInit(); }
    bool askedToMount(const SeamRecorder& seams) {
        for (const auto& n : seams.notifications)
            if (n.second.utf8_string() == "Mounting: " + kNoServer + " [user1]") return true;
        return false;
    }

    // Declared before the guard because members are destroyed in reverse order: the variable is
    // let go before its folder disappears.
    std::unique_ptr<TempDir> runtime_;
    std::unique_ptr<ScopedEnv> runtimeVar_;
};

TEST_F(StartupTest, ASecondInstanceOfTheSameUserIsRefused) {
    writeConfig({});
    // The test plays the first instance and takes the lock in this same process. Start-up must be
    // refused all the same, so a lock held by the own process counts as taken.
    ASSERT_EQ(Zarvex::Platform::acquireInstanceLock(Zarvex::Platform::instanceLockPath()),
              Zarvex::Platform::InstanceLockResult::Acquired);
    SeamRecorder seams;
    EXPECT_FALSE(startUp());
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(boxesOf(seams)[0], std::make_pair(std::string("Another instance of the drive is already running! Exit that "
                                                            "first before launching"),
                                                std::string("Duplicate Instance running")));
    // The refusal comes before any login window is made.
    EXPECT_EQ(gs_dialog, nullptr);
}

TEST_F(StartupTest, TheLockFileIsPrivateAndNeverFollowsALink) {
    const std::string path = Zarvex::Platform::instanceLockPath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(runtime_->str()));
    {
        // With umask 0 no permission bit is filtered, so 0600 can only come from the lock code
        // itself. Under a umask of 077 even a file created with 0666 would end up as 0600 and the
        // check would prove nothing.
        ScopedUmask open(0);
        ASSERT_EQ(Zarvex::Platform::acquireInstanceLock(path), Zarvex::Platform::InstanceLockResult::Acquired);
    }
    EXPECT_EQ(permissions(path), 0600);
    // Someone else's file planted as a link under the name is not opened.
    TempDir other;
    const std::string planted = runtime_->str() + "/planted.pid";
    // The link's target does not exist. An open that follows links and creates files would make
    // "victim", which the last check would notice.
    fs::create_symlink(other / "victim", planted);
    EXPECT_EQ(Zarvex::Platform::acquireInstanceLock(planted), Zarvex::Platform::InstanceLockResult::Unavailable);
    EXPECT_FALSE(fs::exists(other / "victim"));
}

TEST_F(StartupTest, ARuntimeFolderOthersMayWriteIsNotUsed) {
    // chmod ignores the umask, so the folder really becomes writable for everyone.
    ASSERT_EQ(::chmod(runtime_->str().c_str(), 0777), 0);
    EXPECT_EQ(Zarvex::Platform::runtimeFolder(), Zarvex::Platform::dataHome());
    // Nested inside the fixture's guard and gone at the end of the body, before TearDown releases
    // the outer one. An absent variable must give the same fallback as an unsuitable folder.
    ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(Zarvex::Platform::runtimeFolder(), Zarvex::Platform::dataHome());
}

TEST_F(StartupTest, WithoutConfigXmlStartUpEndsWithTheConfigurationError) {
    // Removing a file that is not there is no error, so the test does not depend on what ran
    // before. It leaves the home without config.xml; the tests that need one write it themselves.
    fs::remove(home().deployment() / "config.xml");
    SeamRecorder seams;
    EXPECT_FALSE(startUp());
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(boxesOf(seams)[0].first, "QTZV-90016-Invalid or non existent config.xml. Terminating.");
    EXPECT_EQ(boxesOf(seams)[0].second, "Error");
}

TEST_F(StartupTest, VersionGate) {
    struct Case {
        std::string release;
        int answer;           // to the question, when one is asked
        bool started;
        std::string box;      // caption of the one box, "" for none
        bool helpOpened;
    };
    // Major 14 is refused whatever the answer. Major 15 asks: No goes on, Yes opens the help page
    // and ends the start. From 16 on nothing is shown. A release without a dot has no usable
    // major, yet gets the question and not the refusal.
    const std::vector<Case> cases = {
        {"14.5.0", wxNO, false, "OS Version Not Supported", false},
        {"15.6.0", wxNO, true, "MacOS Version Not Supported", false},
        {"15.6.0", wxYES, false, "MacOS Version Not Supported", true},
        {"nodots", wxNO, true, "MacOS Version Not Supported", false},
        {"16.0.0", wxNO, true, "", false},
        {"19.6.0", wxNO, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release + (c.answer == wxYES ? " yes" : " no"));
        // Multi-mount keeps automatic login out, so an account stored by another test cannot add a
        // sign-in box to the exact counts below.
        writeConfig({{"multimount", "1"}});
        freshRuntime();
        Zarvex::Platform::setVersionGateReleaseForTests(c.release);
        SeamRecorder seams;
        // Rows without a question leave this answer unused. The recorder is new for each case, so
        // it cannot answer the next one.
        seams.boxAnswers.push_back(c.answer);
        EXPECT_EQ(startUp(), c.started);
        const auto boxes = boxesOf(seams);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].second, c.box);
        }
        // Checked in both directions: the help page must also stay closed in the rows that do not
        // expect it.
        EXPECT_EQ(!seams.launched.empty(), c.helpOpened);
        if (c.helpOpened) EXPECT_EQ(seams.launched[0], (std::vector<std::string>{"xdg-open", kInstallationHelpAddress}));
        destroyShellWindows();
    }
}

TEST_F(StartupTest, TheDesktopReportsASupportedRelease) {
    // No release is set here, so this is the value an ordinary start sees. At 16 or more the gate
    // stays silent.
    EXPECT_GE(kernelMajorFromRelease(Zarvex::Platform::versionGateRelease()), 16);
    // The major is the number before the first dot, and a leading plus sign is accepted. Without a
    // dot the result is 0 even for digits, so "15" gives 0 while "+15.1" gives 15. Text that is no
    // number also gives 0.
    for (const auto& [text, major] : std::vector<std::pair<std::string, int>>{
             {"19.6.0", 19}, {"16.0.0", 16}, {"+15.1", 15}, {"", 0}, {"15", 0}, {"x.1", 0}})
        EXPECT_EQ(kernelMajorFromRelease(text), major) << text;
}

TEST_F(StartupTest, AutomaticLoginDecision) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> config;
        std::string storedPassword;
        std::string storedSsoCookie;
        bool accountStored;
        bool autoLogin;
    };
    // By default a saved password decides. Login mode 1 needs no stored credential, and mode 2
    // accepts either a cookie or a password. Switching automatic login off, or multi-mount,
    // overrides a saved password.
    const std::vector<Case> cases = {
        {"saved password", {}, "pw1", "", true, true},
        {"no credentials", {}, "", "", true, false},
        {"device code mode", {{"loginmode", "1"}}, "", "", true, true},
        {"single sign-on with cookie", {{"loginmode", "2"}}, "", "morvix-login-user=user1,PHPSESSID=abc", true, true},
        {"single sign-on without cookie", {{"loginmode", "2"}}, "", "", true, false},
        {"single sign-on, password only", {{"loginmode", "2"}}, "pw1", "", true, true},
        {"automatic login off", {{"disableautologin", "1"}}, "pw1", "", true, false},
        {"multi-mount", {{"multimount", "1"}}, "pw1", "", true, false},
        {"no account in the database", {}, "pw1", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.config);
        storeAccount(c.storedPassword, c.storedSsoCookie);
        // Only the url row goes; profile and password stay. That alone must count as having no
        // account. The next storeAccount writes the url again.
        if (!c.accountStored) queryFile(Zarvex::FsDB::instance().path(), "DELETE FROM CONFIG WHERE NAME='url'");
        freshRuntime();
        SeamRecorder seams;
        ASSERT_TRUE(startUp());
        EXPECT_EQ(askedToMount(seams), c.autoLogin);
        ASSERT_NE(gs_dialog, nullptr);
        // With automatic login the dialog stays hidden, unless the sign-in has already failed with
        // a box, in which case it must be visible again. Without automatic login it is shown at
        // once.
        EXPECT_EQ(gs_dialog->IsShown(), !c.autoLogin || !seams.boxes.empty());
        if (c.config.count("disableautologin"))
            EXPECT_EQ(Zarvex::FsDB::instance().getConfigValue("config", "EE", "?"), "") << "the saved password stays";
        destroyShellWindows();
    }
}

TEST_F(StartupTest, StartUpCreatesTheWindowsAndRegistersTheEventTargets) {
    // Multi-mount rules out automatic login, so the login dialog is certain to be visible for the
    // checks at the end.
    writeConfig({{"multimount", "1"}});
    SeamRecorder seams;
    ASSERT_TRUE(startUp());
    for (wxWindow* w : std::initializer_list<wxWindow*>{gs_2FAdialog, gs_devAuthdialog, gs_devAuthSessionTimeoutdialog,
                                                         gs_proxyDialog, gs_dialog, gs_activityDialog, gs_notification})
        EXPECT_NE(w, nullptr);
    const std::string product = Zarvex::StaticUtils::getProductName();
    EXPECT_EQ(gs_2FAdialog->GetTitle().utf8_string(), product + ": Authentication Required");
    EXPECT_EQ(gs_devAuthdialog->GetTitle().utf8_string(), product + ": Device Authorization Code");
    EXPECT_EQ(gs_devAuthSessionTimeoutdialog->GetTitle().utf8_string(), product + ": Device Session Expired");
    EXPECT_EQ(gs_dialog->GetTitle().utf8_string(), product);
    EXPECT_EQ(gs_activityDialog->GetId(), 30001);
    EXPECT_EQ(gAppName.utf8_string(), product);
    EXPECT_TRUE(gs_dialog->IsShown());
    EXPECT_TRUE(gs_dialog->HasFlag(wxSTAY_ON_TOP));
}

TEST_F(StartupTest, TheExitHandlerForceUnmountsTheLastMountPointOnly) {
    std::vector<std::string> unmounted;
    setForceUnmountForTests([&unmounted](const std::string& mountPoint) { unmounted.push_back(mountPoint); });
    // An empty mount point means that nothing was mounted, and the handler must not call the
    // unmount at all.
    g_curMountPoint.clear();
    zvfs_exit_handler();
    EXPECT_TRUE(unmounted.empty());
    g_curMountPoint = "/media/zv drive";
    zvfs_exit_handler();
    EXPECT_EQ(unmounted, std::vector<std::string>{"/media/zv drive"});
    // The recorder holds a reference to the local vector, so it has to be replaced before the
    // vector goes out of scope.
    setForceUnmountForTests([](const std::string&) {});
    g_curMountPoint.clear();
}

TEST(ShellErrorCodes, TextsAreExact) {
    using namespace Zarvex;
    // Number and wording are spelled out in full, so a change to either fails here.
    const std::vector<std::pair<std::string, std::string>> codes = {
        {RmcAdminBlockedErrorCode().getCode(),
         "QTZV-90008-Server administrator has blocked this device. Application will exit now."},
        {InvalidUrlErrorCode().getCode(),
         "QTZV-90009-Invalid Server URL specified! URL must be of the form http://xyz or https://xyz."},
        {InvalidAccountErrorCode().getCode(), "QTZV-90010-Invalid account specified!"},
        {InvalidProxyUrlErrorCode().getCode(), "QTZV-90011-Enter proxy URL to connect!"},
        {InvalidProxyPortErrorCode().getCode(), "QTZV-90012-Enter proxy port to connect!"},
        {InvalidProxyUserErrorCode().getCode(), "QTZV-90013-Enter proxy user account name to connect!"},
        {InvalidProxyPasswordErrorCode().getCode(), "QTZV-90014-Enter proxy user account password to connect!"},
        {InvalidProxyInputErrorCode().getCode(), "QTZV-90015-Please provide URL and port for the proxy server!"},
        {ConfigNotFoundErrorCode().getCode(), "QTZV-90016-Invalid or non existent config.xml. Terminating."},
        {FailedConnectingErrorCode().getCode(),
         "QTZV-90017-Failed to mount cloud server. Verify that the credentials are correct and that the server is "
         "running."},
        {InvalidPasswordErrorCode().getCode(), "QTZV-90019-Password cannot be empty."},
        {NewVersionErrorCode().getCode(),
         "QTZV-90023-A newer version is now available. Updating is highly recommended. Download the new version and "
         "exit now?"},
        {GeneralExceptionErrorCode().getCode(), "QTZV-90024-Error : "},
    };
    for (const auto& [got, want] : codes) EXPECT_EQ(got, want);
    EXPECT_EQ(InvalidPasswordErrorCode().getName(), "InvalidPassword");
    // This text ends in " : " because the caller appends the detail, here "gone".
    EXPECT_EQ(ConnectorErrorErrorCode().getCode() + "gone", "QTZV-90020-Server Connection : gone");
}

// The whole text must match, including the leading "class ". A refused connection does not count,
// since the name had been resolved by then.
TEST(NetworkFailure, OnlyTheConnectorsClassTextsOfANameLookupMatch) {
    for (const auto& [text, match] : std::vector<std::pair<std::string, bool>>{
             {"class Poco::Net::HostNotFoundException", true},
             {"class Poco::Net::NoAddressFoundException", true},
             {"class Poco::Net::DNSException", true},
             {"Poco::Net::HostNotFoundException", false},
             {"HostNotFoundException", false},
             {"class Poco::Net::ConnectionRefusedException", false},
             {"General Exception", false},
             {"", false}})
        EXPECT_EQ(isHostNotFoundClass(text), match) << text;
}

class StartAtLogin : public ::testing::Test {
protected:
    void SetUp() override { home(); }
    // Also runs after a failed check, so no start-at-login entry is left for the next test.
    void TearDown() override { SetRunOnStartup(false); }
};

TEST_F(StartAtLogin, TurningOnWritesBothEntriesAndOffRemovesThem) {
    // A file merely created with 0644 would become 0600 under this umask. The 0644 expected below
    // therefore shows that the mode is set explicitly.
    ScopedUmask wide(077);
    EXPECT_FALSE(GetRunOnStartup());
    SetRunOnStartup(true);
    SetRunOnStartup(true);  // twice: the same files
    EXPECT_TRUE(GetRunOnStartup());
    const std::string program = Zarvex::Platform::currentExecutable();
    const std::string desktop = Zarvex::Platform::autostartDesktopPath();
    const std::string plist = Zarvex::Platform::launchAgentPlistPath();
    EXPECT_EQ(desktop, Zarvex::Platform::configHome() + "/autostart/com.zarvex.drive.desktop");
    EXPECT_EQ(plist, Zarvex::Platform::homeFolder() + "/Library/LaunchAgents/com.zarvex.drive.plist");
    EXPECT_EQ(readWholeFile(desktop), autostartDesktopEntry(program));
    // The comparison above uses the same generator on both sides, so this pins the Exec line
    // independently. It relies on the test program's path having no character that needs escaping.
    EXPECT_NE(readWholeFile(desktop).find("\nExec=\"" + program + "\"\n"), std::string::npos);
    EXPECT_EQ(readWholeFile(plist), launchAgentPlist(program));
    EXPECT_EQ(permissions(desktop), 0644);
    EXPECT_EQ(permissions(plist), 0644);
    SetRunOnStartup(false);
    EXPECT_FALSE(GetRunOnStartup());
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(plist));
    SetRunOnStartup(false);  // nothing there: nothing happens
}

TEST_F(StartAtLogin, ThePathIsQuotedInTheEntryAndEscapedInTheList) {
    // Two layers apply. Quoting puts a backslash before a double quote, backtick, dollar sign or
    // backslash; the entry's string rules then double every backslash. One backslash thus becomes
    // two and then four, and a dollar sign ends up behind two. A percent sign is doubled because a
    // single one starts a field code.
    for (const auto& [path, exec] : std::vector<std::pair<std::string, std::string>>{
             {"/opt/Zarvex Drive/zarvexdrive", "Exec=\"/opt/Zarvex Drive/zarvexdrive\"\n"},
             {"/opt/a\"b/z", "Exec=\"/opt/a\\\\\"b/z\"\n"},
             {"/opt/$HOME`x`/z", "Exec=\"/opt/\\\\$HOME\\\\`x\\\\`/z\"\n"},
             {"/opt/a\\b/z", "Exec=\"/opt/a\\\\\\\\b/z\"\n"},
             {"/opt/100%/z", "Exec=\"/opt/100%%/z\"\n"}}) {
        const std::string entry = autostartDesktopEntry(path);
        // The line break in front ties the match to the start of a line.
        EXPECT_NE(entry.find("\n" + exec), std::string::npos) << path << "\n" << entry;
    }
    // The rest of the path would become a key of its own in the entry, so the generator returns an
    // empty text instead.
    EXPECT_EQ(autostartDesktopEntry("/opt/a\nX-Evil=1/z"), "") << "a line break cannot be written in an entry";
    const std::string plist = launchAgentPlist("/opt/a&b/<z>");
    EXPECT_NE(plist.find("<key>Program</key><string>/opt/a&amp;b/&lt;z&gt;</string>"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC", 0), 0u);
    EXPECT_NE(plist.find("<key>Label</key><string>com.zarvex.drive</string><key>RunAtLoad</key><true/>"),
              std::string::npos);
    // The list ends with its closing tag, with no line break after it.
    EXPECT_EQ(plist.back(), '>');
}

}  // namespace
