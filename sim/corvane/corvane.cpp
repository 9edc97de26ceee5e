/*
 * Simulates the Corvane as a USB HID device. A report from the host is counted, matched against
 * injected faults and given a due time in OnOutputReport; the scheduler later runs Handle, which
 * dispatches by mode and header. Answers collect in fOutbox and leave through SendQueuedReports
 * once fMutex is released. Tunnelled frames take a further timed trip to the Tavik and back.
 * fMutex guards the state shared by the host's threads and the scheduler's jobs, so a job posted
 * through PostLocked must not call a method that locks it again.
 */
#include "sim/corvane/corvane.h"

#include <algorithm>

#include "sim/weak_report_handler.h"
#include "station/byte_order.h"
#include "station/tvx_codec.h"

namespace sim {
namespace {

using TClock = TDeviceScheduler::TClock;

// The report id stands in front of the frame; within the frame, a length byte and a header byte
// precede the data.
constexpr std::size_t kReportSize = kCorvaneFrameSize + 1;
constexpr std::size_t kMaxReplyData = kCorvaneFrameSize - 2;
// The identification reply: 10 bytes of mode, validity and versions, then both texts in UTF-16 with
// a terminating zero each; what is left of the 62 bytes is room for 24 characters.
constexpr std::size_t kIdentFixedBytes = 10;
constexpr std::size_t kIdentTextUnits = (kMaxReplyData - kIdentFixedBytes) / 2 - 2;
constexpr std::uint8_t kRMBusModulesPerGroup = 8;
constexpr std::size_t kMaxReportedChildren = 16;

// Some requests are answered under another header than their own: 0x81, 0x85, 0x87 and 0x89 each
// get the data header one below, so a request 0x85 is answered as 0x84. Stored records and the
// wireless module's version are answered under the header that asked for them.
enum : std::uint8_t {
  kIdentify = 0x01,
  kReset = 0x02,
  kReadSerialNumber = 0x10,
  kWriteSerialNumber = 0x11,
  kReadSettings = 0x12,
  kWriteSettings = 0x13,
  kReadSecurity = 0x14,
  kWriteSecurity = 0x15,
  kReadDCCSettings = 0x16,
  kWriteDCCSettings = 0x17,
  kWirelessModuleVersion = 0x20,
  kSetAutoInformFlags = 0x50,
  kGetAutoInformFlags = 0x51,
  kRMBusData = 0x80,
  kRMBusGetData = 0x81,
  kRMBusProgramModule = 0x82,
  kSystemStateData = 0x84,
  kGetSystemState = 0x85,
  kNetworkChildrenData = 0x86,
  kGetNetworkChildren = 0x87,
  kRailComData = 0x88,
  kGetRailCom = 0x89,
  kSectorInfo = 0xF8,
  kSectorErase = 0xF9,
  kReadData = 0xFA,
  kWriteData = 0xFB,
  kStart = 0xFC,
  kFinishProgram = 0xFD,
};

template <typename TRecord>
std::vector<std::uint8_t> WireBytes(const TRecord& aRecord) {
  const auto bytes = station::Encode(aRecord);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> WireBytes32(std::uint32_t aValue) {
  std::vector<std::uint8_t> bytes(4);
  station::PutLE32(bytes, 0, aValue);
  return bytes;
}

// What the Corvane checks before it puts a frame on the XBus: the header's count matches the size
// and the check byte is right. The meaning of the frame is the Tavik's business.
bool WellFormedXBusFrame(std::span<const std::uint8_t> aFrame) {
  if (aFrame.size() < 2) return false;
  if (aFrame.size() != (aFrame[0] & 0x0Fu) + 2u) return false;
  return station::tvx::FrameCheckByte(aFrame.first(aFrame.size() - 1)) == aFrame.back();
}

// Writes the low byte of each unit first and ends with a zero unit, also for an empty text, so the
// reader can find where the second text begins.
void AppendUtf16(std::vector<std::uint8_t>& aBytes, std::u16string_view aText) {
  for (const char16_t unit : aText) {
    aBytes.push_back(static_cast<std::uint8_t>(unit));
    aBytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  aBytes.push_back(0);
  aBytes.push_back(0);
}

// Whether aFault is meant for the command report aRecord (see TFault::OnlyHeader).
bool MeetsReport(const TFault& aFault, const TExchangeRecord& aRecord) {
  if (!aFault.OnlyHeader) return aFault.Exchange == aRecord.Index;
  const auto data = aRecord.Data();
  return aFault.Exchange <= aRecord.Index && aRecord.Header() == *aFault.OnlyHeader &&
         std::equal(data.begin(), data.end(), aFault.OnlyData.begin(), aFault.OnlyData.end());
}

}  // namespace

TCorvane::TCorvane(TCorvaneConfig aConfig)
    : fConfig(std::move(aConfig)), fSectors(fConfig.Sectors, fConfig.Memory) {
  // From here on the encoded bytes are the current values. A write command replaces the bytes in
  // fStored and leaves the fields of fConfig as they were, so later reads have to go through
  // fStored.
  fStored = {
      {kept::kSerialNumber, kReadSerialNumber, kWriteSerialNumber, WireBytes32(fConfig.SerialNumber)},
      {kept::kSettings, kReadSettings, kWriteSettings, WireBytes(fConfig.Settings)},
      {kept::kSecurity, kReadSecurity, kWriteSecurity, WireBytes(fConfig.Security)},
      {kept::kDCCSettings, kReadDCCSettings, kWriteDCCSettings, WireBytes(fConfig.DCCSettings)},
      {kept::kAutoInformFlags, kGetAutoInformFlags, kSetAutoInformFlags,
       WireBytes32(fConfig.AutoInformFlags)},
  };
}

TCorvane::~TCorvane() {
  // Jobs hold a plain pointer to this object, so they must have ended before its members are
  // destroyed.
  fScheduler.Stop();
}

std::shared_ptr<TVirtualHidDevice> TCorvane::PlugInto(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                                      const TVirtualDeviceInfo& aInfo) {
  // The platform gets a weak handler, so being plugged in does not keep the Corvane alive.
  // weak_from_this requires that a shared_ptr already owns this object, which rules out calling
  // this from the constructor.
  auto handler = std::make_shared<TWeakReportHandler>(weak_from_this());
  auto device = aPlatform->Plug(aInfo, std::move(handler));
  std::lock_guard lock(fMutex);
  fPlatform = aPlatform;
  fDevice = device;
  // Lets reports in again after an earlier removal.
  fUnplugged = false;
  return device;
}

void TCorvane::Unplug() {
  std::shared_ptr<TVirtualHidPlatform> platform;
  std::shared_ptr<TVirtualHidDevice> device;
  {
    std::lock_guard lock(fMutex);
    // Set before the platform hears of it, so reports still arriving are ignored and queued
    // answers are dropped. The platform is called after fMutex is released, so that a call from
    // there back into this class cannot block on it.
    fUnplugged = true;
    platform = fPlatform.lock();
    device = fDevice.lock();
  }
  if (platform && device) platform->Unplug(device);
}

std::shared_ptr<TVirtualHidDevice> TCorvane::Device() const {
  std::lock_guard lock(fMutex);
  return fDevice.lock();
}

void TCorvane::AttachTavik(std::shared_ptr<TTavik> aTavik) {
  std::lock_guard lock(fMutex);
  fTavik = std::move(aTavik);
}

std::shared_ptr<TTavik> TCorvane::Tavik() const {
  std::lock_guard lock(fMutex);
  return fTavik;
}

void TCorvane::AttachHandheld(std::shared_ptr<TWirelessHandheld> aHandheld) {
  if (!aHandheld) return;
  std::lock_guard lock(fMutex);
  const std::uint16_t address = aHandheld->NetworkAddress();
  // A handheld with the same network address takes the place of the one attached before.
  fHandhelds[address] = std::move(aHandheld);
}

void TCorvane::DetachHandheld(std::uint16_t aNetworkAddress) {
  std::lock_guard lock(fMutex);
  fHandhelds.erase(aNetworkAddress);
}

std::shared_ptr<TWirelessHandheld> TCorvane::Handheld(std::uint16_t aNetworkAddress) const {
  std::lock_guard lock(fMutex);
  const auto it = fHandhelds.find(aNetworkAddress);
  return it == fHandhelds.end() ? nullptr : it->second;
}

void TCorvane::SetLatencies(const TLatencies& aLatencies) {
  std::lock_guard lock(fMutex);
  fConfig.Latencies = aLatencies;
}

void TCorvane::SetMode(TCorvaneMode aMode) {
  std::lock_guard lock(fMutex);
  SetModeLocked(aMode);
}

void TCorvane::SetFirmwareValid(bool aValid) {
  std::lock_guard lock(fMutex);
  SetFirmwareValidLocked(aValid);
}

// A new observer is first told the present mode, validity and stored records, under the same lock
// that later changes take, so no change can slip in between. Flash contents are not repeated here.
// A null observer ends the reporting.
void TCorvane::SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver) {
  std::lock_guard lock(fMutex);
  fKept = std::move(aObserver);
  if (!fKept) return;
  const std::array<std::uint8_t, 1> mode{static_cast<std::uint8_t>(fConfig.Mode)};
  fKept->ValueChanged(kept::kMode, mode);
  const std::array<std::uint8_t, 1> valid{fConfig.FirmwareValid ? std::uint8_t{1} : std::uint8_t{0}};
  fKept->ValueChanged(kept::kFirmwareValid, valid);
  for (const TStoredRecord& record : fStored)
    fKept->ValueChanged(record.Name, record.Bytes);
}

// Expects fMutex to be held. Setting the mode it already has is not reported, so the observer
// hears of real changes only.
void TCorvane::SetModeLocked(TCorvaneMode aMode) {
  if (fConfig.Mode == aMode) return;
  fConfig.Mode = aMode;
  if (!fKept) return;
  const std::array<std::uint8_t, 1> mode{static_cast<std::uint8_t>(aMode)};
  fKept->ValueChanged(kept::kMode, mode);
}

void TCorvane::SetFirmwareValidLocked(bool aValid) {
  if (fConfig.FirmwareValid == aValid) return;
  fConfig.FirmwareValid = aValid;
  if (!fKept) return;
  const std::array<std::uint8_t, 1> valid{aValid ? std::uint8_t{1} : std::uint8_t{0}};
  fKept->ValueChanged(kept::kFirmwareValid, valid);
}

void TCorvane::KeepMemory(std::uint32_t aAdress, std::span<const std::uint8_t> aBytes) {
  if (fKept) fKept->MemoryChanged(TKeptMemory::kmFlash, aAdress, aBytes);
}

void TCorvane::InjectFault(const TFault& aFault) {
  std::lock_guard lock(fMutex);
  // Keyed by exchange number, so that OnOutputReport can stop looking at the first fault that lies
  // in the future.
  fFaults.emplace(aFault.Exchange, aFault);
}

void TCorvane::ClearFaults() {
  std::lock_guard lock(fMutex);
  fFaults.clear();
}

std::uint64_t TCorvane::ExchangeCount() const {
  std::lock_guard lock(fMutex);
  return fExchangeCount;
}

std::vector<TExchangeRecord> TCorvane::Exchanges() const {
  std::lock_guard lock(fMutex);
  return fExchanges;
}

// Returns at once when the count is already reached, and false when aLimit runs out. The count
// rises on arrival, also for reports that are dropped or still waiting to be handled;
// WaitUntilIdle is the one to use when the handling matters.
bool TCorvane::WaitForExchangeCount(std::uint64_t aCount, std::chrono::milliseconds aLimit) {
  std::unique_lock lock(fMutex);
  return fExchangeArrived.wait_for(lock, aLimit, [&] { return fExchangeCount >= aCount; });
}

void TCorvane::WaitUntilIdle() {
  // Called without fMutex, which the jobs being waited for need themselves.
  fScheduler.WaitUntilIdle();
}

TDeviceTimeline TCorvane::Timeline() const {
  return fScheduler.Timeline();
}

TCorvaneMode TCorvane::Mode() const {
  std::lock_guard lock(fMutex);
  return fConfig.Mode;
}

std::uint32_t TCorvane::AutoInformFlags() const {
  std::lock_guard lock(fMutex);
  // Read from the stored record, so a value the host has written is seen here.
  return station::GetLE32(Stored(kGetAutoInformFlags).Bytes, 0);
}

std::uint32_t TCorvane::SerialNumber() const {
  std::lock_guard lock(fMutex);
  return station::GetLE32(Stored(kReadSerialNumber).Bytes, 0);
}

station::TEEPromSettings TCorvane::Settings() const {
  std::lock_guard lock(fMutex);
  station::TEEPromSettings settings;
  station::Decode(Stored(kReadSettings).Bytes, settings);
  return settings;
}

station::TEEPromSecurity TCorvane::Security() const {
  std::lock_guard lock(fMutex);
  station::TEEPromSecurity security;
  station::Decode(Stored(kReadSecurity).Bytes, security);
  return security;
}

station::TEEPromDCCSettings TCorvane::DCCSettings() const {
  std::lock_guard lock(fMutex);
  station::TEEPromDCCSettings dcc;
  station::Decode(Stored(kReadDCCSettings).Bytes, dcc);
  return dcc;
}

bool TCorvane::FirmwareValid() const {
  std::lock_guard lock(fMutex);
  return fConfig.FirmwareValid;
}

std::vector<TSectorDescription> TCorvane::Sectors() const {
  std::lock_guard lock(fMutex);
  return fSectors.Sectors();
}

std::vector<std::uint8_t> TCorvane::ReadMemory(std::uint32_t aAdress, std::size_t aSize) const {
  std::lock_guard lock(fMutex);
  return fSectors.Snapshot(aAdress, aSize);
}

unsigned TCorvane::Restarts() const {
  std::lock_guard lock(fMutex);
  return fRestarts;
}

std::optional<std::uint8_t> TCorvane::LastProgrammedModule() const {
  std::lock_guard lock(fMutex);
  return fLastProgrammedModule;
}

// aReadHeader must be the read header of one of the records set up in the constructor, and the
// caller holds fMutex for as long as it uses the reference.
const TCorvane::TStoredRecord& TCorvane::Stored(std::uint8_t aReadHeader) const {
  return *std::find_if(fStored.begin(), fStored.end(),
                       [&](const TStoredRecord& r) { return r.ReadHeader == aReadHeader; });
}

// Runs on the host's thread and does no more than record the report and schedule its handling.
// Byte 0 is the report id and the frame follows it; bytes beyond the frame size are cut off. A
// report with another id than zero is counted and recorded but not handled.
void TCorvane::OnOutputReport(TVirtualHidDevice&, const std::uint8_t* aReport, std::size_t aSize) {
  TExchangeRecord record;
  if (aSize > 1) std::copy_n(aReport + 1, std::min(aSize - 1, kCorvaneFrameSize), record.Frame.begin());
  const bool reportIdZero = aSize > 0 && aReport[0] == 0;

  TExchange exchange;
  // Two copies on purpose: the record keeps the frame as the host sent it, while a corrupting
  // fault changes only the one that gets handled.
  exchange.Frame = record.Frame;
  bool handle = reportIdZero;
  bool unplug = false;
  {
    std::lock_guard lock(fMutex);
    if (fUnplugged) return;  // the cable is out: nothing more reaches the Corvane
    exchange.Index = record.Index = fExchangeCount++;
    std::chrono::microseconds stall{0};
    std::vector<TFault> met;
    // A fault is removed when it strikes, so it strikes once. One bound to a header waits for its
    // report: set for exchange 5 and header 0xFB, it passes over reports 5 and 6 if they carry
    // other headers and strikes at 7 if that one matches.
    for (auto it = fFaults.begin(); it != fFaults.end() && it->first <= exchange.Index;) {
      if (MeetsReport(it->second, record)) {
        met.push_back(it->second);
        it = fFaults.erase(it);
      } else {
        ++it;
      }
    }
    // Several faults may meet one report. Their delays add up, so 10 ms and 20 ms stall it for 30
    // ms, whereas for reply corruption and power cuts the last one counts.
    for (const TFault& fault : met) {
      record.Faults.push_back(fault.Kind);
      switch (fault.Kind) {
        case TFaultKind::fkDrop:
          handle = false;
          break;
        case TFaultKind::fkDelay:
          stall += fault.Duration;
          break;
        case TFaultKind::fkLateReply:
          exchange.LateBy += fault.Duration;
          break;
        case TFaultKind::fkCorruptCommand:
          if (fault.Offset < kCorvaneFrameSize) exchange.Frame[fault.Offset] ^= fault.Mask;
          break;
        case TFaultKind::fkCorruptReply:
          // An offset outside the frame switches the corruption off, which keeps Reply from
          // writing past the end of its report.
          exchange.CorruptReply = fault.Offset < kCorvaneFrameSize;
          exchange.CorruptOffset = fault.Offset;
          exchange.CorruptMask = fault.Mask;
          break;
        case TFaultKind::fkUnplug:
          // At the first stage the cable goes before the command is handled at all. For other
          // stages the fault travels with the exchange and is looked up while the command is
          // carried out.
          if (fault.Stage == TFaultStage::fsFirstReport) {
            unplug = true;
          } else {
            exchange.Shaping.push_back(fault);
          }
          break;
        case TFaultKind::fkTavikPowerCut:
          exchange.TavikPowerCut = fault.Duration;
          break;
        case TFaultKind::fkWrongEcho:
        case TFaultKind::fkBadStatus:
        case TFaultKind::fkRefuseWrite:
        case TFaultKind::fkShortCount:
          exchange.Shaping.push_back(fault);
          break;
      }
    }
    // The record is moved away here, so the code below works with exchange alone.
    if (fConfig.KeepExchanges) fExchanges.push_back(std::move(record));
    fExchangeArrived.notify_all();

    if (unplug) {
      // Answers still on their way are lost with the cable. The platform is told on the device's
      // thread, never on the host's thread that delivers this report.
      fUnplugged = true;
      // Posted directly and not through PostLocked, because Unplug locks fMutex itself.
      fScheduler.PostAt(TClock::now(), [this] { Unplug(); });
    } else if (handle) {
      // One report at a time, in arrival order: a stalled report holds up the ones behind it.
      const TTime due = std::max(TClock::now(), fBusyUntil) + fConfig.Latencies.UsbReport + stall;
      fBusyUntil = due;
      PostLocked(due, [this, exchange] { Handle(exchange); });
    }
  }
}

// The pointer leads into Shaping and is good only as long as this exchange lives; null means that
// no such fault was set.
const TFault* TCorvane::TExchange::Find(TFaultKind aKind, TFaultStage aStage) const {
  const auto it = std::find_if(Shaping.begin(), Shaping.end(),
                               [&](const TFault& f) { return f.Kind == aKind && f.Stage == aStage; });
  return it == Shaping.end() ? nullptr : &*it;
}

// Applies every wrong-echo fault of the stage, not just the first, and passes over offsets beyond
// the data. Two faults with the same offset and mask cancel each other out, since both are
// exclusive-ors.
void TCorvane::TExchange::WrongEchoes(TFaultStage aStage, std::span<std::uint8_t> aData) const {
  for (const TFault& fault : Shaping) {
    if (fault.Kind == TFaultKind::fkWrongEcho && fault.Stage == aStage && fault.Offset < aData.size())
      aData[fault.Offset] ^= fault.Mask;
  }
}

// Runs as a PostLocked job, so fMutex is held throughout and replies are merely queued here.
void TCorvane::Handle(const TExchange& aExchange) {
  // While the bootloader erases or writes, the reports behind wait, in their order.
  if (TClock::now() < fWorkingUntil) {
    PostLocked(fWorkingUntil, [this, aExchange] { Handle(aExchange); });
    return;
  }
  // A Corvane that is starting again has no USB yet: what arrives now is lost.
  if (TClock::now() < fRestartedAt) return;
  // Comes before the frame is checked, so the power cut happens even when the command itself turns
  // out to be malformed.
  if (aExchange.TavikPowerCut && fTavik) fTavik->PowerCut(TClock::now(), *aExchange.TavikPowerCut);

  // The length counts itself and the header: 2 means no data, 5 means three data bytes. Checking
  // it first keeps the subtraction below from wrapping and the span inside the frame. A frame with
  // any other length gets no answer.
  const std::uint8_t length = aExchange.Frame[0];
  if (length < 2 || length > kCorvaneFrameSize) return;
  const std::uint8_t header = aExchange.Frame[1];
  const auto data = std::span<const std::uint8_t>(aExchange.Frame).subspan(2, length - 2u);

  // Handled ahead of the mode, so the host can ask in any mode which one the Corvane is in.
  if (header == kIdentify) {
    if (data.empty()) Identify(aExchange);
    return;
  }
  switch (fConfig.Mode) {
    case TCorvaneMode::cmProgram:
      HandleProgramCommand(aExchange, header, data);
      break;
    case TCorvaneMode::cmBootLoader:
      HandleBootLoaderCommand(aExchange, header, data);
      break;
    default:
      break;
  }
}

// The mode goes out as byte 0, validity as byte 1, the bootloader version from byte 2 and the
// firmware version from byte 6. The manufacturer takes its share of the text room first: with 10
// characters used, 14 are left for the description. At the full 24 characters the reply is exactly
// 62 bytes long.
void TCorvane::Identify(const TExchange& aExchange) {
  std::vector<std::uint8_t> reply(kIdentFixedBytes);
  reply[0] = static_cast<std::uint8_t>(fConfig.Mode);
  reply[1] = fConfig.FirmwareValid ? 1 : 0;
  station::PutLE32(reply, 2, fConfig.BootloaderVersion);
  station::PutLE32(reply, 6, fConfig.FirmwareVersion);
  const std::u16string_view manufacturer =
      std::u16string_view(fConfig.Manufacturer).substr(0, kIdentTextUnits);
  const std::u16string_view description =
      std::u16string_view(fConfig.Description).substr(0, kIdentTextUnits - manufacturer.size());
  AppendUtf16(reply, manufacturer);
  AppendUtf16(reply, description);
  Reply(aExchange, kIdentify, reply);
}

void TCorvane::HandleProgramCommand(const TExchange& aExchange, std::uint8_t aHeader,
                                    std::span<const std::uint8_t> aData) {
  // Stored records are tried first; the headers they claim never reach the switch. Below, a
  // command whose data has the wrong size is ignored without an answer.
  if (HandleStoredRecord(aExchange, aHeader, aData)) return;
  switch (aHeader) {
    case kReset:
      Reset(aExchange, aData);
      break;
    case kTunnelHeader:
      Tunnel(aExchange, aData);
      break;
    case kWirelessRequest:
      WirelessRequest(aExchange, aData);
      break;
    case kRMBusGetData:
      if (aData.size() == 1) ReplyRMBusGroup(aExchange, aData[0]);
      break;
    case kRMBusProgramModule:
      // The module number is kept for LastProgrammedModule; the host gets no reply to this
      // command.
      if (aData.size() == 1) fLastProgrammedModule = aData[0];
      break;
    case kWirelessModuleVersion:
      if (aData.empty()) Reply(aExchange, kWirelessModuleVersion, WireBytes(fConfig.WirelessModule));
      break;
    case kGetSystemState:
      if (aData.empty()) Reply(aExchange, kSystemStateData, WireBytes(fConfig.SystemState));
      break;
    case kGetNetworkChildren:
      if (aData.empty()) ReplyNetworkChildren(aExchange);
      break;
    case kGetRailCom:
      if (aData.empty()) Reply(aExchange, kRailComData, WireBytes(fConfig.RailCom));
      break;
    default:
      break;
  }
}

// Returns true as soon as the header belongs to a record, even when the data does not fit and
// nothing is done. A read is answered with the record's bytes, a write is not answered.
bool TCorvane::HandleStoredRecord(const TExchange& aExchange, std::uint8_t aHeader,
                                  std::span<const std::uint8_t> aData) {
  for (TStoredRecord& record : fStored) {
    if (aHeader == record.ReadHeader) {
      if (aData.empty()) Reply(aExchange, record.ReadHeader, record.Bytes);
      return true;
    }
    if (aHeader == record.WriteHeader) {
      // Only a whole record is taken; the EEPROM keeps the old one otherwise.
      if (aData.size() == record.Bytes.size()) {
        record.Bytes.assign(aData.begin(), aData.end());
        if (fKept) fKept->ValueChanged(record.Name, record.Bytes);
      }
      return true;
    }
  }
  return false;
}

void TCorvane::ReplyNetworkChildren(const TExchange& aExchange) {
  // The limit keeps the reply inside one frame: 16 children take 1 + 2 * 16 = 33 bytes. Further
  // ones are left out, and the count byte gives the number actually sent.
  const std::size_t count = std::min(fConfig.NetworkChildren.size(), kMaxReportedChildren);
  std::vector<std::uint8_t> reply(1 + 2 * count);
  reply[0] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i)
    station::PutLE16(reply, 1 + 2 * i, fConfig.NetworkChildren[i]);
  Reply(aExchange, kNetworkChildrenData, reply);
}

void TCorvane::ReplyRMBusGroup(const TExchange& aExchange, std::uint8_t aGroup) {
  // Group 2 covers modules 16 to 23, so the bus must have at least 24 modules for it to be
  // answered. A group that is only partly there counts as absent.
  const std::size_t first = std::size_t{aGroup} * kRMBusModulesPerGroup;
  if (first + kRMBusModulesPerGroup > fConfig.RMBusModules.size()) return;  // no such group on the bus
  std::vector<std::uint8_t> reply{aGroup};
  reply.insert(reply.end(), fConfig.RMBusModules.begin() + static_cast<std::ptrdiff_t>(first),
               fConfig.RMBusModules.begin() + static_cast<std::ptrdiff_t>(first + kRMBusModulesPerGroup));
  Reply(aExchange, kRMBusData, reply);
}

// Requests that carry no parameters are taken only with empty data. Headers known only to the
// firmware, such as the tunnel, fall through to the default and stay unanswered in this mode.
void TCorvane::HandleBootLoaderCommand(const TExchange& aExchange, std::uint8_t aHeader,
                                       std::span<const std::uint8_t> aData) {
  switch (aHeader) {
    case kReset:
      Reset(aExchange, aData);
      break;
    case kSectorInfo:
      if (aData.size() == 1) Reply(aExchange, kSectorInfo, fSectors.Info(aData[0]));
      break;
    case kSectorErase:
      EraseSector(aExchange, aData);
      break;
    case kReadData:
      ReadData(aExchange, aData);
      break;
    case kWriteData:
      WriteData(aExchange, aData);
      break;
    case kFinishProgram:
      if (aData.empty()) FinishProgram(aExchange);
      break;
    case kStart:
      if (aData.empty()) StartProgram(aExchange);
      break;
    default:
      break;
  }
}

void TCorvane::Tunnel(const TExchange& aExchange, std::span<const std::uint8_t> aFrame) {
  if (!WellFormedXBusFrame(aFrame)) {
    constexpr std::array<std::uint8_t, 2> kRefused{0x00, 0x01};
    Reply(aExchange, kTunnelHeader, kRefused);
    return;
  }
  // Acceptance says only that the frame was well formed. It is queued before the frame goes out on
  // the bus, and an answer from the Tavik follows later as a second report under the same header.
  Reply(aExchange, kTunnelHeader, station::tvx::kCorvaneAcceptance);
  // The XBus carries one frame at a time.
  const TTime arrival = std::max(TClock::now(), fXBusFreeAt) + fConfig.Latencies.XBusFrame;
  fXBusFreeAt = arrival;
  // The frame is copied because aFrame looks into an exchange that may be gone by the time the job
  // runs.
  PostLocked(arrival, [this, aExchange, frame = std::vector<std::uint8_t>(aFrame.begin(), aFrame.end())] {
    DeliverToTavik(aExchange, frame);
  });
}

void TCorvane::DeliverToTavik(const TExchange& aExchange, const std::vector<std::uint8_t>& aFrame) {
  // With no Tavik attached, or one that does not answer, the host has the acceptance and nothing
  // more.
  if (!fTavik) return;
  const TTime now = TClock::now();
  const auto reply = fTavik->OnFrame(aFrame, now);
  if (!reply) return;
  const TTime back = std::max(now, fXBusFreeAt) + fConfig.Latencies.XBusFrame;
  fXBusFreeAt = back;
  PostLocked(back, [this, aExchange, frame = *reply] { Reply(aExchange, kTunnelHeader, frame.View()); });
}

// Builds the report from a zero report id, the length, the header and the data, with the unused
// rest left at zero. Three data bytes give length 5 and fill bytes 3 to 5. The report is only
// queued, since fMutex is held here and sending happens without it.
void TCorvane::Reply(const TExchange& aExchange, std::uint8_t aHeader, std::span<const std::uint8_t> aData) {
  std::vector<std::uint8_t> report(kReportSize, 0);
  report[1] = static_cast<std::uint8_t>(std::min<std::size_t>(aData.size() + 2, 0xFF));
  report[2] = aHeader;
  std::copy_n(aData.begin(), std::min(aData.size(), kMaxReplyData), report.begin() + 3);
  // The offset counts from the start of the frame, hence the 1 for the report id. Offset 0 hits
  // the length byte, offset 1 the header.
  if (aExchange.CorruptReply) report[1 + aExchange.CorruptOffset] ^= aExchange.CorruptMask;

  if (aExchange.LateBy.count() <= 0) {
    fOutbox.push_back(std::move(report));
    return;
  }
  // Only this report waits. Replies to later commands are not held back and may overtake it.
  PostLocked(TClock::now() + aExchange.LateBy,
             [this, late = std::move(report)]() mutable { fOutbox.push_back(std::move(late)); });
}

// Work that takes no time is answered at once. Otherwise the Corvane counts as busy until it is
// done, and Handle puts reports that come due in the meantime back to that moment.
void TCorvane::ReplyAfter(const TExchange& aExchange, std::chrono::microseconds aWork, std::uint8_t aHeader,
                          std::vector<std::uint8_t> aData) {
  if (aWork.count() <= 0) {
    Reply(aExchange, aHeader, aData);
    return;
  }
  const TTime done = TClock::now() + aWork;
  // The later end wins, so a short job cannot cut an earlier, longer busy time short.
  fWorkingUntil = std::max(fWorkingUntil, done);
  PostLocked(done, [this, aExchange, aHeader, data = std::move(aData)] { Reply(aExchange, aHeader, data); });
}

void TCorvane::UnplugAfterQueuedReports() {
  // Posted now, the job runs after the one that sends what is queued; the cable goes once the host
  // has taken those reports, which a removal would otherwise lose in the driver's queue.
  fScheduler.PostAt(TClock::now(), [this] {
    // An upper limit, not a fixed pause: a host that stops reading delays the removal by at most
    // one second, after which the cable is pulled anyway. Device and Unplug both lock fMutex, so
    // this job is posted without PostLocked.
    constexpr std::chrono::milliseconds kHostTakesReports{1000};
    if (const auto device = Device()) device->WaitUntilInputTaken(kHostTakesReports);
    Unplug();
  });
}

// The common path for device work: aWork runs with fMutex held and may change state and fill
// fOutbox, then the reports leave with the mutex free. Code that queued a reply outside such a job
// would leave it lying until the next job ends.
void TCorvane::PostLocked(TTime aDue, std::function<void()> aWork) {
  fScheduler.PostAt(aDue, [this, work = std::move(aWork)] {
    {
      std::lock_guard lock(fMutex);
      work();
    }
    SendQueuedReports();
  });
}

void TCorvane::SendQueuedReports() {
  std::vector<std::vector<std::uint8_t>> reports;
  std::shared_ptr<TVirtualHidDevice> device;
  {
    std::lock_guard lock(fMutex);
    // The whole queue is taken in one step, ahead of the check for the cable. Reports queued
    // before a removal are thereby discarded and cannot turn up after the Corvane is plugged in
    // again.
    reports.swap(fOutbox);
    if (fUnplugged) return;
    // The shared pointer keeps the device alive while the reports are sent without the lock.
    device = fDevice.lock();
  }
  if (!device) return;
  for (const auto& report : reports)
    device->SendInputReport(report);
}

}  // namespace sim
