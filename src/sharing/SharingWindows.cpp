#include "sharing/SharingWindows.h"

#include "engine/UIEvents.h"
#include "sharing/DialogAdvancedShare.h"
#include "sharing/DialogQuickShare.h"
#include "sharing/SharingController.h"

#include <wx/intl.h>

#include <memory>

namespace Zarvex {

namespace {
struct SharingWindows {
    std::unique_ptr<SharingController> controller;
    DialogQuickShare* quickShare = nullptr;  // top-level windows: destroyed through the toolkit
    DialogAdvancedShare* advancedShare = nullptr;
};
SharingWindows& windowsHeld() {
    static SharingWindows held;
    return held;
}

void createWindows() {
    SharingWindows& held = windowsHeld();
    if (held.controller) return;
    held.controller = std::make_unique<SharingController>();
    held.quickShare = new DialogQuickShare(held.controller.get(), DialogQuickShare::Callback(&postEventDelegateHandler),
                                           SHOW_SHARING_ADVANCED_DIALOG, nullptr, 10090, wxGetTranslation("Zarvex share"),
                                           wxDefaultPosition, wxSize(600, 200));
    held.advancedShare = new DialogAdvancedShare(
        held.controller.get(), nullptr, 10000, wxGetTranslation("Advanced Sharing Dialog"), wxPoint(400, 400),
        wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
}

void destroyWindows() {
    SharingWindows& held = windowsHeld();
    if (held.quickShare) held.quickShare->Destroy();
    if (held.advancedShare) held.advancedShare->Destroy();
    held.quickShare = nullptr;
    held.advancedShare = nullptr;
    held.controller.reset();
}
}  // namespace

void installSharingWindows(SubsystemWindows& windows) {
    windows.createSharingWindows = createWindows;
    windows.destroySharingWindows = destroyWindows;
    windows.showQuickShare = [](const std::string& serverPath, const RecordList& settings,
                                const std::string& productName, const CookieList& cookies) {
        DialogQuickShare* dialog = windowsHeld().quickShare;
        return dialog && dialog->Show(serverPath, settings, productName, cookies);
    };
    windows.showAdvancedShare = [](wxThreadEvent& event, bool isFolder) {
        DialogAdvancedShare* dialog = windowsHeld().advancedShare;
        return dialog && dialog->Show(event, isFolder);
    };
}

SharingController* sharingController() { return windowsHeld().controller.get(); }
DialogQuickShare* quickShareDialog() { return windowsHeld().quickShare; }
DialogAdvancedShare* advancedShareDialog() { return windowsHeld().advancedShare; }

}  // namespace Zarvex
