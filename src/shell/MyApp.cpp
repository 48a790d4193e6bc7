#include "shell/MyApp.h"

#include "common/ErrorInfo.h"
#include "common/FsDB.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "connector/PoManager.h"
#include "connector/ZVConnector.h"
#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "platform/InstanceLock.h"
#include "platform/ProcessRunner.h"
#include "platform/SystemVersion.h"
#include "shell/ActivityViewer.h"
#include "shell/DevAuthDialog.h"
#include "shell/DevSessionTimeoutDialog.h"
#include "shell/My2FADialog.h"
#include "shell/MyAppGlue.h"
#include "shell/MyDialog.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"

#include <Poco/Logger.h>
#include <Poco/Timestamp.h>

#include <wx/busyinfo.h>
#include <wx/msgdlg.h>

#include <cstdlib>

using namespace Zarvex;

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

std::string settingOf(const RecordList& settings, const std::string& key, bool* present = nullptr) {
    return StaticUtils::firstValue(settings, key, present);
}

std::string seconds(const Poco::Timestamp& since) {
    const Poco::Timestamp::TimeDiff elapsed = since.elapsed();
    return std::to_string(static_cast<double>(elapsed == 0 ? 1 : elapsed) / 1000000.0);
}

void activity(const std::string& text) { ZVFuse::instance().insertActivityMessage(text, 0); }

// A block sent by the administrator outlives the poll that carried it (commands are acknowledged
// once fetched): automatic sign-ins keep refusing to mount until the user signs in again.
const std::string kBlockRow = "adminblocked";

std::string storedBlock() { return FsDB::instance().getConfigValue("config", kBlockRow, ""); }
void storeBlock(const std::string& text) { FsDB::instance().setConfigValue("config", kBlockRow, text); }

}  // namespace

MyApp::MyApp() = default;

int kernelMajorFromRelease(const std::string& release) {
    if (release.empty() || release.find('.') == std::string::npos) return 0;
    const std::string first = release.substr(0, release.find('.'));
    try {
        return std::stoi(first);
    } catch (const std::exception&) {
        return 0;
    }
}

bool MyApp::OnInit() {
    // 1. The version gate's release.
    const int major = kernelMajorFromRelease(Platform::versionGateRelease());

    // 2. One instance per user.
    if (Platform::acquireInstanceLock(Platform::instanceLockPath()) == Platform::InstanceLockResult::HeldElsewhere) {
        Seams::messageBox(getTranslation("Another instance of the drive is already running! Exit that first before launching"),
                          getTranslation("Duplicate Instance running"), wxOK | wxICON_ERROR);
        return false;
    }
    // 3.-5.
    std::atexit(zvfs_exit_handler);
    startTerminationWatcher(*this);
    osxHideDock();
    setWorkingDirectory(getCurrentExecutablePath(major));

    // 6.-8.
    const RecordList configXml = StaticUtils::readXml("config.xml");
    loadCustomData();
    StaticUtils::setupLogging(configXml, m_productName);

    // 9. Version gate.
    if (major >= 1 && major <= 14) {
        Seams::messageBox(getTranslation("This application requires atleast OS X El Capitan"),
                          getTranslation("OS Version Not Supported"), wxOK | wxICON_ERROR);
        return false;
    }
    if (major == 0 || major == 15) {
        const int answer = Seams::messageBox(
            getTranslation("This application is not supported in this version of MacOS. Press YES to launch the installation help"),
            getTranslation("MacOS Version Not Supported"), wxYES_NO | wxICON_QUESTION);
        if (answer == wxYES) {
            Platform::openWithDesktop(kInstallationHelpAddress);
            return false;
        }
    }

    // 10.-12.
    gAppName = wxString::FromUTF8(m_productName);
    const RecordList settings = StaticUtils::getAllSettings(true);
    if (settings.empty() || !settings.front()) {
        Seams::messageBox(wxString::FromUTF8(ConfigNotFoundErrorCode().getCode()), getTranslation("Error"),
                          wxOK | wxICON_WARNING);
        return false;
    }
    ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Product Name : " << m_productName << std::endl;
    ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Update URL : " << m_updateURL << std::endl;
    ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Support URL : " << m_supportURL << std::endl;

    // 13.-16.
    m_multiMount = settingOf(settings, "multimount") == "1";
    if (m_multiMount) ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Multi mount mode enabled" << std::endl;
    bool autoLogin = true;
    if (settingOf(settings, "disableautologin") == "1") {
        ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Autologin Disabled" << std::endl;
        autoLogin = false;
        ZVFuse::instance().deleteSavedPassword();
    }
    bool updatePresent = false;
    const std::string autoUpdate = settingOf(settings, "autocheckforupdates", &updatePresent);
    m_autoCheckForUpdates = !updatePresent || autoUpdate == "1";
    if (autoUpdate == "1") ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "Automatic check for updates enabled" << std::endl;
    std::string ssoCookie;
    const bool credentials = hasStoredCredentials(settings, ssoCookie);

    // 17. Only config.xml itself may put the database in memory.
    if (settingOf(configXml, "memorydatabase") == "1") FsDB::instance().switchToMemory();

    // 18. Command line.
    if (!wxApp::OnInit()) return false;

    // 19. TLS.
    try {
        bool levelPresent = false, verifyPresent = false;
        std::string level = settingOf(settings, "ssllevel", &levelPresent);
        if (!levelPresent) level = "CLIENT_USE";
        std::string verify = settingOf(settings, "sslverify", &verifyPresent);
        if (!verifyPresent) verify = "VERIFY_STRICT";
        if (verify != "VERIFY_STRICT" && verify != "VERIFY_NONE") {
            ZVLog("OnInit", LEVEL_ERROR) << " : " << " The supplied default for sslverify " << verify << " is invalid. Ignoring"
                                         << std::endl;
            verify = "VERIFY_STRICT";
        }
        ZVLog("OnInit", LEVEL_INFORMATION) << " : " << "SSL Level = " << level << ": SSL verify=" << verify << std::endl;
        ZVConnector::initSSL(level, verify);
    } catch (const std::exception& e) {
        ZVLog("OnInit", LEVEL_ERROR) << " : " << " Unable to initialize SSL engine :  " << e.what() << std::endl;
    } catch (...) {
        ZVLog("OnInit", LEVEL_ERROR) << " : " << "Unable to initialize SSL engine! " << std::endl;
    }

    // 20.-24.
    g_muteMessages = ZVFuse::instance().getMuteMessages();
    if (m_autoCheckForUpdates) checkForUpdates(false);
    const std::string language = getCurrentLanguage();
    if (!gs_pomanager.addMasterPoVfs("translationsdc.zip", "core"))
        Poco::Logger::get("root").error("Failed to load translations PO Directory");
    gs_pomanager.initLanguage(language);

    // 25.
    createWindows();

    // 26.
    if (!credentials || !autoLogin || ZVFuse::instance().isConfigEmpty() || m_multiMount) {
        bringLoginDialogToFront();
    } else {
        std::string user;
        const CookieList cookies = ssoCookie.empty() ? CookieList() : tokenizeCookies(ssoCookie, user);
        setupDrive(cookies, true);
    }
    return true;
}

bool MyApp::hasStoredCredentials(const RecordList& settings, std::string& ssoCookie) {
    ssoCookie.clear();
    const std::string mode = settingOf(settings, LOGINMODE_KEY);
    if (mode == "2") ssoCookie = settingOf(settings, SSO_COOKIE_KEY);
    return !settingOf(settings, PASSWORD_KEY).empty() || mode == "1" || !ssoCookie.empty();
}

void MyApp::createWindows() {
    const wxString product = wxString::FromUTF8(m_productName);
    gs_2FAdialog = new My2FADialog(product + getTranslation(": Authentication Required"));
    gs_devAuthdialog = new DevAuthDialog(product + getTranslation(": Device Authorization Code"));
    gs_devAuthSessionTimeoutdialog = new DevSessionTimeoutDialog(product + getTranslation(": Device Session Expired"));
    gs_proxyDialog = new ProxyDialog(product);
    gs_dialog = new MyDialog(nullptr, -1, product, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    setUiEventTarget(UiEventTarget::TwoFactorDialog, gs_2FAdialog);
    setUiEventTarget(UiEventTarget::DeviceAuthDialog, gs_devAuthdialog);
    setUiEventTarget(UiEventTarget::SessionTimeoutDialog, gs_devAuthSessionTimeoutdialog);
    setUiEventTarget(UiEventTarget::LoginDialog, gs_dialog);
    installWxUiEventBridge();
    gs_activityDialog = new ActivityViewer(nullptr, 30001, wxGetTranslation("Upload Queue"), wxDefaultPosition,
                                           wxSize(600, 400), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    gs_notification = new WxNotificationDialog(gs_dialog, -1, product, wxDefaultPosition, wxDefaultSize,
                                               wxCAPTION | wxSTAY_ON_TOP | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX);
    const SubsystemWindows& windows = subsystemWindows();
    if (windows.createSearchController) windows.createSearchController(&MyApp::openSearchResult);
    if (windows.startLocalServer) windows.startLocalServer();
    if (windows.createSharingWindows) windows.createSharingWindows();
}

wxString MyApp::getTranslation(const std::string& text) { return wxString::FromUTF8(gs_pomanager.getTranslation(text)); }

std::string MyApp::getCurrentLanguage() { return ZVUtil::instance().getLanguage(); }

void MyApp::loadCustomData() {
    m_productName = StaticUtils::getProductName();
    m_updateURL = StaticUtils::getUpdateURL();
    m_supportURL = StaticUtils::getSupportURL();
}

bool MyApp::setupDrive(CookieList cookies, bool retry) {
    const RecordList settings = StaticUtils::getAllSettings(false);
    const std::string url = settingOf(settings, URL_KEY);
    const std::string profile = settingOf(settings, PROFILE_KEY);
    if (url.empty() || profile.empty()) {
        ZVLog("setupDrive", LEVEL_INFORMATION) << " : " << "No account information stored. Ignoring" << std::endl;
        return true;
    }
    g_b_StartRetryNetworkConnection = false;
    if (!retry) g_b_retryNetworkConnection = true;
    m_userStartedSignIn = !retry;
    if (!g_muteMessages) osxNotification(m_productName, "Mounting: " + url + " [" + profile + "]");
    return performSetupDrive(cookies);
}

bool MyApp::performSetupDrive(CookieList cookies) {
    ZVLog("performSetupDrive", LEVEL_INFORMATION) << " : " << "performSetupDrive" << std::endl;
    const RecordList settings = StaticUtils::getAllSettings(false);
    const Poco::Timestamp started;
    activity("Verifying server connection and authentication");
    std::string errorText, errorClass;
    ZVFuse& drive = ZVFuse::instance();
    std::string text, caption;
    if (drive.setupServerConnections(errorText, errorClass, cookies)) {
        ZVLog("performSetupDrive", LEVEL_INFORMATION)
            << " : " << " Time to setup server connection = " << seconds(started) << " seconds" << std::endl;
        if (doPostAuthFlow(text, caption)) return true;
    } else {
        // A sign-in waiting for a code or a new device session goes on in that step's dialog.
        if (drive.is2FARequired() || drive.isDevAuthCodeRequired() || drive.isSessionTimedOut()) return true;
        if (!errorText.empty()) {
            text = errorText;
            caption = m_productName + " (" + settingOf(settings, URL_KEY) + ")";
        } else {
            const std::string code = FailedConnectingErrorCode().getCode();
            ZVLog("performSetupDrive", LEVEL_INFORMATION) << " : " << code << std::endl;
            activity(code);
            text = getTranslation(code).utf8_string();
            caption = getTranslation("Failed To Connect").utf8_string();
        }
    }
    if (isHostNotFoundClass(errorClass)) {
        if (!g_b_retryNetworkConnection) {
            g_b_StartRetryNetworkConnection = true;
            ZVLog("performSetupDrive", LEVEL_ERROR) << " : " << "Exception: " << errorClass << std::endl;
            if (!g_muteMessages && gs_notification)
                gs_notification->insertMessage("", "Trouble connecting to network.\nApplication will attempt to re-connect in a few seconds!");
        } else {
            Seams::messageBox(getTranslation("Trouble connecting to network. Please check network connection and then re-connect manually"),
                              wxString::FromUTF8(caption), wxOK | wxICON_ERROR);
            bringLoginDialogToFront();
        }
    } else if (!text.empty()) {
        Seams::messageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxICON_ERROR);
        bringLoginDialogToFront();
    }
    return false;
}

bool MyApp::doPostAuthFlow(std::string& text, std::string& caption) {
    const Poco::Timestamp started;
    doRmcCommandProcessing();
    if (!m_adminBlocked) {
        const std::string block = storedBlock();
        if (!block.empty() && !m_userStartedSignIn) {
            m_adminBlocked = true;
            m_adminBlockedMessage = block;
        } else if (!block.empty()) {
            storeBlock("");  // the user signed in again and this poll carried no block
        }
    }
    if (m_adminBlocked) {
        ZVLog("doPostAuthFlow", LEVEL_INFORMATION) << " : " << " Admin has blocked this client" << std::endl;
        text = m_adminBlockedMessage;
        caption = getTranslation("Failed To Mount Drive").utf8_string();
        return false;
    }
    ZVLog("doPostAuthFlow", LEVEL_INFORMATION) << " : " << " Time to Storage = " << seconds(started) << std::endl;
    ZVLog("doPostAuthFlow", LEVEL_INFORMATION) << " : " << " Time to add mount point = " << seconds(started) << std::endl;
    activity("Setting up FUSE driver");
    if (ZVFuse::instance().setupFUSE(g_curMountPoint)) {
        ZVLog("doPostAuthFlow", LEVEL_INFORMATION) << " : " << "Ignoring SIGINT" << std::endl;
        setup_signal_handling();
        ZVLog("doPostAuthFlow", LEVEL_INFORMATION) << " : " << " Time to mount media = " << seconds(started) << std::endl;
        if (ZVFuse::instance().getOpenExplorerOnStartup()) openDrive();
        return true;
    }
    const std::string failed = "Failed to Mount disk. Verify that the FUSE driver was installed correctly.";
    activity(failed);
    ZVLog("doPostAuthFlow", LEVEL_ERROR) << " : " << failed << std::endl;
    text = getTranslation(failed).utf8_string();
    caption = getTranslation("Failed To Mount Drive").utf8_string();
    return false;
}

bool MyApp::setupDrive2FA(const std::string& code) {
    const RecordList settings = StaticUtils::getAllSettings(false);
    std::string text, caption;
    bool done = false;
    {
        const wxBusyInfo busy(getTranslation("Mounting : ") + wxString::FromUTF8(settingOf(settings, PROFILE_KEY)));
        std::string errorText;
        if (ZVFuse::instance().do2FA(code, errorText)) {
            done = doPostAuthFlow(text, caption);
        } else {
            ZVLog("setupDrive2FA", LEVEL_ERROR) << " : " << " Error: " << errorText << std::endl;
            text = errorText;
            caption = m_productName + " (" + settingOf(settings, URL_KEY) + ")";
        }
    }
    if (done) return true;
    Seams::messageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxICON_ERROR);
    return false;
}

void MyApp::clearCacheAndUnmount() {
    FsDB::instance().syncTables();
    // The volume goes before the cache it serves from; whoever signed in, a mounted volume is
    // unmounted. Both steps keep unsent changes in Recovered.
    ZVFuse& drive = ZVFuse::instance();
    drive.unMount();
    if (drive.isMounted()) {
        ZVLog("clearCacheAndUnmount", LEVEL_ERROR) << " : " << "The volume is still mounted; the cache is kept" << std::endl;
        return;
    }
    drive.deleteCache();
}

bool MyApp::isMounted() { return ZVFuse::instance().isMounted(); }

void MyApp::checkForUpdates(bool told) {
    std::string download;
    if (ZVFuse::instance().checkForUpdates(download)) {
        const int answer = Seams::messageBox(getTranslation(NewVersionErrorCode().getCode()), gAppName, wxYES_NO | wxICON_QUESTION);
        if (answer == wxYES && !download.empty()) {
            ZVLog("checkForUpdates", LEVEL_INFORMATION) << " : " << "open \"" << download << "\"" << std::endl;
            Platform::openWithDesktop(download);
        }
    } else if (told) {
        Seams::messageBox(getTranslation("You are already running the latest version."),
                          getTranslation("No Updates Available"), wxOK);
    }
}

void MyApp::doRmcCommandProcessing() {
    m_adminBlocked = false;
    m_adminBlockedMessage.clear();
    ZVFuse& drive = ZVFuse::instance();
    RecordList commands;
    drive.getRmcCommands(commands);
    if (commands.empty()) return;
    const RecordList settings = StaticUtils::getAllSettings(false);
    const std::string address = settings.empty() ? std::string("Admin Message") : settingOf(settings, URL_KEY);
    const wxString caption = wxString::FromUTF8(m_productName + " (" + address + ")");
    for (const Record& command : commands) {
        if (!command) continue;
        const RecordMap record = *command;
        auto value = [&record](const std::string& key) {
            auto it = record.find(key);
            return it == record.end() ? std::string() : it->second;
        };
        const std::string id = value(RMC_COMMAND_ID_KEY);
        if (id == RMC_DISPLAY_MESSAGE_KEY) {
            activity("ADMIN Message :" + value(MESSAGE_KEY));
            Seams::messageBox(wxString::FromUTF8(value(MESSAGE_KEY)), caption, wxOK | wxICON_INFORMATION);
        } else if (id == RMC_LOGIN_BLOCKED_KEY || id == RMC_WIPE_AND_ABORT_LOGIN_KEY) {
            m_adminBlocked = true;
            const std::string message = value(MESSAGE_KEY);
            const std::string text = message.empty() ? RmcAdminBlockedErrorCode().getCode()
                                                     : ConnectorErrorErrorCode().getCode() + message;
            ZVLog("doRmcCommandProcessing", LEVEL_INFORMATION) << " : " << text << std::endl;
            m_adminBlockedMessage = text;
            storeBlock(text);
            if (isMounted() && Seams::messageBox(wxString::FromUTF8(text), caption, wxOK | wxICON_INFORMATION) == wxOK)
                clearCacheAndUnmount();
            if (id == RMC_WIPE_AND_ABORT_LOGIN_KEY) drive.wipeClient();
        } else if (id == RMC_SEND_LOGS) {
            std::string folder = value(RMC_PAYLOAD_KEY);
            drive.sendLogs(folder);
        } else if (id == RMC_APPLY_CONFIG) {
            const RecordList config = StaticUtils::parseXml(value(RMC_PAYLOAD_KEY), "winostrel");
            if (!config.empty()) {
                ZVLog("doRmcCommandProcessing", LEVEL_INFORMATION) << " : " << " Received Config Data from Server " << std::endl;
                StaticUtils::printXmlData(config);
                drive.applyConfig(config);
            }
        }
    }
}

void MyApp::getUploadQueue(std::vector<std::string>& out) { ZVFuse::instance().getUploadQueue(out); }

void MyApp::getActivityMessages(std::map<int, std::string>& out) { ZVFuse::instance().getActivityMessages(out); }
