#pragma once

// The mount thread: mounts the drive on its mount point and serves the FUSE loop until the volume
// is unmounted, from here (stopActivity) or from outside.

#include "common/ZVConnectorXmlParser.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Zarvex {

class FuseThread {
public:
    FuseThread(RecordList settings, std::string mountPoint);
    /// Joins the thread; the volume must be unmounted by then (stopActivity).
    ~FuseThread();
    FuseThread(const FuseThread&) = delete;
    FuseThread& operator=(const FuseThread&) = delete;

    void setDebug(bool on) { debug_ = on; }
    /// Starts mainloop on a thread of its own.
    void start();
    void mainloop();
    /// Unmounts and waits for the loop to end: in slices of stopSlice(), at most three; then the
    /// volume is detached lazily (it goes once no program uses it) and that is reported. True
    /// when the loop ended.
    bool stopActivity();
    bool done() const { return done_.load(); }
    /// The option string handed to the FUSE layer (the drive's own form, before translation).
    std::string optionString() const;

    /// The length of one wait of stopActivity (10 s); tests shorten it.
    static void setStopSliceForTests(std::chrono::milliseconds slice);

private:
    const std::string mountPoint_;
    const RecordList settings_;
    bool debug_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
};

/// The FUSE file-system name of the settings: profile + "@" + the address without its scheme.
struct OSXStaticUtils {
    static std::string getFsName(const RecordList& settings);
};

}  // namespace Zarvex
