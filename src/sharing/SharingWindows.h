#pragma once

// The sharing windows as the program installs them into the shell's slots.

#include "shell/SubsystemWindows.h"

namespace Zarvex {

class DialogAdvancedShare;
class DialogQuickShare;
class SharingController;

/// Fills the sharing slots of windows: create (the one controller and its windows), destroy, and
/// show the quick-share and advanced share windows. GUI thread, at start-up.
void installSharingWindows(SubsystemWindows& windows);

/// What the slots created, nullptr before createSharingWindows and after destroySharingWindows.
SharingController* sharingController();
DialogQuickShare* quickShareDialog();
DialogAdvancedShare* advancedShareDialog();

}  // namespace Zarvex
