#pragma once

// The desktop program's application object: start-up, the sign-in and mount flows, remote
// commands, and the desktop glue (opening the drive, the web site, the log and Recovered folders).

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>

#include <map>
#include <string>
#include <vector>

class MyApp : public wxApp {
public:
    MyApp();
    ~MyApp() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    /// The exit command: syncs the database, confirms pending changes, tears down, exits.
    virtual void onExit();
    /// The end of the user's desktop session.
    virtual void OnEndSession(wxCloseEvent& event);

    /// A termination request (SIGTERM): as the exit command, without questions; unsent changes
    /// go to Recovered, the volume is unmounted and the event loop ends.
    void onTerminate();

    /// Destroys the windows in the fixed exit order (timer, events, local server, dialogs).
    void destroyWindows();

    // Translations.
    static wxString getTranslation(const std::string& text);
    static std::string getCurrentLanguage();
    static void setCurrentLanguage(const std::string& language);

    // Branding from "custom.xml".
    void loadCustomData();
    const std::string& productName() const { return m_productName; }
    const std::string& supportURL() const { return m_supportURL; }
    const std::string& updateURL() const { return m_updateURL; }
    bool isMultiMount() const { return m_multiMount; }

    // Sign-in and mount flows.
    bool setupDrive(Zarvex::CookieList cookies, bool retry);
    bool performSetupDrive(Zarvex::CookieList cookies);
    bool doPostAuthFlow(std::string& message, std::string& caption);
    bool setupDrive2FA(const std::string& code);
    void clearCacheAndUnmount();
    bool isMounted();
    void checkForUpdates(bool told);
    /// The exit's teardown, without questions: the UI event bridge is cleared, the local server
    /// and the drive stop (unsent changes go to Recovered), then the windows are destroyed.
    void shutDownInOrder();
    /// Start-up's windows and controllers alone, in their order (tests of the whole shell).
    void createStartupWindows() { createWindows(); }

    // Remote management commands.
    void doRmcCommandProcessing();

    // Desktop glue.
    void openDrive();
    void openWebsite();
    void openLogFolder();
    void openRecoveredFolder();
    static void openSearchResult(std::map<std::string, std::string> record);

    // The activity viewer's data.
    void getUploadQueue(std::vector<std::string>& out);
    void getActivityMessages(std::map<int, std::string>& out);

    /// Step 16 of start-up: whether the settings hold credentials for an automatic sign-in; in
    /// single-sign-on mode ssoCookie receives the saved cookie text.
    static bool hasStoredCredentials(const RecordList& settings, std::string& ssoCookie);

    bool m_adminBlocked = false;
    std::string m_adminBlockedMessage;
    bool m_silent = false;

private:
    /// Creates the windows and controllers of start-up, in their fixed order.
    void createWindows();

    std::string m_productName;
    std::string m_updateURL;
    std::string m_supportURL;
    bool m_multiMount = false;
    bool m_autoCheckForUpdates = true;
    /// The sign-in under way was started by the user (not start-up's nor the timer's).
    bool m_userStartedSignIn = false;
};

wxDECLARE_APP(MyApp);

/// Start at login: whether the autostart entry exists; writes or removes it.
bool GetRunOnStartup();
void SetRunOnStartup(bool on);

/// Ignores SIGINT, SIGPIPE, SIGUSR1 and SIGHUP where they still have their default disposition.
void setup_signal_handling();

/// Registered at start-up: force-unmounts g_curMountPoint at process exit.
void zvfs_exit_handler();
