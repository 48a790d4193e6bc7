#pragma once

// Inside the sharing controller: its log line and the common shape of a "command" request.

#include "sharing/SharingController.h"

#include <functional>
#include <string>

namespace Zarvex::sharing {

/// One line on the dialogs' logger: the operation's name and the text run together.
void log(int level, const std::string& op, const std::string& text);

/// What one command request logs and hands out when it fails.
struct CommandTexts {
    const char* op;
    const char* requestFailedLog;
    const char* unusableLog;
    const char* refusedLog;        ///< nullptr: the server's message is the line
    bool refusedLogAddsMessage;    ///< the server's message follows refusedLog
    const char* troubleError;      ///< error text of a failed or unusable request; nullptr: none
    bool refusalGivesMessage;      ///< a refusal hands the server's message out as the error text
};

/// Runs request into a fresh reply and reads it as a command reply: true only for result "1"
/// (message then receives the server's message, when given).
bool runCommand(SharingController& controller, const CommandTexts& texts,
                const std::function<bool(RecordList&)>& request, std::string* error, std::string* message = nullptr);

}  // namespace Zarvex::sharing
