/*
 * Runs a whole firmware update through the Windows adapter, once to success and once with the
 * device lost on the way. The rig stacks simulated station, system calls, platform, link and
 * device object; the update thread works on that device and reports to a fake window, on which the
 * tests wait. Success is judged by the simulated flash contents, failure by the window's result
 * and by the link having closed.
 */
#include <gtest/gtest.h>

#include "../link/link_test_support.h"
#include "../update/update_rig.h"
#include "link/windows/windows_hid_platform.h"
#include "notice_message.h"
#include "simulated_win32_hid_api.h"

namespace {

// The update procedure through the Windows adapter, the Corvane played by the simulator behind the
// simulated system calls.
struct TWindowsUpdateRig {
  // The device object is made only after the link is open, because Update talks over it. Failure
  // is thrown, since the fatal assertions of GoogleTest cannot be used in a constructor.
  TWindowsUpdateRig() {
    station = sim::TSimulatedCorvane::Plug(virtualPlatform, {});
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    int index = 0;
    if (!link.GetDeviceList(index, path) || !link.Open(path)) throw std::runtime_error("link did not open");
    device = std::make_unique<station::TDevice>(&link);
    device->Update(false);
  }

  std::shared_ptr<sim::TVirtualHidPlatform> virtualPlatform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane station;
  std::shared_ptr<wintest::TSimulatedWin32HidApi> api =
      std::make_shared<wintest::TSimulatedWin32HidApi>(virtualPlatform);
  std::shared_ptr<usb::TWindowsHidPlatform> platform = std::make_shared<usb::TWindowsHidPlatform>(api);
  usb::THidUsb link{nullptr, platform};
  std::string path;
  // Declared after link, so it is destroyed before the link it points to.
  std::unique_ptr<station::TDevice> device;
};

TEST(WindowsUpdate, RunsToTheEndThroughTheAdapter) {
  TWindowsUpdateRig rig;
  ASSERT_EQ(rig.device->Mode(), station::TDeviceMode::dmProgram);
  // Taken before the thread starts, since the expected flash is computed from the old contents
  // together with the new image.
  const wizardtest::Bytes before = rig.station.Tavik->FlashSnapshot();
  wizardtest::TFakeWindow window;
  window.sameVersion = true;
  update::TUpdateThread::TOptions options;
  options.InitialPauseMs = 0;
  {
    // The inner scope destroys the thread object before the result and the flash are examined.
    update::TUpdateThread thread(window, *rig.device, window.Request(), options);
    ASSERT_TRUE(window.WaitForEnd());
  }
  ASSERT_EQ(window.succeeded, std::optional<bool>(true)) << window.error;
  const wizardtest::Bytes expected = wizardtest::FlashAfter(before, wizardtest::ExpectedNewImage(true, true));
  EXPECT_EQ(rig.station.Tavik->FlashSnapshot(), expected);
}

// The count starts at the DisconnectAfterReads call, so reads made while the rig was set up do not
// matter: 60 more succeed and the 61st fails.
TEST(WindowsUpdate, ACorvaneGoneInTheMiddleEndsTheUpdateOnTheFailurePageAndTheRemovalClosesTheLink) {
  TWindowsUpdateRig rig;
  wizardtest::TFakeWindow window;
  window.sameVersion = true;
  // Well into the segments: identification and boot mode take far fewer exchanges.
  rig.api->DisconnectAfterReads(rig.path, 60);
  update::TUpdateThread::TOptions options;
  options.InitialPauseMs = 0;
  // Declared last, so it is destroyed before the window and the device it was given.
  update::TUpdateThread thread(window, *rig.device, window.Request(), options);
  ASSERT_TRUE(
      linktest::Eventually([&] { return rig.api->DisconnectedReads() >= 1; }, std::chrono::seconds(60)));
  // Windows follows the failed read with the removal notice; the owner's loop delivers it while the
  // update is still waiting for replies.
  wintest::SendDeviceChange(rig.platform->NoticeWindow(), DBT_DEVICEREMOVECOMPLETE, usb::kHidInterfaceClass,
                            rig.path);
  ASSERT_TRUE(wintest::PumpNotices(*rig.platform));
  // Checked before the update's end is awaited: the notice alone must have closed the link, while
  // the thread may still be using it.
  EXPECT_FALSE(rig.link.Connected());
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.succeeded, std::optional<bool>(false));
  EXPECT_FALSE(window.error.empty());
  EXPECT_EQ(rig.api->OpenFiles(), 0u);
}

}  // namespace
