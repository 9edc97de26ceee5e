// The Corvane pulled out while another thread is inside the link: the removal notice, served on
// the thread that owns the link, closes it while the update thread (or a plain worker) is inside
// Write, Read or WriteAndRead. The calls must end with False, the update must end on the failure
// page, nothing may hang, and nothing may touch freed memory: this file is meant for the ASan and
// TSan builds as much as for the plain one.
//
// Which call a Close meets is a matter of timing, so the checks are the ones that hold whatever
// the timing: a call that starts once the link is closed ends with False, and a call that waits
// for data that cannot come any more ends with False. A call that finished its work a moment
// before the Close may still return True, whenever its thread gets round to returning.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "campaign_window.h"
#include "link/os/event.h"
#include "probed_link.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "update/update_thread.h"

namespace {

using campaign::TProbedLink;
using namespace std::chrono_literals;

constexpr int kIterations = 120;
// A full update sends about 2940 command reports; the cable goes before one of the first 2900.
constexpr int kUpdateReports = 2900;
// Far more than a failing update needs once its link is closed; only a hang gets near it.
constexpr auto kEndLimit = 20s;
// The identification command, which the Corvane answers in any mode.
constexpr std::array<std::uint8_t, 2> kIdentification{0x02, 0x01};

// Runs its action when the scope ends, also when an assertion leaves it early.
class TAtExit {
 public:
  explicit TAtExit(std::function<void()> aAction) : fAction(std::move(aAction)) {}
  ~TAtExit() { fAction(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

 private:
  std::function<void()> fAction;
};

// What the Close met on the other thread, for the record.
struct TMeetings {
  int InsideWrite = 0;
  int InsideRead = 0;
  int BetweenCalls = 0;

  std::string Text() const {
    return std::to_string(InsideWrite) + " inside Write, " + std::to_string(InsideRead) + " inside Read, " +
           std::to_string(BetweenCalls) + " between calls";
  }
};

const char* KindName(const TProbedLink::TCall& aCall) {
  return aCall.Kind == TProbedLink::TCall::ckWrite ? "Write" : "Read";
}

// Calls that began once the Close was over ended with False; notes what the Close met.
void CheckCallsAfterTheClose(const TProbedLink& aLink, TMeetings& aMeetings, const std::string& aContext) {
  const auto close = aLink.FirstClose();
  ASSERT_TRUE(close.has_value()) << aContext << ": the removal did not close the link";
  bool met = false;
  for (const TProbedLink::TCall& call : aLink.Calls()) {
    if (call.Entered > close->Ended) {
      EXPECT_FALSE(call.Result) << aContext << ": a " << KindName(call)
                                << " on the closed link returned True";
    }
    if (!met && call.Entered < close->Ended && call.Returned > close->Began) {
      met = true;
      ++(call.Kind == TProbedLink::TCall::ckWrite ? aMeetings.InsideWrite : aMeetings.InsideRead);
    }
  }
  if (!met) ++aMeetings.BetweenCalls;
}

// From nothing, when the Close meets the thread on its way into Write, to a few hundred
// milliseconds, when it finds the thread waiting in Read for a reply that will not come.
std::chrono::microseconds Jitter(std::mt19937& aRandom) {
  static constexpr std::array<int, 14> kMicroseconds{0,   0,    1,    5,     20,    50,     100,
                                                     300, 1000, 3000, 10000, 30000, 100000, 250000};
  return std::chrono::microseconds(kMicroseconds[aRandom() % kMicroseconds.size()]);
}

// Waits, giving the processor away, until aCondition holds; for states of the link that no event
// announces. False when aLimit passed first.
bool Eventually(const std::function<bool()>& aCondition, std::chrono::milliseconds aLimit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(RemovalUnderLoad, TheUpdateEndsOnTheFailurePageWhereverTheRemovalMeetsItsThread) {
  TMeetings meetings;
  for (int i = 0; i < kIterations; ++i) {
    const std::string context = "iteration " + std::to_string(i);
    std::mt19937 random(static_cast<std::uint32_t>(i));
    auto platform = std::make_shared<sim::TVirtualHidPlatform>();
    sim::TSimulatedCorvane station = sim::TSimulatedCorvane::Plug(platform);
    TProbedLink link(platform);
    ASSERT_TRUE(link.Open(station.Device->Path())) << context;
    station::TDevice device(&link);
    device.Update(false);

    // The cable is pulled just before the update thread sends one of its reports; the update thread
    // goes on, and the window's thread serves the removal notice a little later.
    link.HoldWrite(1 + static_cast<int>(random() % kUpdateReports));
    campaign::TCampaignWindow window(static_cast<std::uint64_t>(i), {});
    update::TUpdateThread::TOptions options;
    options.InitialPauseMs = 0;
    update::TUpdateThread thread(window, device, window.Request(), options);
    const TAtExit letTheThreadEnd([&] {
      link.Release();
      station.Corvane->Unplug();
      platform->ProcessNotices();
    });
    ASSERT_TRUE(link.WaitUntilHeld(60s)) << context;
    station.Corvane->Unplug();
    link.Release();
    std::this_thread::sleep_for(Jitter(random));
    platform->ProcessNotices();

    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    while (!window.Ended() && std::chrono::steady_clock::now() < deadline) {
      if (os::WaitForEither(window.EndEvent(), platform->NoticeHandle(), 100) == os::TWaitResult::wrSecond)
        platform->ProcessNotices();
    }
    ASSERT_TRUE(window.Ended()) << context << ": the update did not end";
    EXPECT_EQ(window.Succeeded(), std::optional<bool>(false)) << context;
    EXPECT_FALSE(window.Error().empty()) << context;
    thread.WaitFor();
    EXPECT_FALSE(link.Connected()) << context;
    CheckCallsAfterTheClose(link, meetings, context);
    // No reply can come once the cable is out, so every Read from then on ends with False, also
    // the one the Close found waiting.
    for (const TProbedLink::TCall& call : link.Calls()) {
      if (call.Kind == TProbedLink::TCall::ckRead && call.Entered > link.Released()) {
        EXPECT_FALSE(call.Result) << context << ": a Read after the cable was pulled returned True";
      }
    }
  }
  std::printf("removal during an update, %d times: the Close met the update thread %s\n", kIterations,
              meetings.Text().c_str());
}

// A worker that keeps one kind of call going until the link is gone.
enum class TCallKind { ckWriteWaiting, ckWriteQueued, ckReadWithoutLimit, ckWriteAndRead };

struct TWorkerCase {
  const char* Name;
  TCallKind Kind;
  // The Corvane never takes a report: a Write stays in the link until its limit passes.
  bool WritesStall;
};

void PrintTo(const TWorkerCase& aCase, std::ostream* aStream) {
  *aStream << aCase.Name;
}

class RemovalUnderLoadOfOneCall : public ::testing::TestWithParam<TWorkerCase> {};

TEST_P(RemovalUnderLoadOfOneCall, EndsTheCallsWithFalseAndTheWorkerEnds) {
  const TWorkerCase& c = GetParam();
  TMeetings meetings;
  for (int i = 0; i < kIterations / 2; ++i) {
    const std::string context = std::string(c.Name) + ", iteration " + std::to_string(i);
    std::mt19937 random(static_cast<std::uint32_t>(1000 + i));
    auto platform = std::make_shared<sim::TVirtualHidPlatform>();
    sim::TSimulatedCorvane station = sim::TSimulatedCorvane::Plug(platform);
    station.Device->Faults().WritesNeverComplete = c.WritesStall;
    TProbedLink link(platform);
    ASSERT_TRUE(link.Open(station.Device->Path())) << context;

    std::mutex mutex;
    std::condition_variable progressed;
    int calls = 0;
    auto worker = std::async(std::launch::async, [&] {
      std::array<std::uint8_t, 64> buffer{};
      for (;;) {
        std::uint16_t size = 0;
        bool result = false;
        switch (c.Kind) {
          case TCallKind::ckWriteWaiting:
            result = link.Write(1, kIdentification.data(), kIdentification.size(), true);
            break;
          case TCallKind::ckWriteQueued:
            result = link.Write(1, kIdentification.data(), kIdentification.size(), false);
            break;
          case TCallKind::ckReadWithoutLimit:
            result = link.Read(1, buffer.data(), buffer.size(), size, os::kInfinite);
            break;
          case TCallKind::ckWriteAndRead:
            result = link.WriteAndRead(1, kIdentification.data(), kIdentification.size(), 1, buffer.data(),
                                       buffer.size(), size, 500);
            break;
        }
        {
          std::lock_guard lock(mutex);
          ++calls;
        }
        progressed.notify_all();
        if (!result && !link.Connected()) return;
      }
    });
    const TAtExit closeTheLink([&] {
      station.Corvane->Unplug();
      platform->ProcessNotices();
    });

    // Let the worker get going for a varying number of calls; a Read without limit makes none, so
    // there the Close waits until the worker is inside it.
    if (c.Kind == TCallKind::ckReadWithoutLimit) {
      const auto reader = link.EndPointList().FindByParams(1, usb::TDirection::dRead);
      ASSERT_TRUE(reader && Eventually([&] { return reader->DirectReaders() > 0; })) << context;
    } else {
      const int before = static_cast<int>(random() % 8);
      std::unique_lock lock(mutex);
      ASSERT_TRUE(progressed.wait_for(lock, 30s, [&] { return calls >= before; })) << context;
    }
    std::this_thread::sleep_for(Jitter(random) / 10);
    station.Corvane->Unplug();
    std::this_thread::sleep_for(Jitter(random) / 10);
    platform->ProcessNotices();

    ASSERT_EQ(worker.wait_for(kEndLimit), std::future_status::ready) << context << ": the worker never ended";
    worker.get();
    CheckCallsAfterTheClose(link, meetings, context);
    if (c.Kind == TCallKind::ckReadWithoutLimit) {
      // Nothing was ever sent, so nothing could be read: the Close alone ended the wait.
      for (const TProbedLink::TCall& call : link.Calls())
        EXPECT_FALSE(call.Result) << context << ": a Read of nothing returned True";
    }
  }
  std::printf("removal during %s, %d times: the Close met the worker %s\n", c.Name, kIterations / 2,
              meetings.Text().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RemovalUnderLoadOfOneCall,
    ::testing::Values(TWorkerCase{"WriteWaitingForAStalledDevice", TCallKind::ckWriteWaiting, true},
                      TWorkerCase{"WriteQueuedBehindAStalledWrite", TCallKind::ckWriteQueued, true},
                      TWorkerCase{"WriteWaitingForTheDevice", TCallKind::ckWriteWaiting, false},
                      TWorkerCase{"ReadWithoutLimit", TCallKind::ckReadWithoutLimit, false},
                      TWorkerCase{"WriteAndReadExchanges", TCallKind::ckWriteAndRead, false}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A Write that waits for the write in progress when the removal closes the link must not queue its
// report on the endpoint that no longer sends anything, and must say so with False. The Corvane
// stalls every write for the link's 50 ms limit, and the removal notice comes within that time.
TEST(RemovalUnderLoad, AWriteWaitingBehindAStalledWriteEndsWithFalse) {
  constexpr auto kStall = 50ms;   // the link's limit for one write
  constexpr auto kInTime = 40ms;  // the Close surely came while the first write was still stalled
  // On a busy machine many iterations come too late to prove anything; it goes on until enough did.
  constexpr int kConclusiveWanted = 10;
  constexpr int kMostIterations = 20 * kIterations;
  int conclusive = 0;
  int i = 0;
  for (; i < kMostIterations && (i < kIterations / 4 || conclusive < kConclusiveWanted); ++i) {
    const std::string context = "iteration " + std::to_string(i);
    auto platform = std::make_shared<sim::TVirtualHidPlatform>();
    sim::TSimulatedCorvane station = sim::TSimulatedCorvane::Plug(platform);
    station.Device->Faults().WritesNeverComplete = true;
    TProbedLink link(platform);
    ASSERT_TRUE(link.Open(station.Device->Path())) << context;
    const auto writer = link.EndPointList().FindByParams(1, usb::TDirection::dWrite);
    ASSERT_TRUE(writer) << context;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Write(1, kIdentification.data(), kIdentification.size(), false)) << context;
    ASSERT_TRUE(Eventually([&] { return writer->InWrite(); })) << context;
    auto second = std::async(std::launch::async, [&] {
      return link.Write(1, kIdentification.data(), kIdentification.size(), false);
    });
    const TAtExit closeTheLink([&] { link.Close(); });
    // The second Write waits at the write gate, unless its thread came too late on a busy machine
    // and the first write has already reached its limit; that iteration then proves nothing.
    ASSERT_TRUE(Eventually([&] {
      return writer->LockWrite() || std::chrono::steady_clock::now() - start >= kInTime;
    })) << context;
    // The removal notice for this device, served on this thread before the stalled write is over.
    const usb::TDeviceNotice removal{usb::kDeviceTypeInterface, usb::kHidInterfaceClass,
                                     station.Device->Path()};
    link.DeviceChange(usb::kDeviceRemoveComplete, &removal);
    const bool inTime = std::chrono::steady_clock::now() - start < kInTime;

    ASSERT_EQ(second.wait_for(kEndLimit), std::future_status::ready) << context << ": the Write never ended";
    const bool result = second.get();
    ASSERT_FALSE(link.Connected()) << context;
    if (!inTime) continue;  // the first write may have reached its limit: either answer is right
    ++conclusive;
    EXPECT_FALSE(result) << context << ": the Write queued its report on the closed link and returned True";
    EXPECT_FALSE(writer->Packages().Available()) << context << ": a report is left on the closed endpoint";
  }
  EXPECT_GE(conclusive, kConclusiveWanted)
      << "the removal came within " << kStall.count() << " ms of the stalled write only " << conclusive
      << " times in " << i << " runs";
  std::printf("a Write behind a stalled write at the removal: %d of %d runs conclusive\n", conclusive, i);
}

}  // namespace
