/*
 * Gives each user-visible error a fixed code and text, so that a report can be matched to its
 * cause whatever detail follows. The base class stores the three parts and joins two of them on
 * request; the derived classes only pass constants to its constructor. A caller creates the class
 * for its error, asks for the joined text and adds its own detail where the message leaves room
 * for it. Objects have no setters and share no state.
 */
#pragma once

// The stable code behind an error shown to the user: "QTZV-" + code + "-" + message, to which the
// caller appends the particular detail.

#include <string>

namespace Zarvex {

// Derived classes add no fields or overrides, so copying one into a plain ErrorInfo loses none of
// its text.
class ErrorInfo {
public:
    // Takes the strings by value and moves them into the fields, so literals are not copied a
    // second time.
    ErrorInfo(std::string name, std::string code, std::string message)
        : name_(std::move(name)), code_(std::move(code)), message_(std::move(message)) {}
    virtual ~ErrorInfo() = default;

    // Builds a new string on each call: code "90010" gives "QTZV-90010-Invalid account
    // specified!". The name is left out.
    std::string getCode() const { return "QTZV-" + code_ + "-" + message_; }
    const std::string& getName() const { return name_; }

private:
    // Reached only through getName, whose reference is valid as long as the object lives.
    std::string name_;
    std::string code_;     // five decimal digits
    std::string message_;  // start of the user-visible message
};

// The message ends in " : " so that detail can follow directly: adding "timeout" gives
// "QTZV-90020-Server Connection : timeout".
class ConnectorErrorErrorCode : public ErrorInfo {
public:
    ConnectorErrorErrorCode() : ErrorInfo("ConnectorError", "90020", "Server Connection : ") {}
};


// The desktop shell's codes; GeneralException's text is followed by the exception's message.
class RmcAdminBlockedErrorCode : public ErrorInfo {
public:
    RmcAdminBlockedErrorCode() : ErrorInfo("RmcAdminBlocked", "90008", "Server administrator has blocked this device. Application will exit now.") {}
};

class InvalidUrlErrorCode : public ErrorInfo {
public:
    InvalidUrlErrorCode() : ErrorInfo("InvalidUrl", "90009", "Invalid Server URL specified! URL must be of the form http://xyz or https://xyz.") {}
};

class InvalidAccountErrorCode : public ErrorInfo {
public:
    InvalidAccountErrorCode() : ErrorInfo("InvalidAccount", "90010", "Invalid account specified!") {}
};

class InvalidProxyUrlErrorCode : public ErrorInfo {
public:
    InvalidProxyUrlErrorCode() : ErrorInfo("InvalidProxyUrl", "90011", "Enter proxy URL to connect!") {}
};

class InvalidProxyPortErrorCode : public ErrorInfo {
public:
    InvalidProxyPortErrorCode() : ErrorInfo("InvalidProxyPort", "90012", "Enter proxy port to connect!") {}
};

class InvalidProxyUserErrorCode : public ErrorInfo {
public:
    InvalidProxyUserErrorCode() : ErrorInfo("InvalidProxyUser", "90013", "Enter proxy user account name to connect!") {}
};

class InvalidProxyPasswordErrorCode : public ErrorInfo {
public:
    InvalidProxyPasswordErrorCode() : ErrorInfo("InvalidProxyPassword", "90014", "Enter proxy user account password to connect!") {}
};

// Covers URL and port together, where 90011 and 90012 each ask for one of them.
class InvalidProxyInputErrorCode : public ErrorInfo {
public:
    InvalidProxyInputErrorCode() : ErrorInfo("InvalidProxyInput", "90015", "Please provide URL and port for the proxy server!") {}
};

class ConfigNotFoundErrorCode : public ErrorInfo {
public:
    ConfigNotFoundErrorCode() : ErrorInfo("ConfigNotFound", "90016", "Invalid or non existent config.xml. Terminating.") {}
};

class FailedConnectingErrorCode : public ErrorInfo {
public:
    FailedConnectingErrorCode() : ErrorInfo("FailedConnecting", "90017", "Failed to mount cloud server. Verify that the credentials are correct and that the server is running.") {}
};

// The codes have gaps, as 90018 has no class here, so a code can't be worked out from a class's
// position.
class InvalidPasswordErrorCode : public ErrorInfo {
public:
    InvalidPasswordErrorCode() : ErrorInfo("InvalidPassword", "90019", "Password cannot be empty.") {}
};

// The text ends in a question, so the caller has to offer a choice and not just a notice.
class NewVersionErrorCode : public ErrorInfo {
public:
    NewVersionErrorCode() : ErrorInfo("NewVersion", "90023", "A newer version is now available. Updating is highly recommended. Download the new version and exit now?") {}
};

class GeneralExceptionErrorCode : public ErrorInfo {
public:
    GeneralExceptionErrorCode() : ErrorInfo("GeneralException", "90024", "Error : ") {}
};

}  // namespace Zarvex
