#pragma once

// The rules of the login windows, without the toolkit: which typed values a login refuses and
// with which box, what each login button stores, which page the stored login mode opens, what the
// pages and the proxy dialog show from the settings, how a single-sign-on hand-back is read, and
// the housekeeping timer's counting. The windows read their controls into these records, ask here
// and show what comes back, so every rule is tested without a display.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <functional>
#include <optional>
#include <string>

namespace Zarvex {

/// The three login pages, in the order of the stored login mode ("loginmode").
enum class LoginPage { Password = 0, DeviceCode = 1, SingleSignOn = 2 };

/// The page a login mode opens: 0 password, 1 device code, anything else single sign-on.
LoginPage pageForLoginMode(int mode);

/// The stored login mode of a settings record: absent, empty or not a whole number reads as 0.
int loginModeOf(const RecordList& settings);

/// What a login page holds when its button is pressed, as read from its fields (UTF-8; the mount
/// point as the locale converts it). Nothing trimmed yet.
struct LoginEntry {
    std::string url;
    std::string account;
    std::string password;  ///< password page only
    std::string mountPoint;
};

/// The proxy dialog's check box and four fields, as typed.
struct ProxyEntry {
    bool enabled = false;
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

/// A login refused before anything is stored: the box to show. `text` is the error code's text
/// in English; the window translates it only when `translateText` is set; the caption is always
/// translated. The box is an error box (OK, error icon), except where `warningIcon` says.
struct LoginRefusal {
    std::string text;
    bool translateText = false;
    std::string caption;
    bool warningIcon = false;
};

/// The server-address checks of every login page: an exact "http://" or "https://" at the start
/// ("Invalid Credentials"), then nothing but host and port after it: no path, query or fragment,
/// and a URI the parser accepts ("Failed To Connect").
std::optional<LoginRefusal> checkServerAddress(const std::string& url, LoginPage page);

/// The proxy checks of a login: with the box ticked, host, port (digits, 1 to 65535, blanks
/// around allowed), user and password in that order must be given.
std::optional<LoginRefusal> checkLoginProxy(const ProxyEntry& proxy, LoginPage page);

/// Every check of the password or device-code button, in the order the user meets them.
std::optional<LoginRefusal> checkLogin(LoginPage page, const LoginEntry& entry, const ProxyEntry& proxy);

/// The proxy dialog's own OK: with the box ticked, a host and a valid port are needed
/// (warning box "Error").
std::optional<LoginRefusal> checkProxyDialog(const ProxyEntry& proxy);

/// Whether an address sends everything in the clear: it begins with "http://".
bool isPlainHttpAddress(const std::string& url);
/// The warning shown before a login to such an address goes on.
extern const char* const kPlainHttpWarning;

/// The settings record a password or device-code login stores (after checkLogin passed): the
/// address without one trailing slash and trimmed, the account trimmed and in small ASCII letters,
/// the password as typed, the proxy values (trimmed, except the passwords and, for the device
/// page, the user) when the box is ticked and empty otherwise.
Record buildLoginRecord(LoginPage page, const LoginEntry& entry, const ProxyEntry& proxy);

/// What a single-sign-on hand-back stores: address and proxy as above, `profile` = the signed-in
/// user, `loginmode` "2", the mount point as typed, `ssocookie` = the cookie string as received.
Record buildSsoRecord(const std::string& url, const std::string& user, const std::string& mountPoint,
                      const ProxyEntry& proxy, const std::string& cookieString);

/// The cookies of a hand-back ("name=value, name=value"): pieces split at every "," and "=" and
/// trimmed; only pieces of exactly two parts that a request may carry become cookies, in string
/// order. `user` receives the last "morvix-login-user" value ("" when none).
CookieList parseSsoCookies(const std::string& cookieString, std::string& user);

/// The helper's argument vector: its path, the product name, "Drive", the port, and the address as
/// typed followed by "/auth/samlsso.php".
std::vector<std::string> ssoHelperArguments(const std::string& helperPath, const std::string& productName,
                                            const std::string& port, const std::string& url);
/// The helper's place below the deployment folder.
extern const char* const kSsoHelperRelativePath;

/// The address and account a page starts with.
struct PageStartValues {
    std::string url;
    std::string account;
};
PageStartValues pageStartValues(LoginPage page, const RecordList& settings, bool multiMount);

/// What the proxy dialog shows after loadData: `keep` means it keeps what it shows now.
struct ProxyShown {
    bool keep = false;
    ProxyEntry entry;
};
ProxyShown proxyShownFor(const RecordList& settings);

/// What the housekeeping timer does on a tick, in the order it does it.
struct HousekeepingActions {
    std::function<bool()> memoryDatabase;            ///< the settings database runs in memory
    std::function<void()> syncTables;                ///< writes it back to its file
    std::function<bool()> isMounted;
    std::function<void(const std::string&)> notify;  ///< the notification popup, empty title
    std::function<void(const std::string&)> log;     ///< one information line under "onTimer"
    std::function<void()> setupDrive;                ///< an automatic sign-in (empty cookies, retry)
    std::function<void()> pollRemoteCommands;
};

/// The timer's counters and the two reconnection flags; one set lives for the process.
struct HousekeepingState {
    int& memCounter;
    int& rmcCounter;
    int& timeCounter;        ///< starts at 1
    short& retryCounter;     ///< starts at 1: 1 first attempt due, 2 second, 3 spent, -1 found mounted
    bool& startRetry;        ///< g_b_StartRetryNetworkConnection
    bool& retryNetwork;      ///< g_b_retryNetworkConnection
};

/// One 500 ms tick: the write-back every 181st tick in memory mode, the two reconnection attempts
/// 30 ticks apart while one is pending, the remote-command poll every 600 ticks (first at 601).
void housekeepingTick(HousekeepingState& state, const HousekeepingActions& actions);

}  // namespace Zarvex
