// The windows and servers the program installs into the shell at start-up. Sharing, search and
// properties are small stand-ins until their own windows are part of the program: each answers
// that it is not available, and the shell logs and drops the request.

#include "ProgramWindows.h"

#include "common/ZVLog.h"
#include "localserver/WebServerWorker.h"
#include "shell/SubsystemWindows.h"

#include <memory>

using namespace Zarvex;

namespace {

void notAvailable(const char* window) {
    ZVLog(window, LEVEL_INFORMATION) << " : " << window << " is not part of this build" << std::endl;
}

// The stand-ins, named as the windows they hold the place of.
struct SearchController {
    static bool initializeSearchWidget() {
        notAvailable("SearchController");
        return false;
    }
};
struct DialogQuickShare {
    static bool Show() {
        notAvailable("DialogQuickShare");
        return false;
    }
};
struct DialogAdvancedShare {
    static bool Show() {
        notAvailable("DialogAdvancedShare");
        return false;
    }
};
struct PropertiesDialog {
    static void Display() { notAvailable("PropertiesDialog"); }
};

std::unique_ptr<WebServerWorker>& localServer() {
    static std::unique_ptr<WebServerWorker> server;
    return server;
}

}  // namespace

void installProgramWindows() {
    SubsystemWindows windows;
    windows.createSearchController = [](SearchResultOpener) {};
    windows.createSharingWindows = [] {};
    windows.destroySharingWindows = [] {};
    windows.showQuickShare = [](const std::string&, const RecordList&, const std::string&, const CookieList&) {
        return DialogQuickShare::Show();
    };
    windows.showAdvancedShare = [](wxThreadEvent&, bool) { return DialogAdvancedShare::Show(); };
    windows.showSearch = [](const RecordList&, const std::string&, const std::string&, const CookieList&) {
        return SearchController::initializeSearchWidget();
    };
    windows.showProperties = [](const std::string&, const RecordList&, const std::string&, const CookieList&) {
        PropertiesDialog::Display();
    };
    windows.startLocalServer = [] {
        localServer() = std::make_unique<WebServerWorker>("", "");
        localServer()->startup();  // without the endpoint the program runs on
    };
    windows.setExpectingSsoAnswer = [](bool expecting) {
        return localServer() ? localServer()->setExpectingSsoAnswer(expecting) : !expecting;
    };
    windows.localServerPort = []() -> std::uint16_t { return localServer() ? localServer()->port() : 0; };
    windows.stopLocalServer = [] {
        if (localServer()) localServer()->shutdown();
        localServer().reset();
    };
    installSubsystemWindows(std::move(windows));
}
