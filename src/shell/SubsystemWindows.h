#pragma once

// How the shell reaches the windows of sharing, search and properties. Those libraries are built
// on the shell (its seams and event bridge), so the shell cannot name their classes; the program
// installs one set of functions at start-up that create and show them, and the shell's handlers
// call these. A slot left empty means that window is not part of this program: its request is
// logged and dropped, as for a window that was never initialised.

#include "common/ZVConnectorXmlParser.h"
#include "connector/ZVRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class wxThreadEvent;

namespace Zarvex {

/// A search result record, as the search window hands it to the result opener.
using SearchResultOpener = std::function<void(std::map<std::string, std::string>)>;

struct SubsystemWindows {
    /// Creates the one search controller and hands it the result opener.
    std::function<void(SearchResultOpener opener)> createSearchController;
    /// Creates the sharing controller, the quick-share dialog and the advanced share dialog.
    std::function<void()> createSharingWindows;
    /// Destroys what createSharingWindows made (exit teardown).
    std::function<void()> destroySharingWindows;
    /// DialogQuickShare::Show; false when the dialog does not exist.
    std::function<bool(const std::string& serverPath, const RecordList& settings, const std::string& productName,
                       const CookieList& cookies)>
        showQuickShare;
    /// Whether the item of the share just loaded is a folder (SharingController::isDirectory): the
    /// advanced share window's folder flag. Empty: not known, taken as a file.
    std::function<bool()> isSharedItemFolder;
    /// DialogAdvancedShare::Show with the event and the folder flag; false when it does not exist.
    std::function<bool(wxThreadEvent& event, bool isFolder)> showAdvancedShare;
    /// SearchController::initializeSearchWidget; false when the controller does not exist.
    std::function<bool(const RecordList& settings, const std::string& productName, const std::string& serverPath,
                       const CookieList& cookies)>
        showSearch;
    /// Destroys the previous properties window, then creates, fills (Display) and shows a new one.
    std::function<void(const std::string& serverPath, const RecordList& settings, const std::string& productName,
                       const CookieList& cookies)>
        showProperties;
    /// Stops a running search and waits for its thread (exit teardown, before windows go); the
    /// controller itself lives on until the process ends.
    std::function<void()> stopSearch;
    /// Creates the local integration server and returns once it listens or gave up (start-up).
    std::function<void()> startLocalServer;
    /// Stops and deletes it (exit teardown).
    std::function<void()> stopLocalServer;
    /// WebServerWorker::setExpectingSsoAnswer: whether the local server takes a single-sign-on
    /// answer; returns whether it was still waiting for one (false: an answer was taken meanwhile).
    std::function<bool(bool expecting)> setExpectingSsoAnswer;
    /// The port the local server listens on; 0 when it does not listen.
    std::function<std::uint16_t()> localServerPort;
};

/// Installs the program's windows (GUI thread, at start-up, before the first UI event).
void installSubsystemWindows(SubsystemWindows windows);

/// What is installed; every slot is empty until installSubsystemWindows.
const SubsystemWindows& subsystemWindows();

}  // namespace Zarvex
