#pragma once

// The operating-system release in the form the program's version gate reads: the kernel release
// of the desktop system it was first written for ("16.0.0" is its oldest fully supported one).
// Every Linux kernel this client builds on is supported, so this desktop reports that release;
// tests put other releases in to exercise the gate.

#include <string>

namespace Zarvex::Platform {

/// The release text for the version gate.
std::string versionGateRelease();

/// Replaces the release (tests); an empty text puts the platform's own back.
void setVersionGateReleaseForTests(const std::string& release);

}  // namespace Zarvex::Platform
