#pragma once

// The module bundle LoadKext is given: a folder with "Contents/Info.plist", whose
// "CFBundleExecutable" names the module file in "Contents/MacOS/". The bundle belongs to whoever
// sent the path, so it is checked, then copied into a root-owned folder, and the copy is checked
// again and loaded: nothing the sender changes after the first check reaches the kernel.

#include "helper/HelperPlatform.h"

#include <string>

namespace Zarvex::Helper {

/// Opens the bundle's executable without following a symbolic link anywhere below the bundle
/// folder. EINVAL when "Contents/Info.plist" is missing or unreadable, ENOENT when it names no
/// executable or the executable is not a regular file.
int openBundleExecutable(int bundleFd, UniqueFd& executableOut, std::string& nameOut);

/// True when the bundle's executable satisfies the kernel-module requirement; false, after a
/// debug line, otherwise.
bool ValidateBundleSignature(int bundleFd, SignatureVerifier& verifier, HelperLog& log);

/// A root-owned private copy of a bundle; removed when destroyed.
class StagedBundle {
public:
    StagedBundle() = default;
    ~StagedBundle();
    StagedBundle(const StagedBundle&) = delete;
    StagedBundle& operator=(const StagedBundle&) = delete;

    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& executablePath() const { return executablePath_; }

private:
    friend int PrepareKext(int bundleFd, const std::string& bundleName, const std::string& stagingFolder,
                           StagedBundle& out);
    std::string folder_;  // the private folder (0700) holding the copy
    std::string bundlePath_;
    std::string executablePath_;
};

/// Copies the bundle's Info.plist and executable into a new private folder under stagingFolder,
/// owner 0 and group 0, folders 0755, Info.plist 0644, the executable 0755. Returns 0 or the errno
/// of the first step that failed (what was made is removed again).
int PrepareKext(int bundleFd, const std::string& bundleName, const std::string& stagingFolder, StagedBundle& out);

}  // namespace Zarvex::Helper
