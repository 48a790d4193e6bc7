#include "drive/FuseThread.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"
#include "drive/FuseLayer.h"
#include "drive/ZVFuse.h"
#include "drive/ZVFuseCallbacks.h"

#include <Poco/Logger.h>

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

namespace Zarvex {

namespace {

std::atomic<long long> g_stopSliceMs{10000};

Poco::Logger& mountLog() { return Poco::Logger::get(ZVLoggers::MOUNT_THREAD); }

std::string value(const RecordList& settings, const std::string& key) {
    if (settings.empty() || !settings.front()) return "";
    auto it = settings.front()->find(key);
    return it == settings.front()->end() ? std::string() : it->second;
}

}  // namespace

std::string OSXStaticUtils::getFsName(const RecordList& settings) {
    std::string url = value(settings, URL_KEY);
    if (url.find("http://") != std::string::npos) url = url.substr(std::min<std::size_t>(7, url.size()));
    if (url.find("https://") != std::string::npos) url = url.substr(std::min<std::size_t>(8, url.size()));
    return value(settings, PROFILE_KEY) + "@" + url;
}

void FuseThread::setStopSliceForTests(std::chrono::milliseconds slice) {
    g_stopSliceMs = slice.count() > 0 ? slice.count() : 10000;
}

FuseThread::FuseThread(RecordList settings, std::string mountPoint)
    : mountPoint_(std::move(mountPoint)), settings_(std::move(settings)) {}

FuseThread::~FuseThread() {
    if (thread_.joinable()) {
        if (!done_) stopActivity();
        if (done_) thread_.join();
        else thread_.detach();  // a volume that would not go: never hang the process on it
    }
}

void FuseThread::start() {
    thread_ = std::thread([this] { mainloop(); });
}

std::string FuseThread::optionString() const {
    std::string options = "-odefault_permissions,-f,daemon_timeout=300,kill_on_unmount";
    if (debug_) options += ",debug";
    const std::string name = OSXStaticUtils::getFsName(settings_);
    return options + ",fsname=" + name + ",volname=" + name;
}

void FuseThread::mainloop() {
    mountLog().information("Entering Fuse thread");
    // A volume a crashed run left on the mount point would make this mount fail. Only one whose
    // drive is really gone counts as left over (it answers ENOTCONN); a live one belongs to a
    // drive still serving it, and this mount fails instead of taking it away.
    if (FuseLayer::isMounted(mountPoint_)) {
        struct stat st {};
        if (::stat(mountPoint_.c_str(), &st) != 0 && errno == ENOTCONN) {
            mountLog().information("umount " + mountPoint_ + " (left by an earlier run)");
            FuseLayer::unmount(mountPoint_, true);
        } else {
            mountLog().error(mountPoint_ + " is the mount point of a live volume; not mounting over it");
        }
    }
    mountLog().information(" Mount point [" + mountPoint_ + "]");
    if (debug_) mountLog().information(" DEBUG MODE ENABLED - SINGLE THREADED MODE ");
    const std::string options = optionString();
    mountLog().information(" Mount options =  " + options);
    const std::vector<std::string> argv = FuseLayer::buildArguments(mountPoint_, options, ZVFuseCallbacks::mountOptions());
    std::cout << "Mounting. FUSE " << std::endl;
    const int result = FuseLayer::mountAndServe(argv, ZVFuseCallbacks::operations());
    if (result != 0) {
        mountLog().error("Abnormal termination of fuse thread");
    } else {
        std::cout << "FUSE Thread Exiting: " << "0" << std::endl;
        mountLog().information("FUSE Thread Exiting: 0");
    }
    ZVFuse::instance().setIsMounted(false);
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        done_ = true;
    }
    doneChanged_.notify_all();
}

bool FuseThread::stopActivity() {
    mountLog().information("stopActivity Unmounting");
    mountLog().information("umount " + mountPoint_);
    if (!FuseLayer::unmount(mountPoint_, false) && FuseLayer::isMounted(mountPoint_)) {
        // A program still works inside the volume: say so at once rather than after the waits.
        std::cerr << "The volume at " << mountPoint_
                  << " is busy (a program is using it); it is detached now and goes once it is free" << std::endl;
        mountLog().error("stopActivity : " + mountPoint_ + " is busy; unmounting it lazily");
        FuseLayer::unmount(mountPoint_, true);
    }
    mountLog().information("stopActivity FUSE cleaned up");
    auto waitSlices = [this](int slices) {
        std::unique_lock<std::mutex> lock(doneMutex_);
        for (int i = 0; i < slices && !done_; ++i) {
            if (!doneChanged_.wait_for(lock, std::chrono::milliseconds(g_stopSliceMs.load()), [this] { return done_.load(); }))
                mountLog().trace("stopActivity : Timeout");
        }
        return done_.load();
    };
    if (!waitSlices(3)) {
        // Still in use: detach it now so it goes once the last program lets go of it.
        mountLog().error("stopActivity : " + mountPoint_ + " is busy; unmounting it lazily");
        FuseLayer::unmount(mountPoint_, true);
        if (!waitSlices(3)) {
            mountLog().error("stopActivity : the FUSE loop of " + mountPoint_ + " did not end");
            return false;
        }
    }
    mountLog().information("stopActivity Activity Stopped");
    return true;
}

}  // namespace Zarvex
