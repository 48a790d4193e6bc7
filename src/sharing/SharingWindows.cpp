#include "sharing/SharingWindows.h"

#include "engine/UIEvents.h"
#include "sharing/DialogQuickShare.h"
#include "sharing/SharingController.h"

#include <wx/intl.h>

#include <memory>

namespace Zarvex {

namespace {
struct SharingWindows {
    std::unique_ptr<SharingController> controller;
    DialogQuickShare* quickShare = nullptr;  // a top-level window: destroyed through the toolkit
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
}

void destroyWindows() {
    SharingWindows& held = windowsHeld();
    if (held.quickShare) held.quickShare->Destroy();
    held.quickShare = nullptr;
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
}

SharingController* sharingController() { return windowsHeld().controller.get(); }
DialogQuickShare* quickShareDialog() { return windowsHeld().quickShare; }

}  // namespace Zarvex
