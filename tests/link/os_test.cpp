/*
 * Tests the system layer under the link: events, the tick count, threads and the queue that runs a
 * worker's calls on its owning thread. Events carry at most one signal, and a successful wait uses
 * it up. Much here depends on order between threads, so the tests either wait for proof of
 * progress or rely on a signal staying set until someone waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "link/os/event.h"
#include "link/os/sync_queue.h"
#include "link/os/thread.h"
#include "link/os/tick.h"

namespace {

using os::TWaitResult;

class EventTest : public ::testing::Test {
 protected:
  void TearDown() override {
    os::CloseHandle(a);
    os::CloseHandle(b);
  }
  // A new fixture is built for each test, so both events begin unsignalled and no signal carries
  // over.
  os::THandle a = os::CreateEvent();
  os::THandle b = os::CreateEvent();
};

TEST_F(EventTest, StartsUnsignalledAndOneSignalIsConsumedByOneWait) {
  EXPECT_EQ(os::WaitForEvent(a, 0), TWaitResult::wrTimeout);
  ASSERT_TRUE(os::SetEvent(a));
  ASSERT_TRUE(os::SetEvent(a));  // two signals before a wait collapse into one
  EXPECT_EQ(os::WaitForEvent(a, 0), TWaitResult::wrFirst);
  EXPECT_EQ(os::WaitForEvent(a, 0), TWaitResult::wrTimeout);
}

TEST_F(EventTest, EitherReportsWhichEndedTheWaitAndTheFirstWinsKeepingTheSecondSignalled) {
  os::SetEvent(b);
  EXPECT_EQ(os::WaitForEither(a, b, 0), TWaitResult::wrSecond);
  os::SetEvent(a);
  os::SetEvent(b);
  // This wait uses up the signal of a alone. The next one finds b still signalled, and the third
  // finds neither and runs out its 20 ms.
  EXPECT_EQ(os::WaitForEither(a, b, 0), TWaitResult::wrFirst);
  EXPECT_EQ(os::WaitForEither(a, b, 0), TWaitResult::wrSecond);
  EXPECT_EQ(os::WaitForEither(a, b, 20), TWaitResult::wrTimeout);
}

TEST_F(EventTest, NoneHandlesAreHarmless) {
  os::THandle none = os::kNoneHandle;
  os::CloseHandle(none);
  EXPECT_EQ(none, os::kNoneHandle);
  EXPECT_FALSE(os::SetEvent(none));
  EXPECT_EQ(os::WaitForEvent(none, 0), TWaitResult::wrFailed);
  EXPECT_EQ(os::WaitForEither(none, none, 0), TWaitResult::wrFailed);
  os::SetEvent(b);
  // One valid handle is enough: the wait fails only when there is nothing to wait on.
  EXPECT_EQ(os::WaitForEither(none, b, 0), TWaitResult::wrSecond);
  os::THandle closed = os::CreateEvent();
  // The handle is passed by reference and reset, so closing it a second time does nothing.
  os::CloseHandle(closed);
  EXPECT_EQ(closed, os::kNoneHandle);
}

TEST_F(EventTest, OneSignalWakesExactlyOneOfTwoWaiters) {
  std::atomic<int> woken{0};
  auto waiter = [&] {
    // The waiter that misses the signal has to run out its 300 ms before it can be joined. A
    // signal set before either thread waits stays for the first to come.
    if (os::WaitForEvent(a, 300) == TWaitResult::wrFirst) ++woken;
  };
  std::thread t1(waiter), t2(waiter);
  os::SetEvent(a);
  t1.join();
  t2.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST_F(EventTest, InfiniteWaitEndsOnASignalFromAnotherThread) {
  // The async policy forces a real second thread; a deferred call would wait inside get(). It does
  // not matter whether the signal or the wait comes first.
  auto waiting = std::async(std::launch::async, [&] { return os::WaitForEither(a, b, os::kInfinite); });
  os::SetEvent(b);
  EXPECT_EQ(waiting.get(), TWaitResult::wrSecond);
}

TEST_F(EventTest, TimeoutIsHonouredWithinReason) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::WaitForEvent(a, 30), TWaitResult::wrTimeout);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound is strict, while the upper one leaves room for a busy machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST(Tick, CountWrapsAroundAsUnsigned32Bit) {
  // Starts 16 ticks before the wrap. From exactly 0xFFFFFFF0, adding 40 gives 24, and sleeping for
  // 60 carries the count itself past zero.
  os::SetTickCountForTesting(0xFFFFFFF0u);
  const std::uint32_t before = os::GetTickCount();
  EXPECT_GE(before, 0xFFFFFFF0u);
  const std::uint32_t deadline = before + 40;  // wraps past zero
  EXPECT_LT(deadline, before);
  os::Sleep(60);
  const std::uint32_t after = os::GetTickCount();
  EXPECT_LT(after, before);                                    // the count wrapped
  EXPECT_GE(static_cast<std::uint32_t>(after - before), 60u);  // unsigned difference still right
  os::SetTickCountForTesting(0);
}

class TCountingThread : public os::TThread {
 public:
  // The wait has to be in this class: after its destructor, loops and the Execute override are
  // gone while the thread could still be using them. Terminate must come first, since Execute
  // loops until then.
  ~TCountingThread() override { WaitFor(); }
  std::atomic<int> loops{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++loops;
      os::YieldProcessor();
    }
  }
};

TEST(Thread, RunsUntilAskedToTerminateAndCanBeWaitedFor) {
  TCountingThread thread;
  thread.SetPriority(os::TThreadPriority::tpLower);
  thread.Start();
  // Makes sure that Execute has really begun, so that Terminate ends a running loop and not a
  // thread that never got that far.
  while (thread.loops.load() == 0)
    os::YieldProcessor();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

TEST(SyncQueue, RunsCallsOnTheOwningThreadWhileTheWorkerWaits) {
  os::TSyncQueue queue;
  const auto owner = std::this_thread::get_id();
  // Needs no atomic: it is written during Synchronize and read after the join.
  std::thread::id ranOn;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    queue.Synchronize([&] { ranOn = std::this_thread::get_id(); });
    workerDone = true;
    // The flag changes without a queued call, so the owner must be woken to test its condition
    // again. Waking before setting the flag could leave it asleep.
    queue.Wake();
  });
  queue.ServeUntil([&] { return workerDone.load(); });
  worker.join();
  EXPECT_EQ(ranOn, owner);
}

TEST(SyncQueue, CarriesAnExceptionBackToTheWorker) {
  os::TSyncQueue queue;
  std::atomic<bool> caught{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      // Thrown on the owning thread, yet it leaves Synchronize on the worker, where the handler
      // below catches it.
      queue.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    done = true;
    queue.Wake();
  });
  // The pending event is what an event loop watches.
  EXPECT_EQ(os::WaitForEvent(queue.PendingEvent(), 5000), TWaitResult::wrFirst);
  // Waiting for the event runs nothing. The worker stays blocked in Synchronize until the call is
  // carried out here, and only then can it set done.
  queue.ServeUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(caught);
}

}  // namespace
