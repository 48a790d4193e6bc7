#pragma once

// Paces transfers with two token buckets (uploads, downloads) that a worker refills once per
// period. Nothing in the client sets a limit or starts the worker, so both limits stay -1
// (unlimited) and the transfers only read them; the pacing path exists so it stays complete.

#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <cstdint>

namespace Zarvex {

class BandwidthLimiter : public Poco::Runnable {
public:
    /// Bucket settings. The process-wide instance uses the defaults (both unlimited); tests build
    /// instances of their own with limits.
    struct Limits {
        std::int64_t upload = -1;    ///< bytes per second, -1 = unlimited
        std::int64_t download = -1;  ///< bytes per second, -1 = unlimited
        std::uint8_t period = 1;     ///< seconds per refill
    };

    BandwidthLimiter() : BandwidthLimiter(Limits{}) {}
    explicit BandwidthLimiter(const Limits& limits);
    /// Stops and joins the worker when it runs; returns at once when it never started.
    ~BandwidthLimiter() override;
    BandwidthLimiter(const BandwidthLimiter&) = delete;
    BandwidthLimiter& operator=(const BandwidthLimiter&) = delete;

    /// The process-wide limiter, created on first use; destroyed at process exit.
    static BandwidthLimiter& getBWLimiterInstance();

    /// Takes up to `wanted` bytes from the upload budget, waiting once when it is empty (timeout in
    /// ms, -1 = no limit). Returns the granted count (0..wanted), or -1 when the wait timed out.
    std::int64_t reserveBW_upload(std::int64_t wanted, std::int8_t timeout);
    /// As reserveBW_upload, on the download budget.
    std::int64_t reserveBW_download(std::int64_t wanted, std::int8_t timeout);

    /// Limits as the transfers read them (under the direction's mutex); -1 = unlimited.
    std::int64_t uploadLimit() const;
    std::int64_t downloadLimit() const;
    /// Bytes left in the current period.
    std::int64_t uploadBudget() const;
    std::int64_t downloadBudget() const;

    /// One refill step of the worker: each budget becomes limit x period (0 for an unlimited
    /// direction, since leftovers are not carried over) and one waiter is woken.
    void refill();

    /// The worker loop: sleeps a period, refills, until the destructor stops it.
    void run() override;

private:
    struct Bucket {
        std::int64_t budget = 0;  // guarded by mutex
        std::int64_t limit = -1;  // guarded by mutex
        mutable Poco::Mutex mutex;  // guards budget and limit of this direction only
        Poco::Condition available;  // signalled when budget may be there; waited on with mutex
    };

    static std::int64_t reserve(Bucket& bucket, std::int64_t wanted, std::int8_t timeout,
                                const char* opName);
    void refillBucket(Bucket& bucket);

    // The two bucket mutexes are never held together.
    Bucket upload_;
    Bucket download_;
    std::uint8_t period_;
    std::atomic<bool> stop_{false};
    Poco::Thread worker_;
};

}  // namespace Zarvex
