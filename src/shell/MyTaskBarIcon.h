#pragma once

// The menu-bar icon and its menu: the program's control surface while it runs in the background.
// The menu is built afresh at each opening and holds no state; check marks and enabled states come
// from the update-UI handlers, which read the drive object, the settings and the autostart entry.
//
// Where a StatusNotifierWatcher answers on the session bus (GNOME with its extension, KDE, every
// Wayland session), the icon and the same menu show on a tray item of that protocol; elsewhere on
// the toolkit's own X11 status icon. The items, their states and their handlers are one set.

#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <memory>
#include <string>

namespace Zarvex::Platform {
class StatusIndicator;
}

class MyTaskBarIcon : public wxTaskBarIcon {
public:
    /// The menu's command ids (stable: handlers and tests find items by them).
    enum MenuId {
        ID_OPEN_DRIVE = 10001,
        ID_PREFERENCES = 10002,
        ID_SHOW_ACTIVITY = 10003,
        ID_CLEAR_CACHE = 10004,
        ID_CHECK_UPDATE = 10005,
        ID_RECONNECT = 10006,
        ID_ABOUT = 10007,
        ID_EXIT = 10008,
        ID_RUN_AT_STARTUP = 10009,
        ID_OPEN_ON_STARTUP = 10010,
        ID_OPEN_RECOVERED = 10011,
        ID_CLEAR_RECOVERED = 10012,
        ID_OPEN_LOG_FOLDER = 10013,
        ID_SIZE_10MB = 10015,
        ID_SIZE_30MB = 10016,
        ID_SIZE_50MB = 10017,
        ID_SIZE_100MB = 10018,
        ID_SIZE_UNLIMITED = 10019,
        ID_HELP = 10020,
        ID_LOCK_ON_EDIT = 10021,
        ID_MUTE_MESSAGES = 10022,
        ID_OPEN_WEBSITE = 10023,
        ID_LOGOUT = 10024,
        ID_SEARCH = 10025,
    };

    /// Where the icon shows.
    enum class Host { ToolkitStatusIcon, StatusNotifierItem };
    /// The host a new icon uses: a StatusNotifierItem when a watcher answers on the session bus.
    static Host chooseHost();

    MyTaskBarIcon();
    ~MyTaskBarIcon() override;

    /// The picture and tool tip, on whichever host the icon uses.
    bool SetIcon(const wxBitmapBundle& icon, const wxString& tooltip = wxString()) override;
    bool RemoveIcon() override;
    Host host() const { return m_host; }
    /// The menu the StatusNotifierItem shows; null on the toolkit's status icon.
    wxMenu* indicatorMenu() const { return m_indicatorMenu.get(); }

    /// A new menu (the caller owns it); the same items in the same order every time.
    wxMenu* CreatePopupMenu() override;

    // Commands.
    void onMenuOpenDrive(wxCommandEvent& event);
    void onMenuOpenWebsite(wxCommandEvent& event);
    void onMenuPreferences(wxCommandEvent& event);
    void onMenuShowActivity(wxCommandEvent& event);
    void onClearCache(wxCommandEvent& event);
    void onCheckForUpdate(wxCommandEvent& event);
    void onMenu10MBSelect(wxCommandEvent& event);
    void onMenu30MBSelect(wxCommandEvent& event);
    void onMenu50MBSelect(wxCommandEvent& event);
    void onMenu100MBSelect(wxCommandEvent& event);
    void onMenuUnlimitedSelect(wxCommandEvent& event);
    void onMenuSearch(wxCommandEvent& event);
    void onMenuOpenLogFolder(wxCommandEvent& event);
    void onOpenHelp(wxCommandEvent& event);
    void onLockOnUpdateSelect(wxCommandEvent& event);
    void onMuteMessagesSelect(wxCommandEvent& event);
    void onReconnect(wxCommandEvent& event);
    void onMenuAbout(wxCommandEvent& event);
    void onMenuExit(wxCommandEvent& event);
    void onMenuLogout(wxCommandEvent& event);
    void onMenuWindowsStartup(wxCommandEvent& event);
    void onMenuExplorerOpenStartup(wxCommandEvent& event);
    void onOpenRecovered(wxCommandEvent& event);
    void onClearRecovered(wxCommandEvent& event);

    // Item states.
    void onMenuWindowsStartupUI(wxUpdateUIEvent& event);
    void onMenuExplorerStartupUI(wxUpdateUIEvent& event);
    void onMenu10MB(wxUpdateUIEvent& event);
    void onMenu30MB(wxUpdateUIEvent& event);
    void onMenu50MB(wxUpdateUIEvent& event);
    void onMenu100MB(wxUpdateUIEvent& event);
    void onMenuReconnectValue(wxUpdateUIEvent& event);
    void onMenuLogoutValue(wxUpdateUIEvent& event);
    void onMenuSearchValue(wxUpdateUIEvent& event);
    void onMenuUnlimited(wxUpdateUIEvent& event);
    void onLockOnUpdate(wxUpdateUIEvent& event);
    void onMuteMessages(wxUpdateUIEvent& event);

    void onLeftButtonDClick(wxTaskBarIconEvent& event);

private:
    /// Puts the menu on the StatusNotifierItem; its states follow once a second, as the host
    /// shows the menu without asking the program first.
    void attachIndicatorMenu();
    void onIndicatorTimer(wxTimerEvent& event);

    Host m_host = Host::ToolkitStatusIcon;
    std::unique_ptr<Zarvex::Platform::StatusIndicator> m_indicator;
    std::unique_ptr<wxMenu> m_indicatorMenu;
    wxTimer m_indicatorTimer;
    std::string m_indicatorIconPath;

    wxDECLARE_EVENT_TABLE();
};
