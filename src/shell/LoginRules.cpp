#include "shell/LoginRules.h"

#include "common/ErrorInfo.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "connector/ZVConnector.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Zarvex {

namespace {

const char* const kInvalidCredentials = "Invalid Credentials";
const char* const kFailedToConnect = "Failed To Connect";

std::string trimmed(const std::string& text) { return boost::algorithm::trim_copy(text); }

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

/// ASCII capitals to small letters; other bytes (UTF-8 included) stay.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/// One trailing "/" or "\" removed, then white space at both ends.
std::string normalisedAddress(const std::string& url) {
    std::string out = url;
    if (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    return trimmed(out);
}

LoginRefusal refusal(const ErrorInfo& code, bool translateText, const char* caption) {
    return {code.getCode(), translateText, caption, false};
}

/// A port a proxy may listen on: decimal digits for 1..65535, blanks around them allowed.
bool isValidPort(const std::string& text) {
    const std::string digits = trimmed(text);
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
    const int value = std::stoi(digits);
    return value >= 1 && value <= 65535;
}

void putProxy(RecordMap& r, const ProxyEntry& proxy, bool trimUser) {
    r[HTTP_PROXY_ENABLED] = proxy.enabled ? "1" : "0";
    r[HTTP_PROXY_HOST] = proxy.enabled ? trimmed(proxy.host) : "";
    r[HTTP_PROXY_PORT] = proxy.enabled ? trimmed(proxy.port) : "";
    r[HTTP_PROXY_USER] = proxy.enabled ? (trimUser ? trimmed(proxy.user) : proxy.user) : "";
    // Passwords are kept as typed: a blank may be part of one.
    r[HTTP_PROXY_PASSWORD] = proxy.enabled ? proxy.password : "";
}

}  // namespace

const char* const kPlainHttpWarning =
    "This server address begins with \"http://\": your password and your files travel over the network "
    "unencrypted.";
const char* const kSsoHelperRelativePath = "FenwarpSSO/FenwarpSSO.app/Contents/MacOS/FenwarpSSO";

LoginPage pageForLoginMode(int mode) {
    if (mode == 0) return LoginPage::Password;
    if (mode == 1) return LoginPage::DeviceCode;
    return LoginPage::SingleSignOn;
}

int loginModeOf(const RecordList& settings) {
    bool present = false;
    const std::string value = StaticUtils::firstValue(settings, LOGINMODE_KEY, &present);
    std::int32_t mode = 0;
    if (!present || value.empty() || !StaticUtils::parseInt32(value, mode)) return 0;
    return mode;
}

std::optional<LoginRefusal> checkServerAddress(const std::string& url, LoginPage page) {
    if (!startsWith(url, "http://") && !startsWith(url, "https://"))
        return refusal(InvalidUrlErrorCode(), false, kInvalidCredentials);
    const bool translate = page == LoginPage::DeviceCode;
    try {
        const Poco::URI uri(url);
        // The connector puts its command paths behind the address: anything after host and port
        // would send every request somewhere else.
        if (!uri.getPathAndQuery().empty() || !uri.getFragment().empty())
            return refusal(InvalidUrlErrorCode(), translate, kFailedToConnect);
    } catch (const Poco::Exception&) {
        // A bad port (not a number, 0, above 65535) or an unclosed bracket.
        return refusal(InvalidUrlErrorCode(), translate, kFailedToConnect);
    }
    return std::nullopt;
}

std::optional<LoginRefusal> checkLoginProxy(const ProxyEntry& proxy, LoginPage page) {
    if (!proxy.enabled) return std::nullopt;
    const bool passwordPage = page == LoginPage::Password;
    if (proxy.host.empty()) return refusal(InvalidProxyUrlErrorCode(), false, kInvalidCredentials);
    if (!isValidPort(proxy.port)) return refusal(InvalidProxyPortErrorCode(), false, kInvalidCredentials);
    if (proxy.user.empty()) return refusal(InvalidProxyUserErrorCode(), passwordPage, kInvalidCredentials);
    if (proxy.password.empty()) return refusal(InvalidProxyPasswordErrorCode(), passwordPage, kInvalidCredentials);
    return std::nullopt;
}

std::optional<LoginRefusal> checkLogin(LoginPage page, const LoginEntry& entry, const ProxyEntry& proxy) {
    if (auto bad = checkServerAddress(entry.url, page)) return bad;
    if (lowerAscii(entry.account).empty())
        return refusal(InvalidAccountErrorCode(), page == LoginPage::DeviceCode, kInvalidCredentials);
    if (page == LoginPage::Password && entry.password.empty())
        return refusal(InvalidPasswordErrorCode(), false, kInvalidCredentials);
    return checkLoginProxy(proxy, page);
}

std::optional<LoginRefusal> checkProxyDialog(const ProxyEntry& proxy) {
    if (!proxy.enabled) return std::nullopt;
    if (trimmed(proxy.host).empty() || !isValidPort(proxy.port)) {
        LoginRefusal r = refusal(InvalidProxyInputErrorCode(), false, "Error");
        r.warningIcon = true;
        return r;
    }
    return std::nullopt;
}

bool isPlainHttpAddress(const std::string& url) { return startsWith(url, "http://"); }

Record buildLoginRecord(LoginPage page, const LoginEntry& entry, const ProxyEntry& proxy) {
    const bool passwordPage = page == LoginPage::Password;
    auto record = std::make_shared<RecordMap>();
    RecordMap& r = *record;
    r[URL_KEY] = normalisedAddress(entry.url);
    r[PROFILE_KEY] = trimmed(lowerAscii(entry.account));
    r[PASSWORD_KEY] = passwordPage ? entry.password : "";
    r[LOGINMODE_KEY] = passwordPage ? "0" : "1";
    r[MOUNTPOINT_KEY] = entry.mountPoint;
    r[DEV_AUTH_CODE_KEY] = "";
    putProxy(r, proxy, passwordPage);
    return record;
}

Record buildSsoRecord(const std::string& url, const std::string& user, const std::string& mountPoint,
                      const ProxyEntry& proxy, const std::string& cookieString) {
    auto record = std::make_shared<RecordMap>();
    RecordMap& r = *record;
    r[URL_KEY] = normalisedAddress(url);
    r[PROFILE_KEY] = trimmed(user);
    r[LOGINMODE_KEY] = "2";
    r[MOUNTPOINT_KEY] = mountPoint;
    r[DEV_AUTH_CODE_KEY] = "";
    putProxy(r, proxy, true);
    r[SSO_COOKIE_KEY] = cookieString;
    return record;
}

CookieList parseSsoCookies(const std::string& cookieString, std::string& user) {
    CookieList cookies;
    user.clear();
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, cookieString, [](char c) { return c == ','; });
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        boost::algorithm::split(parts, trimmed(piece), [](char c) { return c == '='; });
        if (parts.size() != 2) continue;
        const std::string name = trimmed(parts[0]), value = trimmed(parts[1]);
        // The connector's reading refuses what would add headers or cookies to every request.
        std::string pieceUser;
        const CookieList one = tokenizeCookies(name + "=" + value, pieceUser);
        if (one.size() != 1) continue;
        cookies.push_back(one.front());
        if (name == "morvix-login-user") user = value;
    }
    return cookies;
}

std::vector<std::string> ssoHelperArguments(const std::string& helperPath, const std::string& productName,
                                            const std::string& port, const std::string& url) {
    return {helperPath, productName, "Drive", port, url + "/auth/samlsso.php"};
}

PageStartValues pageStartValues(LoginPage page, const RecordList& settings, bool multiMount) {
    PageStartValues v{"https://", ""};
    if (settings.empty() || !settings.front() || multiMount) return v;
    const std::string url = StaticUtils::firstValue(settings, URL_KEY);
    if (page == LoginPage::Password)
        v.url = url;
    else if (!url.empty())
        v.url = url;
    if (page != LoginPage::SingleSignOn) v.account = StaticUtils::firstValue(settings, PROFILE_KEY);
    return v;
}

ProxyShown proxyShownFor(const RecordList& settings) {
    ProxyShown shown;
    bool hasMode = false, hasEnabled = false;
    StaticUtils::firstValue(settings, LOGINMODE_KEY, &hasMode);
    const std::string enabled = StaticUtils::firstValue(settings, HTTP_PROXY_ENABLED, &hasEnabled);
    if (!hasMode) return shown;
    if (!hasEnabled) {
        shown.keep = true;
        return shown;
    }
    if (enabled != "1") return shown;
    shown.entry = {true, StaticUtils::firstValue(settings, HTTP_PROXY_HOST), StaticUtils::firstValue(settings, HTTP_PROXY_PORT),
                   StaticUtils::firstValue(settings, HTTP_PROXY_USER), StaticUtils::firstValue(settings, HTTP_PROXY_PASSWORD)};
    return shown;
}

void housekeepingTick(HousekeepingState& s, const HousekeepingActions& a) {
    if (a.memoryDatabase && a.memoryDatabase()) {
        if (s.memCounter == 180) {
            a.syncTables();
            s.memCounter = 0;
        } else {
            ++s.memCounter;
        }
    }

    if (s.startRetry) {
        if (s.timeCounter <= 29) {
            ++s.timeCounter;
        } else {
            s.timeCounter = 1;
            bool finish = false;
            if (a.isMounted()) {
                s.retryCounter = -1;
                finish = true;
            } else if (s.retryCounter == 1) {
                s.retryCounter = 2;
                a.notify("Retrying connection to network");
                a.log("Retrying network connection 1");
                a.setupDrive();
            } else if (s.retryCounter == 2) {
                s.retryCounter = 3;
                a.log("Retrying network connection 2");
                s.retryNetwork = true;
                a.setupDrive();
            } else {
                finish = true;
            }
            if (finish) {
                a.log("Retrying network connection over");
                s.retryNetwork = true;
                s.startRetry = false;
            }
        }
    }

    if (s.rmcCounter == 600) {
        s.rmcCounter = 1;
        a.pollRemoteCommands();
    } else {
        ++s.rmcCounter;
    }
}

}  // namespace Zarvex
