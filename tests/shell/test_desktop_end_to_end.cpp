// The desktop program as a new user meets it, end to end: sign-in through the login window, the
// drive mounted through a real FUSE mount against an in-process zvtestserver, a "/share" request
// from the real loopback endpoint reaching the (stand-in) quick-share window, a menu command, and
// the exit command with a change still pending. Nothing is lost and no mount is left.

#include "shell/ActivityViewer.h"
#include "shell/MyDialog.h"
#include "shell/MyTaskBarIcon.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"

#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "localserver/WebServerWorker.h"

#include "support/LocalServerTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"
#include "support/Watchdog.h"

#include <Poco/URI.h>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Zarvex;
namespace fs = std::filesystem;

class DesktopEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        ASSERT_TRUE(fs::exists("/dev/fuse")) << "/dev/fuse is missing: the drive cannot be mounted here";
        zvtest::SettingsEnv& home = zvtest::engineSettingsHome();
        mountPoint_ = (dir_.path() / "mnt").string();
        fs::create_directories(mountPoint_);
        // As shipped: no account, only the drive's own settings.
        zvtest::writeWholeFile(home.deployment() / "config.xml",
                               zvtest::configXml({{{"mountpoint", mountPoint_},
                                                   {"lockonupdate", "0"},
                                                   {"openexploreronstartup", "0"},
                                                   {"cachevalidationseconds", "3600"}}}));
        ZVUtil::instance().getCachedSettings(true);
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        zvtest::shellApp().loadCustomData();

        zvtest::Options o;
        o.root = (dir_.path() / "root").string();
        o.stagingDir = (dir_.path() / "staging").string();
        o.accounts = zvtest::testServerDefaultAccounts();
        server_ = std::make_unique<zvtest::TestServer>(o);
        server_->start();

        // The program's windows, made by start-up's own code, with stand-ins for sharing.
        SubsystemWindows windows;
        windows.showQuickShare = [this](const std::string& serverPath, const RecordList&, const std::string&,
                                        const CookieList& cookies) {
            shares_.push_back({serverPath, cookies.size()});
            return true;
        };
        windows.startLocalServer = [this] {
            worker_ = std::make_unique<WebServerWorker>("", "");
            worker_->setPortForTests(0);
            worker_->startup();
        };
        windows.stopLocalServer = [this] {
            if (worker_) worker_->shutdown();
            worker_.reset();
        };
        windows.localServerPort = [this] { return worker_ ? worker_->port() : std::uint16_t(0); };
        installSubsystemWindows(windows);

        zvtest::shellApp().createStartupWindows();
        ASSERT_NE(worker_, nullptr);
        ASSERT_NE(worker_->port(), 0);
    }

    void TearDown() override {
        hold_.reset();
        // Whatever failed above, no window, server or mount outlives the test.
        teardownWxUiEventBridge();
        if (worker_) worker_->shutdown();
        worker_.reset();
        ZVFuse::instance().unMount();
        if (FuseLayer::isMounted(mountPoint_)) FuseLayer::unmount(mountPoint_, true);
        if (gs_dialog) zvtest::shellApp().destroyWindows();
        installSubsystemWindows({});
        if (wxTheApp) wxTheApp->ProcessIdle();
        if (server_) server_->stop();
    }

    void type(int id, const std::string& text) {
        auto* field = wxDynamicCast(gs_dialog->FindWindow(id), wxTextCtrl);
        ASSERT_NE(field, nullptr) << "no text field " << id;
        field->SetValue(wxString::FromUTF8(text));
    }
    void click(int id) {
        wxWindow* button = gs_dialog->FindWindow(id);
        ASSERT_NE(button, nullptr) << "no button " << id;
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    std::string onVolume(const std::string& drivePath) { return mountPoint_ + drivePath; }

    zvtest::Watchdog watchdog_{std::chrono::seconds(240), "desktop end-to-end test"};
    zvtest::TempDir dir_;
    std::string mountPoint_;
    std::unique_ptr<zvtest::TestServer> server_;
    std::unique_ptr<WebServerWorker> worker_;
    std::unique_ptr<ZVJournal::ReplayHold> hold_;
    std::vector<std::pair<std::string, std::size_t>> shares_;
};

TEST_F(DesktopEndToEndTest, SignInShareFromTheEndpointUseTheMenuAndExitWithNothingLost) {
    zvtest::SeamRecorder seams;
    seams.defaultBoxAnswer = wxYES;

    // Sign-in through the login window.
    gs_dialog->Show();
    gs_dialog->setDialogState(0);
    type(ID_LOGIN_URL, server_->baseUrl());
    type(ID_LOGIN_ACCOUNT, "user1");
    type(ID_LOGIN_PASSWORD, "pw1");
    click(ID_MAP_DRIVE);
    zvtest::testServerWriteFile(*server_, "/user1/hello.txt", "hello from the server");
    ASSERT_TRUE(zvtest::pumpEventsUntil(
        [&] {
            std::error_code ec;
            return ZVFuse::instance().isMounted() && fs::exists(onVolume("/My Files/hello.txt"), ec);
        },
        std::chrono::seconds(60)))
        << ::testing::PrintToString(seams.boxTexts());
    EXPECT_EQ(zvtest::readWholeFile(onVolume("/My Files/hello.txt")), "hello from the server");

    // A local component asks to share a file; the request reaches the quick-share window.
    const std::string path = "ZarvexDrive/My Files/hello.txt";
    std::string query;
    Poco::URI::encode(path, "&=+?#", query);
    const zvtest::LocalReply reply = zvtest::localGet(worker_->port(), "/share?path=" + query);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !shares_.empty(); })) << "the share request never arrived";
    EXPECT_EQ(shares_[0].first, ZVUtil::instance().x2Remote("/My Files/hello.txt"));
    EXPECT_GT(shares_[0].second, 0u) << "the window gets the session's cookies";

    // A menu command: the session's items are enabled, and View Activity shows the viewer with the
    // drive's activity in it.
    MyTaskBarIcon* icon = gs_dialog->taskBarIcon();
    ASSERT_NE(icon, nullptr);
    std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
    menu->UpdateUI(icon);
    EXPECT_TRUE(menu->FindItem(MyTaskBarIcon::ID_LOGOUT)->IsEnabled());
    wxCommandEvent viewActivity(wxEVT_MENU, MyTaskBarIcon::ID_SHOW_ACTIVITY);
    icon->ProcessEvent(viewActivity);
    ASSERT_TRUE(gs_activityDialog->IsShown());
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return gs_activityDialog->activityList()->GetItemCount() > 0; }))
        << "the viewer's refresh never showed the activity";

    // A change still pending when the user exits and says Yes: it is kept, the mount goes.
    hold_ = std::make_unique<ZVJournal::ReplayHold>("/My Files", std::chrono::seconds(30));
    zvtest::writeWholeFile(onVolume("/My Files/last words.txt"), "written just before the exit");
    ASSERT_TRUE(ZVFuse::instance().isUploadInProgress());
    seams.boxes.clear();
    // The replay goes on once the user has answered, as it would have without the hold.
    Seams::ForTests::setMessageBox([&](const Seams::MessageBoxCall& call) {
        seams.boxes.push_back(call);
        hold_.reset();
        return wxYES;
    });
    wxCommandEvent exitCommand(wxEVT_MENU, MyTaskBarIcon::ID_EXIT);
    icon->ProcessEvent(exitCommand);
    icon = nullptr;  // went with the login dialog
    EXPECT_EQ(seams.exits, std::vector<int>{0});
    ASSERT_EQ(seams.boxes.size(), 1u);
    EXPECT_EQ(seams.boxes[0].caption, "Confirm Exit?");
    EXPECT_EQ(gs_dialog, nullptr);
    EXPECT_EQ(worker_, nullptr) << "the local server stopped";
    hold_.reset();
    EXPECT_FALSE(FuseLayer::isMounted(mountPoint_)) << "a mount was left behind";

    const std::string serverCopy = server_->localPath("/user1/last words.txt");
    bool kept = fs::exists(serverCopy) && zvtest::readWholeFile(serverCopy) == "written just before the exit";
    const std::string recovered = ZVUtil::instance().getRecoveredFolder();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(recovered, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().find("last words") != std::string::npos &&
            zvtest::readWholeFile(it->path().string()) == "written just before the exit")
            kept = true;
    EXPECT_TRUE(kept) << "the pending change is neither on the server nor in Recovered";
}

}  // namespace
