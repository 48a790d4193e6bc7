// Sign-in (password or device code), device approval, second factor, and the client registration
// and server status that follow a sign-in.

#include "connector/ZVConnector.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <Poco/Environment.h>
#include <Poco/Logger.h>

#include <boost/lexical_cast.hpp>

namespace Zarvex {

namespace {

Poco::Logger& rootLog() { return Poco::Logger::get(ZVLoggers::ROOT); }

// "loginmode" as a whole signed decimal number; anything that does not convert reads as 0.
int parseLoginMode(const std::string& text) {
    int mode = 0;
    if (!boost::conversion::try_lexical_convert(text, mode)) return 0;
    return mode;
}

// The sign-in and registration requests: one "command" record, no session needed, the last error
// cleared first, the exception line being the display text alone. Body: "userid", the request's
// own fields, then the remote-client block. recorded (the password/device sign-in and the
// registration): the reply is read whole, the request times itself, and an exception becomes the
// last error and its class.
RequestSpec signInSpec(const std::string& path, const std::string& opName, const std::string& userId,
                       std::vector<RequestField> ownFields, std::vector<RequestField> remoteClient, bool recorded,
                       ResultCheck result) {
    RequestSpec spec(path, COMMAND_RECORD, opName, 20, RequestGate::open());
    spec.gate.clearLastError = true;
    spec.fields.push_back({"userid", userId, true, false});
    for (auto& field : ownFields) spec.fields.push_back(std::move(field));
    for (auto& field : remoteClient) spec.fields.push_back(std::move(field));
    spec.result = std::move(result);
    spec.result.dumpOnUnexpectedCount = true;
    spec.log.exceptionNamesOp = false;
    if (recorded) {
        spec.reading.bufferReply = true;
        spec.result.exceptionSetsLastError = true;
        spec.log.elapsedLevel = LEVEL_DEBUG;
    }
    return spec;
}

/// The count line of a sign-in or registration request to the server command `command`.
std::string unexpectedCount(const std::string& command) {
    return "Unexpected XML response for " + command + ". More than the expected records received!";
}

}  // namespace

std::vector<RequestField> ZVConnector::remoteClientFields() const {
    // Wire order of the block; the server reads it with every sign-in and the registration.
    return {
        {"remote_client_id", getSetting(RMC_CLIENT_ID), true, true},
        {"remote_client_api_level", "4", false, false},
        {"remote_client_disp_name", getSetting(RMC_CLIENT_DISP_NAME) + " (" + Poco::Environment::nodeName() + ")",
         true, false},
        {"remote_client_app_version", getSetting(RMC_CLIENT_APP_VERSION), true, false},
        {"remote_client_os_type", getSetting(RMC_CLIENT_OS_TYPE), true, false},
        {"remote_client_os_version", getSetting(RMC_CLIENT_OS_VERSION), true, false},
        {"remote_client_type", hasSetting(RMC_CLIENT_TYPE) ? getSetting(RMC_CLIENT_TYPE) : std::string("0"), true,
         false},
    };
}

bool ZVConnector::Authenticate(bool) {
    Poco::Logger& log = rootLog();
    log.trace("Authenticate");
    if (settings_.empty()) {
        log.error("No configuration data loaded. Authentication cannot be performed");
        return false;
    }
    loginType = 1;
    return doGuestLogin(parseLoginMode(getSetting(LOGINMODE_KEY)) != 0 ? SignInForm::DeviceCode : SignInForm::Password);
}

bool ZVConnector::doGuestLogin(SignInForm form) {
    Poco::Logger& log = rootLog();
    // A missing credential stops before sending: the last error is cleared, no flag changes.
    auto missing = [this, &log](const char* text) {
        setLastError(std::string());
        log.error(text);
        return false;
    };
    std::vector<RequestField> credential;
    if (form == SignInForm::DeviceCode) {
        if (!hasSetting(DEV_AUTH_CODE_KEY)) return missing("Cannot find plain text key for Guest Login");
        if (getSetting(DEV_AUTH_CODE_KEY).empty()) return missing("No dev auth code available");
        credential.push_back({"dsc", getSetting(DEV_AUTH_CODE_KEY), true, true});
    } else {
        if (getSetting(PASSWORD_KEY).empty()) return missing("Cannot find plain text key for Guest Login");
        credential.push_back({"password", getSetting(PASSWORD_KEY), true, true});
    }
    RequestSpec spec = signInSpec(MORVIX_LOGINGUEST_COMMAND, "doGuestLogin", getSetting(PROFILE_KEY),
                                  std::move(credential), remoteClientFields(), true,
                                  ResultCheck::exactlyOne(unexpectedCount("loginguest")));
    spec.beforeSend = [this] { resetSignInFlags(); };

    RequestReply reply;
    if (!runRequest(spec, reply)) return false;

    const std::string& result = reply.result;
    if (result == SUCCESS_VALUE) {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            cookies_ = reply.cookies;
        }
        authenticated_ = true;
        return true;
    }
    if (result == TWO_FA_LOGIN_REQ_VALUE) {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            twoFAToken_ = reply.message;
        }
        twoFARequired_ = true;
        log.information("TWO FA Required");
        return false;
    }
    if (result == DEV_AUTH_SESSION_TIMEOUT_VALUE) {
        devAuthSessionTimeout_ = true;
        log.information("Authentication code timed out (Requires user to refresh login in browser)");
        return false;
    }
    if (result == DEV_AUTH_INVALID_VALUE && parseLoginMode(getSetting(LOGINMODE_KEY)) == 1) {
        devAuthCodeRequired_ = true;
        devAuthInvalidCode_ = true;
        log.information("Authorization code is invalid. Required re authorization flow");
        return false;
    }
    badLogin_ = true;
    setLastError(reply.message);
    log.error("Guest Login failed. " + std::string(" result=") + result + " message: " + reply.message);
    return false;
}

bool ZVConnector::requestDeviceAccess() {
    Poco::Logger& log = rootLog();
    RequestSpec spec = signInSpec(MORVIX_REQUEST_DEVICE_ACCESS_COMMAND, "requestDeviceAccess", getSetting(PROFILE_KEY),
                                  {}, remoteClientFields(), false,
                                  ResultCheck::exactlyOne(unexpectedCount("requestdeviceaccess")));

    RequestReply reply;
    if (!runRequest(spec, reply)) return false;

    if (reply.result == DEVAUTH_ADMIN_APPROVAL_REQ_VALUE || reply.result == DEVAUTH_USER_APPROVAL_REQ_VALUE) {
        log.debug(reply.result == DEVAUTH_ADMIN_APPROVAL_REQ_VALUE
                      ? "Authorization submitted. Admin Approval Required first"
                      : "Authorization submitted. Require User Auth code");
        resetSignInFlags();
        devAuthCodeRequired_ = true;
        setLastError(reply.message);  // the instructions the caller shows the user
        return true;
    }
    log.error("Authorization  failed. " + std::string(" result=") + reply.result + " message: " + reply.message);
    setLastError(reply.message);
    authenticated_ = false;
    badLogin_ = true;
    devAuthSessionTimeout_ = false;
    devAuthInvalidCode_ = false;
    return false;
}

bool ZVConnector::do2FAVerification(const std::string& code) {
    Poco::Logger& log = rootLog();
    std::string token;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        token = twoFAToken_;
    }
    log.debug(" RMC Display Name = " + getSetting(RMC_CLIENT_DISP_NAME));
    RequestSpec spec = signInSpec(MORVIX_2FALOGIN_COMMAND, "do2FAVerification", getSetting(PROFILE_KEY),
                                  {{"code", code, true, true}, {"token", token, true, true}}, remoteClientFields(),
                                  false, ResultCheck::exactlyOne(unexpectedCount("2falogin")));

    RequestReply reply;
    const bool answered = runRequest(spec, reply);
    if (reply.httpStatus != 0 && log.trace()) log.trace(std::to_string(reply.httpStatus) + " " + reply.reason);
    if (!answered) return false;

    if (reply.result == SUCCESS_VALUE) {
        log.trace("2FA Login successful!");
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            cookies_ = reply.cookies;
        }
        authenticated_ = true;
        return true;  // twoFARequired stays as it was
    }
    log.error("2FA login failed. " + std::string(" result=") + reply.result + " message: " + reply.message);
    setLastError(reply.message);
    authenticated_ = false;
    badLogin_ = true;
    return false;
}

bool ZVConnector::registerRMCClient() {
    RequestSpec spec = signInSpec(MORVIX_REGISTER_RMC_COMMAND, "registerRMCClient", getSetting(PROFILE_KEY), {},
                                  remoteClientFields(), true,
                                  ResultCheck::commandSuccess(unexpectedCount("registerrmcclient"), "Command failed. "));
    spec.result.refusalSetsLastError = true;

    // Registration ends any second-factor or device flow; the session state itself stays.
    twoFARequired_ = false;
    devAuthCodeRequired_ = false;
    devAuthSessionTimeout_ = false;
    devAuthInvalidCode_ = false;
    RequestReply reply;
    return runRequest(spec, reply);
}

bool ZVConnector::getServerStatus(RecordList& records, bool requireAuthentication) {
    RequestSpec spec(MORVIX_GETSYSTEMSTATUS_COMMAND, STATUS_RECORD, "getServerStatus", 90,
                     requireAuthentication
                         ? RequestGate::signedIn("getServerStatus : Not authenticated. Cannot get server status")
                         : RequestGate::open());
    spec.method = HttpMethod::Get;
    spec.reading.requireHttpOk = true;
    spec.log.elapsedLevel = LEVEL_INFORMATION;
    spec.log.elapsedAfterException = true;
    std::string unused;
    return runRequest(spec, records, unused);
}

}  // namespace Zarvex
