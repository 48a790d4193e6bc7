#include "connector/BandwidthLimiter.h"

#include "common/ZVLog.h"

#include <Poco/Exception.h>
#include <Poco/SingletonHolder.h>

#include <algorithm>

namespace Zarvex {

namespace {
ZVLog cbfsLog(int level) { return ZVLog(ZVLoggers::ZVCBFS, level); }
}  // namespace

BandwidthLimiter::BandwidthLimiter(const Limits& limits) : period_(limits.period), worker_("ZVCbfs") {
    upload_.limit = limits.upload;
    download_.limit = limits.download;
}

BandwidthLimiter::~BandwidthLimiter() {
    cbfsLog(LEVEL_TRACE) << "~BandwidthLimiter" << "Stopping BandwidthLimiter thread" << std::endl;
    if (worker_.isRunning()) {
        stop_ = true;
        worker_.wakeUp();
        worker_.join();
    }
}

BandwidthLimiter& BandwidthLimiter::getBWLimiterInstance() {
    static Poco::SingletonHolder<BandwidthLimiter> m_bwLimiter;
    return *m_bwLimiter.get();
}

std::int64_t BandwidthLimiter::reserve(Bucket& bucket, std::int64_t wanted, std::int8_t timeout,
                                       const char* opName) {
    std::int64_t granted = 0;
    {
        Poco::Mutex::ScopedLock lock(bucket.mutex);
        if (bucket.budget == 0) {
            if (timeout == -1) {
                bucket.available.wait(bucket.mutex);
            } else if (!bucket.available.tryWait(bucket.mutex, std::max<long>(0, timeout))) {
                Poco::TimeoutException expired;
                cbfsLog(LEVEL_TRACE) << opName << " Error: "
                                     << "Timeout occured - no bandwidth was available before timeout"
                                     << ", Exception Details - " << expired.displayText() << std::endl;
                return -1;
            }
            // Woken once: go on with whatever budget is there (possibly none).
        }
        granted = std::min(wanted, bucket.budget);
        bucket.budget = std::max<std::int64_t>(bucket.budget - wanted, 0);
        if (bucket.budget > 0) {
            cbfsLog(LEVEL_TRACE) << opName << " : signalling other thread(s) that BW is available"
                                 << std::endl;
            bucket.available.signal();
        }
    }
    cbfsLog(LEVEL_TRACE) << opName << ": " << granted << " bytes returned" << std::endl;
    return granted;
}

std::int64_t BandwidthLimiter::reserveBW_upload(std::int64_t wanted, std::int8_t timeout) {
    return reserve(upload_, wanted, timeout, "reserveBW_upload");
}

std::int64_t BandwidthLimiter::reserveBW_download(std::int64_t wanted, std::int8_t timeout) {
    return reserve(download_, wanted, timeout, "reserveBW_download");
}

std::int64_t BandwidthLimiter::uploadLimit() const {
    Poco::Mutex::ScopedLock lock(upload_.mutex);
    return upload_.limit;
}

std::int64_t BandwidthLimiter::downloadLimit() const {
    Poco::Mutex::ScopedLock lock(download_.mutex);
    return download_.limit;
}

std::int64_t BandwidthLimiter::uploadBudget() const {
    Poco::Mutex::ScopedLock lock(upload_.mutex);
    return upload_.budget;
}

std::int64_t BandwidthLimiter::downloadBudget() const {
    Poco::Mutex::ScopedLock lock(download_.mutex);
    return download_.budget;
}

void BandwidthLimiter::refillBucket(Bucket& bucket) {
    Poco::Mutex::ScopedLock lock(bucket.mutex);
    bucket.budget = 0;
    if (bucket.limit != -1) {
        bucket.budget = bucket.limit * period_;
        bucket.available.signal();
    }
}

void BandwidthLimiter::refill() {
    // One mutex at a time: upload first, then download.
    refillBucket(upload_);
    refillBucket(download_);
}

void BandwidthLimiter::run() {
    cbfsLog(LEVEL_TRACE) << "run" << "Starting BandwidthLimiter thread" << std::endl;
    while (!stop_) {
        Poco::Thread::trySleep(static_cast<long>(period_) * 1000);
        if (stop_) break;
        refill();
    }
    cbfsLog(LEVEL_TRACE) << "run" << ": BandwidthLimiter worker thread exited" << std::endl;
}

}  // namespace Zarvex
