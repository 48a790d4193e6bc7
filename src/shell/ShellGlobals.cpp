/*
 * Defines the flags, counters and window pointers that the shell's code shares; the pointers are
 * null until other code sets them.
 */
#include "shell/ShellGlobals.h"

#include "connector/PoManager.h"

// Built at the first call, so it does not depend on the order in which files are initialised.
Zarvex::PoManager& shellPoManager() {
    static Zarvex::PoManager manager;
    return manager;
}

wxString gAppName = L"ZarvexDrive";
std::string g_curMountPoint;
wxIcon emptyJournalIcon;
bool gAppExiting = false;
bool g_muteMessages = false;
int gTimerCounts = 0;
int gRmcCounter = 0;
int gMemCounter = 0;
bool g_b_StartRetryNetworkConnection = false;
bool g_b_retryNetworkConnection = false;

MyDialog* gs_dialog = nullptr;
My2FADialog* gs_2FAdialog = nullptr;
DevAuthDialog* gs_devAuthdialog = nullptr;
DevSessionTimeoutDialog* gs_devAuthSessionTimeoutdialog = nullptr;
ProxyDialog* gs_proxyDialog = nullptr;
ActivityViewer* gs_activityDialog = nullptr;
WxNotificationDialog* gs_notification = nullptr;
