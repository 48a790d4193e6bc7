// The windows and servers the program installs into the shell at start-up.

#include "ProgramWindows.h"

#include "localserver/WebServerWorker.h"
#include "properties/PropertiesWindows.h"
#include "search/SearchWindows.h"
#include "sharing/SharingController.h"
#include "sharing/SharingWindows.h"
#include "shell/SubsystemWindows.h"

#include <memory>

using namespace Zarvex;

namespace {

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
    installPropertiesWindows(windows);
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
