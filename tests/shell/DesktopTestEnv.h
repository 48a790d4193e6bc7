#pragma once

// The desktop program as start-up builds it, for end-to-end tests: MyApp's windows with the
// program's own sharing and search windows in the shell's slots, the real loopback endpoint on a
// free port, an in-process zvtestserver, and a sign-in through the login window that mounts the
// drive through a real FUSE mount. Teardown leaves no window, server or mount behind.

#include "shell/MyDialog.h"
#include "shell/ProgramWindows.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxUiEventBridge.h"

#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/ZVJournal.h"
#include "engine/ZVUtil.h"
#include "localserver/WebServerWorker.h"
#include "search/SearchController.h"
#include "search/SearchDialog.h"
#include "search/SearchWindows.h"

#include "support/LocalServerTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"
#include "support/Watchdog.h"

#include <Poco/URI.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace zvtest {

/// Top-level windows whose map event the toolkit has handled and no waitMapped has taken yet.
inline std::multiset<GtkWidget*>& mappedWindows() {
    static std::multiset<GtkWidget*> mapped;
    return mapped;
}

/// Records the map event of every widget, also of windows created later (the search window is
/// made by its first request). Without a window manager the X server confirms a shown window a
/// little later, and the toolkit shows again a window whose confirmation comes after it was
/// hidden: a test waits for the mapping before it presses what would hide the window.
inline void watchWindowMappings() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const guint mapEvent = g_signal_lookup("map-event", GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(
        mapEvent, 0,
        +[](GSignalInvocationHint*, guint count, const GValue* params, gpointer) -> gboolean {
            if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0]))
                mappedWindows().insert(static_cast<GtkWidget*>(g_value_get_object(&params[0])));
            return TRUE;  // stays installed
        },
        nullptr, nullptr);
}

/// Waits until the shown window's mapping arrived, then forgets it (a later show maps again).
inline ::testing::AssertionResult waitMapped(wxWindow& window) {
    if (!window.IsShown()) return ::testing::AssertionFailure() << "the window is not shown";
    GtkWidget* widget = window.GetHandle();
    if (!pumpEventsUntil([&] { return mappedWindows().count(widget) > 0; }, std::chrono::seconds(60)))
        return ::testing::AssertionFailure() << "the window never appeared";
    mappedWindows().erase(mappedWindows().find(widget));
    return ::testing::AssertionSuccess();
}

/// Presses the button of that id inside window as a click would: the button's own command event,
/// which travels up to the window's handlers.
inline ::testing::AssertionResult pressButton(wxWindow& window, int id) {
    // Found among the children by type too: a button may share its id with another control.
    wxButton* button = nullptr;
    for (wxWindow* child : window.GetChildren())
        if (child->GetId() == id && (button = dynamic_cast<wxButton*>(child))) break;
    if (!button) return ::testing::AssertionFailure() << "no button " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    return ::testing::AssertionSuccess();
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        ASSERT_TRUE(std::filesystem::exists("/dev/fuse")) << "/dev/fuse is missing: the drive cannot be mounted here";
        watchWindowMappings();
        SettingsEnv& home = engineSettingsHome();
        mountPoint_ = (dir_.path() / "mnt").string();
        std::filesystem::create_directories(mountPoint_);
        // As shipped: no account, only the drive's own settings.
        writeWholeFile(home.deployment() / "config.xml",
                       configXml({{{"mountpoint", mountPoint_},
                                   {"lockonupdate", "0"},
                                   {"openexploreronstartup", "0"},
                                   {"cachevalidationseconds", "3600"}}}));
        Zarvex::ZVUtil::instance().getCachedSettings(true);
        Zarvex::ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        shellApp().loadCustomData();

        Options o;
        o.root = (dir_.path() / "root").string();
        o.stagingDir = (dir_.path() / "staging").string();
        o.accounts = testServerDefaultAccounts();
        server_ = std::make_unique<TestServer>(o);
        server_->start();

        // The program's own windows; only the endpoint moves to a free port, so parallel tests
        // never meet on the program's fixed one.
        installProgramWindows();
        Zarvex::SubsystemWindows windows = Zarvex::subsystemWindows();
        windows.startLocalServer = [this] {
            worker_ = std::make_unique<Zarvex::WebServerWorker>("", "");
            worker_->setPortForTests(0);
            worker_->startup();
        };
        windows.stopLocalServer = [this] {
            if (worker_) worker_->shutdown();
            worker_.reset();
        };
        windows.setExpectingSsoAnswer = [this](bool expecting) {
            return worker_ ? worker_->setExpectingSsoAnswer(expecting) : !expecting;
        };
        windows.localServerPort = [this] { return worker_ ? worker_->port() : std::uint16_t(0); };
        Zarvex::installSubsystemWindows(std::move(windows));

        shellApp().createStartupWindows();
        ASSERT_NE(worker_, nullptr);
        ASSERT_NE(worker_->port(), 0);
    }

    void TearDown() override {
        // Whatever failed above, no search thread, window, server or mount outlives the test.
        Zarvex::teardownWxUiEventBridge();
        if (Zarvex::searchController()) {
            Zarvex::SearchDialog* window = Zarvex::searchController()->dialog();
            Zarvex::shutdownSearch();
            if (window) window->Destroy();
        }
        if (worker_) worker_->shutdown();
        worker_.reset();
        Zarvex::ZVFuse::instance().unMount();
        if (Zarvex::FuseLayer::isMounted(mountPoint_)) Zarvex::FuseLayer::unmount(mountPoint_, true);
        if (gs_dialog) shellApp().destroyWindows();
        Zarvex::installSubsystemWindows({});
        if (wxTheApp) wxTheApp->ProcessIdle();
        if (server_) server_->stop();
    }

    /// Signs user1 in through the login window and waits until the drive shows `visibleFile`
    /// (a path inside the volume, which the test put on the server first).
    void signInThroughTheLoginWindow(const std::string& visibleFile) {
        gs_dialog->Show();
        gs_dialog->setDialogState(0);
        type(ID_LOGIN_URL, server_->baseUrl());
        type(ID_LOGIN_ACCOUNT, "user1");
        type(ID_LOGIN_PASSWORD, "pw1");
        wxWindow* button = gs_dialog->FindWindow(ID_MAP_DRIVE);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, ID_MAP_DRIVE);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                std::error_code ec;
                return Zarvex::ZVFuse::instance().isMounted() &&
                       std::filesystem::exists(onVolume(visibleFile), ec);
            },
            std::chrono::seconds(60)))
            << "the drive never showed " << visibleFile;
    }

    /// A local component's request to the endpoint with the volume path as its "path".
    LocalReply request(const std::string& endpoint, const std::string& volumePath) {
        std::string query;
        Poco::URI::encode(volumePath, "&=+?#", query);
        return localGet(worker_->port(), endpoint + "?path=" + query);
    }

    std::string onVolume(const std::string& drivePath) const { return mountPoint_ + drivePath; }

    Watchdog watchdog_{std::chrono::seconds(280), "desktop end-to-end test"};
    TempDir dir_;
    std::string mountPoint_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<Zarvex::WebServerWorker> worker_;

private:
    void type(int id, const std::string& text) {
        auto* field = wxDynamicCast(gs_dialog->FindWindow(id), wxTextCtrl);
        ASSERT_NE(field, nullptr) << "no text field " << id;
        field->SetValue(wxString::FromUTF8(text));
    }
};

}  // namespace zvtest
