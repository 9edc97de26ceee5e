#pragma once

// The Corvane command station as the program sees it: one object per open USB link. It carries the
// station's identification and, while the station runs its bootloader, its sector list, and every
// station command is one of its methods:
//   device.cpp          lifecycle, identification, sector list, progress
//   transfer.cpp        the report exchange and the wireless tunnel
//   tvx_commands.cpp    the commands for the Tavik on the feedback socket (TVX_)
//   cvn_commands.cpp    the station's settings and status commands (CVN_)
//   station_programming.cpp  the station's own firmware: image, download, verify, erase, start
//   tva_commands.cpp, tvabl_commands.cpp  wireless handhelds: service (TVA_) and boot loader (TVABL_)
//
// One thread at a time uses a TDevice: two overlapping exchanges would take each other's replies
// off the same input queue. Commands report failure by their result and never throw or show
// anything.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "station/config_types.h"
#include "station/firmware_builder.h"
#include "station/firmware_lines.h"
#include "station/row_sink.h"
#include "station/sector.h"

namespace usb {
class TUSB;
}

namespace station {

enum class TDeviceMode : std::uint8_t { dmUnknown = 0, dmBootLoader = 1, dmProgram = 2 };

class TDevice;
// Progress of a long operation, called on the thread that runs it.
using TSetProgressEvent = std::function<void(TDevice* Sender, std::int32_t Max, std::int32_t Position)>;

class TDevice {
 public:
  // Most data bytes one command or reply report carries.
  static constexpr std::uint16_t kMaxReportData = 62;
  // Most data bytes the wireless tunnel carries each way (the report less address and header).
  static constexpr std::uint16_t kMaxWirelessData = 59;

  // Over the open link aUSB (not owned; the creator keeps it alive longer than this object), with
  // an optional sector table view (not owned). Copies the link's device name; sends nothing.
  explicit TDevice(usb::TUSB* aUSB, IRowSink* aListView = nullptr);
  ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  // ---- Identification and sectors ----

  // Identifies the station and, unless OnlyBaseInformation, rebuilds the sector list (filled only
  // in bootloader mode). A link that is not open, or a station that does not answer, leaves Mode
  // dmUnknown and FirmwareValid False.
  void Update(bool OnlyBaseInformation);
  // Frees every sector, front first, each removing its row.
  void DestroyAll();

  // The sectors in list order: flash sectors by index, then the EEPROM.
  int Count() const { return static_cast<int>(fSectors.size()); }
  // The sector at aIndex; null outside the list.
  TSector* Get(int aIndex) const;
  // The first sector, in list order, that holds aAddress; null when none does.
  TSector* SectorByAddress(std::uint32_t Address) const;
  // Sum of the sizes of all sectors, the EEPROM included.
  std::uint64_t TotalSize() const;
  // The lowest flash sector address; 0 without flash sectors.
  std::uint32_t FirstFlashAddress() const;

  const std::string& DeviceName() const { return fDeviceName; }
  const std::string& Manufacturer() const { return fManufacturer; }
  const std::string& Description() const { return fDescription; }
  std::uint32_t BootloaderVersion() const { return fBootloaderVersion; }
  std::uint32_t FirmwareVersion() const { return fFirmwareVersion; }
  // The mode byte as the station sent it; values other than 0, 1 and 2 are kept.
  TDeviceMode Mode() const { return fMode; }
  bool FirmwareValid() const { return fFirmwareValid; }
  usb::TUSB* USB() const { return fUSB; }
  IRowSink* ListView() const { return fListView; }

  // ---- Progress of long operations ----

  // Replaces any earlier callback; an empty one removes it.
  void RegisterEvents(TSetProgressEvent aOnSetProgress);
  void StartProgress(std::int32_t Max);
  // Calls the callback, when there is one, with (this, Max of StartProgress, Position).
  void SetProgress(std::int32_t Position);
  void StopProgress();
  // Tick count when the running operation's progress started; 0 when none runs.
  std::uint32_t StartTime() const { return fStartTime; }
  std::int32_t MaxProgress() const { return fMaxProgress; }

  // ---- Handlers in the shape of the link's notification events ----

  // Reopens the link under the device name this object was created with.
  void OnArrival(usb::TUSB* Sender);
  // Update(false).
  void OnConnected(usb::TUSB* Sender);

  // ---- Command transport ----

  // One exchange: sends a command report with WriteHeader and WriteDataSize bytes of WriteBuffer
  // (none when WriteHeader is 0), then, when ReadBuffer and ReadDataSize are both given, waits up
  // to ReceiveTimeOut ms for a report with ReceiveHeader. Reports with another header, and reports
  // that are too short for the length byte they carry, are consumed and dropped. On a match
  // ReadDataSize receives the reply's data size (length - 2, at most 62) and ReadBuffer its first
  // MaxReadBufferSize bytes; on failure both are left alone. WriteDataSize above 62 (with a
  // WriteBuffer) is refused without traffic.
  bool TransferEx(std::uint8_t WriteHeader, std::uint8_t ReceiveHeader, const std::uint8_t* WriteBuffer,
                  std::uint16_t WriteDataSize, std::uint8_t* ReadBuffer, std::uint16_t MaxReadBufferSize,
                  std::uint16_t* ReadDataSize, std::uint32_t ReceiveTimeOut);
  // TransferEx with the same header for command and reply.
  bool Transfer(std::uint8_t Header, const std::uint8_t* WriteBuffer, std::uint16_t WriteDataSize,
                std::uint8_t* ReadBuffer, std::uint16_t MaxReadBufferSize, std::uint16_t* ReadDataSize,
                std::uint32_t ReceiveTimeOut);
  // A command for the wireless handheld at NetworkAddress, relayed by the station: request (0x03)
  // and its acknowledgement (0x04), completion status (0x06) and, when ReadBuffer is given, the
  // handheld's answer (0x05), each wait up to ReceiveTimeOut. The answer is cut to
  // MaxReadBufferSize and ReadDataSize (when given) receives the count delivered. WriteDataSize
  // above 59 is refused without traffic. A completion report without its status byte, or an answer
  // report shorter than its address and header, fails the call.
  bool TransferWireless(std::uint16_t NetworkAddress, std::uint8_t Header, const std::uint8_t* WriteBuffer,
                        std::uint16_t WriteDataSize, std::uint8_t* ReadBuffer,
                        std::uint16_t MaxReadBufferSize, std::uint16_t* ReadDataSize,
                        std::uint32_t ReceiveTimeOut);

  // ---- The station's own firmware, while it runs its bootloader ----
  // They work on the sector list Update(false) built: the image spans TotalSize bytes from
  // FirstFlashAddress. Failures leave one German message in Error; a read or write failure puts
  // its message in front of the earlier text, separated by a carriage return.

  // The image of the HEX file FileName, or when that is empty of FirmwareContainer's lines.
  TFirmwareImage BuildFirmware(const std::string& FileName, const IFirmwareLines* FirmwareContainer,
                               messages::TMessages& Error);
  // Writes every byte of the image that is not 0xFF, erasing each touched sector once before its
  // first write unless it is erased already, then sends the finalization, which decides the
  // result. Buffer null: True, nothing sent. Always ends with Update(false).
  bool DownloadEx(const std::vector<std::uint8_t>* Buffer, messages::TMessages& Error);
  // Reads the sectors back and compares every image byte that is not 0xFF. Buffer null: True.
  bool VerifyEx(const std::vector<std::uint8_t>* Buffer, messages::TMessages& Error);
  bool DownloadFile(const std::string& FileName, messages::TMessages& Error);
  bool DownloadContainer(const IFirmwareLines* StringContainer, messages::TMessages& Error);
  bool VerifyFile(const std::string& FileName, messages::TMessages& Error);
  bool VerifyContainer(const IFirmwareLines* StringContainer, messages::TMessages& Error);
  // Erases every flash sector that can be erased and is not; the EEPROM never. Ends with Update(true).
  bool Erase(messages::TMessages& Error);
  // The finalization (0xFD): True when the station answers 1; another answer gives False and no message.
  bool FinishProgram(messages::TMessages& Error);
  // Starts the application (0xFC); Mode becomes dmUnknown.
  bool Start(messages::TMessages& Error);
  // Resets the station (0x02), with ClearFirmwareValid asking it to clear its firmware-valid mark
  // (bootloader::kClearFirmwareValid); Mode becomes dmUnknown.
  bool Reset(bool ClearFirmwareValid, messages::TMessages& Error);

  // ---- Commands for the Tavik on the feedback socket ----
  // A TVX frame travels in a 0x41 report; the station accepts it with 00 00 and then, when a reply
  // is wanted, returns the Tavik's reply frame in a second 0x41 report (500 ms for each).

  // SendBuffer holds the frame header (low nibble n) and n data bytes; the check byte is computed
  // here. -1 on failure (also when SendBuffer is shorter than the header says), 0 when accepted
  // and no reply was asked for (ReceiveBuffer null or ReceiveBufferSize 0), else the reply's data
  // size, of which at most ReceiveBufferSize bytes were copied.
  int TVX_SendBuffer(std::span<const std::uint8_t> SendBuffer, std::uint8_t* ReceiveBuffer,
                     std::uint16_t ReceiveBufferSize);
  int TVX_SendArray(std::initializer_list<std::uint8_t> Bytes, std::uint8_t* ReceiveBuffer,
                    std::uint16_t ReceiveBufferSize);
  bool TVX_EnterTestMode();
  bool TVX_ExitTestMode();
  // On failure all three are 0; positions a short reply does not reach read as 0.
  bool TVX_GetVersionInfo(std::uint8_t& XBusVersion, std::uint8_t& XBusSubVersion,
                          std::uint16_t& SoftwareVersion);
  // With Wait, asks for the version until the Tavik answers or the reset wait (5000 ms) has passed.
  bool TVX_ResetCPU(bool Wait);
  bool TVX_EnterBootMode();
  bool TVX_InitData();
  // Sends the first min(size, 14) bytes of Data as one data piece; that count, or -1 (also for
  // empty Data).
  int TVX_SendData(std::span<const std::uint8_t> Data);
  bool TVX_WriteData(std::uint8_t Segment, std::uint8_t CheckSum);
  // Writes one 128-byte flash segment: 128, -2 when a data piece was refused, -3 when the block was
  // not opened or not committed.
  int TVX_WriteBlock(std::uint8_t Segment, std::span<const std::uint8_t, 128> Data);
  bool TVX_ExitBootMode();

  // How long TVX_ResetCPU(true) gives the Tavik to come back; 5000 ms unless changed (tests shorten it).
  void SetResetCPUWait(std::uint32_t aMilliseconds) { fResetCPUWaitMs = aMilliseconds; }
  std::uint32_t ResetCPUWait() const { return fResetCPUWaitMs; }

  // ---- The station's settings and status commands ----
  // Each needs Mode dmProgram and otherwise returns False without traffic. Reading commands are
  // True only for a reply of the record's exact size (GetNetworkChildren: at most 33 bytes) and
  // leave the argument alone otherwise (GetNetworkChildren zeroes its record first, always).

  bool CVN_GetAutoInformFlags(std::uint32_t& AutoInformFlags);
  bool CVN_SetAutoInformFlags(std::uint32_t AutoInformFlags);
  bool CVN_ReadSerialNumber(std::uint32_t& SerialNumber);
  bool CVN_WriteSerialNumber(std::uint32_t SerialNumber);
  bool CVN_ReadSettings(TEEPromSettings& Settings);
  bool CVN_WriteSettings(const TEEPromSettings& Settings);
  bool CVN_ReadSecurity(TEEPromSecurity& Security);
  bool CVN_WriteSecurity(const TEEPromSecurity& Security);
  bool CVN_ReadDCCSettings(TEEPromDCCSettings& DCCSettings);
  bool CVN_WriteDCCSettings(const TEEPromDCCSettings& DCCSettings);
  // The record is 66 bytes, more than one reply report carries (62): no reply can satisfy it.
  bool CVN_GetWirelessModuleVersion(TWirelessModuleVersion& WirelessModuleVersion);
  bool CVN_RMBus_GetData(std::uint8_t GroupAddress);
  bool CVN_RMBus_ProgramModule(std::uint8_t ModuleAddress);
  bool CVN_GetSystemState(TSystemStateData& SystemStateData);
  bool CVN_SystemState_GetData();
  bool CVN_GetNetworkChildren(TNetworkChildren& NetworkChildren);
  bool CVN_GetRailCom(TRailComData& RailComData);
  bool CVN_RailCom_GetData();

  // ---- Wireless handhelds, through the station's radio tunnel ----
  // NetworkAddress names the handheld. Every answer must have exactly the size the command expects
  // (a longer one fails too); a failed tunnel exchange gives False or -1. Mode is not checked.

  bool TVA_ReadMACAddr(std::uint16_t NetworkAddress, std::uint16_t& MACAddr);
  // True when the handheld echoes MACAddr.
  bool TVA_WriteMACAddr(std::uint16_t NetworkAddress, std::uint16_t MACAddr);
  // The next four: True when the handheld echoes both payload bytes.
  bool TVA_TestMode(std::uint16_t NetworkAddress, bool EnableTestMode, std::uint8_t DisplayMask);
  bool TVA_TestSymbol(std::uint16_t NetworkAddress, std::uint8_t SymbolIndex, bool SymbolState);
  bool TVA_TestSymbols(std::uint16_t NetworkAddress, std::uint8_t GroupIndex, std::uint8_t GroupState);
  bool TVA_TestBrightnessContrast(std::uint16_t NetworkAddress, std::uint8_t Brightness,
                                  std::uint8_t Contrast);
  bool TVA_TestVersion(std::uint16_t NetworkAddress, TTestVersion& TestVersion);
  bool TVA_TestState(std::uint16_t NetworkAddress, TTestState& TestState);
  // The 48-byte EEPROM window at Offset: copies min(48, size of ReadData) bytes; that count, or -1.
  int TVA_TestReadEEProm(std::uint16_t NetworkAddress, std::uint16_t Offset,
                         std::span<std::uint8_t> ReadData);
  // Writes the first min(48, size) bytes at Offset: that count when the handheld echoes offset and
  // data, else -1.
  int TVA_TestWriteEEProm(std::uint16_t NetworkAddress, std::uint16_t Offset,
                          std::span<const std::uint8_t> WriteData);

  bool TVABL_GetInfo(std::uint16_t NetworkAddress, TFlashInfo& FlashInfo);
  // True when the boot loader echoes Adress.
  bool TVABL_EraseSector(std::uint16_t NetworkAddress, std::uint32_t Adress);
  // Sends an XOR and a sum check of each 256-byte page of SectorData; ErrorPage receives the boot
  // loader's result byte, or stays 0xFF on failure.
  bool TVABL_VerifySector(std::uint16_t NetworkAddress, std::uint32_t Adress,
                          std::span<const std::uint8_t, 4096> SectorData, std::uint8_t& ErrorPage);
  // Empty is True only for a state byte of 1; False on failure.
  bool TVABL_SectorEmpty(std::uint16_t NetworkAddress, std::uint32_t Adress, bool& Empty);
  // Writes the first min(53, size) bytes of Data at Adress, cut at the next 256-byte page boundary:
  // that count, or -1 (also when nothing is left to send). With Verify the boot loader echoes what
  // it wrote and every byte must match.
  int TVABL_PutData(std::uint16_t NetworkAddress, std::uint32_t Adress, std::span<const std::uint8_t> Data,
                    bool Verify);
  // Reads up to min(54, size) bytes from Adress: the count the boot loader gives, or -1.
  int TVABL_GetData(std::uint16_t NetworkAddress, std::uint32_t Adress, std::span<std::uint8_t> Data);
  // True when the boot loader echoes LockTime.
  bool TVABL_LockUI(std::uint16_t NetworkAddress, std::uint8_t LockTime);
  // With ResetEEProm the boot loader resets the handheld's EEPROM too (handheld::kResetEEProm).
  // True when the answer carries no data.
  bool TVABL_ResetCPU(std::uint16_t NetworkAddress, bool ResetEEProm);

 private:
  bool ReadDeviceInfo();
  void SetMode(TDeviceMode aMode) { fMode = aMode; }
  void ClearListView();
  // The Tavik's reply frame as far as it arrived.
  struct TTvxReply {
    std::array<std::uint8_t, kMaxReportData> Bytes{};
    std::size_t Size = 0;
    std::span<const std::uint8_t> View() const { return {Bytes.data(), Size}; }
  };
  // A single Tavik command: the frame (check byte included), accepted when the reply echoes aEcho.
  bool TvxCommand(std::span<const std::uint8_t> aFrame, std::uint8_t aEcho, TTvxReply& aReply);

  std::vector<std::unique_ptr<TSector>> fSectors;
  std::string fDeviceName;
  std::string fManufacturer;
  std::string fDescription;
  std::uint32_t fBootloaderVersion = 0;
  std::uint32_t fFirmwareVersion = 0;
  std::int32_t fMaxProgress = 0;
  usb::TUSB* fUSB;
  IRowSink* fListView;
  TDeviceMode fMode = TDeviceMode::dmUnknown;
  bool fFirmwareValid = false;
  std::uint32_t fStartTime = 0;
  TSetProgressEvent fOnSetProgress;
  std::uint32_t fResetCPUWaitMs;
};

}  // namespace station
