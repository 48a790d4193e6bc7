#include "shell/MyApp.h"

#include "shell/ShellGlobals.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

MyApp::MyApp() = default;
MyApp::~MyApp() = default;

bool MyApp::OnInit() { return wxApp::OnInit(); }
wxString MyApp::getTranslation(const std::string& text) { return wxString::FromUTF8(text); }
std::string MyApp::getCurrentLanguage() { return ""; }
void MyApp::loadCustomData() {}
bool MyApp::setupDrive(Zarvex::CookieList, bool) { return true; }
bool MyApp::performSetupDrive(Zarvex::CookieList) { return true; }
bool MyApp::doPostAuthFlow(std::string&, std::string&) { return true; }
bool MyApp::setupDrive2FA(const std::string&) { return true; }
void MyApp::clearCacheAndUnmount() {}
bool MyApp::isMounted() { return false; }
void MyApp::checkForUpdates(bool) {}
void MyApp::doRmcCommandProcessing() {}
void MyApp::openDrive() {}
void MyApp::openWebsite() {}
void MyApp::openLogFolder() {}
void MyApp::openRecoveredFolder() {}
void MyApp::openSearchResult(std::map<std::string, std::string>) {}
void MyApp::getUploadQueue(std::vector<std::string>&) {}
void MyApp::getActivityMessages(std::map<int, std::string>&) {}

bool GetRunOnStartup() { return false; }
void SetRunOnStartup(bool) {}
void setup_signal_handling() {}
void zvfs_exit_handler() {}
