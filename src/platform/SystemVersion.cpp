/*
 * Hands the version gate a fixed release, "16.0.0", unless a test has set a non-empty override;
 * one mutex guards both reading and replacing it.
 */
#include "platform/SystemVersion.h"

#include <mutex>

namespace Zarvex::Platform {
namespace {
std::mutex releaseMutex;
std::string releaseOverride;
}  // namespace

std::string versionGateRelease() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    return releaseOverride.empty() ? "16.0.0" : releaseOverride;
}

void setVersionGateReleaseForTests(const std::string& release) {
    std::lock_guard<std::mutex> lock(releaseMutex);
    releaseOverride = release;
}

}  // namespace Zarvex::Platform
