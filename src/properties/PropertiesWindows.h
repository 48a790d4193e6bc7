#pragma once

// The properties window as the program installs it into the shell's slot.

#include "shell/SubsystemWindows.h"

namespace Zarvex {

class PropertiesDialog;

/// Fills the properties slot: destroy the previous window, make a new one, Display and show it.
void installPropertiesWindows(SubsystemWindows& windows);

/// The current properties window, nullptr before the first request.
PropertiesDialog* currentPropertiesDialog();

}  // namespace Zarvex
