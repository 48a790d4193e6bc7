// The login dialog's handlers of the requests worker threads queue: which reach the sharing,
// search and properties windows (recording stand-ins here) and with what, which are dropped,
// and what the clipboard, notification and settings requests show.

#include "shell/MyDialog.h"

#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxUiEventBridge.h"

#include "support/EngineTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

namespace {

using namespace Zarvex;

struct WindowCall {
    std::string window;
    std::string serverPath;
    std::size_t cookies;
    bool settingsGiven;
    bool operator==(const WindowCall& o) const {
        return window == o.window && serverPath == o.serverPath && cookies == o.cookies &&
               settingsGiven == o.settingsGiven;
    }
};
std::ostream& operator<<(std::ostream& out, const WindowCall& c) {
    return out << "{" << c.window << ", \"" << c.serverPath << "\", " << c.cookies << ", " << c.settingsGiven << "}";
}

class DialogRequestsTest : public zvtest::EngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        dialog_ = new MyDialog(nullptr, -1, "ZarvexDrive");
        SubsystemWindows windows;
        auto record = [this](const char* window) {
            return [this, window](const std::string& serverPath, const RecordList& settings, const std::string&,
                                  const CookieList& cookies) {
                calls_.push_back({window, serverPath, cookies.size(), !settings.empty()});
                return true;
            };
        };
        windows.showQuickShare = record("quickshare");
        windows.showProperties = record("properties");
        auto search = record("search");
        windows.showSearch = [search](const RecordList& settings, const std::string& product,
                                      const std::string& serverPath, const CookieList& cookies) {
            return search(serverPath, settings, product, cookies);
        };
        windows.isSharedItemFolder = [this] { return sharedItemIsFolder_; };
        windows.showAdvancedShare = [this](wxThreadEvent& event, bool isFolder) {
            advanced_.push_back({event.GetString().utf8_string(), isFolder});
            return true;
        };
        installSubsystemWindows(windows);
        ZVFuse::instance().setIsMounted(false);
        g_muteMessages = false;
    }
    void TearDown() override {
        installSubsystemWindows({});
        ZVFuse::instance().setIsMounted(false);
        g_muteMessages = false;
        if (gs_dialog == dialog_) gs_dialog = nullptr;
        if (dialog_) dialog_->Destroy();
        if (wxTheApp) wxTheApp->ProcessIdle();
        EngineTest::TearDown();
    }

    /// Runs the handler for code with the event text, as the queued event would.
    void request(uiEventType code, const std::string& text) {
        wxThreadEvent event(wxUiEventType(code));
        event.SetString(wxString::FromUTF8(text));
        switch (code) {
            case SHOW_QUICKSHARE_DIALOG: dialog_->OnShowQuickshareDialog(event); break;
            case SHOW_SHARING_ADVANCED_DIALOG: dialog_->OnShowAdvancedSharingDialog(event); break;
            case SHOW_SEARCH_DIALOG: dialog_->OnShowSearchDialog(event); break;
            case SHOW_ZVPROPERTIES_DIALOG: dialog_->OnShowProperties(event); break;
            case COPY_CLIPBOARD: dialog_->OnCopyToClipboard(event); break;
            case SHOW_NOTIFICATION: dialog_->OnShowNotification(event); break;
            case SHOW_SETTINGS_DIALOG: dialog_->OnShowDialog(event); break;
            default: FAIL() << "no handler for " << code;
        }
    }
    std::size_t sessionCookies() { return ZVUtil::instance().connector()->getCookies().size(); }

    MyDialog* dialog_ = nullptr;
    std::vector<WindowCall> calls_;
    std::vector<std::pair<std::string, bool>> advanced_;
    bool sharedItemIsFolder_ = false;
};

TEST_F(DialogRequestsTest, SharingAndPropertiesActOnlyOnAMountedPathBelowTheRoot) {
    const std::string inside = "ZarvexDrive/My Files/docs/a.txt";
    const std::string remote = ZVUtil::instance().x2Remote("/My Files/docs/a.txt");
    ASSERT_FALSE(remote.empty());
    const uiEventType codes[] = {SHOW_QUICKSHARE_DIALOG, SHOW_ZVPROPERTIES_DIALOG};
    for (uiEventType code : codes) request(code, inside);
    EXPECT_TRUE(calls_.empty()) << "nothing while the drive is not mounted";

    ZVFuse::instance().setIsMounted(true);
    for (uiEventType code : codes) {
        request(code, "ZarvexDrive");   // the volume itself strips to "/": no server path
        request(code, "ZarvexDrive/");
    }
    EXPECT_TRUE(calls_.empty()) << "nothing for the volume's root";

    for (uiEventType code : codes) request(code, inside);
    const std::size_t cookies = sessionCookies();
    EXPECT_EQ(calls_, (std::vector<WindowCall>{{"quickshare", remote, cookies, true},
                                               {"properties", remote, cookies, true}}));
}

TEST_F(DialogRequestsTest, EachPropertiesRequestOpensTheWindowAfresh) {
    ZVFuse::instance().setIsMounted(true);
    request(SHOW_ZVPROPERTIES_DIALOG, "ZarvexDrive/My Files/a.txt");
    request(SHOW_ZVPROPERTIES_DIALOG, "ZarvexDrive/My Files/b.txt");
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1].serverPath, ZVUtil::instance().x2Remote("/My Files/b.txt"));
}

TEST_F(DialogRequestsTest, SearchGoesAheadUnmountedAndTheRootSearchesTheWholeServer) {
    request(SHOW_SEARCH_DIALOG, "ZarvexDrive/My Files/docs");
    request(SHOW_SEARCH_DIALOG, "ZarvexDrive");
    const std::size_t cookies = sessionCookies();
    EXPECT_EQ(calls_, (std::vector<WindowCall>{{"search", ZVUtil::instance().x2Remote("/My Files/docs"), cookies, true},
                                               {"search", "", cookies, true}}));
}

TEST_F(DialogRequestsTest, WithoutTheirWindowsRequestsAreDropped) {
    installSubsystemWindows({});
    ZVFuse::instance().setIsMounted(true);
    zvtest::SeamRecorder seams;
    for (uiEventType code : {SHOW_QUICKSHARE_DIALOG, SHOW_SHARING_ADVANCED_DIALOG, SHOW_SEARCH_DIALOG,
                             SHOW_ZVPROPERTIES_DIALOG})
        request(code, "ZarvexDrive/My Files/a.txt");
    EXPECT_TRUE(seams.boxes.empty());
}

TEST_F(DialogRequestsTest, TheAdvancedShareWindowGetsTheFolderFlagOfTheLoadedShare) {
    for (bool folder : {true, false}) {
        sharedItemIsFolder_ = folder;
        request(SHOW_SHARING_ADVANCED_DIALOG, "advanced show");
    }
    SubsystemWindows windows = subsystemWindows();
    windows.isSharedItemFolder = nullptr;  // not known: taken as a file
    installSubsystemWindows(windows);
    request(SHOW_SHARING_ADVANCED_DIALOG, "advanced show");
    EXPECT_EQ(advanced_, (std::vector<std::pair<std::string, bool>>{
                             {"advanced show", true}, {"advanced show", false}, {"advanced show", false}}));
}

TEST_F(DialogRequestsTest, TheClipboardMessageTellsWhetherTheLinkWasCopied) {
    zvtest::SeamRecorder seams;
    request(COPY_CLIPBOARD, "https://share.example/abc");
    seams.clipboardOpens = false;
    request(COPY_CLIPBOARD, "https://share.example/def");
    EXPECT_EQ(seams.clipboard, (std::vector<wxString>{"https://share.example/abc", "https://share.example/def"}));
    ASSERT_EQ(seams.boxes.size(), 2u);
    EXPECT_EQ(seams.boxes[0].message, "A link has been created and copied to your clipboard ready for sharing");
    EXPECT_EQ(seams.boxes[0].style, wxOK);
    EXPECT_NE(seams.boxes[1].message.Find("could not be opened"), wxNOT_FOUND) << seams.boxes[1].message;
    EXPECT_NE(seams.boxes[1].message.Find("https://share.example/def"), wxNOT_FOUND) << "the link can still be copied";
    EXPECT_EQ(seams.boxes[1].message.Find("copied to your clipboard"), wxNOT_FOUND);
}

TEST_F(DialogRequestsTest, MutedNotificationsAreDroppedForGood) {
    zvtest::SeamRecorder seams;
    g_muteMessages = true;
    request(SHOW_NOTIFICATION, "while muted");
    g_muteMessages = false;
    request(SHOW_NOTIFICATION, "Upload complete");
    ASSERT_EQ(seams.notifications.size(), 1u);
    EXPECT_EQ(seams.notifications[0].second, "Upload complete");
    EXPECT_EQ(seams.notifications[0].first, wxString::FromUTF8(zvtest::shellApp().productName()));
}

TEST_F(DialogRequestsTest, TheSettingsRequestBringsTheLoginDialogToTheFront) {
    gs_dialog = dialog_;
    request(SHOW_SETTINGS_DIALOG, "");
    EXPECT_TRUE(dialog_->IsShown());
    EXPECT_TRUE(dialog_->HasFlag(wxSTAY_ON_TOP));
}

}  // namespace
