#pragma once

// The shell's shared window pointers and flags. Everything here is touched on the GUI thread only,
// except the four event targets, which the UI event bridge guards itself (WxUiEventBridge.h).

#include <wx/icon.h>
#include <wx/string.h>

#include <string>

class MyDialog;
class My2FADialog;
class DevAuthDialog;
class DevSessionTimeoutDialog;
class ProxyDialog;
class ActivityViewer;
class WxNotificationDialog;

namespace Zarvex {
class PoManager;
}

/// The program's one translation manager; no catalogue until MyApp::OnInit loads one.
Zarvex::PoManager& shellPoManager();
#define gs_pomanager (shellPoManager())

/// The application name: "ZarvexDrive" until start-up puts the product name in.
extern wxString gAppName;
/// The mount point last mounted; the exit handler force-unmounts it.
extern std::string g_curMountPoint;
/// The menu-bar picture.
extern wxIcon emptyJournalIcon;
/// Set while the program exits: close boxes destroy instead of hiding.
extern bool gAppExiting;
extern bool g_muteMessages;
extern int gTimerCounts;
extern int gRmcCounter;
extern int gMemCounter;
/// A network failure of an automatic sign-in asked for a retry (the timer runs it).
extern bool g_b_StartRetryNetworkConnection;
/// The sign-in under way may start that retry.
extern bool g_b_retryNetworkConnection;

extern MyDialog* gs_dialog;
extern My2FADialog* gs_2FAdialog;
extern DevAuthDialog* gs_devAuthdialog;
extern DevSessionTimeoutDialog* gs_devAuthSessionTimeoutdialog;
extern ProxyDialog* gs_proxyDialog;
extern ActivityViewer* gs_activityDialog;
extern WxNotificationDialog* gs_notification;

/// The login dialog's one bring-to-front sequence (restore, focus, raise, styles, show): after a
/// failed sign-in, at start-up without automatic login, and on the show-settings request.
void bringLoginDialogToFront();
