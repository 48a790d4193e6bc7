// The bandwidth limiter: reservations against a refilled budget, waits, and the unlimited state
// the transfers rely on.

#include "connector/BandwidthLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using Zarvex::BandwidthLimiter;

namespace {

BandwidthLimiter::Limits limits(std::int64_t upload, std::int64_t download) {
    BandwidthLimiter::Limits l;
    l.upload = upload;
    l.download = download;
    return l;
}

}  // namespace

TEST(BandwidthLimiter, ReservationTakesAtMostTheBudget) {
    struct Case {
        std::int64_t wanted, granted, left;
    };
    const Case cases[] = {{30, 30, 70}, {100, 100, 0}, {500, 100, 0}, {0, 0, 100}};
    for (const Case& c : cases) {
        BandwidthLimiter limiter(limits(100, 100));
        limiter.refill();
        EXPECT_EQ(limiter.reserveBW_upload(c.wanted, -1), c.granted) << "wanted " << c.wanted;
        EXPECT_EQ(limiter.uploadBudget(), c.left) << "wanted " << c.wanted;
        EXPECT_EQ(limiter.reserveBW_download(c.wanted, -1), c.granted) << "wanted " << c.wanted;
        EXPECT_EQ(limiter.downloadBudget(), c.left) << "wanted " << c.wanted;
    }
}

TEST(BandwidthLimiter, RefillSetsLimitTimesPeriodAndDropsLeftovers) {
    BandwidthLimiter::Limits l = limits(1000, -1);
    l.period = 2;
    BandwidthLimiter limiter(l);
    limiter.refill();
    EXPECT_EQ(limiter.uploadBudget(), 2000);
    EXPECT_EQ(limiter.downloadBudget(), 0);  // unlimited: nothing to hand out
    EXPECT_EQ(limiter.reserveBW_upload(1500, -1), 1500);
    limiter.refill();
    EXPECT_EQ(limiter.uploadBudget(), 2000);
}

TEST(BandwidthLimiter, EmptyBudgetTimesOutWithMinusOne) {
    BandwidthLimiter limiter(limits(100, 100));
    EXPECT_EQ(limiter.reserveBW_upload(10, 20), -1);
    EXPECT_EQ(limiter.reserveBW_download(10, 0), -1);
    EXPECT_EQ(limiter.uploadBudget(), 0);
}

TEST(BandwidthLimiter, WaitersAreWokenByRefillAndShareTheRemainder) {
    BandwidthLimiter limiter(limits(100, 100));
    // Both wait on the empty budget; the refill signals once and the first taker passes the
    // remainder on. (A thread that comes late sees the budget without waiting: same outcome.)
    auto first = std::async(std::launch::async, [&] { return limiter.reserveBW_download(30, -1); });
    auto second = std::async(std::launch::async, [&] { return limiter.reserveBW_download(30, -1); });
    limiter.refill();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(first.get(), 30);
    EXPECT_EQ(second.get(), 30);
    EXPECT_EQ(limiter.downloadBudget(), 40);
    EXPECT_EQ(limiter.uploadBudget(), 100);  // the directions are apart
}

TEST(BandwidthLimiter, ProcessInstanceIsUnlimitedAndShared) {
    BandwidthLimiter& one = BandwidthLimiter::getBWLimiterInstance();
    EXPECT_EQ(&one, &BandwidthLimiter::getBWLimiterInstance());
    EXPECT_EQ(one.uploadLimit(), -1);
    EXPECT_EQ(one.downloadLimit(), -1);
}

TEST(BandwidthLimiter, DestroyingWithoutWorkerReturns) {
    auto done = std::async(std::launch::async, [] { BandwidthLimiter limiter(limits(5, 5)); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}
