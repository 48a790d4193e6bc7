// Where the menu-bar icon shows: on a StatusNotifierItem when a watcher answers on the session
// bus, on the toolkit's status icon otherwise. The test runs its child part on a private session
// bus of its own (a dbus-daemon it starts), where it plays the desktop's watcher itself.

#include "shell/MyTaskBarIcon.h"

#include "drive/ZVFuse.h"
#include "platform/ProcessRunner.h"
#include "platform/StatusIndicator.h"

#include "support/EngineTestEnv.h"
#include "support/ShellAppTestEnv.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/menu.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

// GLib checks incoming calls against this description, so onCall sees only these two methods, each
// with one string argument. All three properties are read-only, which is why the vtable needs no
// setter.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

/// A desktop's watcher on its own connection and thread: owns the watcher's name and records the
/// items that register.
class FakeWatcher {
public:
    // The thread starts in the constructor body, when all members are already initialised,
    // including those declared after thread_. The address is copied into the lambda because the
    // thread can outlive the caller's string.
    explicit FakeWatcher(const std::string& address) {
        thread_ = std::thread([this, address] { run(address); });
    }
    // Quitting the loop lets run() go on to close the connection, and the join keeps the members
    // alive until it has. After a failed connection loop_ is still null and run() ends by itself.
    ~FakeWatcher() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool owned() const { return owned_.load(); }
    /// The sender and the service argument of the first registration, once there is one.
    bool registration(std::string& sender, std::string& service) {
        // Registrations are written on the watcher's thread and polled from the test's. Until the
        // first one arrives both strings come back empty and the result is false.
        std::lock_guard<std::mutex> lock(mutex_);
        sender = sender_;
        service = service_;
        return !sender_.empty();
    }
    // Borrowed, and valid until the watcher is destroyed. Read it only after ready() has returned
    // true.
    GDBusConnection* connection() const { return connection_; }

private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Calls to an exported object are delivered to the context that was the thread's default
        // at registration. Without this line they would land in the default context that the GUI
        // thread runs, and a blocking call from that thread would wait for itself.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        // A connection of its own, not GLib's shared session connection, gives the watcher a
        // separate unique name. Item and watcher are then two distinct ends of the bus although
        // they share one process.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
            static const GDBusInterfaceVTable vtable = {&FakeWatcher::onCall, &FakeWatcher::onProperty, nullptr, {}};
            // The object is exported before the name is requested, so whoever sees the name owned
            // finds an object that answers.
            g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            // The registration keeps its own reference to the interface description.
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", Zarvex::Platform::STATUS_NOTIFIER_WATCHER_NAME, 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                // In the D-Bus protocol the reply 1 means that the caller now owns the name. With
                // another result, or no reply at all, owned_ stays false.
                owned_ = result == 1;
                g_variant_unref(reply);
            }
            loop_ = g_main_loop_new(context, FALSE);
            // Set after connection_, owned_ and loop_, so a thread that sees true here also sees
            // those values. Calls that arrive before the loop runs wait in the context.
            ready_ = true;
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        } else {
            // Set on failure too, so the waiting test goes on at once and fails on owned() instead
            // of running into its timeout.
            ready_ = true;
        }
        g_clear_error(&error);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* watcher = static_cast<FakeWatcher*>(self);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            // "&s" only borrows the text from parameters, so it is copied into service_ while the
            // call is being handled.
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard<std::mutex> lock(watcher->mutex_);
            if (watcher->sender_.empty()) {
                watcher->sender_ = sender;
                watcher->service_ = service;
            }
        }
        // Both methods return nothing, but the call must still be answered or the caller would
        // wait until its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError**, gpointer) {
        const std::string property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // What remains is the list of registered items, which is reported as empty even after a
        // registration.
        return g_variant_new_strv(nullptr, 0);
    }

    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> owned_{false};
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::string sender_, service_;

public:
    bool ready() const { return ready_.load(); }
};

/// The child part: this process's session bus is the private one.
void childPart() {
    zvtest::engineSettingsHome();
    ASSERT_TRUE(zvtest::startShellApp());
    // Asked here without a watcher and again below with one. The two answers must differ, so the
    // choice may not be remembered from the first call.
    EXPECT_EQ(MyTaskBarIcon::chooseHost(), MyTaskBarIcon::Host::ToolkitStatusIcon) << "no watcher yet";

    FakeWatcher watcher(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(zvtest::eventually([&] { return watcher.ready(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(watcher.owned()) << "the fake watcher did not get its name";
    EXPECT_EQ(MyTaskBarIcon::chooseHost(), MyTaskBarIcon::Host::StatusNotifierItem);

    // Declared after the watcher, so it is destroyed first, while the watcher can still answer.
    MyTaskBarIcon icon;
    ASSERT_EQ(icon.host(), MyTaskBarIcon::Host::StatusNotifierItem);
    wxBitmap picture(32, 32);
    ASSERT_TRUE(icon.SetIcon(wxBitmapBundle(picture), "ZarvexDrive"));
    std::string sender, service;
    // The icon lives on this thread, so the wait has to keep its events running. The watcher has a
    // thread of its own, which is why a plain wait was enough for ready().
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return watcher.registration(sender, service); },
                                        std::chrono::seconds(30)))
        << "the item never registered with the watcher";

    // The registered item answers with the icon's tool tip as its title.
    struct Reply {
        std::atomic<bool> done{false};
        std::string title;
    } reply;
    // A service argument that starts with "/" is taken as the item's object path. Anything else,
    // such as a bus name, leaves the standard path in use. The check for empty comes first, before
    // the first character is read.
    const std::string path = service.empty() || service[0] != '/' ? "/StatusNotifierItem" : service;
    // The item answers from this same thread, so a synchronous call would block the very thread
    // that has to reply.
    g_dbus_connection_call(
        watcher.connection(), sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Reply*>(data);
            GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (value) {
                GVariant* inner = nullptr;
                g_variant_get(value, "(v)", &inner);
                if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING))
                    r->title = g_variant_get_string(inner, nullptr);
                if (inner) g_variant_unref(inner);
                g_variant_unref(value);
            }
            // Set whether or not the call succeeded, so a failed call shows up as a wrong title
            // and not as a timeout.
            r->done = true;
        },
        &reply);
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return reply.done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(reply.title, "ZarvexDrive");
    EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return icon.indicatorMenu() != nullptr; }));

    // The item's menu is the popup menu, with the same handlers: choosing "10 MB" on it sets the
    // limit, and its marks follow the state.
    wxMenu* menu = icon.indicatorMenu();
    ASSERT_NE(menu, nullptr);
    // Starting from 30 means that a limit of 10 can only come from the menu item.
    Zarvex::ZVFuse::instance().setMaxDownloadSize(30);
    wxMenuItem* tenMegabytes = menu->FindItem(MyTaskBarIcon::ID_SIZE_10MB);
    ASSERT_NE(tenMegabytes, nullptr);
    // Activates the native GTK item, so the choice takes the toolkit's own route to the handler.
    gtk_menu_item_activate(GTK_MENU_ITEM(tenMegabytes->GetMenuItem()));
    EXPECT_TRUE(zvtest::pumpEventsUntil([] { return Zarvex::ZVFuse::instance().getMaxDownloadSize() == 10; }));
    menu->UpdateUI(&icon);
    EXPECT_TRUE(menu->FindItem(MyTaskBarIcon::ID_SIZE_10MB)->IsChecked());
    EXPECT_FALSE(menu->FindItem(MyTaskBarIcon::ID_SIZE_30MB)->IsChecked());
}

// The test runs twice: the parent starts the bus, then runs this same test in a child with the bus
// address in its environment. A separate process is needed because GLib keeps one shared session
// connection per process.
TEST(TrayHost, AWatcherOnTheSessionBusGetsTheItemAndItsMenu) {
    if (zvtest::inChildRun()) {
        childPart();
        return;
    }
    zvtest::TempDir dir;
    const std::string socket = (dir.path() / "bus").string();
    const std::string address = "unix:path=" + socket;
    // A bus without service activation: nothing but this test's two ends ever runs on it.
    const std::string config = (dir.path() / "bus.conf").string();
    zvtest::writeWholeFile(config, "<busconfig><type>session</type><listen>" + address +
                                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                       "<allow own=\"*\"/></policy></busconfig>");
    // With --nofork the daemon stays the process that was started, so the signal and the wait
    // below reach it through this id.
    const pid_t daemon =
        Zarvex::Platform::startProcess({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"});
    ASSERT_GT(daemon, 0) << "dbus-daemon did not start";
    const bool listening =
        zvtest::eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(30));
    // A failure must not end the test here, since the daemon still has to be stopped. The check of
    // listening comes last for the same reason.
    if (listening) EXPECT_EQ(zvtest::runInChild({{"DBUS_SESSION_BUS_ADDRESS", address}}), 0);
    ::kill(daemon, SIGTERM);
    // Waits until the daemon is gone before the temporary directory with its socket is removed.
    Zarvex::Platform::waitForProcess(daemon);
    ASSERT_TRUE(listening) << "the private bus did not come up";
}

}  // namespace
