#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/device_scheduler.h"
#include "sim/handheld/handheld_flash.h"
#include "sim/handheld/wireless_handheld_config.h"
#include "sim/kept_state.h"
#include "station/config_types.h"

namespace sim {

enum class THandheldState { hsStarting, hsFirmware, hsBootLoader };

// What the Corvane's fault knobs ask of one command.
struct THandheldCommandFaults {
  bool RefuseWrite = false;
  std::optional<std::uint8_t> ShortCount;
};

// What the handheld sends back over the radio, after Busy of device time.
struct THandheldAnswer {
  std::vector<std::uint8_t> Bytes;
  std::chrono::microseconds Busy{0};
};

// A wireless handheld the Corvane reaches over its radio network. Its firmware answers the service
// commands (MAC address 0xF8/0xF9, test functions 0xE0-0xE7), its boot loader the flash commands
// (0xF0-0xF7); each is silent to the other's commands and to a payload of the wrong size.
// Thread-safe; time is the caller's device time.
//
// Decisions the handheld takes as its own:
// - A request it understands but cannot carry out (an address off a sector start or outside the
//   flash, too many bytes) is answered without data, so it fails at once instead of timing out;
//   the flash write answers a count of 0 instead, and a reset with an unknown code one byte 0x00.
// - The verify result is the number of the first page whose checks differ, 0xFF when all agree.
// - An EEPROM window or flash read that runs past the end delivers the bytes up to the end only.
// - The test functions work whether or not test mode is on; test mode only records its state.
// - A flash write stays in one page: one that would cross into the next page is refused.
// - While it erases or restarts, the handheld does not take radio frames.
class TWirelessHandheld {
 public:
  using TTime = TDeviceScheduler::TTime;
  static constexpr std::size_t kEEPromWindow = 48;
  static constexpr std::size_t kMaxPutData = 53;
  static constexpr std::size_t kMaxGetData = 54;

  explicit TWirelessHandheld(TWirelessHandheldConfig aConfig = {});

  std::uint16_t NetworkAddress() const { return fNetworkAddress; }
  // Whether a radio frame arriving at aNow reaches the handheld.
  bool Reachable(TTime aNow) const;
  // A command from the radio; the answer, if the handheld gives one.
  std::optional<THandheldAnswer> OnCommand(std::uint8_t aHeader, std::span<const std::uint8_t> aPayload,
                                           TTime aNow, const THandheldCommandFaults& aFaults = {});

  // ---- Knobs ----
  // As when the user starts it with the update keys held: the boot loader runs.
  void EnterBootLoader();
  void SetTestState(const station::TTestState& aState);
  // From now on every change to what the handheld keeps (flash, EEPROM, whether its boot loader runs,
  // its MAC address) goes to aObserver (null: to none), which is told every kept value at once.
  void SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver);

  // ---- What the handheld holds ----
  THandheldState State(TTime aNow = TDeviceScheduler::TClock::now()) const;
  bool FirmwareValid() const;
  std::uint16_t MACAddr() const;
  station::TTestVersion TestVersion() const;
  station::TFlashInfo FlashInfo() const;
  std::vector<std::uint8_t> FlashSnapshot() const;
  std::vector<std::uint8_t> EEPromSnapshot() const;
  bool TestMode() const;
  std::uint8_t DisplayMask() const;
  bool SymbolOn(std::uint8_t aIndex) const;
  std::uint8_t GroupState(std::uint8_t aGroup) const;
  std::uint8_t Brightness() const;
  std::uint8_t Contrast() const;
  // The last lock time given, if any.
  std::optional<std::uint8_t> LockTime() const;
  unsigned Restarts() const;

 private:
  using TPayload = std::span<const std::uint8_t>;

  std::optional<THandheldAnswer> FirmwareCommand(std::uint8_t aHeader, TPayload aPayload);
  std::optional<THandheldAnswer> BootLoaderCommand(std::uint8_t aHeader, TPayload aPayload, TTime aNow,
                                                   const THandheldCommandFaults& aFaults);
  std::optional<THandheldAnswer> ReadEEProm(TPayload aPayload) const;
  std::optional<THandheldAnswer> WriteEEProm(TPayload aPayload);
  std::optional<THandheldAnswer> EraseSector(TPayload aPayload, TTime aNow);
  std::optional<THandheldAnswer> VerifySector(TPayload aPayload) const;
  std::optional<THandheldAnswer> SectorEmpty(TPayload aPayload) const;
  std::optional<THandheldAnswer> PutData(TPayload aPayload, const THandheldCommandFaults& aFaults);
  std::optional<THandheldAnswer> GetData(TPayload aPayload) const;
  std::optional<THandheldAnswer> ResetCPU(TPayload aPayload, TTime aNow);
  void Restart(TTime aFrom);
  void SetInBootLoader(bool aInBootLoader);
  void KeepBootLoader() const;
  void KeepMACAddr() const;
  void KeepMemory(TKeptMemory aMemory, std::uint32_t aAdress, std::span<const std::uint8_t> aBytes) const;
  bool FirmwareValidLocked() const;
  station::TFlashInfo FlashInfoLocked() const;

  const TWirelessHandheldConfig fConfig;
  const std::uint16_t fNetworkAddress;
  mutable std::mutex fMutex;
  THandheldFlash fFlash;
  std::vector<std::uint8_t> fEEProm;
  std::uint16_t fMACAddr;
  station::TTestState fTestState;
  bool fInBootLoader = false;
  TTime fReadyAt{};
  bool fTestMode = false;
  std::uint8_t fDisplayMask = 0;
  std::array<bool, 256> fSymbols{};
  std::array<std::uint8_t, 256> fGroups{};
  std::uint8_t fBrightness = 0;
  std::uint8_t fContrast = 0;
  std::optional<std::uint8_t> fLockTime;
  unsigned fRestarts = 0;
  std::shared_ptr<IKeptStateObserver> fKept;
};

}  // namespace sim
