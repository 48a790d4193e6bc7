#pragma once

// The stable code behind an error shown to the user: "QTZV-" + code + "-" + message, to which the
// caller appends the particular detail.

#include <string>

namespace Zarvex {

class ErrorInfo {
public:
    ErrorInfo(std::string name, std::string code, std::string message)
        : name_(std::move(name)), code_(std::move(code)), message_(std::move(message)) {}
    virtual ~ErrorInfo() = default;

    std::string getCode() const { return "QTZV-" + code_ + "-" + message_; }
    const std::string& getName() const { return name_; }

private:
    std::string name_;
    std::string code_;     // five decimal digits
    std::string message_;  // start of the user-visible message
};

class ConnectorErrorErrorCode : public ErrorInfo {
public:
    ConnectorErrorErrorCode() : ErrorInfo("ConnectorError", "90020", "Server Connection : ") {}
};

}  // namespace Zarvex
