#pragma once

// The desktop program's application object as the toolkit's application of a test program, with
// the shell's seams recorded, so its flows run headless: no box, question or opener ever waits.

#include <gtest/gtest.h>

#include "shell/ActivityViewer.h"
#include "shell/DevAuthDialog.h"
#include "shell/DevSessionTimeoutDialog.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/MyAppGlue.h"
#include "shell/MyDialog.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/WxNotificationDialog.h"
#include "shell/WxUiEventBridge.h"
#include "support/SeamRecorder.h"
#include "support/WxGuiTestEnv.h"

namespace zvtest {

/// Makes a MyApp the toolkit's application (once per test program); false without a display.
inline bool startProgramApp() {
    return startGuiApp([] { return new MyApp; });
}

/// Destroys what start-up or a test created and resets the shell's shared flags.
inline void destroyShellWindows() {
    Zarvex::teardownWxUiEventBridge();
    if (gs_dialog) gs_dialog->stopTimer();
    for (wxWindow* w : std::initializer_list<wxWindow*>{gs_notification, gs_activityDialog, gs_dialog, gs_proxyDialog,
                                                         gs_devAuthSessionTimeoutdialog, gs_devAuthdialog, gs_2FAdialog})
        if (w) w->Destroy();
    gs_notification = nullptr;
    gs_activityDialog = nullptr;
    gs_dialog = nullptr;
    gs_proxyDialog = nullptr;
    gs_devAuthSessionTimeoutdialog = nullptr;
    gs_devAuthdialog = nullptr;
    gs_2FAdialog = nullptr;
    g_b_StartRetryNetworkConnection = false;
    g_b_retryNetworkConnection = false;
    g_muteMessages = false;
    g_curMountPoint.clear();
    // Destroy() of a top-level window only queues it; an idle pass deletes it.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

/// Box texts and captions of a recorder, as UTF-8.
inline std::vector<std::pair<std::string, std::string>> boxesOf(const SeamRecorder& seams) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& b : seams.boxes) out.push_back({b.message.utf8_string(), b.caption.utf8_string()});
    return out;
}

}  // namespace zvtest
