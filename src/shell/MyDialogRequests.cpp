// The login dialog's handlers of the requests other threads queue for the GUI: notifications,
// the clipboard, the settings page, the sharing, search and properties windows, and unmounting.
// The windows of sharing, search and properties are reached through the installed slots only.

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/ShellSeams.h"
#include "shell/SubsystemWindows.h"

#include <wx/msgdlg.h>

using namespace Zarvex;

namespace {

MyApp& app() { return static_cast<MyApp&>(*wxTheApp); }

std::string textOf(const wxThreadEvent& event) { return event.GetString().utf8_string(); }

/// A path a local component sent ("<volume>/<path inside it>") as the server knows it; "" for the
/// volume's root.
std::string serverPathOf(const std::string& localPath) {
    return ZVUtil::instance().x2Remote(StaticUtils::stripMountString(localPath));
}

/// The session's cookies; none before the first sign-in.
CookieList sessionCookies() {
    const auto connector = ZVUtil::instance().connector();
    return connector ? connector->getCookies() : CookieList{};
}

/// The server path a sharing or properties request may act on: the drive is mounted and the
/// path names something below the root. "" (logged) otherwise.
std::string checkedServerPath(const char* tag, const std::string& localPath) {
    if (!ZVFuse::instance().isMounted()) {
        ZVLog(tag, LEVEL_ERROR) << " : " << "Drive not mounted . Ignoring for path " << localPath << std::endl;
        return "";
    }
    const std::string relative = StaticUtils::stripMountString(localPath);
    ZVLog(tag, LEVEL_INFORMATION) << " : " << "Relative path: " << relative << std::endl;
    const std::string remote = ZVUtil::instance().x2Remote(relative);
    ZVLog(tag, LEVEL_DEBUG) << " : " << "Remote path: " << remote << std::endl;
    if (remote.empty()) ZVLog(tag, LEVEL_ERROR) << " : " << localPath << "Path could not be translated " << std::endl;
    return remote;
}

}  // namespace

void MyDialog::OnShowNotification(wxThreadEvent& event) {
    // Muted notifications are dropped, not kept for later.
    if (g_muteMessages) return;
    Seams::notifyDesktop(wxString::FromUTF8(app().productName()), event.GetString());
}

void MyDialog::OnCopyToClipboard(wxThreadEvent& event) {
    const wxString link = event.GetString();
    const wxString caption = wxString::FromUTF8(app().productName());
    if (Seams::copyToClipboard(link)) {
        Seams::messageBox(MyApp::getTranslation("A link has been created and copied to your clipboard ready for sharing"),
                          caption, wxOK);
        return;
    }
    // The link exists on the server; show it so it can still be copied by hand.
    ZVLog("OnCopyToClipboard", LEVEL_ERROR) << " : " << "The clipboard could not be opened" << std::endl;
    Seams::messageBox(MyApp::getTranslation("A link has been created, but the clipboard could not be opened. The link is:") +
                          "\n" + link,
                      caption, wxOK);
}

void MyDialog::OnShowDialog(wxThreadEvent&) { bringLoginDialogToFront(); }

void MyDialog::OnShowQuickshareDialog(wxThreadEvent& event) {
    const auto& showQuickShare = subsystemWindows().showQuickShare;
    if (!showQuickShare) {
        ZVLog("OnShowQuickshareDialog", LEVEL_ERROR) << " : " << ": Quickshare dialog not initialized" << std::endl;
        return;
    }
    const std::string path = textOf(event);
    ZVLog("OnShowQuickshareDialog", LEVEL_INFORMATION) << " : " << " for path: " << path << std::endl;
    const std::string remote = checkedServerPath("OnShowQuickshareDialog", path);
    if (remote.empty()) return;
    m_sharePath = path;
    ZVLog("OnShowQuickshareDialog", LEVEL_INFORMATION) << " : " << "Sharing for path: " << path << std::endl;
    showQuickShare(remote, StaticUtils::getAllSettings(false), app().productName(), sessionCookies());
}

void MyDialog::OnShowAdvancedSharingDialog(wxThreadEvent& event) {
    ZVLog("OnShowAdvancedSharingDialog", LEVEL_INFORMATION) << " : " << std::endl;
    const SubsystemWindows& windows = subsystemWindows();
    // The quick-share window loaded the share just before it asked for this window: its record
    // says whether the shared item is a folder.
    const bool isFolder = windows.isSharedItemFolder ? windows.isSharedItemFolder() : false;
    if (!windows.showAdvancedShare || !windows.showAdvancedShare(event, isFolder))
        ZVLog("OnShowAdvancedSharingDialog", LEVEL_ERROR) << " : " << "Advanced Share dialog not initialized"
                                                          << std::endl;
}

void MyDialog::OnShowSearchDialog(wxThreadEvent& event) {
    const auto& showSearch = subsystemWindows().showSearch;
    if (!showSearch) {
        ZVLog("OnShowSearchDialog", LEVEL_ERROR) << " : " << "Search controller not initialized" << std::endl;
        return;
    }
    // The volume's root searches the whole server: its empty server path goes on as it is.
    showSearch(StaticUtils::getAllSettings(false), app().productName(), serverPathOf(textOf(event)), sessionCookies());
}

void MyDialog::OnShowProperties(wxThreadEvent& event) {
    const RecordList settings = StaticUtils::getAllSettings(false);
    const std::string path = textOf(event);
    ZVLog("OnShowProperties", LEVEL_INFORMATION) << " : " << " for path: " << path << std::endl;
    const std::string remote = checkedServerPath("OnShowProperties", path);
    if (remote.empty()) return;
    ZVLog("OnShowProperties", LEVEL_INFORMATION) << " : " << "Properties for path: " << path << std::endl;
    const auto& showProperties = subsystemWindows().showProperties;
    if (!showProperties) {
        ZVLog("OnShowProperties", LEVEL_ERROR) << " : " << "Properties dialog not initialized" << std::endl;
        return;
    }
    // The slot replaces the window of an earlier request: one properties window at a time.
    showProperties(remote, settings, app().productName(), sessionCookies());
}

void MyDialog::OnUnMountDrive(wxThreadEvent&) { app().clearCacheAndUnmount(); }
