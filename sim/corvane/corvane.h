#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/corvane/corvane_config.h"
#include "sim/corvane/corvane_faults.h"
#include "sim/corvane/sector_table.h"
#include "sim/device_scheduler.h"
#include "sim/handheld/wireless_handheld.h"
#include "sim/kept_state.h"
#include "sim/tavik/tavik.h"
#include "sim/virtual_hid_platform.h"

namespace sim {

// The Corvane command station as the PC sees it over USB: it decodes every command report, keeps
// its state, and answers with input reports on its own device time. Create it with std::make_shared
// and plug it into a virtual platform with PlugInto (TSimulatedCorvane does both).
//
// Commands by mode:
// - any mode: 0x01 identification;
// - program and bootloader mode: 0x02 reset;
// - program mode: the stored records 0x10-0x17 and the auto-inform flags 0x50/0x51 (writes are not
//   answered, reads answer what is stored), the status records 0x20, 0x85 -> 0x84, 0x87 -> 0x86
//   (the count, then one 16-bit address per child), 0x89 -> 0x88, the RM bus 0x81 -> 0x80 (the
//   group, then its 8 module bytes) and 0x82 (not answered), the 0x41 tunnel to the Tavik, and the
//   wireless tunnel 0x03 to the handhelds (see corvane_wireless.cpp);
// - bootloader mode: 0xF8 sector information, 0xF9 sector erase, 0xFA read, 0xFB write, 0xFD
//   finalization and 0xFC start (see corvane_bootloader.cpp).
// What the Corvane does not take is ignored without an answer, as a command the running firmware
// does not know: a header the current mode has no command for, data of another size than the
// command needs, a length byte below 2 or above 64, a report ID other than 0. Some commands refuse
// with an answer instead: the Tavik tunnel answers a frame whose size does not match its header's
// count or whose check byte is wrong with 00 01 and does not forward it; the bootloader answers a
// read it cannot do with no data, a write with a count of 0, an erase with index 0, a finalization,
// start or reset with 0.
class TCorvane : public IReportHandler, public std::enable_shared_from_this<TCorvane> {
 public:
  static constexpr std::uint8_t kTunnelHeader = 0x41;
  static constexpr std::uint8_t kWirelessRequest = 0x03;
  static constexpr std::uint8_t kWirelessAcknowledgement = 0x04;
  static constexpr std::uint8_t kWirelessDataReply = 0x05;
  static constexpr std::uint8_t kWirelessCompletion = 0x06;

  explicit TCorvane(TCorvaneConfig aConfig = {});
  ~TCorvane() override;
  TCorvane(const TCorvane&) = delete;
  TCorvane& operator=(const TCorvane&) = delete;

  // Presents this Corvane on aPlatform as a new device (again after an unplug, under a new path).
  // The Corvane holds platform and device only weakly; the device reaches the Corvane through a
  // weak link too, so whoever holds the Corvane keeps it answering.
  std::shared_ptr<TVirtualHidDevice> PlugInto(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                              const TVirtualDeviceInfo& aInfo);
  // Pulls the USB cable: the platform removes the device and sends its removal notice.
  void Unplug();
  std::shared_ptr<TVirtualHidDevice> Device() const;

  // What sits on the feedback socket; null for nothing.
  void AttachTavik(std::shared_ptr<TTavik> aTavik);
  std::shared_ptr<TTavik> Tavik() const;
  // The wireless handhelds in radio range, by network address: a handheld with the address of one
  // already there replaces it.
  void AttachHandheld(std::shared_ptr<TWirelessHandheld> aHandheld);
  void DetachHandheld(std::uint16_t aNetworkAddress);
  std::shared_ptr<TWirelessHandheld> Handheld(std::uint16_t aNetworkAddress) const;

  // ---- Knobs ----
  void SetLatencies(const TLatencies& aLatencies);
  void SetMode(TCorvaneMode aMode);
  void SetFirmwareValid(bool aValid);
  // From now on every change to what the Corvane keeps goes to aObserver (null: to none), which is
  // told every kept value at once. Erases, writes and finalizations reach it before they are answered.
  void SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver);
  // Several faults may name the same exchange; each applies once.
  void InjectFault(const TFault& aFault);
  void ClearFaults();

  // ---- What happened ----
  // Command reports received so far; the next one is exchange ExchangeCount().
  std::uint64_t ExchangeCount() const;
  std::vector<TExchangeRecord> Exchanges() const;
  // Waits until at least aCount command reports have arrived; false when aLimit passed first.
  bool WaitForExchangeCount(std::uint64_t aCount, std::chrono::milliseconds aLimit);
  // Returns once every received report is handled and every answer due is sent.
  void WaitUntilIdle();
  // How the Corvane's time (with the Tavik's and the handhelds', which share its clock) was spent.
  TDeviceTimeline Timeline() const;

  // ---- What the Corvane holds ----
  TCorvaneMode Mode() const;
  std::uint32_t AutoInformFlags() const;
  std::uint32_t SerialNumber() const;
  station::TEEPromSettings Settings() const;
  station::TEEPromSecurity Security() const;
  station::TEEPromDCCSettings DCCSettings() const;
  bool FirmwareValid() const;
  // Sectors with Erased as their contents are now.
  std::vector<TSectorDescription> Sectors() const;
  // aSize bytes of memory from aAdress, as the Corvane holds them now; bytes in no sector read as 0xFF.
  std::vector<std::uint8_t> ReadMemory(std::uint32_t aAdress, std::size_t aSize) const;
  // Resets and starts carried out so far.
  unsigned Restarts() const;
  // The address last given with 0x82, if any.
  std::optional<std::uint8_t> LastProgrammedModule() const;

  void OnOutputReport(TVirtualHidDevice& aDevice, const std::uint8_t* aReport, std::size_t aSize) override;

 private:
  using TFrame = std::array<std::uint8_t, kCorvaneFrameSize>;
  using TTime = TDeviceScheduler::TTime;

  // One received report on its way through the Corvane, with the faults that shape its answers.
  struct TExchange {
    std::uint64_t Index = 0;
    TFrame Frame{};
    std::chrono::microseconds LateBy{0};
    bool CorruptReply = false;
    std::size_t CorruptOffset = 0;
    std::uint8_t CorruptMask = 0;
    std::optional<std::chrono::microseconds> TavikPowerCut;
    // Faults that aim at a report the exchange brings about, or at the command's effect.
    std::vector<TFault> Shaping;

    const TFault* Find(TFaultKind aKind, TFaultStage aStage = TFaultStage::fsFirstReport) const;
    // Applies the wrong echoes aimed at aStage to aData.
    void WrongEchoes(TFaultStage aStage, std::span<std::uint8_t> aData) const;
  };

  // A record kept in the Corvane's EEPROM, read and written whole.
  struct TStoredRecord {
    std::string_view Name;  // as a kept value
    std::uint8_t ReadHeader = 0;
    std::uint8_t WriteHeader = 0;
    std::vector<std::uint8_t> Bytes;
  };

  void Handle(const TExchange& aExchange);
  void HandleProgramCommand(const TExchange& aExchange, std::uint8_t aHeader,
                            std::span<const std::uint8_t> aData);
  void HandleBootLoaderCommand(const TExchange& aExchange, std::uint8_t aHeader,
                               std::span<const std::uint8_t> aData);
  bool HandleStoredRecord(const TExchange& aExchange, std::uint8_t aHeader,
                          std::span<const std::uint8_t> aData);
  void Identify(const TExchange& aExchange);
  // corvane_bootloader.cpp
  void EraseSector(const TExchange& aExchange, std::span<const std::uint8_t> aData);
  void ReadData(const TExchange& aExchange, std::span<const std::uint8_t> aData);
  void WriteData(const TExchange& aExchange, std::span<const std::uint8_t> aData);
  void FinishProgram(const TExchange& aExchange);
  void StartProgram(const TExchange& aExchange);
  void Reset(const TExchange& aExchange, std::span<const std::uint8_t> aData);
  void Restart(TCorvaneMode aMode);
  // The kept values change only through these, so that an observer hears of it.
  void SetModeLocked(TCorvaneMode aMode);
  void SetFirmwareValidLocked(bool aValid);
  void KeepMemory(std::uint32_t aAdress, std::span<const std::uint8_t> aBytes);
  // corvane_wireless.cpp
  void WirelessRequest(const TExchange& aExchange, std::span<const std::uint8_t> aData);
  void DeliverToHandheld(const TExchange& aExchange, std::uint16_t aNetworkAddress, std::uint8_t aHeader,
                         const std::vector<std::uint8_t>& aPayload);
  void Tunnel(const TExchange& aExchange, std::span<const std::uint8_t> aFrame);
  void DeliverToTavik(const TExchange& aExchange, const std::vector<std::uint8_t>& aFrame);
  void ReplyNetworkChildren(const TExchange& aExchange);
  void ReplyRMBusGroup(const TExchange& aExchange, std::uint8_t aGroup);
  // Queues an input report with aHeader and aData. Data beyond the 62 a report holds are cut; the
  // length byte still counts all of them.
  void Reply(const TExchange& aExchange, std::uint8_t aHeader, std::span<const std::uint8_t> aData);
  // Reply after aWork of device time, during which the reports behind wait.
  void ReplyAfter(const TExchange& aExchange, std::chrono::microseconds aWork, std::uint8_t aHeader,
                  std::vector<std::uint8_t> aData);
  // Pulls the cable once the reports queued so far have gone out and the host has taken them.
  void UnplugAfterQueuedReports();
  // Runs aWork under the lock at aDue on the device's thread, then sends what it queued.
  void PostLocked(TTime aDue, std::function<void()> aWork);
  // Sends the queued reports outside the lock, so that the device may go away meanwhile.
  void SendQueuedReports();
  const TStoredRecord& Stored(std::uint8_t aReadHeader) const;

  mutable std::mutex fMutex;
  std::condition_variable fExchangeArrived;
  TCorvaneConfig fConfig;  // mode, versions, texts and status records in force
  TSectorTable fSectors;
  std::vector<TStoredRecord> fStored;
  std::optional<std::uint8_t> fLastProgrammedModule;
  std::shared_ptr<TTavik> fTavik;
  std::map<std::uint16_t, std::shared_ptr<TWirelessHandheld>> fHandhelds;
  unsigned fRestarts = 0;
  std::shared_ptr<IKeptStateObserver> fKept;

  std::weak_ptr<TVirtualHidPlatform> fPlatform;
  std::weak_ptr<TVirtualHidDevice> fDevice;
  bool fUnplugged = false;
  std::vector<std::vector<std::uint8_t>> fOutbox;

  std::uint64_t fExchangeCount = 0;
  std::vector<TExchangeRecord> fExchanges;
  std::multimap<std::uint64_t, TFault> fFaults;
  TTime fBusyUntil{};
  TTime fXBusFreeAt{};
  TTime fRadioFreeAt{};
  TTime fWorkingUntil{};  // reports wait while the bootloader erases or writes
  TTime fRestartedAt{};   // reports that arrive before are lost

  // Last member: stopped first, before anything its jobs use goes away.
  TDeviceScheduler fScheduler;
};

}  // namespace sim
