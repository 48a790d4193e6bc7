// The login window and its session dialogs as a new user meets them: the program's own windows on
// the test run's X display, boxes answered through the shell's seams, signing in over real HTTP to
// an in-process zvtestserver (password, second factor, device approval, single sign-on through the
// local server and a stand-in helper) and mounting the drive through a real FUSE mount. Without
// /dev/fuse the mounting tests fail; none leaves a mount behind.

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "engine/ZVJournal.h"
#include "engine/ZVNotifier.h"
#include "engine/ZVUtil.h"
#include "localserver/WebServerWorker.h"
#include "shell/DevAuthDialog.h"
#include "shell/DevSessionTimeoutDialog.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxUiEventBridge.h"
#include "support/FileTestHelpers.h"
#include "support/SeamRecorder.h"
#include "support/SettingsTestEnv.h"
#include "support/TestServerFixture.h"
#include "support/Watchdog.h"
#include "support/WxGuiTestEnv.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace Zarvex;
namespace fs = std::filesystem;

/// The program's throw-away home and deployment folder; one per test process (the settings
/// database and the drive object are process-wide and keep the first home they see).
zvtest::SettingsEnv& programHome() {
    static auto* env = new zvtest::SettingsEnv();
    return *env;
}

std::string mountPoint() { return (programHome().home().path() / "mnt").string(); }

wxApp* makeProgramApp() { return new MyApp; }

/// Windows whose map event the toolkit has handled since the last waitMapped.
std::set<GtkWidget*>& mappedWindows() {
    static std::set<GtkWidget*> mapped;
    return mapped;
}

/// Watches a window's mapping. Without a window manager the X server confirms a shown window a
/// little later, and the toolkit shows again a window whose confirmation comes after it was
/// hidden; a person never clicks before the window is there, so the tests wait for it too.
void watchMapping(wxWindow& window) {
    g_signal_connect_after(window.GetHandle(), "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                               mappedWindows().insert(widget);
                               return FALSE;
                           }),
                           nullptr);
}

void waitMapped(wxWindow& window) {
    ASSERT_TRUE(window.IsShown());
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return mappedWindows().count(window.GetHandle()) > 0; }))
        << "the window never appeared";
    mappedWindows().erase(window.GetHandle());
}

std::string settingValue(const std::string& key) {
    return StaticUtils::firstValue(StaticUtils::getAllSettings(false), key);
}

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp(&makeProgramApp)) << "no X display (scripts/test runs the tests under Xvfb)";
        fs::create_directories(mountPoint());
        // A deployment with no account in it, as shipped: only the drive's own settings.
        zvtest::writeWholeFile(programHome().deployment() / "config.xml",
                               zvtest::configXml({{{"mountpoint", mountPoint()},
                                                   {"lockonupdate", "0"},
                                                   {"cachevalidationseconds", "3600"}}}));
        ZVUtil::instance().getCachedSettings(true);
        ZVJournal::setSecondForTests(std::chrono::milliseconds(10));
        ZVNotifier::instance().pauseForTests(true);
        wxGetApp().loadCustomData();

        zvtest::Options o;
        o.root = (dir_.path() / "root").string();
        o.stagingDir = (dir_.path() / "staging").string();
        o.accounts = zvtest::testServerDefaultAccounts();
        zvtest::Account second = zvtest::testServerAccount("second", "pw2fa");
        second.twoFactorCode = "424242";
        zvtest::Account device = zvtest::testServerAccount("devuser", "", "", "", "DEV-777777");
        o.accounts.push_back(second);
        o.accounts.push_back(device);
        o.accounts.push_back(zvtest::testServerAccount("ssouser", "ssopw"));
        server_ = std::make_unique<zvtest::TestServer>(o);
        server_->start();

        createWindows();
    }

    void TearDown() override {
        ZVFuse::instance().unMount();
        EXPECT_FALSE(FuseLayer::isMounted(mountPoint())) << "a mount was left behind";
        if (FuseLayer::isMounted(mountPoint())) FuseLayer::unmount(mountPoint(), true);
        destroyWindows();
        installSubsystemWindows({});
        if (worker_) worker_->shutdown();
        worker_.reset();
        if (server_) server_->stop();
    }

    /// What start-up creates, in its order, with the targets the bridge queues on.
    void createWindows() {
        const wxString product = wxString::FromUTF8(wxGetApp().productName());
        gs_2FAdialog = new My2FADialog(product + ": Authentication Required");
        gs_devAuthdialog = new DevAuthDialog(product + ": Device Authorization Code");
        gs_devAuthSessionTimeoutdialog = new DevSessionTimeoutDialog(product + ": Device Session Expired");
        gs_proxyDialog = new ProxyDialog(product);
        gs_dialog = new MyDialog(nullptr, -1, product, wxDefaultPosition, wxDefaultSize,
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        // Each dialog made itself the target of its codes.
        installWxUiEventBridge();
        mappedWindows().clear();
        for (wxWindow* window : std::initializer_list<wxWindow*>{gs_2FAdialog, gs_devAuthdialog, gs_devAuthSessionTimeoutdialog,
                                                                 gs_proxyDialog, gs_dialog})
            watchMapping(*window);
    }

    void destroyWindows() {
        teardownWxUiEventBridge();
        if (gs_dialog) gs_dialog->stopTimer();
        delete gs_dialog;
        delete gs_proxyDialog;
        delete gs_devAuthSessionTimeoutdialog;
        delete gs_devAuthdialog;
        delete gs_2FAdialog;
        gs_dialog = nullptr;
        gs_proxyDialog = nullptr;
        gs_devAuthSessionTimeoutdialog = nullptr;
        gs_devAuthdialog = nullptr;
        gs_2FAdialog = nullptr;
    }

    /// The local server the single sign-on answers through, on a free port.
    void startLocalServer() {
        worker_ = std::make_unique<WebServerWorker>("", "");
        worker_->setPortForTests(0);
        ASSERT_TRUE(worker_->startup());
        SubsystemWindows windows;
        windows.setExpectingSsoAnswer = [this](bool expecting) { return worker_->setExpectingSsoAnswer(expecting); };
        windows.localServerPort = [this] { return worker_->port(); };
        installSubsystemWindows(std::move(windows));
    }

    static void type(wxWindow& window, int id, const std::string& text) {
        auto* field = wxDynamicCast(window.FindWindow(id), wxTextCtrl);
        ASSERT_NE(field, nullptr) << "no text field " << id;
        field->SetValue(wxString::FromUTF8(text));
    }
    static std::string text(wxWindow& window, int id) {
        auto* field = wxDynamicCast(window.FindWindow(id), wxTextCtrl);
        return field ? std::string(field->GetValue().utf8_str()) : "<no field " + std::to_string(id) + ">";
    }
    /// A click on a button: its own handlers first, then the window's table, as the toolkit sends it.
    static void click(wxWindow& window, int id) {
        wxWindow* button = window.FindWindow(id);
        ASSERT_NE(button, nullptr) << "no button " << id;
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    static void follow(wxWindow& window, int id) {
        auto* link = wxDynamicCast(window.FindWindow(id), wxHyperlinkCtrl);
        ASSERT_NE(link, nullptr) << "no link " << id;
        wxHyperlinkEvent event(link, id, link->GetURL());
        link->GetEventHandler()->ProcessEvent(event);
    }

    bool mountedAndServing() {
        zvtest::testServerWriteFile(*server_, "/" + account_ + "/hello.txt", "hello from the server");
        const bool mounted = zvtest::pumpEventsUntil([] { return ZVFuse::instance().isMounted(); }, std::chrono::seconds(60));
        if (!mounted) return false;
        const std::string onVolume = mountPoint() + "/My Files/hello.txt";
        return zvtest::pumpEventsUntil(
            [&] {
                std::error_code ec;
                return fs::exists(onVolume, ec) && zvtest::readWholeFile(onVolume) == "hello from the server";
            },
            std::chrono::seconds(60));
    }

    /// Shows the login window on the page of a stored mode, as the settings command does.
    void showLoginWindow() {
        gs_dialog->Show();
        gs_dialog->setDialogState(MyDialog::getLoginMode());
        waitMapped(*gs_dialog);
    }

    zvtest::Watchdog watchdog_{std::chrono::seconds(240), "login window test"};
    zvtest::SeamRecorder seams_;
    zvtest::TempDir dir_;
    std::unique_ptr<zvtest::TestServer> server_;
    std::unique_ptr<WebServerWorker> worker_;
    std::string account_ = "user1";
};

TEST_F(LoginWindowTest, RealDialogsBindTheirCodesAndTheBridgeRoutesThemThere) {
    // The login dialog handles its nine codes and no other; each session dialog only its own.
    const std::vector<uiEventType> loginCodes = {SHOW_NOTIFICATION,     COPY_CLIPBOARD,         SHOW_SETTINGS_DIALOG,
                                                 UNMOUNT_DRIVE,         SHOW_QUICKSHARE_DIALOG, SHOW_SHARING_ADVANCED_DIALOG,
                                                 SHOW_SEARCH_DIALOG,    SSO_LOGIN_OK,           SHOW_ZVPROPERTIES_DIALOG};
    const std::map<wxWindow*, std::vector<uiEventType>> bound = {
        {gs_dialog, loginCodes},
        {gs_2FAdialog, {SHOW_2FA_DIALOG}},
        {gs_devAuthdialog, {SHOW_DEV_AUTH_DIALOG}},
        {gs_devAuthSessionTimeoutdialog, {SHOW_DEV_SESSION_TIMEOUT_DIALOG}},
    };
    for (const auto& [window, codes] : bound) {
        for (int code = 0; code < UI_EVENT_COUNT; ++code) {
            const bool expected = std::find(codes.begin(), codes.end(), code) != codes.end();
            wxThreadEvent event(wxUiEventType(static_cast<uiEventType>(code)));
            event.SetString("");
            EXPECT_EQ(window->GetEventHandler()->SafelyProcessEvent(event), expected)
                << window->GetLabel() << " code " << code;
        }
        window->Hide();
    }

    // Posted from a worker, each session dialog's code reaches that dialog and shows it.
    std::thread([] {
        uiPostEvent(SHOW_2FA_DIALOG, "", 1);
        uiPostEvent(SHOW_DEV_AUTH_DIALOG, "Approve this device in the web site", 1);
        uiPostEvent(SHOW_DEV_SESSION_TIMEOUT_DIALOG, "", 1);
    }).join();
    ASSERT_TRUE(zvtest::pumpEventsUntil([] {
        return gs_2FAdialog->IsShown() && gs_devAuthdialog->IsShown() && gs_devAuthSessionTimeoutdialog->IsShown();
    }));
    auto* message = wxDynamicCast(gs_devAuthdialog->FindWindow(ID_DEVAUTH_MESSAGE), wxStaticText);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetLabel(), "Approve this device in the web site");
}

TEST_F(LoginWindowTest, PagesFollowTheStoredModeAndEveryControlIsThere) {
    struct Case {
        const char* mode;
        int shownButton;
    };
    const Case cases[] = {{"", ID_MAP_DRIVE}, {"0", ID_MAP_DRIVE}, {"1", ID_REQUEST_ACCESS}, {"2", ID_SSO_LOGIN},
                          {"7", ID_SSO_LOGIN}, {"-1", ID_SSO_LOGIN}, {"abc", ID_MAP_DRIVE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("loginmode ") + c.mode);
        zvtest::writeWholeFile(programHome().deployment() / "config.xml",
                               zvtest::configXml({{{"mountpoint", mountPoint()}, {"loginmode", c.mode}}}));
        MyDialog dialog(nullptr, -1, "probe");
        for (int button : {ID_MAP_DRIVE, ID_REQUEST_ACCESS, ID_SSO_LOGIN})
            EXPECT_EQ(dialog.FindWindow(button)->IsShown(), button == c.shownButton) << button;
        // Every page carries its fields, each page its own mount point.
        for (int id : {ID_LOGIN_URL, ID_LOGIN_ACCOUNT, ID_LOGIN_PASSWORD, ID_LOGIN_MOUNTPOINT, ID_DEVAUTH_URL,
                       ID_DEVAUTH_ACCOUNT, ID_DEVAUTH_MOUNTPOINT, ID_SSO_URL, ID_SSO_MOUNTPOINT})
            EXPECT_NE(wxDynamicCast(dialog.FindWindow(id), wxTextCtrl), nullptr) << id;
        EXPECT_EQ(text(dialog, ID_DEVAUTH_MOUNTPOINT), mountPoint());
        EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(ID_LOGIN_PASSWORD), wxTextCtrl)->HasFlag(wxTE_PASSWORD));
        dialog.stopTimer();
    }
    setUiEventTarget(UiEventTarget::LoginDialog, gs_dialog);  // the probes took it while they lived

    // The links switch the page (and the size with it) without touching the stored mode.
    gs_dialog->Show();
    follow(*gs_dialog, ID_LINK_DEVCODE);
    EXPECT_TRUE(gs_dialog->FindWindow(ID_REQUEST_ACCESS)->IsShown());
    EXPECT_FALSE(gs_dialog->FindWindow(ID_MAP_DRIVE)->IsShown());
    const wxSize devicePage = gs_dialog->GetSize();
    EXPECT_GE(devicePage.GetWidth(), 350);
    follow(*gs_dialog, ID_LINK_SSO);
    EXPECT_TRUE(gs_dialog->FindWindow(ID_SSO_LOGIN)->IsShown());
    EXPECT_NE(gs_dialog->GetSize(), devicePage);
    follow(*gs_dialog, ID_LINK_PASSWORD);
    EXPECT_TRUE(gs_dialog->FindWindow(ID_MAP_DRIVE)->IsShown());
    EXPECT_EQ(MyDialog::getLoginMode(), 0);

    // An emptied address becomes "https://" again; a new user starts there on every page.
    type(*gs_dialog, ID_LOGIN_URL, "");
    EXPECT_EQ(text(*gs_dialog, ID_LOGIN_URL), "https://");
    EXPECT_EQ(text(*gs_dialog, ID_DEVAUTH_URL), "https://");
    EXPECT_EQ(text(*gs_dialog, ID_SSO_URL), "https://");
    EXPECT_EQ(text(*gs_dialog, ID_LOGIN_ACCOUNT), "");
}

TEST_F(LoginWindowTest, BadInputIsRefusedWithItsBoxAndNothingIsStored) {
    showLoginWindow();
    struct Case {
        std::string url, account, password;
        std::string box;
    };
    const std::string base = server_->baseUrl();
    const Case cases[] = {
        {"HTTPS://example.org", "user1", "pw1", "QTZV-90009-"},
        {base + "/", "user1", "pw1", "QTZV-90009-"},
        {base, "", "pw1", "QTZV-90010-"},
        {base, "user1", "", "QTZV-90019-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + "|" + c.account + "|" + c.password);
        seams_.boxes.clear();
        type(*gs_dialog, ID_LOGIN_URL, c.url);
        type(*gs_dialog, ID_LOGIN_ACCOUNT, c.account);
        type(*gs_dialog, ID_LOGIN_PASSWORD, c.password);
        click(*gs_dialog, ID_MAP_DRIVE);
        ASSERT_EQ(seams_.boxes.size(), 1u);
        EXPECT_EQ(seams_.boxTexts()[0].rfind(c.box, 0), 0u) << seams_.boxTexts()[0];
        EXPECT_TRUE(seams_.boxes[0].style & wxICON_ERROR);
        EXPECT_TRUE(ZVFuse::instance().isConfigEmpty());
        EXPECT_TRUE(gs_dialog->IsShown());
    }

    // A ticked proxy without a port is refused by the proxy dialog and by the login.
    follow(*gs_dialog, ID_LINK_PROXY);
    waitMapped(*gs_proxyDialog);
    EXPECT_FALSE(gs_proxyDialog->enableProxyCheckBox->GetValue());
    EXPECT_FALSE(gs_proxyDialog->proxyServerTextCtrl->IsEnabled());
    gs_proxyDialog->enableProxyCheckBox->SetValue(true);
    wxCommandEvent tick(wxEVT_CHECKBOX, gs_proxyDialog->enableProxyCheckBox->GetId());
    gs_proxyDialog->GetEventHandler()->ProcessEvent(tick);
    EXPECT_TRUE(gs_proxyDialog->proxyPortTextCtrl->IsEnabled());
    gs_proxyDialog->proxyServerTextCtrl->SetValue("proxy.example.net");
    seams_.boxes.clear();
    click(*gs_proxyDialog, wxID_OK);
    ASSERT_EQ(seams_.boxTexts(), std::vector<std::string>{"QTZV-90015-Please provide URL and port for the proxy server!"});
    EXPECT_TRUE(gs_proxyDialog->IsShown());
    type(*gs_dialog, ID_LOGIN_URL, base);
    type(*gs_dialog, ID_LOGIN_ACCOUNT, "user1");
    type(*gs_dialog, ID_LOGIN_PASSWORD, "pw1");
    seams_.boxes.clear();
    click(*gs_dialog, ID_MAP_DRIVE);
    ASSERT_EQ(seams_.boxTexts(), std::vector<std::string>{"QTZV-90012-Enter proxy port to connect!"});
    EXPECT_TRUE(ZVFuse::instance().isConfigEmpty());

    // Cancel switches the proxy off: box unticked, fields empty and greyed.
    click(*gs_proxyDialog, wxID_EXIT);
    EXPECT_FALSE(gs_proxyDialog->IsShown());
    EXPECT_FALSE(gs_proxyDialog->enableProxyCheckBox->GetValue());
    EXPECT_EQ(gs_proxyDialog->proxyServerTextCtrl->GetValue(), "");
    EXPECT_FALSE(gs_proxyDialog->proxyServerTextCtrl->IsEnabled());
}

TEST_F(LoginWindowTest, ChoosingALanguageAsksForARestartAndNoChoiceDoesNothing) {
    showLoginWindow();
    auto* choice = wxDynamicCast(gs_dialog->FindWindow(ID_LANGUAGE_PWD), wxChoice);
    ASSERT_NE(choice, nullptr);
    auto choose = [&] {
        wxCommandEvent event(wxEVT_CHOICE, ID_LANGUAGE_PWD);
        event.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(event);
    };
    choice->SetSelection(wxNOT_FOUND);
    choose();
    EXPECT_TRUE(seams_.boxes.empty());

    choice->Append("Deutsch");
    choice->SetSelection(choice->GetCount() - 1);
    choose();
    ASSERT_EQ(seams_.boxTexts(), std::vector<std::string>{"Restart application to select the new language"});
    EXPECT_EQ(seams_.boxes[0].caption, "Language Changed");
    EXPECT_FALSE(seams_.boxes[0].style & (wxICON_ERROR | wxICON_WARNING));
}

TEST_F(LoginWindowTest, ProxyDialogShowsTheStoredProxyMasked) {
    zvtest::writeWholeFile(programHome().deployment() / "config.xml",
                           zvtest::configXml({{{"mountpoint", mountPoint()},
                                               {"loginmode", "0"},
                                               {"httpproxyenabled", "1"},
                                               {"httpproxyhost", "proxy.example.net"},
                                               {"httpproxyport", "3128"},
                                               {"httpproxyuser", "puser"},
                                               {"httpproxypassword", "p w"}}}));
    gs_proxyDialog->loadData(StaticUtils::getAllSettings(false));
    EXPECT_TRUE(gs_proxyDialog->enableProxyCheckBox->GetValue());
    EXPECT_TRUE(gs_proxyDialog->proxyPasswordTextCtrl->IsEnabled());
    EXPECT_EQ(gs_proxyDialog->proxyServerTextCtrl->GetValue(), "proxy.example.net");
    EXPECT_EQ(gs_proxyDialog->proxyPasswordTextCtrl->GetValue(), "p w");
    EXPECT_TRUE(gs_proxyDialog->proxyPasswordTextCtrl->HasFlag(wxTE_PASSWORD));

    // Unticking empties them; the close box keeps what was typed.
    gs_proxyDialog->Show();
    waitMapped(*gs_proxyDialog);
    gs_proxyDialog->proxyUserTextCtrl->SetValue("typed");
    gs_proxyDialog->Close();
    EXPECT_FALSE(gs_proxyDialog->IsShown());
    EXPECT_EQ(gs_proxyDialog->proxyUserTextCtrl->GetValue(), "typed");
    gs_proxyDialog->enableProxyCheckBox->SetValue(false);
    wxCommandEvent untick(wxEVT_CHECKBOX, gs_proxyDialog->enableProxyCheckBox->GetId());
    gs_proxyDialog->GetEventHandler()->ProcessEvent(untick);
    for (wxTextCtrl* field : {gs_proxyDialog->proxyServerTextCtrl, gs_proxyDialog->proxyPortTextCtrl,
                              gs_proxyDialog->proxyUserTextCtrl, gs_proxyDialog->proxyPasswordTextCtrl}) {
        EXPECT_EQ(field->GetValue(), "");
        EXPECT_FALSE(field->IsEnabled());
    }
}

TEST_F(LoginWindowTest, NewUserSignsInWithAPasswordAndTheDriveMounts) {
    showLoginWindow();
    type(*gs_dialog, ID_LOGIN_URL, server_->baseUrl());
    type(*gs_dialog, ID_LOGIN_ACCOUNT, "User1");
    type(*gs_dialog, ID_LOGIN_PASSWORD, "pw1");
    click(*gs_dialog, ID_MAP_DRIVE);

    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());
    // The test server speaks plain http: the user was warned, and nothing else went wrong.
    ASSERT_EQ(seams_.boxes.size(), 1u) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_NE(seams_.boxTexts()[0].find("unencrypted"), std::string::npos);
    EXPECT_FALSE(gs_dialog->IsShown());
    EXPECT_EQ(settingValue(URL_KEY), server_->baseUrl());
    EXPECT_EQ(settingValue(PROFILE_KEY), "user1");
    EXPECT_EQ(settingValue(LOGINMODE_KEY), "0");
    EXPECT_EQ(settingValue(PASSWORD_KEY), "pw1");
    EXPECT_FALSE(ZVFuse::instance().isConfigEmpty());
}

TEST_F(LoginWindowTest, ExpiredSessionSignsInAgainAndAsksFirstWhileChangesAreBeingSent) {
    showLoginWindow();
    type(*gs_dialog, ID_LOGIN_URL, server_->baseUrl());
    type(*gs_dialog, ID_LOGIN_ACCOUNT, "user1");
    type(*gs_dialog, ID_LOGIN_PASSWORD, "pw1");
    click(*gs_dialog, ID_MAP_DRIVE);
    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());

    // A change the server is slow to take: it waits in the journal while the user is asked.
    server_->addFault(zvtest::Fault::delay("/upload", 10000));
    const std::string local = mountPoint() + "/My Files/unsent.txt";
    zvtest::writeWholeFile(local, "written before the session expired");
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return ZVFuse::instance().isUploadInProgress(); }));

    std::thread([] { uiPostEvent(SHOW_DEV_SESSION_TIMEOUT_DIALOG, "", 1); }).join();
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return gs_devAuthSessionTimeoutdialog->IsShown(); }));
    waitMapped(*gs_devAuthSessionTimeoutdialog);
    seams_.boxes.clear();
    seams_.boxAnswers = {wxNO};
    click(*gs_devAuthSessionTimeoutdialog, wxID_OK);
    ASSERT_EQ(seams_.boxes.size(), 1u);
    EXPECT_TRUE(seams_.boxes[0].style & wxYES_NO);
    EXPECT_TRUE(ZVFuse::instance().isMounted()) << "No leaves the session alone";
    EXPECT_TRUE(gs_devAuthSessionTimeoutdialog->IsShown());

    seams_.boxAnswers = {wxYES};
    click(*gs_devAuthSessionTimeoutdialog, wxID_OK);
    EXPECT_FALSE(gs_devAuthSessionTimeoutdialog->IsShown());
    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());
    // The change reached the server or was kept in Recovered.
    const std::string recovered = ZVFuse::instance().getRecoveredFolderPath();
    const bool kept = zvtest::pumpEventsUntil(
        [&] {
            if (fs::exists(server_->localPath("/user1/unsent.txt")) &&
                zvtest::readWholeFile(server_->localPath("/user1/unsent.txt")) == "written before the session expired")
                return true;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(recovered, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file() && zvtest::readWholeFile(it->path().string()) == "written before the session expired")
                    return true;
            return false;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(kept);
}

TEST_F(LoginWindowTest, SecondFactorAccountSignsInThroughTheCodeDialog) {
    account_ = "second";
    showLoginWindow();
    type(*gs_dialog, ID_LOGIN_URL, server_->baseUrl());
    type(*gs_dialog, ID_LOGIN_ACCOUNT, "second");
    type(*gs_dialog, ID_LOGIN_PASSWORD, "pw2fa");
    click(*gs_dialog, ID_MAP_DRIVE);
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return gs_2FAdialog->IsShown(); }));
    waitMapped(*gs_2FAdialog);
    EXPECT_FALSE(ZVFuse::instance().isMounted());
    EXPECT_FALSE(gs_dialog->IsShown()) << "waiting for a code is not a failure";
    EXPECT_EQ(seams_.boxes.size(), 1u) << "only the plain-http warning";

    // A wrong code: the server's message, the dialog again with an empty field.
    seams_.boxes.clear();
    type(*gs_2FAdialog, ID_2FA_CODE, "000000");
    click(*gs_2FAdialog, wxID_OK);
    ASSERT_TRUE(zvtest::drainPendingEvents());  // what the refusal asked for arrives before the user types again
    EXPECT_EQ(seams_.boxes.size(), 1u);
    EXPECT_TRUE(gs_2FAdialog->IsShown());
    EXPECT_EQ(text(*gs_2FAdialog, ID_2FA_CODE), "");

    // The right one with blanks around it: they are not sent, and the drive mounts.
    type(*gs_2FAdialog, ID_2FA_CODE, " \t424242  ");
    click(*gs_2FAdialog, wxID_OK);
    EXPECT_EQ(text(*gs_2FAdialog, ID_2FA_CODE), "");
    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_FALSE(gs_2FAdialog->IsShown());
}

TEST_F(LoginWindowTest, DeviceApprovalAccountSignsInWithTheCodeFromTheWebSite) {
    account_ = "devuser";
    showLoginWindow();
    follow(*gs_dialog, ID_LINK_DEVCODE);
    type(*gs_dialog, ID_DEVAUTH_URL, server_->baseUrl());
    type(*gs_dialog, ID_DEVAUTH_ACCOUNT, "devuser");
    click(*gs_dialog, ID_REQUEST_ACCESS);
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return gs_devAuthdialog->IsShown(); }))
        << ::testing::PrintToString(seams_.boxTexts());
    waitMapped(*gs_devAuthdialog);
    EXPECT_EQ(settingValue(LOGINMODE_KEY), "1");
    auto* link = wxDynamicCast(gs_devAuthdialog->FindWindow(ID_WEBSITE_LINK), wxHyperlinkCtrl);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetURL(), server_->baseUrl() + "/ui/core/index.html#sets-devi.");
    EXPECT_EQ(link->GetLabel(), "Open website");
    auto* message = wxDynamicCast(gs_devAuthdialog->FindWindow(ID_DEVAUTH_MESSAGE), wxStaticText);
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->GetLabel().empty());

    type(*gs_devAuthdialog, ID_DEVAUTH_CODE, "  DEV-777777 ");
    click(*gs_devAuthdialog, wxID_OK);
    EXPECT_EQ(text(*gs_devAuthdialog, ID_DEVAUTH_CODE), "");
    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_FALSE(gs_devAuthdialog->IsShown());
    EXPECT_EQ(settingValue(DEV_AUTH_CODE_KEY), "DEV-777777");
}

/// The single-sign-on helper a test places where the program looks for it: it signs in on the
/// server's page like a browser would, hands the cookies back through "/ssologin" and ends. Its
/// arguments land in a file beside it.
std::string placeSsoHelper(const std::string& user, const std::string& password) {
    const fs::path helper = programHome().deployment() / "FenwarpSSO/FenwarpSSO.app/Contents/MacOS/FenwarpSSO";
    fs::create_directories(helper.parent_path());
    std::ofstream(helper) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                             "page=$(curl -sS -G --data-urlencode 'user="
                          << user << "' --data-urlencode 'password=" << password
                          << "' \"$4\")\n"
                             "cookie=$(printf '%s' \"$page\" | sed -n 's:.*<pre id=\"ssocookie\">\\(.*\\)</pre>.*:\\1:p')\n"
                             "curl -sS -o /dev/null -G --data-urlencode \"cookie=$cookie\" "
                             "\"http://127.0.0.1:$3/ssologin\"\n";
    ::chmod(helper.c_str(), 0755);
    return helper.string();
}

TEST_F(LoginWindowTest, SingleSignOnHandBackThroughTheHelperMountsTheDrive) {
    account_ = "ssouser";
    startLocalServer();
    const std::string helper = placeSsoHelper("ssouser", "ssopw");
    showLoginWindow();
    follow(*gs_dialog, ID_LINK_SSO);
    type(*gs_dialog, ID_SSO_URL, server_->baseUrl());
    click(*gs_dialog, ID_SSO_LOGIN);
    EXPECT_TRUE(gs_dialog->isSsoAnswerAwaited());
    ASSERT_FALSE(seams_.notifications.empty());
    EXPECT_EQ(seams_.notifications.back().second, "Waiting for SSO login...");

    ASSERT_TRUE(mountedAndServing()) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_EQ(settingValue(LOGINMODE_KEY), "2");
    EXPECT_EQ(settingValue(PROFILE_KEY), "ssouser");
    EXPECT_EQ(settingValue(URL_KEY), server_->baseUrl());
    EXPECT_NE(settingValue(SSO_COOKIE_KEY).find("morvix-login-user=ssouser"), std::string::npos);
    EXPECT_FALSE(gs_dialog->IsShown());

    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return fs::exists(helper + ".args"); }));
    const std::string args = zvtest::readWholeFile(helper + ".args");
    EXPECT_EQ(args, wxGetApp().productName() + "\nDrive\n" + std::to_string(worker_->port()) + "\n" +
                        server_->baseUrl() + "/auth/samlsso.php\n");
    // Once the helper has ended, the endpoint takes no other answer.
    ASSERT_TRUE(zvtest::pumpEventsUntil([] { return !gs_dialog->isSsoAnswerAwaited(); }));
    EXPECT_FALSE(worker_->setExpectingSsoAnswer(false));
}

TEST_F(LoginWindowTest, HandBackIsRefusedWhenNoSignOnWaits) {
    startLocalServer();
    // The endpoint refuses an answer nobody asked for...
    const std::string cookie = server_->mintSsoCookie("ssouser");
    const std::string command = "curl -s -o /dev/null -w '%{http_code}' -G --data-urlencode 'cookie=" + cookie +
                                "' http://127.0.0.1:" + std::to_string(worker_->port()) + "/ssologin";
    std::string status;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[16] = {};
        while (fgets(buffer, sizeof buffer, p)) status += buffer;
        ::pclose(p);
    }
    EXPECT_EQ(status, "403");
    // ...and the window an event that no attempt of its own waits for.
    std::thread([&] { uiPostEvent(SSO_LOGIN_OK, cookie, 1); }).join();
    ASSERT_TRUE(zvtest::drainPendingEvents());
    EXPECT_TRUE(ZVFuse::instance().isConfigEmpty());
    EXPECT_FALSE(ZVFuse::instance().isMounted());
    EXPECT_TRUE(seams_.boxes.empty());
}

TEST_F(LoginWindowTest, SingleSignOnButtonRefusesABadAddressAndSaysWhenTheHelperIsMissing) {
    startLocalServer();
    showLoginWindow();
    follow(*gs_dialog, ID_LINK_SSO);
    type(*gs_dialog, ID_SSO_URL, server_->baseUrl() + "/");
    click(*gs_dialog, ID_SSO_LOGIN);
    ASSERT_EQ(seams_.boxes.size(), 1u);
    EXPECT_EQ(seams_.boxes[0].caption, "Failed To Connect");
    EXPECT_FALSE(gs_dialog->isSsoAnswerAwaited());

    // No helper where the program looks for it: the user is told, and no answer is awaited.
    seams_.boxes.clear();
    type(*gs_dialog, ID_SSO_URL, server_->baseUrl());
    click(*gs_dialog, ID_SSO_LOGIN);
    ASSERT_EQ(seams_.boxes.size(), 2u) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_NE(seams_.boxTexts()[1].find("could not be started"), std::string::npos);
    EXPECT_FALSE(gs_dialog->isSsoAnswerAwaited());
    EXPECT_FALSE(worker_->setExpectingSsoAnswer(false)) << "the endpoint was closed again";
    EXPECT_TRUE(seams_.notifications.empty() ||
                seams_.notifications.back().second != "Waiting for SSO login...");

    // The endpoint does not listen (another program holds the port): the helper is not even
    // looked for, since its cookies would go to whoever answers there.
    SubsystemWindows refusing;
    refusing.setExpectingSsoAnswer = [](bool expecting) { return !expecting; };
    installSubsystemWindows(std::move(refusing));
    seams_.boxes.clear();
    click(*gs_dialog, ID_SSO_LOGIN);
    // The plain-http warning, then the refusal; nothing about a helper that could not start.
    ASSERT_EQ(seams_.boxes.size(), 2u) << ::testing::PrintToString(seams_.boxTexts());
    EXPECT_NE(seams_.boxTexts()[1].find("Single sign-on cannot run"), std::string::npos);
    EXPECT_FALSE(gs_dialog->isSsoAnswerAwaited());
}

}  // namespace
