// The application object's sign-in, mount, logout, remote-command and desktop flows against an
// in-process zvtestserver, with a real FUSE mount where a flow mounts. Boxes, notifications and
// the desktop opener are recorded through the seams, so nothing waits on a person.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "AppTestEnv.h"
#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "drive/FuseLayer.h"
#include "drive/FuseThread.h"
#include "drive/ZVFuse.h"
#include "support/EngineTestEnv.h"

using namespace zvtest;
using namespace Zarvex;
namespace fs = std::filesystem;

namespace {

// Drives the application object through sign-in, mounting, logout, desktop openers and remote
// commands, and judges it by recorded boxes and launches, stored settings, files and mount state.
// The fixture lets the engine fixture set itself up, then creates the login dialog and the
// notification window that the flows reach through globals. A test prepares settings, server
// replies or queued commands, holds a SeamRecorder while the flow runs, and then compares what was
// recorded. The application object and several singletons outlive a single test, so set-up and
// teardown put their flags back.
const std::string kClientId = "shell-client-1";

class AppFlowTest : public EngineTest {
protected:
    // The client id here is the one under which the tests queue remote commands at the server, so
    // the two must stay equal.
    std::map<std::string, std::string> extraSettings() override {
        return {{"mountpoint", mountPoint()},
                {"cachevalidationseconds", "3600"},
                {"RMC_CLIENT_ID", kClientId},
                {"autocheckforupdates", "0"}};
    }
    // Adds user3, whose sign-in needs a second factor, to the accounts the engine fixture already
    // offers. Since its code is 424242, "000000" serves as the rejected one.
    Options serverOptions() override {
        Options o = EngineTest::serverOptions();
        Account twoFactor = testServerAccount("user3", "pw3");
        twoFactor.twoFactorCode = "424242";
        o.accounts.push_back(twoFactor);
        return o;
    }
    // The flows under test do the signing in. Tests that need a session without a mount call
    // signIn() themselves.
    bool signInAtSetUp() override { return false; }

    void SetUp() override {
        ASSERT_TRUE(startProgramApp());
        ASSERT_TRUE(fs::exists("/dev/fuse")) << "/dev/fuse is missing: the drive cannot be mounted here";
        // FUSE mounts onto an existing directory, so it has to be there before any flow mounts.
        fs::create_directories(mountPoint());
        EngineTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // Set anew for each test, because the test with a held file lowers it to 200 ms.
        FuseThread::setStopSliceForTests(std::chrono::milliseconds(2000));
        // Replaces the forced unmount with nothing, so a busy volume stays up, as the test with a
        // held file needs.
        setForceUnmountForTests([](const std::string&) {});
        // The dialog comes first because it is the parent of the notification window.
        gs_dialog = new MyDialog(nullptr, -1, "login");
        gs_notification = new WxNotificationDialog(gs_dialog, -1, "toast", wxDefaultPosition, wxDefaultSize, 0);
        // A stored block would make the next automatic sign-in refuse to mount, so it is cleared
        // both here and in teardown.
        FsDB::instance().setConfigValue("config", "adminblocked", "");
        ZVFuse::instance().setOpenExplorerOnStartup(true);
        app().loadCustomData();
        // There is one MyApp per test program, so a silent flag set by an earlier test would
        // otherwise swallow this test's first opening.
        app().m_silent = false;
    }
    // The order matters: the volume goes first, while the windows and the engine fixture's server
    // and folders still exist. A mount left behind is reported as a failure and then forced away,
    // so that the next test does not inherit it.
    void TearDown() override {
        ZVFuse::instance().unMount();
        EXPECT_FALSE(FuseLayer::isMounted(mountPoint())) << "a mount was left behind";
        if (FuseLayer::isMounted(mountPoint())) FuseLayer::unmount(mountPoint(), true);
        destroyShellWindows();
        FsDB::instance().setConfigValue("config", "adminblocked", "");
        EngineTest::TearDown();
    }

    MyApp& app() { return wxGetApp(); }
    std::string mountPoint() { return dir_.str() + "/mnt"; }
    // The caption expected on the connection's own boxes: the product name followed by the
    // server's address in brackets.
    std::string caption() { return StaticUtils::getProductName() + " (" + server().baseUrl() + ")"; }
    // Mounting can finish after the sign-in call has returned, so this waits up to 30 seconds for
    // the drive's own flag. The mount point is then asked as well, since the flag alone would not
    // prove that a volume is there.
    bool mounted() {
        return eventually([] { return ZVFuse::instance().isMounted(); }, std::chrono::seconds(30)) &&
               FuseLayer::isMounted(mountPoint());
    }
    /// Signs in and mounts as the login buttons do.
    void mountAsUser(SeamRecorder&) {
        // The recorder the caller had to pass is already in place, so the opening of the drive is
        // recorded instead of starting a program. A failed assertion leaves only this helper; the
        // calling test carries on.
        ASSERT_TRUE(app().setupDrive({}, false));
        ASSERT_TRUE(mounted()) << "the mount did not come up";
    }
    // Compares the whole argument list, so a target split into several arguments does not match.
    bool launchedOpen(const SeamRecorder& seams, const std::string& target) {
        return std::find(seams.launched.begin(), seams.launched.end(), std::vector<std::string>{"xdg-open", target}) !=
               seams.launched.end();
    }
    std::vector<std::string> activities() {
        // The map is ordered by message id, so the lines come out in id order.
        std::map<int, std::string> all;
        app().getActivityMessages(all);
        std::vector<std::string> out;
        for (const auto& [id, text] : all) out.push_back(text);
        return out;
    }
    /// Whether an activity line ("<when> : <text> # <type>") holds exactly text.
    bool hasActivity(const std::string& text) {
        // The separators on both sides are part of the search: "Verifying server" alone would not
        // match the line about verifying connection and authentication.
        for (const std::string& line : activities())
            if (line.find(" : " + text + " # ") != std::string::npos) return true;
        return false;
    }
};

// ---------------------------------------------------------------- sign-in outcomes

TEST_F(AppFlowTest, RefusedPasswordShowsTheServersTextAndRaisesTheLoginDialog) {
    writeConfig({{"password", "wrong"}});
    SeamRecorder seams;
    EXPECT_FALSE(app().setupDrive({}, false));
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_FALSE(seams.boxes[0].message.empty());
    EXPECT_EQ(seams.boxes[0].caption.utf8_string(), caption());
    EXPECT_TRUE(seams.boxes[0].style & wxICON_ERROR);
    EXPECT_TRUE(gs_dialog->IsShown());
    EXPECT_TRUE(gs_dialog->HasFlag(wxSTAY_ON_TOP));
    // The mounting notification goes out before the server has answered, so a refused sign-in has
    // one too.
    ASSERT_EQ(seams.notifications.size(), 1u);
    EXPECT_EQ(seams.notifications[0].second.utf8_string(), "Mounting: " + server().baseUrl() + " [user1]");
    EXPECT_TRUE(hasActivity("Verifying server connection and authentication"));
    EXPECT_FALSE(ZVFuse::instance().isMounted());
}

TEST_F(AppFlowTest, WithoutAProfileNothingIsTried) {
    writeConfig({{"profile", ""}});
    SeamRecorder seams;
    // True here means that there is no failure to report, not that a drive is mounted. The empty
    // request list shows that the server was never contacted.
    EXPECT_TRUE(app().setupDrive({}, false));
    EXPECT_TRUE(seams.boxes.empty());
    EXPECT_TRUE(seams.notifications.empty());
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(AppFlowTest, MutedMessagesPostNoMountingNotification) {
    writeConfig({{"password", "wrong"}});
    // Muting silences the notification but not the error box. The flag is global and is reset when
    // the shell windows are destroyed.
    g_muteMessages = true;
    SeamRecorder seams;
    EXPECT_FALSE(app().setupDrive({}, false));
    EXPECT_TRUE(seams.notifications.empty());
    EXPECT_EQ(seams.boxes.size(), 1u);
}

TEST_F(AppFlowTest, ASecondFactorWaitsWithoutABoxAndARejectedCodeShowsTheServersText) {
    writeConfig({{"profile", "user3"}, {"password", "pw3"}});
    SeamRecorder seams;
    // As with the empty profile, true does not mean mounted: the sign-in is waiting for its code.
    // The call below continues this pending sign-in, so it has to come second.
    EXPECT_TRUE(app().setupDrive({}, false));
    EXPECT_TRUE(seams.boxes.empty());
    EXPECT_FALSE(ZVFuse::instance().isMounted());

    EXPECT_FALSE(app().setupDrive2FA("000000"));
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].caption.utf8_string(), caption());
    EXPECT_FALSE(gs_dialog->IsShown()) << "a rejected code does not raise the login dialog";
}

TEST_F(AppFlowTest, AnUnknownHostRetriesQuietlyUntilTheUserSignsIn) {
    // The .invalid domain is reserved and never resolves, so the host lookup fails on any network.
    writeConfig({{"url", "https://zarvex-drive-test.invalid"}});
    SeamRecorder seams;
    EXPECT_FALSE(app().setupDrive({}, true));  // start-up's automatic sign-in
    EXPECT_TRUE(seams.boxes.empty());
    // A failed automatic sign-in leaves only this flag as its trace; no box appears and the login
    // dialog stays hidden.
    EXPECT_TRUE(g_b_StartRetryNetworkConnection);
    EXPECT_FALSE(gs_dialog->IsShown());

    EXPECT_FALSE(app().setupDrive({}, false));  // the user's own
    // The user's own attempt ends the quiet retrying and reports the same failure in a box.
    EXPECT_FALSE(g_b_StartRetryNetworkConnection);
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].message.utf8_string(),
              "Trouble connecting to network. Please check network connection and then re-connect manually");
    EXPECT_TRUE(gs_dialog->IsShown());

    EXPECT_FALSE(app().setupDrive({}, true));  // once the user has signed in, every failure is told
    // The count is cumulative: one box from the user's attempt and one from this automatic one,
    // which was quiet before the user had signed in.
    EXPECT_EQ(seams.boxes.size(), 2u);
    EXPECT_FALSE(g_b_StartRetryNetworkConnection);
}

// ---------------------------------------------------------------- mount and logout

TEST_F(AppFlowTest, SignInMountsOpensTheDriveAndLogoutUnmountsBeforeTheCacheGoes) {
    serverWrite("/user1/a.txt", "from the server");
    SeamRecorder seams;
    mountAsUser(seams);
    EXPECT_EQ(g_curMountPoint, mountPoint());
    EXPECT_TRUE(launchedOpen(seams, mountPoint()));
    EXPECT_TRUE(app().isMounted());
    // The drive's "/My Files" folder is the account's folder on the server, here "/user1".
    EXPECT_EQ(readWholeFile(mountPoint() + "/My Files/a.txt"), "from the server");
    // Written just before the logout, so the upload may or may not have happened by then.
    writeWholeFile(mountPoint() + "/My Files/b.txt", "not yet sent");
    // The path is taken and its existence checked before the logout, so that its absence
    // afterwards proves a deletion.
    const std::string cache = ZVUtil::instance().getCachePath(false);
    ASSERT_TRUE(fs::exists(cache));

    app().clearCacheAndUnmount();
    EXPECT_FALSE(app().isMounted());
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
    EXPECT_FALSE(fs::exists(cache));
    const auto copies = recoveredFiles();
    // Either place will do: the file reached the server in time, or a copy was put among the
    // recovered files.
    const bool kept = serverHas("/user1/b.txt") ||
                      std::any_of(copies.begin(), copies.end(), [](const std::string& f) { return f.find("b.txt") != std::string::npos; });
    EXPECT_TRUE(kept) << "the unsent change was lost";
}

TEST_F(AppFlowTest, LogoutNeverDeletesTheCacheUnderAVolumeStillServingAnOpenFile) {
    serverWrite("/user1/held.txt", "held open");
    SeamRecorder seams;
    mountAsUser(seams);
    // Lowered only after the mount is up; with the 2000 ms from SetUp the logout would wait longer
    // on the busy volume.
    FuseThread::setStopSliceForTests(std::chrono::milliseconds(200));  // give up on the busy volume soon
    // The open descriptor keeps the volume busy, and the one-byte read proves that the file is
    // really being served before the logout starts.
    const int fd = ::open((mountPoint() + "/My Files/held.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char first = 0;
    ASSERT_EQ(::read(fd, &first, 1), 1);
    const std::string cache = ZVUtil::instance().getCachePath(false);
    ASSERT_TRUE(fs::exists(cache));

    // The logout must return although the volume cannot go yet, and must then leave the cache
    // alone, because the open file may still be read from it.
    app().clearCacheAndUnmount();
    EXPECT_TRUE(app().isMounted()) << "the volume still serves the open file";
    EXPECT_TRUE(fs::exists(cache)) << "the cache was deleted under a live volume";
    ::close(fd);
    // No second logout is requested: once the descriptor is closed, the pending unmount completes
    // by itself.
    EXPECT_TRUE(eventually([] { return !ZVFuse::instance().isMounted(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
}

TEST_F(AppFlowTest, LogoutUnmountsEvenWithoutAStoredAccount) {
    SeamRecorder seams;
    mountAsUser(seams);
    // The account disappears while the drive is up, so the logout cannot depend on stored settings
    // to find out that there is something to unmount.
    ZVFuse::instance().deleteSavedPassword();
    ASSERT_TRUE(ZVFuse::instance().isConfigEmpty());
    app().clearCacheAndUnmount();
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
    EXPECT_FALSE(app().isMounted());
}

TEST_F(AppFlowTest, TheSilentSwitchSwallowsTheFirstOpeningOnly) {
    app().m_silent = true;
    SeamRecorder seams;
    mountAsUser(seams);
    EXPECT_TRUE(seams.launched.empty());
    // The opening after the mount used up the silent flag, so this explicit one goes through.
    app().openDrive();
    EXPECT_EQ(seams.launched, (std::vector<std::vector<std::string>>{{"xdg-open", mountPoint()}}));
}

// ---------------------------------------------------------------- desktop glue

TEST_F(AppFlowTest, OpenersStartTheDesktopOpenerWithOneArgument) {
    signIn();
    // The blank in the path shows that it reaches the opener as one argument, and the trailing
    // slash must survive. Nothing is mounted here; the openers take the global as it is.
    g_curMountPoint = "/media/zv drive/";
    SeamRecorder seams;
    app().openWebsite();
    app().openLogFolder();
    app().openRecoveredFolder();
    app().openDrive();
    const std::vector<std::vector<std::string>> want = {{"xdg-open", server().baseUrl()},
                                                        {"xdg-open", StaticUtils::getDataFolder()},
                                                        {"xdg-open", ZVFuse::instance().getRecoveredFolderPath()},
                                                        {"xdg-open", "/media/zv drive/"}};
    EXPECT_EQ(seams.launched, want);
}

TEST_F(AppFlowTest, SearchResultsOpenOnlyUnderTheMountPointInUse) {
    signIn();
    g_curMountPoint = "/media/zv drive/";
    struct Case {
        std::string dirpath;
        std::string opened;  // "" = nothing
    };
    // The account's folder "/user1" becomes "My Files" under the mount point, without doubling its
    // trailing slash. Quotes and "$(name)" arrive literally in a single argument. Paths that climb
    // out with ".." start nothing.
    const std::vector<Case> cases = {
        {"/user1/docs", "/media/zv drive/My Files/docs"},
        {"/user1/a \"quoted\" $(name)", "/media/zv drive/My Files/a \"quoted\" $(name)"},
        {"/user1/../../../etc", ""},
        {"/user1/docs/../../../../root", ""},
    };
    for (const Case& c : cases) {
        // A new recorder for each row keeps the launches of one path from counting for the next.
        SeamRecorder seams;
        MyApp::openSearchResult({{"dirpath", c.dirpath}});
        if (c.opened.empty()) {
            EXPECT_TRUE(seams.launched.empty()) << c.dirpath;
        } else {
            EXPECT_EQ(seams.launched, (std::vector<std::vector<std::string>>{{"xdg-open", c.opened}})) << c.dirpath;
        }
        EXPECT_TRUE(seams.boxes.empty());
    }
}

// ---------------------------------------------------------------- update check

TEST_F(AppFlowTest, TheUpdateCheckOffersANewerVersionAndTellsWhenAskedThatThereIsNone) {
    const fs::path custom = engineSettingsHome().deployment() / "custom.xml";
    const std::string updatePath = "/pelvane2/macupdate.xml";
    // The settings folder is shared by the tests of this program, so the file is removed again at
    // the end.
    writeWholeFile(custom, configXml({{{"macupdateurl", server().baseUrl() + updatePath}}}));
    // Replaces the server's reply before each row, so the check sees just that row's version.
    auto publish = [&](const std::string& version) {
        server().script(updatePath, {200,
                                     {{"Content-Type", "text/xml"}},
                                     "<?xml version=\"1.0\"?><root><info><version>" + version +
                                         "</version><macupdateurl>https://127.0.0.1/download</macupdateurl></info></root>"});
    };
    struct Case {
        std::string version;
        bool told;
        int answer;
        std::string caption;  // of the one box, "" for none
        bool opened;
    };
    const std::vector<Case> cases = {
        {"99.0.0.0", false, wxYES, gAppName.utf8_string(), true},
        {"99.0.0.0", true, wxNO, gAppName.utf8_string(), false},
        {"0.0.0.1", true, wxOK, "No Updates Available", false},
        {"0.0.0.1", false, wxOK, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + (c.told ? " told" : " quiet"));
        publish(c.version);
        SeamRecorder seams;
        // The last row shows no box, so its answer stays unused; it goes away with this row's
        // recorder.
        seams.boxAnswers.push_back(c.answer);
        app().checkForUpdates(c.told);
        if (c.caption.empty()) {
            EXPECT_TRUE(seams.boxes.empty());
        } else {
            ASSERT_EQ(seams.boxes.size(), 1u);
            EXPECT_EQ(seams.boxes[0].caption.utf8_string(), c.caption);
        }
        if (c.version == "99.0.0.0") EXPECT_EQ(seams.boxes[0].message.utf8_string(), NewVersionErrorCode().getCode());
        EXPECT_EQ(launchedOpen(seams, "https://127.0.0.1/download"), c.opened);
    }
    fs::remove(custom);
}

// ---------------------------------------------------------------- remote commands

TEST_F(AppFlowTest, AnAdminMessageIsShownAndRecorded) {
    signIn();
    server().queueRmcCommand(kClientId, {"", RMC_DISPLAY_MESSAGE_KEY, "Maintenance at noon", ""});
    // Both commands are handled by the one call below, so the single box also shows that this one
    // is passed over.
    server().queueRmcCommand(kClientId, {"", "10008", "ignored", ""});
    SeamRecorder seams;
    app().doRmcCommandProcessing();
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(boxesOf(seams)[0], std::make_pair(std::string("Maintenance at noon"), caption()));
    EXPECT_TRUE(seams.boxes[0].style & wxICON_INFORMATION);
    EXPECT_TRUE(hasActivity("ADMIN Message :Maintenance at noon"));
    EXPECT_FALSE(app().m_adminBlocked);
}

TEST_F(AppFlowTest, ABlockDuringSignInRefusesTheMount) {
    // Queued before the sign-in, because setupDrive polls for commands itself before it mounts.
    server().queueRmcCommand(kClientId, {"", RMC_LOGIN_BLOCKED_KEY, "", ""});
    SeamRecorder seams;
    EXPECT_FALSE(app().setupDrive({}, false));
    ASSERT_EQ(seams.boxes.size(), 1u);
    // A block without a text of its own shows the general blocked message; one with a text shows
    // the connector prefix followed by that text, as in the next test.
    EXPECT_EQ(boxesOf(seams)[0], std::make_pair(RmcAdminBlockedErrorCode().getCode(), std::string("Failed To Mount Drive")));
    EXPECT_FALSE(ZVFuse::instance().isMounted());
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
}

TEST_F(AppFlowTest, ABlockWhileMountedUnmountsAndLastsUntilTheUserSignsInAgain) {
    SeamRecorder seams;
    mountAsUser(seams);
    server().queueRmcCommand(kClientId, {"", RMC_LOGIN_BLOCKED_KEY, "device lost", ""});
    app().doRmcCommandProcessing();
    const std::string text = ConnectorErrorErrorCode().getCode() + "device lost";
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(boxesOf(seams)[0], std::make_pair(text, caption()));
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
    EXPECT_FALSE(app().isMounted());

    // The command was acknowledged, yet an automatic sign-in (start-up, the retry timer) still refuses.
    EXPECT_FALSE(app().setupDrive({}, true));
    ASSERT_EQ(seams.boxes.size(), 2u);
    // The stored text is shown again, but under the mount failure's caption, because this time a
    // sign-in was refused rather than a running drive stopped.
    EXPECT_EQ(boxesOf(seams)[1], std::make_pair(text, std::string("Failed To Mount Drive")));
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));

    // The user's own sign-in whose poll carries no block mounts again, and the block is gone.
    EXPECT_TRUE(app().setupDrive({}, false));
    EXPECT_TRUE(mounted());
    // With "?" as the fallback, a row that does not exist would not pass for one that was emptied.
    EXPECT_EQ(FsDB::instance().getConfigValue("config", "adminblocked", "?"), "");
}

TEST_F(AppFlowTest, ARemoteWipeRemovesCacheRecoveredAndStoredCredentials) {
    // The settings are changed in place through the first record and written back, so that the
    // credential rows are filled before the wipe. The loop further down asserts this; otherwise
    // finding them empty afterwards would prove nothing.
    RecordList account = StaticUtils::getAllSettings(false);
    (*account.front())["devauthcode"] = "DEV-111111";
    (*account.front())["ssocookie"] = "morvix-login-user=user1,PHPSESSID=abc";
    ASSERT_TRUE(StaticUtils::setSettings(account));
    SeamRecorder seams;
    mountAsUser(seams);
    serverWrite("/user1/cached.txt", "cached");
    // Reading through the drive gives the cache some content for the wipe to remove.
    EXPECT_EQ(readWholeFile(mountPoint() + "/My Files/cached.txt"), "cached");
    const std::string cache = ZVUtil::instance().getCachePath(false);
    writeWholeFile(recovered() + "/My Files/old.txt", "an earlier copy");
    for (const char* row : {"EE", "DD", "SSO"}) ASSERT_NE(FsDB::instance().getConfigValue("config", row, ""), "") << row;

    server().queueRmcCommand(kClientId, {"", RMC_WIPE_AND_ABORT_LOGIN_KEY, "", ""});
    app().doRmcCommandProcessing();
    EXPECT_EQ(seams.boxes.size(), 1u);
    // A wipe blocks as well, so a later automatic sign-in would be refused too.
    EXPECT_TRUE(app().m_adminBlocked);
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(recoveredFiles().empty());
    for (const char* row : {"EE", "DD", "SSO"}) EXPECT_EQ(FsDB::instance().getConfigValue("config", row, "?"), "") << row;
}

TEST_F(AppFlowTest, AWipeWhileNotMountedStillWipes) {
    signIn();
    writeWholeFile(recovered() + "/My Files/old.txt", "an earlier copy");
    server().queueRmcCommand(kClientId, {"", RMC_WIPE_AND_ABORT_LOGIN_KEY, "stolen", ""});
    SeamRecorder seams;
    app().doRmcCommandProcessing();
    EXPECT_TRUE(seams.boxes.empty()) << "nothing to unmount: the sign-in under way reports it";
    // The text is kept here for the sign-in to show, since no box appeared.
    EXPECT_EQ(app().m_adminBlockedMessage, ConnectorErrorErrorCode().getCode() + "stolen");
    EXPECT_TRUE(recoveredFiles().empty());
}

TEST_F(AppFlowTest, LogsAndConfigurationCommands) {
    signIn();
    const std::string data = StaticUtils::getDataFolder();
    std::string product = StaticUtils::getProductName();
    // The log's file name is the product name without blanks, so the blanks are removed before
    // ".log" is added.
    product.erase(std::remove(product.begin(), product.end(), ' '), product.end());
    const std::string log = (fs::path(data) / (product + ".log")).string();
    writeWholeFile(log, "a log line\n");
    // The target folder must exist beforehand: fs::is_empty throws on a path that does not.
    fs::create_directories(server().localPath("/user1/logs"));
    // Starts from a known value, so that a change can only come from the commands below.
    ZVFuse::instance().setMuteMessages(false);

    server().queueRmcCommand(kClientId, {"", RMC_SEND_LOGS, "", "/user1/logs"});
    server().queueRmcCommand(kClientId, {"", RMC_APPLY_CONFIG, "", "<root><other><drivemutemessages>1</drivemutemessages></other></root>"});
    // Neither this text nor the payload before it may change a setting, raise a box or keep the
    // logs from being sent.
    server().queueRmcCommand(kClientId, {"", RMC_APPLY_CONFIG, "", "not xml at all"});
    SeamRecorder seams;
    app().doRmcCommandProcessing();
    EXPECT_FALSE(fs::is_empty(server().localPath("/user1/logs"))) << "the logs did not arrive";
    EXPECT_FALSE(ZVFuse::instance().getMuteMessages()) << "a payload without a winostrel record changes nothing";

    server().queueRmcCommand(kClientId,
                             {"", RMC_APPLY_CONFIG, "", "<root><winostrel><drivemutemessages>1</drivemutemessages></winostrel></root>"});
    // The same setting now sits in a winostrel record and takes effect, which shows that the
    // record's name decided the earlier case.
    app().doRmcCommandProcessing();
    EXPECT_TRUE(ZVFuse::instance().getMuteMessages());
    EXPECT_TRUE(seams.boxes.empty());
    // The drive object is a singleton, so the muted state would reach later tests if it were left
    // set.
    ZVFuse::instance().setMuteMessages(false);
    fs::remove(log);
}

}  // namespace
