// The whole Tavik update through the real kernel against the gadget Corvane, run as the wizard runs
// it: the connection check, then the update thread with a window that records what it is shown.
#include <chrono>
#include <cstdio>

#include "kernel_guest.h"
#include "platform/platform_choice.h"
#include "update/connection_check.h"
#include "update/random.h"
#include "update_rig.h"

namespace kerneltest {
namespace {

struct TWizardLink {
  explicit TWizardLink(const std::shared_ptr<usb::IHidPlatform>& aPlatform) : Search(nullptr, aPlatform) {
    Search.SetSyncDataReceived(false);
    Search.SetDropReceivedPackages(false);
    update::ConfigureForCorvanes(Search);
  }
  usb::THidUsb Search;
};

// Checks the connection and runs one update to its final page; false when the check failed.
bool RunUpdate(const std::shared_ptr<usb::IHidPlatform>& aPlatform, wizardtest::TFakeWindow& aWindow) {
  TWizardLink link(aPlatform);
  update::TConnectionCheckOptions options;
  options.EnumerationPauseMs = 0;
  update::TConnectionCheck check = update::CheckConnection(link.Search, options);
  EXPECT_EQ(check.Result, update::TConnectionResult::crReady)
      << messages::Render({update::ConnectionResultMessage(check.Result), {}});
  if (check.Result != update::TConnectionResult::crReady) return false;
  update::TUpdateThread::TOptions threadOptions;
  threadOptions.InitialPauseMs = 0;
  update::TUpdateThread thread(aWindow, *check.Device, aWindow.Request(), threadOptions);
  EXPECT_TRUE(aWindow.WaitForEnd()) << "the update never ended";
  return true;
}

class KernelUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVIK_REQUIRE_KERNEL_GUEST();
    sim::TSimulatedCorvaneConfig config;
    config.Tavik = wizardtest::TavikRunning(0x0103);
    corvane = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "update", config);
    ASSERT_FALSE(corvane.Path.empty());
    flashBefore = corvane.Corvane->Tavik()->FlashSnapshot();
    expected = wizardtest::FlashAfter(flashBefore, wizardtest::ExpectedNewImage(true, true));
  }
  TWatchedPlatform watch;
  TPluggedCorvane corvane;
  std::vector<std::uint8_t> flashBefore;
  std::vector<std::uint8_t> expected;
};

TEST_F(KernelUpdate, CompletesAndLeavesTheExpectedFlash) {
  wizardtest::TFakeWindow window;
  update::SeedRandom(1234);
  const auto start = std::chrono::steady_clock::now();
  // Whether a failed check lost its answer on the device's side or on the host's.
  ASSERT_TRUE(RunUpdate(watch.Platform, window))
      << "the Corvane took " << corvane.Corvane->OutputReports() << " output reports and handed "
      << corvane.Corvane->InputReports() << " input reports to the kernel";
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(window.succeeded, std::optional<bool>(true)) << window.error;
  EXPECT_EQ(corvane.Corvane->Tavik()->FlashSnapshot(), expected);
  std::printf("kernel-figure: full update through the kernel: %lld ms, %llu exchanges\n",
              static_cast<long long>(took.count()),
              static_cast<unsigned long long>(corvane.Corvane->Corvane().ExchangeCount()));
  RecordProperty("update_ms", static_cast<int>(took.count()));
}

TEST_F(KernelUpdate, UnpluggedHalfwayFailsAndTheNextRunCompletes) {
  // About half of the exchanges of a whole update (some 2300 for this Tavik).
  sim::TFault unplug;
  unplug.Kind = sim::TFaultKind::fkUnplug;
  unplug.Exchange = corvane.Corvane->Corvane().ExchangeCount() + 1200;
  corvane.Corvane->Corvane().InjectFault(unplug);

  wizardtest::TFakeWindow failed;
  update::SeedRandom(99);
  ASSERT_TRUE(RunUpdate(watch.Platform, failed));
  EXPECT_EQ(failed.succeeded, std::optional<bool>(false));
  EXPECT_FALSE(failed.error.empty());
  EXPECT_NE(corvane.Corvane->Tavik()->FlashSnapshot(), expected) << "the cable went before the end";

  // The removal reached the platform too, then the cable goes back in.
  ASSERT_TRUE(watch.WaitForNoticeOf(usb::kDeviceRemoveComplete, corvane.Path));
  ASSERT_FALSE(ReplugCorvane(watch, corvane).empty());

  wizardtest::TFakeWindow again;  // "Erneut starten"
  ASSERT_TRUE(RunUpdate(watch.Platform, again));
  ASSERT_EQ(again.succeeded, std::optional<bool>(true)) << again.error;
  EXPECT_EQ(corvane.Corvane->Tavik()->FlashSnapshot(), expected);
}

// The update with the Corvane and the Tavik timed like the real ones, through the real kernel: how the
// run splits into the devices' floor, the simulator's lateness and the program's overhead, as
// scripts/pace shows it on the virtual platform. Prints the figures; fails only when the update does.
TEST(KernelPace, UpdateAtTheDevicesPace) {
  TAVIK_REQUIRE_KERNEL_GUEST();
  TWatchedPlatform watch;
  sim::TSimulatedCorvaneConfig config;
  config.Tavik = wizardtest::TavikRunning(0x0103);
  config.Corvane.Latencies = platform::HardwareLatencies();
  TPluggedCorvane corvane = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "pace", config);
  ASSERT_FALSE(corvane.Path.empty());

  wizardtest::TFakeWindow window;
  update::SeedRandom(1234);
  const sim::TDeviceTimeline before = corvane.Corvane->Corvane().Timeline();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUpdate(watch.Platform, window));
  const double measured =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const sim::TDeviceTimeline span = corvane.Corvane->Corvane().Timeline().Since(before);
  ASSERT_EQ(window.succeeded, std::optional<bool>(true)) << window.error;

  const auto ms = [](sim::TDeviceTimeline::TDuration aSpan) {
    return std::chrono::duration<double, std::milli>(aSpan).count();
  };
  const double floor = ms(span.Modelled), late = ms(span.Late), program = measured - floor - late;
  std::printf(
      "kernel-figure: update at the devices' pace through the kernel: measured %.0f ms, floor %.0f ms, "
      "sim late %.0f ms, program %.0f ms (%.2f %%)\n",
      measured, floor, late, program, 100 * program / floor);
}

}  // namespace
}  // namespace kerneltest
