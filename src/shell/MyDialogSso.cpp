// Single sign-on: the "Login with SSO" button starts the helper program, which signs the user in
// on the server's page and hands the session cookies back through the local server; the hand-back
// (SSO_LOGIN_OK) stores the account and signs in with those cookies.
//
// The helper runs without blocking the GUI thread: a watcher thread waits for it and queues
// onSsoHelperEnded on the dialog. A hand-back is taken only while an attempt started by the button
// waits, and always for the address that attempt was started with.

#include "shell/MyDialog.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "platform/ProcessRunner.h"
#include "shell/ActivityViewer.h"
#include "shell/LoginPrompts.h"
#include "shell/MyApp.h"
#include "shell/MyDialogSso.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/SubsystemWindows.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <mutex>
#include <thread>

using namespace Zarvex;

struct SsoHelperWatch {
    std::mutex mutex;
    MyDialog* dialog = nullptr;  // guarded by mutex
};

std::shared_ptr<SsoHelperWatch> newSsoHelperWatch(MyDialog* dialog) {
    auto watch = std::make_shared<SsoHelperWatch>();
    watch->dialog = dialog;
    return watch;
}

void releaseSsoHelperWatch(const std::shared_ptr<SsoHelperWatch>& watch) {
    if (!watch) return;
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->dialog = nullptr;
}

namespace {

std::string fieldUtf8(wxWindow& parent, int id) {
    auto* field = wxDynamicCast(parent.FindWindow(id), wxTextCtrl);
    return field ? std::string(field->GetValue().utf8_str()) : std::string();
}

/// The port the helper answers on: the local server's own, else the setting as the server reads it.
std::string localServerPort() {
    if (const auto& port = subsystemWindows().localServerPort)
        if (const std::uint16_t listening = port()) return std::to_string(listening);
    bool present = false;
    const std::string setting = StaticUtils::firstValue(ZVUtil::instance().getCachedSettings(false), DRIVE_IPC_PORT, &present);
    return present ? setting : "34321";
}

/// Opens or closes the local server's gate; true when it was still waiting (no answer taken).
/// Without a local server no answer can come: nothing was taken.
bool expectSsoAnswer(bool expecting) {
    const auto& gate = subsystemWindows().setExpectingSsoAnswer;
    return gate ? gate(expecting) : true;
}

}  // namespace

void MyDialog::onSSOLogin(wxCommandEvent&) {
    // Nothing of ours may cover the helper's window.
    if (gs_dialog) gs_dialog->SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    if (gs_activityDialog) gs_activityDialog->SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

    const std::string url = fieldUtf8(*this, ID_SSO_URL);
    if (const auto refusal = checkServerAddress(url, LoginPage::SingleSignOn)) {
        showLoginRefusal(*refusal);
        return;
    }
    warnIfPlainHttp(url);
    const wxString waitingTitle = "SSO Login", waitingText = "Waiting for SSO login...";
    if (m_ssoAttempt.helperRunning) {
        // One helper at a time; the running one answers for the address it was started with.
        Seams::notifyDesktop(waitingTitle, waitingText);
        return;
    }

    ZVLog("operator()", LEVEL_INFORMATION) << " : " << "operator()" << " : Launching Fenwarp helper to perform SSO"
                                           << std::endl;
    const std::string helper = StaticUtils::getDeploymentFolder() + "/" + kSsoHelperRelativePath;
    const std::vector<std::string> argv =
        ssoHelperArguments(helper, StaticUtils::getProductName(), localServerPort(), url);
    if (!expectSsoAnswer(true)) {
        // The endpoint does not listen: the helper's cookies would go to whoever holds the port.
        ZVLog("operator()", LEVEL_ERROR) << " : " << "The local endpoint does not listen; SSO not started" << std::endl;
        Seams::messageBox(MyApp::getTranslation("Single sign-on cannot run: the local endpoint is not listening."),
                          MyApp::getTranslation("Failed To Connect"), wxOK | wxICON_ERROR);
        return;
    }
    const pid_t pid = Platform::startProcess(argv);
    if (pid < 0) {
        expectSsoAnswer(false);
        m_ssoAttempt = {};
        ZVLog("operator()", LEVEL_ERROR) << " : " << "Could not start the SSO helper " << helper << std::endl;
        Seams::messageBox(MyApp::getTranslation("The single sign-on helper could not be started."),
                          MyApp::getTranslation("Failed To Connect"), wxOK | wxICON_ERROR);
        return;
    }
    m_ssoAttempt = {url, true, true};
    std::thread([pid, watch = m_ssoWatch] {
        Platform::waitForProcess(pid);
        std::lock_guard<std::mutex> lock(watch->mutex);
        if (MyDialog* dialog = watch->dialog) dialog->CallAfter([dialog] { dialog->onSsoHelperEnded(); });
    }).detach();
    Seams::notifyDesktop(waitingTitle, waitingText);
}

void MyDialog::onSsoHelperEnded() {
    m_ssoAttempt.helperRunning = false;
    // Still expected: no answer came while the helper ran, and none is taken from now on. Otherwise
    // the server took one, whose event is on its way and is still awaited.
    if (expectSsoAnswer(false)) m_ssoAttempt.awaitingAnswer = false;
}

void MyDialog::OnSSOLoginOK(wxThreadEvent& event) {
    ZVLog("OnSSOLoginOK", LEVEL_INFORMATION) << " : " << std::endl;
    if (!m_ssoAttempt.awaitingAnswer) {
        ZVLog("OnSSOLoginOK", LEVEL_WARNING) << " : " << "No single sign-on of this client waits; answer ignored"
                                              << std::endl;
        return;
    }
    // One hand-back per attempt, whatever it holds.
    m_ssoAttempt.awaitingAnswer = false;
    if (!m_ssoAttempt.helperRunning) expectSsoAnswer(false);
    const std::string cookieString = std::string(event.GetString().utf8_str());
    if (cookieString.empty()) {
        ZVLog("OnSSOLoginOK", LEVEL_ERROR) << " : " << "SSO: cookie empty!" << std::endl;
        return;
    }
    std::string user;
    const CookieList cookies = parseSsoCookies(cookieString, user);
    if (user.empty()) {
        Seams::messageBox("No morvix data found in cookie", "Cookie error", wxOK | wxCENTRE);
        return;
    }
    Hide();
    const std::string mountPoint = fieldUtf8(*this, ID_SSO_MOUNTPOINT);
    const ProxyEntry proxy = currentProxyEntry();
    if (const auto refusal = checkLoginProxy(proxy, LoginPage::SingleSignOn)) {
        showLoginRefusal(*refusal);
        return;
    }
    if (!confirmEndingSessionWithPendingChanges()) {
        Show();
        return;
    }
    RecordList settings = {buildSsoRecord(m_ssoAttempt.url, user, mountPoint, proxy, cookieString)};
    wxGetApp().clearCacheAndUnmount();
    ZVFuse::instance().setServerSettings(settings);
    const bool ok = wxGetApp().setupDrive(cookies, false);
    Show(!ok);
    Enable();
}
