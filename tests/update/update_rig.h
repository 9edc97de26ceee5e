#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/hid_usb.h"
#include "resources/carried_resources.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "update/update_thread.h"

namespace wizardtest {

using Bytes = std::vector<std::uint8_t>;

// The window as the update thread sees it, recording every call; the German texts it would show.
class TFakeWindow final : public update::IUpdateProgress {
 public:
  TFakeWindow() { resources::RegisterCarriedResources(); }
  virtual ~TFakeWindow() = default;

  void SyncUpdateMessage(const messages::TMessage& aMessage) override {
    std::lock_guard lock(fMutex);
    messages.push_back(messages::Render(aMessage));
  }
  void SyncStartProgress() override {
    std::lock_guard lock(fMutex);
    progressStarted = true;
    percents.push_back(0);
  }
  void SyncProgress(int aMax, int aPosition) override {
    std::lock_guard lock(fMutex);
    if (aMax > 0) percents.push_back(update::ProgressPercent(aPosition, aMax));
  }
  void SyncSuccess() override { Finish(true, {}); }
  void SyncFail(const messages::TMessage& aError) override { Finish(false, aError); }

  update::TUpdateRequest Request() { return {firmware, resource, sameVersion, firmwareOnly}; }

  // Waits for the final page; false when it never came.
  bool WaitForEnd() {
    std::unique_lock lock(fMutex);
    return fEnded.wait_for(lock, std::chrono::seconds(120), [&] { return succeeded.has_value(); });
  }

  bool sameVersion = false;
  bool firmwareOnly = false;
  containers::TStringContainer firmware{nullptr};
  containers::TBinaryContainer resource{nullptr};
  std::vector<std::string> messages;
  std::vector<int> percents;  // the bar as the window would show it, from SyncStartProgress on
  bool progressStarted = false;
  std::optional<bool> succeeded;
  std::string error;
  messages::TMessageId errorId = messages::TMessageId::miText;

 private:
  void Finish(bool aSuccess, const messages::TMessage& aError) {
    std::lock_guard lock(fMutex);
    succeeded = aSuccess;
    if (!aSuccess) {
      error = messages::Render(aError);
      errorId = aError.Id;
    }
    fEnded.notify_all();
  }
  std::mutex fMutex;
  std::condition_variable fEnded;
};

inline Bytes ReadFile(const std::string& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + aPath);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The image the carried data should give, made without the code under test: srec_cat turned the
// firmware HEX into the 0x7C00-byte window when the tests were built, and the display block goes
// over it from 0x6C00.
inline Bytes ExpectedNewImage(bool aFirmware, bool aResources) {
  Bytes image(update::kFlashSize, 0xFF);
  if (aFirmware) {
    const Bytes window = ReadFile(TAVIK_FIRMWARE_WINDOW);
    if (window.size() != static_cast<std::size_t>(update::kFirmwareWindowSize))
      throw std::runtime_error("srec_cat gave a window of " + std::to_string(window.size()) + " bytes");
    std::copy(window.begin(), window.end(), image.begin());
  }
  if (aResources) {
    const Bytes block = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/DEU_ENG_FRA_IT.bin");
    std::copy(block.begin(), block.end(), image.begin() + update::kResourceAddress);
  }
  return image;
}

// The Tavik flash after writing every non-empty segment of aNewImage (0 to 247) over aBefore.
inline Bytes FlashAfter(const Bytes& aBefore, const Bytes& aNewImage) {
  Bytes flash = aBefore;
  for (int s = 0; s < update::kFirmwareWindowSize / update::kSegmentSize; ++s) {
    if (update::SegmentEmpty(aNewImage, s)) continue;
    std::copy_n(aNewImage.begin() + s * update::kSegmentSize, update::kSegmentSize,
                flash.begin() + s * update::kSegmentSize);
  }
  return flash;
}

// A simulated Corvane with a Tavik, and the station object the connection check would have made.
struct TUpdateRig {
  explicit TUpdateRig(sim::TTavikConfig aTavik) {
    sim::TSimulatedCorvaneConfig config;
    config.Tavik = aTavik;
    station = sim::TSimulatedCorvane::Plug(platform, config);
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    if (!link.Open(station.Device->Path())) throw std::runtime_error("link did not open");
    device = std::make_unique<station::TDevice>(&link);
    device->Update(false);
    flashBefore = station.Tavik->FlashSnapshot();
  }

  void Run(TFakeWindow& aWindow) {
    update::TUpdateThread::TOptions options;
    options.InitialPauseMs = 0;
    update::TUpdateThread thread(aWindow, *device, aWindow.Request(), options);
    if (!aWindow.WaitForEnd()) throw std::runtime_error("the update never ended");
  }

  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane station;
  usb::THidUsb link{nullptr, platform};
  std::unique_ptr<station::TDevice> device;
  Bytes flashBefore;
};

inline sim::TTavikConfig TavikRunning(std::uint16_t aVersion) {
  sim::TTavikConfig tavik;
  tavik.Version.SoftwareVersion = aVersion;
  tavik.Image = sim::SampleTavikImage(aVersion);
  return tavik;
}

}  // namespace wizardtest
