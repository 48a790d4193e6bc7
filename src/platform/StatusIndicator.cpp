/*
 * Looks for a tray host on the session bus and wraps one AppIndicator for the tray item. The
 * constructor creates the indicator and makes it active, the setters pass UTF-8 text and the menu
 * straight to it, and the destructor hides and releases it. Every method works on the single
 * pointer held in Impl.
 */
#include "platform/StatusIndicator.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

// The library marks its GTK entry points deprecated in favour of a newer interface Debian 12 does
// not ship; these are the ones it ships.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#include <libayatana-appindicator/app-indicator.h>
G_GNUC_END_IGNORE_DEPRECATIONS

namespace Zarvex::Platform {

bool statusNotifierWatcherPresent() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // A name nobody owns is a normal reply holding false; a null reply means the call itself
    // failed or timed out.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", STATUS_NOTIFIER_WATCHER_NAME), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    // The call is synchronous, so the connection can be released before the reply is examined, on
    // both paths.
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

struct StatusIndicator::Impl {
    AppIndicator* indicator = nullptr;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIndicator::StatusIndicator(const std::string& id) : impl_(std::make_unique<Impl>()) {
    // The icon name starts empty; setIcon supplies the picture.
    impl_->indicator = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

StatusIndicator::~StatusIndicator() {
    if (!impl_->indicator) return;
    // Going passive first withdraws the item even if something else still holds a reference.
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
}

void StatusIndicator::setIcon(const std::string& pngPath, const std::string& description) {
    app_indicator_set_icon_full(impl_->indicator, pngPath.c_str(), description.c_str());
}

void StatusIndicator::setTitle(const std::string& title) { app_indicator_set_title(impl_->indicator, title.c_str()); }

void StatusIndicator::setMenu(void* gtkMenu) {
    // A null menu is ignored and leaves the earlier one in place.
    if (gtkMenu) app_indicator_set_menu(impl_->indicator, GTK_MENU(gtkMenu));
}

bool StatusIndicator::isConnected() const {
    gboolean connected = FALSE;
    g_object_get(impl_->indicator, "connected", &connected, nullptr);
    return connected;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace Zarvex::Platform
