/*
 * Keeps the one installed set of window functions; installing again replaces the whole set,
 * including slots left empty.
 */
#include "shell/SubsystemWindows.h"

namespace Zarvex {

namespace {
SubsystemWindows& installed() {
    static SubsystemWindows windows;
    return windows;
}
}  // namespace

void installSubsystemWindows(SubsystemWindows windows) { installed() = std::move(windows); }

const SubsystemWindows& subsystemWindows() { return installed(); }

}  // namespace Zarvex
