// A window's own server session, the single-sign-on cookie text, and the server's date formats.

#include "connector/ZVConnector.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include <algorithm>
#include <utility>

namespace Zarvex {

ZVConnectorPtr initializeConnectionToServer(const RecordList& settings, bool& ok) {
    ok = false;
    Poco::Logger& log = Poco::Logger::root();
    const std::string loginMode = StaticUtils::firstValue(settings, LOGINMODE_KEY);
    const std::string userAgent = StaticUtils::firstValue(settings, RMC_CLIENT_DISP_NAME);

    if (loginMode != "2") {
        ZVConnectorPtr connector(new ZVConnector(settings, false, userAgent, CookieList()));
        if (connector->Authenticate(true))
            ok = true;
        else
            log.error("Failed to authenticate client");
        return connector;  // also on failure: its flags tell the caller why
    }

    const std::string cookieText = StaticUtils::firstValue(settings, SSO_COOKIE_KEY);
    std::string user;
    CookieList cookies = cookieText.empty() ? CookieList() : tokenizeCookies(cookieText, user);
    if (cookies.empty()) {
        // A session without cookies could never make a request: report it as the failure it is.
        log.error("Cookies not available in SSO mode!");
        return ZVConnectorPtr();
    }
    ok = true;
    return ZVConnectorPtr(new ZVConnector(settings, false, userAgent, cookies));
}

namespace {

/// Whether the text may stand in a "Cookie" header as a name or value: a control character could
/// end the header and start another, a blank or ";" would split it into more cookies.
bool isCookieText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' ' || c == ';'; });
}

}  // namespace

CookieList tokenizeCookies(const std::string& text, std::string& user) {
    CookieList cookies;
    Poco::StringTokenizer pieces(text, ",", Poco::StringTokenizer::TOK_TRIM);
    for (const auto& piece : pieces) {
        // Only the first "=" separates: session values may hold "=" (Base64 padding among them).
        const auto eq = piece.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = Poco::trim(piece.substr(0, eq));
        const std::string value = Poco::trim(piece.substr(eq + 1));
        if (name.empty()) continue;
        if (!isCookieText(name) || !isCookieText(value)) {
            // The value may be a session secret: it never reaches the log, nor does a bad name.
            Poco::Logger::get(ZVLoggers::ROOT)
                .warning("tokenizeCookies : refused the cookie " +
                         (isCookieText(name) ? "\"" + name + "\"" : std::string("with an unusable name")) +
                         ": a name or value holding a control character, blank or \";\" could change the request");
            continue;
        }
        if (name == "morvix-login-user") user = value;
        cookies.emplace_back(name, value);
    }
    return cookies;
}

std::string getPocoDateTimeFormat(const std::string& dateFormat, const std::string& timeFormat) {
    static const std::pair<const char*, const char*> dates[] = {
        {"MMM dd, yyyy", "%b %d, %Y"}, {"dd/MM/yyyy", "%d/%m/%Y"}, {"dd.MM.yyyy", "%d.%m.%Y"},
        {"dd-MM-yyyy", "%d-%m-%Y"},    {"MM/dd/yyyy", "%m/%d/%Y"}, {"MM-dd-yyyy", "%m-%d-%Y"},
        {"yyyy.MM.dd", "%Y.%m.%d"},    {"yyyy/MM/dd", "%Y/%m/%d"}, {"yyyy-MM-dd", "%Y-%m-%d"},
    };
    static const std::pair<const char*, const char*> times[] = {
        {"h:mm A", "%h:%M %A"}, {"h:mm:ss A", "%h:%M:%S %A"}, {"HH:mm", "%H:%M"}, {"HH:mm:ss", "%H:%M:%S"},
    };
    std::string date = "%b %d, %Y";
    for (const auto& row : dates)
        if (dateFormat == row.first) date = row.second;
    std::string time = "%h:%M %A";
    for (const auto& row : times)
        if (timeFormat == row.first) time = row.second;
    return date + " " + time;
}

}  // namespace Zarvex
