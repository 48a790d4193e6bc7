// The commands that end a session on a real mount: Clear Cache, Logout and the exit command.
// A pending change is held in the journal (its replay held back) while the command runs; whatever
// the user answers, the change reaches the server or Recovered, and no mount is left behind.

#include "shell/ActivityViewer.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/MyTaskBarIcon.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"

#include "drive/FuseLayer.h"
#include "engine/ZVJournal.h"

#include "support/DriveTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"

#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/msgdlg.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using namespace Zarvex;

// Runs session-ending commands against a mounted drive while one change is still waiting to be
// uploaded. writePending takes a replay hold and then writes the file, answer scripts the message
// boxes and lets go of the hold at a final Yes, and expectKept looks for the bytes afterwards. The
// hold lives in the fixture because the message box callback, the test body and teardown can each
// release it.
class SessionEndTest : public zvtest::DriveTest {
protected:
    std::map<std::string, std::string> extraSettings() override {
        auto settings = DriveTest::extraSettings();
        settings["openexploreronstartup"] = "0";
        return settings;
    }
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        DriveTest::SetUp();
    }
    void TearDown() override {
        // The hold goes first, so that the replay is no longer held back while the drive is taken
        // down. The empty SubsystemWindows then replaces hooks that may refer to local variables
        // of the finished test.
        hold_.reset();
        installSubsystemWindows({});
        DriveTest::TearDown();
        // Windows that were destroyed are deleted in this idle pass. Teardown also runs after a
        // failed setup, when there may be no application object.
        if (wxTheApp) wxTheApp->ProcessIdle();
    }

    /// Writes a file on the volume whose upload stays pending until the hold is released.
    void writePending(const std::string& name, const std::string& bytes) {
        // The hold must exist before the write; otherwise the replay could send the change before
        // the command under test runs.
        hold_ = std::make_unique<ZVJournal::ReplayHold>("/My Files", std::chrono::seconds(30));
        zvtest::writeWholeFile(at("/My Files/" + name), bytes);
        ASSERT_TRUE(ZVFuse::instance().isUploadInProgress());
    }
    /// The change reached the server or a Recovered copy, byte for byte.
    void expectKept(const std::string& name, const std::string& bytes) {
        const std::string onServer = "/user1/" + name;
        // A file of the right name is not enough: with other contents on the server, the search
        // goes on among the recovered copies.
        if (serverHas(onServer) && serverRead(onServer) == bytes) return;
        const auto files = recoveredFiles();
        bool found = false;
        // The name only has to occur somewhere in the recovered path, so a copy with something
        // added to its name still counts, but its bytes must match exactly.
        for (const auto& f : files)
            if (f.find(name) != std::string::npos && zvtest::readWholeFile(recovered() + f) == bytes) found = true;
        EXPECT_TRUE(found) << name << " is neither on the server nor in Recovered";
    }
    /// Boxes take these answers in turn; a last Yes also lets the held replay go on, as it would
    /// have gone on all along without the hold (the command then ends the session while the
    /// replay may still run: the change must reach the server or Recovered either way).
    void answer(zvtest::SeamRecorder& seams, std::deque<int> answers) {
        // The callback owns its copy of the answers and uses it up, so each call of answer starts
        // a new script. The recorder is held by reference and must outlive the boxes; its list
        // keeps growing across scripts.
        Seams::ForTests::setMessageBox([this, &seams, answers](const Seams::MessageBoxCall& call) mutable {
            seams.boxes.push_back(call);
            const int given = answers.empty() ? wxYES : answers.front();
            if (!answers.empty()) answers.pop_front();
            // With {wxYES, wxYES} the first Yes leaves the hold in place and the second releases
            // it. A script that ends in No keeps the change pending, and a box beyond the end of
            // the script gets Yes and releases the hold too.
            if (answers.empty() && given == wxYES) hold_.reset();
            return given;
        });
    }
    void command(MyTaskBarIcon& icon, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        // The handler runs inside this call, so boxes it opens directly are already recorded when
        // command returns.
        icon.ProcessEvent(event);
    }

    std::unique_ptr<ZVJournal::ReplayHold> hold_;
};

TEST_F(SessionEndTest, ClearCacheAsksAndKeepsThePendingChangeInRecovered) {
    writePending("pending.txt", "unsent words");
    MyTaskBarIcon icon;
    zvtest::SeamRecorder seams;
    // The first command uses up one No; the second takes the Yes and the last No. That makes three
    // boxes, and the hold is still in place for the round after.
    answer(seams, {wxNO, wxYES, wxNO});
    command(icon, MyTaskBarIcon::ID_CLEAR_CACHE);  // No to the first question
    command(icon, MyTaskBarIcon::ID_CLEAR_CACHE);  // Yes, then No to the pending changes
    EXPECT_TRUE(ZVFuse::instance().isMounted()) << "No changes nothing";
    EXPECT_TRUE(ZVFuse::instance().isUploadInProgress());
    ASSERT_EQ(seams.boxes.size(), 3u);
    EXPECT_EQ(seams.boxes[0].caption, "Clear Local Cache");
    EXPECT_EQ(seams.boxes[0].message, "Close all open documents and press YES when ready");
    EXPECT_NE(seams.boxes[2].message.Find("Recovered"), wxNOT_FOUND);

    answer(seams, {wxYES, wxYES});
    command(icon, MyTaskBarIcon::ID_CLEAR_CACHE);
    expectKept("pending.txt", "unsent words");
    std::vector<wxString> told;
    for (const auto& [title, text] : seams.notifications) told.push_back(text);
    EXPECT_NE(std::find(told.begin(), told.end(), "Cache cleared"), told.end());
    // The drive may come back only after the command has returned, hence the wait.
    ASSERT_TRUE(zvtest::eventually([] { return ZVFuse::instance().isMounted(); }, std::chrono::seconds(30)))
        << "the drive is set up again";
}

TEST_F(SessionEndTest, LogoutWithPendingChangesAsksAndThenKeepsThem) {
    writePending("logout.txt", "kept at logout");
    MyTaskBarIcon icon;
    zvtest::SeamRecorder seams;
    answer(seams, {wxNO});
    command(icon, MyTaskBarIcon::ID_LOGOUT);
    EXPECT_TRUE(ZVFuse::instance().isMounted());
    answer(seams, {wxYES});
    command(icon, MyTaskBarIcon::ID_LOGOUT);
    EXPECT_TRUE(zvtest::eventually([this] { return !FuseLayer::isMounted(mountPoint()); }));
    expectKept("logout.txt", "kept at logout");
    // One box for each logout: the recorder counts across both scripts.
    EXPECT_EQ(seams.boxes.size(), 2u);
}

// Adds the program's main windows and the event bridge to the mounted drive, because onExit works
// on these globals as well as on the drive.
class ExitTest : public SessionEndTest {
protected:
    void SetUp() override {
        SessionEndTest::SetUp();
        // A fatal assertion in the base setup returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        gs_dialog = new MyDialog(nullptr, -1, "ZarvexDrive");
        gs_activityDialog = new ActivityViewer(-1, nullptr, 30001, "Upload Queue");
        gs_notification = new WxNotificationDialog(gs_dialog, -1, "ZarvexDrive", wxDefaultPosition, wxDefaultSize, 0);
        setUiEventTarget(UiEventTarget::LoginDialog, gs_dialog);
        installWxUiEventBridge();
    }
    void TearDown() override {
        // The bridge goes before the windows, so that it cannot deliver an event to one being
        // destroyed. After a completed exit the globals are already null and the loop skips them.
        teardownWxUiEventBridge();
        for (wxWindow* w : std::initializer_list<wxWindow*>{gs_dialog, gs_activityDialog, gs_notification})
            if (w) w->Destroy();
        gs_dialog = nullptr;
        gs_activityDialog = nullptr;
        gs_notification = nullptr;
        SessionEndTest::TearDown();
    }
};

TEST_F(ExitTest, NoKeepsEverythingAndAsksAgainNextTime) {
    writePending("stay.txt", "still here");
    zvtest::SeamRecorder seams;
    answer(seams, {wxNO, wxNO});
    // The second round shows that a refused exit leaves no state behind that would suppress the
    // question: two calls must give two boxes.
    for (int round = 0; round < 2; ++round) zvtest::shellApp().onExit();
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[0].caption, "Confirm Exit?");
    EXPECT_EQ(seams.boxes[0].style, wxYES_NO | wxICON_QUESTION);
    EXPECT_NE(seams.boxes[0].message.Find("Changes are being uploaded back to your system"), wxNOT_FOUND);
    EXPECT_TRUE(seams.exits.empty());
    EXPECT_NE(gs_dialog, nullptr);
    EXPECT_NE(gs_activityDialog, nullptr);
    EXPECT_NE(gs_notification, nullptr);
    EXPECT_TRUE(ZVFuse::instance().isMounted());
    EXPECT_TRUE(FuseLayer::isMounted(mountPoint()));
    EXPECT_TRUE(ZVFuse::instance().isUploadInProgress());
}

TEST_F(ExitTest, YesStopsThePostersBeforeTheWindowsAndLosesNothing) {
    writePending("exit.txt", "saved on the way out");
    struct Seen {
        // The starting values are the failing ones, so a hook that is never called cannot let the
        // test pass.
        bool dialogAlive = false;
        bool postQueued = true;
        bool mountedWhenWindowsGo = true;
        std::vector<std::string> order;
    } seen;
    SubsystemWindows windows;
    windows.stopLocalServer = [&] {
        // The exit may call this hook more than once; only the first call records anything, which
        // keeps the expected order at two entries.
        if (!seen.order.empty()) return;  // the second stop finds nothing to do
        seen.order.push_back("local server");
        seen.dialogAlive = gs_dialog != nullptr;
        // Events queued earlier are drained first, so anything pending after the post can only
        // come from the post itself.
        wxTheApp->ProcessPendingEvents();
        uiPostEvent(SHOW_NOTIFICATION, "too late", 0);
        seen.postQueued = wxTheApp->HasPendingEvents();
    };
    windows.destroySharingWindows = [&] {
        seen.order.push_back("windows");
        seen.mountedWhenWindowsGo = FuseLayer::isMounted(mountPoint());
    };
    installSubsystemWindows(windows);
    zvtest::SeamRecorder seams;
    answer(seams, {wxYES});
    zvtest::shellApp().onExit();

    // The exit code is recorded by the seam instead of ending the process, which lets the checks
    // below run.
    EXPECT_EQ(seams.exits, std::vector<int>{0});
    EXPECT_EQ(seen.order, (std::vector<std::string>{"local server", "windows"}));
    EXPECT_TRUE(seen.dialogAlive) << "the local server stops before the windows go";
    EXPECT_FALSE(seen.postQueued) << "nothing reaches a window once the exit began";
    EXPECT_FALSE(seen.mountedWhenWindowsGo) << "the drive stops before the windows go";
    EXPECT_EQ(gs_dialog, nullptr);
    EXPECT_EQ(gs_activityDialog, nullptr);
    EXPECT_EQ(gs_notification, nullptr);
    // Does nothing if the Yes has already released the hold.
    hold_.reset();
    expectKept("exit.txt", "saved on the way out");
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint()));
}

TEST(CommandLine, OnlyTheSilentSwitchIsAccepted) {
    ASSERT_TRUE(zvtest::startShellApp());
    // The number is the expected outcome: -1 for a refused command line, 0 for accepted without
    // silent mode, 1 for accepted with it.
    const std::pair<std::vector<const char*>, int> cases[] = {
        {{}, 0}, {{"-s"}, 1}, {{"--silent"}, 1}, {{"--verbose"}, -1}, {{"-h"}, -1}, {{"/s"}, -1}, {{"-x"}, -1},
    };
    MyApp& app = zvtest::shellApp();
    for (const auto& [args, expected] : cases) {
        std::vector<const char*> argv = {"zarvexdrive"};
        argv.insert(argv.end(), args.begin(), args.end());
        wxCmdLineParser parser(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
        app.OnInitCmdLine(parser);
        // All cases share one application object, so a flag left set by "-s" would make "--silent"
        // pass without being read.
        app.m_silent = false;
        // Parse returns 0 only for an accepted line; a help request such as "-h" also gives a
        // nonzero result. The false argument keeps the usage message from being shown.
        const int parsed = parser.Parse(false);
        std::string shown = args.empty() ? "(none)" : args[0];
        if (expected < 0) {
            EXPECT_NE(parsed, 0) << shown;
            continue;
        }
        ASSERT_EQ(parsed, 0) << shown;
        EXPECT_TRUE(app.OnCmdLineParsed(parser));
        EXPECT_EQ(app.m_silent, expected == 1) << shown;
    }
}

}  // namespace
