#include "sim/device_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::TDeviceScheduler;

TEST(DeviceScheduler, RunsJobsByDueTimeAndPostingOrderAtEqualTimes) {
  TDeviceScheduler scheduler;
  std::mutex mutex;
  std::vector<int> order;
  const auto record = [&](int aId) {
    return [&, aId] {
      std::lock_guard lock(mutex);
      order.push_back(aId);
    };
  };
  const auto base = TDeviceScheduler::TClock::now() + 30ms;
  scheduler.PostAt(base + 20ms, record(4));
  scheduler.PostAt(base, record(1));
  scheduler.PostAt(base + 10ms, record(2));
  scheduler.PostAt(base + 10ms, record(3));
  scheduler.WaitUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_GE(TDeviceScheduler::TClock::now(), base + 20ms);
}

TEST(DeviceScheduler, IdleWaitsForJobsThatJobsPost) {
  TDeviceScheduler scheduler;
  std::atomic<int> depth{0};
  std::function<void()> chain = [&] {
    if (++depth < 5) scheduler.PostAt(TDeviceScheduler::TClock::now() + 2ms, chain);
  };
  scheduler.PostAt(TDeviceScheduler::TClock::now(), chain);
  scheduler.WaitUntilIdle();
  EXPECT_EQ(depth.load(), 5);
}

TEST(DeviceScheduler, StopForgetsPendingJobsAndRefusesNewOnes) {
  std::atomic<int> runs{0};
  TDeviceScheduler scheduler;
  scheduler.PostAt(TDeviceScheduler::TClock::now() + 1h, [&] { ++runs; });
  const auto start = TDeviceScheduler::TClock::now();
  scheduler.Stop();
  scheduler.PostAt(TDeviceScheduler::TClock::now(), [&] { ++runs; });
  scheduler.WaitUntilIdle();
  EXPECT_LT(TDeviceScheduler::TClock::now() - start, 10s);
  EXPECT_EQ(runs.load(), 0);
}

// The three parts of the timeline cover the time between two readings without gap or overlap, and a
// job's own run counts as the device being behind, like a start after its due time.
TEST(DeviceScheduler, TimelineSplitsTheTimeIntoModelledLateAndIdle) {
  TDeviceScheduler scheduler;
  const auto readFrom = TDeviceScheduler::TClock::now();
  const auto before = scheduler.Timeline();
  const auto due = TDeviceScheduler::TClock::now() + 30ms;
  scheduler.PostAt(due, [] { std::this_thread::sleep_for(20ms); });
  // Posted behind the first with the same due time: it starts at least 20 ms after it.
  scheduler.PostAt(due, [] {});
  scheduler.WaitUntilIdle();
  const auto span = scheduler.Timeline().Since(before);
  const auto readUntil = TDeviceScheduler::TClock::now();

  EXPECT_EQ(span.Jobs, 2u);
  EXPECT_GT(span.Modelled, 0ms);
  EXPECT_LE(span.Modelled, 30ms);
  EXPECT_GE(span.Late, 20ms);
  EXPECT_GE(span.MostLateStart, 20ms);
  EXPECT_GE(span.Idle, 0ms);
  EXPECT_GE(span.Total(), 50ms);
  EXPECT_LE(span.Total(), readUntil - readFrom);
}

}  // namespace
