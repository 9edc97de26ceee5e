/*
 * Each radio command enters through OnCommand, which takes the mutex, drops the frame while the
 * handheld is busy, and passes it to the firmware or the boot loader switch as fInBootLoader says.
 * The handlers check the payload size first and return nullopt for silence, or an answer that
 * often starts with the request's own leading bytes. Changes to the memories, the MAC address and
 * the boot loader flag go to the observer in fKept, if there is one, before the answer is
 * returned. The private methods expect the mutex to be held already and must not call the public
 * ones that lock it, because std::mutex is not recursive.
 */
#include "sim/handheld/wireless_handheld.h"

#include <algorithm>

#include "station/byte_order.h"

namespace sim {
namespace {

enum : std::uint8_t {
  kTestMode = 0xE0,
  kTestVersion = 0xE1,
  kTestSymbol = 0xE2,
  kTestSymbols = 0xE3,
  kTestReadEEProm = 0xE4,
  kTestWriteEEProm = 0xE5,
  kTestState = 0xE6,
  kTestBrightnessContrast = 0xE7,
  kGetInfo = 0xF0,
  kEraseSector = 0xF1,
  kVerifySector = 0xF2,
  kSectorEmpty = 0xF3,
  kPutData = 0xF4,
  kGetData = 0xF5,
  kLockUI = 0xF6,
  kResetCPU = 0xF7,
  kReadMACAddr = 0xF8,
  kWriteMACAddr = 0xF9,
};

constexpr std::uint8_t kPutDataPlain = 0;
constexpr std::uint8_t kPutDataVerify = 2;
// Four address bytes, then 16 XOR bytes and 16 sum bytes: 4 + 2 * 16 = 36.
constexpr std::size_t kVerifyPayloadSize = 4 + 2 * THandheldFlash::kPagesPerSector;

using TBytes = std::vector<std::uint8_t>;

// Leaves Busy at zero. An empty aBytes is still an answer, unlike nullopt, which means that the
// handheld stays silent.
THandheldAnswer Answer(TBytes aBytes) {
  return THandheldAnswer{std::move(aBytes), {}};
}

template <typename TRecord>
THandheldAnswer RecordAnswer(const TRecord& aRecord) {
  const auto bytes = station::Encode(aRecord);
  return Answer(TBytes(bytes.begin(), bytes.end()));
}

TBytes Echo(std::span<const std::uint8_t> aPayload) {
  return TBytes(aPayload.begin(), aPayload.end());
}

// The first bytes of the payload, echoed in front of an answer's own data.
TBytes Prefix(std::span<const std::uint8_t> aPayload, std::size_t aSize, std::size_t aRoomAfter) {
  // The payload must hold at least aSize bytes, which the callers' size checks ensure. The room
  // behind the prefix starts as zeros for the caller to fill.
  TBytes bytes(aSize + aRoomAfter);
  std::copy_n(aPayload.begin(), aSize, bytes.begin());
  return bytes;
}

}  // namespace

// aConfig is moved into fConfig first and the other members read from fConfig, so fConfig has to
// stay declared ahead of them. The boot loader flag is set directly, as no observer can be
// attached yet, and the power-up does not count as a restart.
TWirelessHandheld::TWirelessHandheld(TWirelessHandheldConfig aConfig)
    : fConfig(std::move(aConfig)),
      fNetworkAddress(fConfig.NetworkAddress),
      fFlash(fConfig.FlashSize, fConfig.Flash),
      fEEProm(fConfig.EEProm),
      fMACAddr(fConfig.MACAddr),
      fTestState(fConfig.TestState) {
  // Switched on before anyone asks: running at once.
  fInBootLoader = fConfig.InBootLoader || !FirmwareValidLocked();
}

bool TWirelessHandheld::Reachable(TTime aNow) const {
  std::lock_guard lock(fMutex);
  // The instant fReadyAt itself already counts as ready, as it does in OnCommand and State.
  return aNow >= fReadyAt;
}

std::optional<THandheldAnswer> TWirelessHandheld::OnCommand(std::uint8_t aHeader, TPayload aPayload,
                                                            TTime aNow,
                                                            const THandheldCommandFaults& aFaults) {
  std::lock_guard lock(fMutex);
  // A command that arrives during an erase or a restart is dropped, not queued for later.
  if (aNow < fReadyAt) return std::nullopt;
  if (fInBootLoader) return BootLoaderCommand(aHeader, aPayload, aNow, aFaults);
  return FirmwareCommand(aHeader, aPayload);
}

// The cases that break share the MAC address answer at the end; the other cases return their own
// answer or silence.
std::optional<THandheldAnswer> TWirelessHandheld::FirmwareCommand(std::uint8_t aHeader, TPayload aPayload) {
  switch (aHeader) {
    case kReadMACAddr:
      if (!aPayload.empty()) return std::nullopt;
      break;
    case kWriteMACAddr:
      if (aPayload.size() != 2) return std::nullopt;
      // Low byte first: the payload 01 4A sets the address 0x4A01.
      fMACAddr = station::GetLE16(aPayload, 0);
      KeepMACAddr();
      break;
    case kTestMode:
      if (aPayload.size() != 2) return std::nullopt;
      // Any nonzero byte switches test mode on, while the echo returns the byte as it was sent.
      fTestMode = aPayload[0] != 0;
      fDisplayMask = aPayload[1];
      return Answer(Echo(aPayload));
    case kTestVersion:
      if (!aPayload.empty()) return std::nullopt;
      // The size is taken from fFlash, not from the configuration, because the flash rounds it
      // down to whole sectors.
      return RecordAnswer(station::TTestVersion{fConfig.ResourceVersion, fConfig.ResourceRequiredVersion,
                                                fFlash.Size(), fConfig.ResourceOffset, fConfig.CPUType,
                                                fConfig.SoftwareVersion});
    case kTestSymbol:
      if (aPayload.size() != 2) return std::nullopt;
      // The index is one byte and the table has 256 entries, so no value can fall outside it. The
      // same holds for fGroups below.
      fSymbols[aPayload[0]] = aPayload[1] != 0;
      return Answer(Echo(aPayload));
    case kTestSymbols:
      if (aPayload.size() != 2) return std::nullopt;
      fGroups[aPayload[0]] = aPayload[1];
      return Answer(Echo(aPayload));
    case kTestReadEEProm:
      return ReadEEProm(aPayload);
    case kTestWriteEEProm:
      return WriteEEProm(aPayload);
    case kTestState:
      if (!aPayload.empty()) return std::nullopt;
      return RecordAnswer(fTestState);
    case kTestBrightnessContrast:
      if (aPayload.size() != 2) return std::nullopt;
      fBrightness = aPayload[0];
      fContrast = aPayload[1];
      return Answer(Echo(aPayload));
    default:
      return std::nullopt;
  }
  // Both MAC address commands answer the address now in force.
  TBytes mac(2);
  station::PutLE16(mac, 0, fMACAddr);
  return Answer(std::move(mac));
}

std::optional<THandheldAnswer> TWirelessHandheld::ReadEEProm(TPayload aPayload) const {
  if (aPayload.size() != 2) return std::nullopt;
  const std::size_t offset = station::GetLE16(aPayload, 0);
  // The comparison comes first because the subtraction is unsigned and would wrap for an offset
  // beyond the end. With 512 bytes of EEPROM, offset 500 gives min(48, 12) = 12 bytes, and offset
  // 512 gives none.
  const std::size_t count = offset < fEEProm.size() ? std::min(kEEPromWindow, fEEProm.size() - offset) : 0;
  TBytes answer = Prefix(aPayload, 2, count);
  std::copy_n(fEEProm.begin() + static_cast<std::ptrdiff_t>(offset), count, answer.begin() + 2);
  return Answer(std::move(answer));
}

std::optional<THandheldAnswer> TWirelessHandheld::WriteEEProm(TPayload aPayload) {
  // Two offset bytes are required and up to 48 data bytes may follow, so sizes from 2 to 50 are
  // accepted.
  if (aPayload.size() < 2 || aPayload.size() > 2 + kEEPromWindow) return std::nullopt;
  const std::size_t offset = station::GetLE16(aPayload, 0);
  const std::size_t wanted = aPayload.size() - 2;
  // Data running past the end is cut, not refused: 10 bytes sent to offset 510 of 512 store 2, and
  // the answer is then 4 bytes long, which tells the sender how many were kept.
  const std::size_t count = offset < fEEProm.size() ? std::min(wanted, fEEProm.size() - offset) : 0;
  std::copy_n(aPayload.begin() + 2, count, fEEProm.begin() + static_cast<std::ptrdiff_t>(offset));
  // The observer hears only of the bytes that were really stored, and of nothing when none were.
  if (count > 0)
    KeepMemory(TKeptMemory::kmEEProm, static_cast<std::uint32_t>(offset), aPayload.subspan(2, count));
  // The answer reads back what was written.
  TBytes answer = Prefix(aPayload, 2, count);
  std::copy_n(fEEProm.begin() + static_cast<std::ptrdiff_t>(offset), count, answer.begin() + 2);
  return Answer(std::move(answer));
}

// The faults matter only to PutData; the time matters only to the two commands that make the
// handheld busy, erase and reset.
std::optional<THandheldAnswer> TWirelessHandheld::BootLoaderCommand(std::uint8_t aHeader, TPayload aPayload,
                                                                    TTime aNow,
                                                                    const THandheldCommandFaults& aFaults) {
  switch (aHeader) {
    case kGetInfo:
      if (!aPayload.empty()) return std::nullopt;
      return RecordAnswer(FlashInfoLocked());
    case kEraseSector:
      return EraseSector(aPayload, aNow);
    case kVerifySector:
      return VerifySector(aPayload);
    case kSectorEmpty:
      return SectorEmpty(aPayload);
    case kPutData:
      return PutData(aPayload, aFaults);
    case kGetData:
      return GetData(aPayload);
    case kLockUI:
      if (aPayload.size() != 1) return std::nullopt;
      // Only recorded for LockTime() to report; the command handling does not depend on it.
      fLockTime = aPayload[0];
      return Answer(Echo(aPayload));
    case kResetCPU:
      return ResetCPU(aPayload, aNow);
    default:
      return std::nullopt;
  }
}

std::optional<THandheldAnswer> TWirelessHandheld::EraseSector(TPayload aPayload, TTime aNow) {
  if (aPayload.size() != 4) return std::nullopt;
  const std::uint32_t adress = station::GetLE32(aPayload, 0);
  if (!fFlash.IsSectorStart(adress)) return Answer({});
  fFlash.EraseSector(adress);
  // The span is taken after the erase, so the observer receives the whole blank sector and not its
  // former contents.
  if (fKept)
    KeepMemory(TKeptMemory::kmFlash, adress,
               std::span(fFlash.Bytes()).subspan(adress, THandheldFlash::kSectorSize));
  // The erase keeps the boot loader off the radio until it is done.
  fReadyAt = std::max(fReadyAt, aNow + fConfig.SectorEraseTime);
  return THandheldAnswer{Echo(aPayload), fConfig.SectorEraseTime};
}

std::optional<THandheldAnswer> TWirelessHandheld::VerifySector(TPayload aPayload) const {
  if (aPayload.size() != kVerifyPayloadSize) return std::nullopt;
  const std::uint32_t adress = station::GetLE32(aPayload, 0);
  if (!fFlash.IsSectorStart(adress)) return Answer({});
  const THandheldFlash::TSectorChecks checks = fFlash.Checks(adress);
  // 0xFF cannot be mistaken for a page, since page numbers run from 0 to 15.
  std::uint8_t errorPage = 0xFF;
  for (std::size_t page = 0; page < THandheldFlash::kPagesPerSector; ++page) {
    const std::uint8_t xorCheck = aPayload[4 + page];
    // The sums follow all the XOR bytes: page 3 has its XOR at index 7 and its sum at 4 + 16 + 3 =
    // 23.
    const std::uint8_t sumCheck = aPayload[4 + THandheldFlash::kPagesPerSector + page];
    if (checks.Xor[page] != xorCheck || checks.Sum[page] != sumCheck) {
      errorPage = static_cast<std::uint8_t>(page);
      break;
    }
  }
  TBytes answer = Prefix(aPayload, 4, 1);
  answer[4] = errorPage;
  return Answer(std::move(answer));
}

std::optional<THandheldAnswer> TWirelessHandheld::SectorEmpty(TPayload aPayload) const {
  if (aPayload.size() != 4) return std::nullopt;
  const std::uint32_t adress = station::GetLE32(aPayload, 0);
  if (!fFlash.IsSectorStart(adress)) return Answer({});
  TBytes answer = Prefix(aPayload, 4, 1);
  answer[4] = fFlash.SectorEmpty(adress) ? 1 : 0;
  return Answer(std::move(answer));
}

std::optional<THandheldAnswer> TWirelessHandheld::PutData(TPayload aPayload,
                                                          const THandheldCommandFaults& aFaults) {
  // The layout is four address bytes, the count, the mode and then the data.
  if (aPayload.size() < 6) return std::nullopt;
  const std::uint32_t adress = station::GetLE32(aPayload, 0);
  const std::size_t count = aPayload[4];
  const std::uint8_t mode = aPayload[5];
  // The count must match the data exactly, so the largest accepted payload is 6 + 53 = 59 bytes.
  if (count == 0 || count > kMaxPutData || aPayload.size() != 6 + count) return std::nullopt;
  if (mode != kPutDataPlain && mode != kPutDataVerify) return std::nullopt;

  std::size_t written = 0;
  if (!aFaults.RefuseWrite) {
    // The fault shortens what is stored, not what was asked: a ShortCount of 10 on a 53-byte
    // request stores 10 bytes. A value above the count changes nothing.
    const std::size_t stored = aFaults.ShortCount ? std::min<std::size_t>(*aFaults.ShortCount, count) : count;
    // Write stores everything or nothing, so after a refusal written stays 0 and the verify answer
    // carries a count of 0.
    if (fFlash.Write(adress, aPayload.subspan(6, stored)) == THandheldFlash::TWriteResult::wrWritten) {
      written = stored;
      KeepMemory(TKeptMemory::kmFlash, adress, aPayload.subspan(6, stored));
    }
  }
  // Plain mode is silent whether or not the write succeeded; only verify mode reports the outcome.
  if (mode == kPutDataPlain) return std::nullopt;
  // The verify answer reads back what the flash now holds.
  const TBytes readBack = fFlash.Read(adress, written);
  TBytes answer = Prefix(aPayload, 6, readBack.size());
  // Replaces the requested count in the echoed header with the number of bytes that follow. It
  // fits in a byte, being at most 53.
  answer[4] = static_cast<std::uint8_t>(readBack.size());
  std::copy(readBack.begin(), readBack.end(), answer.begin() + 6);
  return Answer(std::move(answer));
}

std::optional<THandheldAnswer> TWirelessHandheld::GetData(TPayload aPayload) const {
  if (aPayload.size() != 5) return std::nullopt;
  const std::uint32_t adress = station::GetLE32(aPayload, 0);
  const std::size_t count = aPayload[4];
  // Too large a count gets an empty answer, not silence. A count of 0 passes and yields just the
  // five header bytes.
  if (count > kMaxGetData) return Answer({});
  const TBytes data = fFlash.Read(adress, count);
  TBytes answer = Prefix(aPayload, 5, data.size());
  // The count is corrected when the flash ends early: 54 bytes asked at 0x1FFF0 of a 0x20000-byte
  // flash give 16, so the answer is 21 bytes long.
  answer[4] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), answer.begin() + 5);
  return Answer(std::move(answer));
}

std::optional<THandheldAnswer> TWirelessHandheld::ResetCPU(TPayload aPayload, TTime aNow) {
  if (aPayload.size() != 1) return std::nullopt;
  const std::uint8_t code = aPayload[0];
  // An unknown code changes nothing and causes no restart.
  if (code != 0 && code != fConfig.ResetEEPromCode) return Answer({0x00});
  // Code 0 restarts without touching the EEPROM. This relies on ResetEEPromCode not being 0, or a
  // plain reset would clear it too.
  if (code == fConfig.ResetEEPromCode) {
    std::fill(fEEProm.begin(), fEEProm.end(), 0xFF);
    KeepMemory(TKeptMemory::kmEEProm, 0, fEEProm);
  }
  Restart(aNow);
  // Here an empty answer means success, while the sector commands and GetData use it for a
  // refusal.
  return Answer({});
}

// Looks at the firmware afresh, so a handheld that was just programmed leaves its boot loader
// here, and one with an erased first sector stays in it. Apart from test mode, the recorded test
// settings and the lock time survive.
void TWirelessHandheld::Restart(TTime aFrom) {
  SetInBootLoader(!FirmwareValidLocked());
  fReadyAt = aFrom + fConfig.StartupTime;
  fTestMode = false;
  ++fRestarts;
}

// One byte other than 0xFF among the first four is enough: FF FF FF 12 is valid, and so is 00 00
// 00 00. A flash of size zero is never valid. Code that already holds the mutex uses this instead
// of FirmwareValid().
bool TWirelessHandheld::FirmwareValidLocked() const {
  const auto& bytes = fFlash.Bytes();
  const std::size_t vector = std::min<std::size_t>(4, bytes.size());
  return vector > 0 && std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(vector),
                                   [](std::uint8_t b) { return b != 0xFF; });
}

station::TFlashInfo TWirelessHandheld::FlashInfoLocked() const {
  return station::TFlashInfo{fFlash.Size(), fConfig.ResourceOffset,
                             static_cast<std::uint8_t>(FirmwareValidLocked() ? 1 : 0)};
}

void TWirelessHandheld::SetInBootLoader(bool aInBootLoader) {
  // Without a change the observer hears nothing, so a reset that stays in the same mode is not
  // reported.
  if (fInBootLoader == aInBootLoader) return;
  fInBootLoader = aInBootLoader;
  KeepBootLoader();
}

void TWirelessHandheld::KeepBootLoader() const {
  if (!fKept) return;
  const std::array<std::uint8_t, 1> bootLoader{fInBootLoader ? std::uint8_t{1} : std::uint8_t{0}};
  fKept->ValueChanged(kept::kBootLoader, bootLoader);
}

void TWirelessHandheld::KeepMACAddr() const {
  if (!fKept) return;
  std::array<std::uint8_t, 2> mac{};
  station::PutLE16(mac, 0, fMACAddr);
  fKept->ValueChanged(kept::kMACAddress, mac);
}

void TWirelessHandheld::KeepMemory(TKeptMemory aMemory, std::uint32_t aAdress,
                                   std::span<const std::uint8_t> aBytes) const {
  if (fKept) fKept->MemoryChanged(aMemory, aAdress, aBytes);
}

// The lock covers both the exchange and the reports, so no change can slip in between. The memory
// contents are not sent here, only the two values; with a null observer both calls do nothing.
void TWirelessHandheld::SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver) {
  std::lock_guard lock(fMutex);
  fKept = std::move(aObserver);
  KeepBootLoader();
  KeepMACAddr();
}

// This is not a restart: fReadyAt and the restart count stay as they are. The boot loader then
// runs until a reset finds valid firmware.
void TWirelessHandheld::EnterBootLoader() {
  std::lock_guard lock(fMutex);
  SetInBootLoader(true);
  fTestMode = false;
}

void TWirelessHandheld::SetTestState(const station::TTestState& aState) {
  std::lock_guard lock(fMutex);
  fTestState = aState;
}

THandheldState TWirelessHandheld::State(TTime aNow) const {
  std::lock_guard lock(fMutex);
  // An erase moves fReadyAt as well, so hsStarting is also reported while a sector is being
  // erased.
  if (aNow < fReadyAt) return THandheldState::hsStarting;
  return fInBootLoader ? THandheldState::hsBootLoader : THandheldState::hsFirmware;
}

bool TWirelessHandheld::FirmwareValid() const {
  std::lock_guard lock(fMutex);
  return FirmwareValidLocked();
}

std::uint16_t TWirelessHandheld::MACAddr() const {
  std::lock_guard lock(fMutex);
  return fMACAddr;
}

// Builds the same record as the kTestVersion command; the two field lists have to be changed
// together.
station::TTestVersion TWirelessHandheld::TestVersion() const {
  std::lock_guard lock(fMutex);
  return station::TTestVersion{fConfig.ResourceVersion, fConfig.ResourceRequiredVersion,
                               fFlash.Size(),           fConfig.ResourceOffset,
                               fConfig.CPUType,         fConfig.SoftwareVersion};
}

station::TFlashInfo TWirelessHandheld::FlashInfo() const {
  std::lock_guard lock(fMutex);
  return FlashInfoLocked();
}

// Returns a copy, because a reference into the flash would be read after the lock is released.
std::vector<std::uint8_t> TWirelessHandheld::FlashSnapshot() const {
  std::lock_guard lock(fMutex);
  return fFlash.Bytes();
}

std::vector<std::uint8_t> TWirelessHandheld::EEPromSnapshot() const {
  std::lock_guard lock(fMutex);
  return fEEProm;
}

bool TWirelessHandheld::TestMode() const {
  std::lock_guard lock(fMutex);
  return fTestMode;
}

std::uint8_t TWirelessHandheld::DisplayMask() const {
  std::lock_guard lock(fMutex);
  return fDisplayMask;
}

bool TWirelessHandheld::SymbolOn(std::uint8_t aIndex) const {
  std::lock_guard lock(fMutex);
  return fSymbols[aIndex];
}

std::uint8_t TWirelessHandheld::GroupState(std::uint8_t aGroup) const {
  std::lock_guard lock(fMutex);
  return fGroups[aGroup];
}

std::uint8_t TWirelessHandheld::Brightness() const {
  std::lock_guard lock(fMutex);
  return fBrightness;
}

std::uint8_t TWirelessHandheld::Contrast() const {
  std::lock_guard lock(fMutex);
  return fContrast;
}

// Empty until the first accepted kLockUI command.
std::optional<std::uint8_t> TWirelessHandheld::LockTime() const {
  std::lock_guard lock(fMutex);
  return fLockTime;
}

// Counts accepted resets only, not the power-up or EnterBootLoader.
unsigned TWirelessHandheld::Restarts() const {
  std::lock_guard lock(fMutex);
  return fRestarts;
}

}  // namespace sim
