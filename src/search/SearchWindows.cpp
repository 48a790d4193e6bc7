/*
 * Connects the shell's window table to one search controller, which the three slots share through
 * theController until shutdownSearch releases it.
 */
#include "search/SearchWindows.h"

#include "search/SearchController.h"

#include <memory>

namespace Zarvex {

namespace {
std::unique_ptr<SearchController>& theController() {
    static std::unique_ptr<SearchController> controller;
    return controller;
}
}  // namespace

void installSearchWindows(SubsystemWindows& windows) {
    windows.createSearchController = [](SearchResultOpener opener) {
        // A repeated call keeps the existing controller and only replaces its double-click
        // callback.
        if (!theController()) theController() = std::make_unique<SearchController>();
        theController()->setResultEntryDoubleClickCallback(std::move(opener));
    };
    windows.showSearch = [](const RecordList& settings, const std::string& productName, const std::string& serverPath,
                            const CookieList& cookies) {
        if (!theController()) return false;
        theController()->initializeSearchWidget(settings, productName, serverPath, cookies);
        return true;
    };
    windows.stopSearch = [] {
        if (theController()) theController()->shutdown();
    };
}

SearchController* searchController() { return theController().get(); }

void shutdownSearch() {
    // The search is stopped while the controller still exists; after the reset searchController
    // returns null again.
    if (theController()) theController()->shutdown();
    theController().reset();
}

}  // namespace Zarvex
