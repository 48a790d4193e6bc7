#pragma once

// The program's tray item on desktops that show tray items through the StatusNotifierItem
// protocol (GNOME with its extension, KDE, every Wayland session): an AppIndicator that shows a
// native GTK menu. Desktops without a StatusNotifierWatcher on the session bus only know the old
// X11 status icon; the shell uses the toolkit's own task-bar icon there.
//
// GUI thread only: the indicator and the menu live on the GTK main loop the toolkit runs.

#include <memory>
#include <string>

namespace Zarvex::Platform {

/// The bus name a StatusNotifierWatcher owns.
inline constexpr const char* STATUS_NOTIFIER_WATCHER_NAME = "org.kde.StatusNotifierWatcher";

/// Whether a StatusNotifierWatcher owns its name on the session bus right now. False when there
/// is no session bus or it does not answer within two seconds.
bool statusNotifierWatcherPresent();

class StatusIndicator {
public:
    /// Registers an item named id (letters, digits, '-' and '_'); it shows once it has a menu.
    explicit StatusIndicator(const std::string& id);
    /// Withdraws the item; the menu it showed is released with it.
    ~StatusIndicator();
    StatusIndicator(const StatusIndicator&) = delete;
    StatusIndicator& operator=(const StatusIndicator&) = delete;

    /// The picture (a PNG file the item may read at any later time) and its description.
    void setIcon(const std::string& pngPath, const std::string& description);
    /// The item's title, which hosts show as its tool tip.
    void setTitle(const std::string& title);
    /// The menu the item opens: a GtkMenu* (the toolkit's native menu). The item holds a reference
    /// of its own; the caller keeps the menu's owner alive as long as the item shows it.
    void setMenu(void* gtkMenu);
    /// Whether the item has registered with the watcher (false when none answered).
    bool isConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Zarvex::Platform
