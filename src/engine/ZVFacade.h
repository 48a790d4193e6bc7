#pragma once

// The synchronous front of the engine that the drive's callbacks call: packs a request, records
// the activity message of listings and changes, dispatches it and waits for the result. A request
// is never abandoned: after its time limit the slowness is logged, and the facade still returns
// the handler's own result once it has ended, so a change that landed is never reported as failed.

#include "engine/ZVTypes.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace Zarvex {

class ZVFacade {
public:
    static ZVFacade& instance();

    OutPayloadPtr getFileList(const std::string& path, bool force);
    OutPayloadPtr getFileInfo(const std::string& path);
    OutPayloadPtr readFile(const std::string& path, std::int64_t offset, int size, char* data);
    OutPayloadPtr writeFile(const std::string& path, std::int64_t offset, int size, const char* data);
    OutPayloadPtr create(const std::string& path, bool isFolder);
    OutPayloadPtr rename(const std::string& from, const std::string& to);
    OutPayloadPtr deleteFile(const std::string& path);
    OutPayloadPtr setSize(const std::string& path, std::int64_t length);
    /// Makes the cached copy of path current (validated against the server after its period,
    /// downloaded again when it changed); the drive calls it when a cached file is opened.
    OutPayloadPtr openFile(const std::string& path);
    /// The drive released an open file: what its writes kept open is closed.
    void releaseFile(const std::string& path);

    /// Asked on the calling thread while one of its requests runs: true once the caller was
    /// interrupted. Set per thread (nullptr: none); the drive sets it on its callbacks' threads.
    using InterruptCheck = bool (*)();
    static void setInterruptCheckForThisThread(InterruptCheck check);

    /// The waits after which a request is reported slow (300 s, 3600 s for reads); tests shorten them.
    static void setWaitLimitsForTests(std::chrono::milliseconds normal, std::chrono::milliseconds read);

private:
    ZVFacade() = default;
    OutPayloadPtr dispatch(const InPayloadPtr& request, const char* tag, bool timed);
};

}  // namespace Zarvex
