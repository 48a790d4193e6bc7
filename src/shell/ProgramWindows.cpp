// The windows and servers the program installs into the shell at start-up. Properties is a small
// stand-in until its own window is part of the program: it answers that it is not available, and
// the shell logs and drops the request.

#include "ProgramWindows.h"

#include "common/ZVLog.h"
#include "localserver/WebServerWorker.h"
#include "search/SearchWindows.h"
#include "sharing/SharingController.h"
#include "sharing/SharingWindows.h"
#include "shell/SubsystemWindows.h"

#include <memory>

using namespace Zarvex;

namespace {

void notAvailable(const char* window) {
    ZVLog(window, LEVEL_INFORMATION) << " : " << window << " is not part of this build" << std::endl;
}

// The stand-in, named as the window it holds the place of.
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
    installSearchWindows(windows);
    installSharingWindows(windows);
    // The advanced share window's folder flag comes from the share the quick share read.
    windows.isSharedItemFolder = [] { return sharingController() && sharingController()->isDirectory(); };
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
