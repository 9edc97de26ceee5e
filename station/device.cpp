/*
 * Keeps one station's identification and sector list in step with what the station answers over
 * its USB link. Update is the centre: it checks the link, asks for the identification through
 * Transfer and, in bootloader mode, scans the sectors into fSectors, which the lookups then walk
 * in list order. The sectors are owned here but have rows in the shared view, so list and view are
 * cleared together.
 */
#include "station/device.h"

#include <algorithm>
#include <array>
#include <optional>

#include "link/os/tick.h"
#include "link/usb.h"
#include "station/device_identification.h"
#include "station/tvx_codec.h"

namespace station {
namespace {

constexpr std::uint8_t kIdentificationHeader = 0x01;
constexpr std::uint16_t kIdentificationBufferSize = 114;
constexpr std::uint32_t kIdentificationTimeoutMs = 100;
// The open link of a Corvane has its input and its output endpoint.
constexpr int kStationEndPoints = 2;
constexpr std::uint8_t kFirstFlashIndex = 1;
constexpr std::uint8_t kLastFlashIndex = 254;

// BeginUpdate/EndUpdate around a rebuild of the rows, also when a step throws.
class TRowUpdateBracket {
 public:
  explicit TRowUpdateBracket(IRowSink* aListView) : fListView(aListView) {
    if (fListView) fListView->BeginUpdate();
  }
  ~TRowUpdateBracket() {
    if (fListView) fListView->EndUpdate();
  }
  TRowUpdateBracket(const TRowUpdateBracket&) = delete;
  TRowUpdateBracket& operator=(const TRowUpdateBracket&) = delete;

 private:
  IRowSink* fListView;
};

}  // namespace

TDevice::TDevice(usb::TUSB* aUSB, IRowSink* aListView)
    : fDeviceName(aUSB ? aUSB->DeviceName() : std::string()),
      fUSB(aUSB),
      fListView(aListView),
      fResetCPUWaitMs(tvx::kResetWaitMs) {}

TDevice::~TDevice() {
  DestroyAll();
}

void TDevice::DestroyAll() {
  // vector::clear promises no order of destruction, so the explicit resets are what makes the rows
  // go front first.
  for (auto& sector : fSectors)
    sector.reset();
  fSectors.clear();
}

void TDevice::ClearListView() {
  if (fListView) fListView->Clear();
}

TSector* TDevice::Get(int aIndex) const {
  // The check is done on the signed index, because the cast below would turn -1 into a huge one.
  if (aIndex < 0 || aIndex >= Count()) return nullptr;
  return fSectors[static_cast<std::size_t>(aIndex)].get();
}

// The pointer belongs to fSectors and dangles after DestroyAll, so also after Update(false).
TSector* TDevice::SectorByAddress(std::uint32_t Address) const {
  for (const auto& sector : fSectors) {
    if (sector->Holds(Address)) return sector.get();
  }
  return nullptr;
}

std::uint64_t TDevice::TotalSize() const {
  std::uint64_t total = 0;
  for (const auto& sector : fSectors)
    total += sector->Size();
  return total;
}

std::uint32_t TDevice::FirstFlashAddress() const {
  std::uint32_t first = 0;
  bool firstItem = true;
  for (const auto& sector : fSectors) {
    if (sector->IsFlash() && (firstItem || sector->Adress() < first)) first = sector->Adress();
    firstItem = false;
  }
  return first;
}

bool TDevice::ReadDeviceInfo() {
  // Cleared before the exchange, so a failed one leaves no versions or texts from an earlier reply
  // behind; Update resets the mode and the valid flag in that case.
  fBootloaderVersion = 0;
  fFirmwareVersion = 0;
  fManufacturer.clear();
  fDescription.clear();

  std::array<std::uint8_t, kIdentificationBufferSize> reply{};
  std::uint16_t size = 0;
  if (!Transfer(kIdentificationHeader, nullptr, 0, reply.data(), kIdentificationBufferSize, &size,
                kIdentificationTimeoutMs)) {
    return false;
  }
  // The reported size may exceed what was copied; the smaller number keeps the span inside reply.
  const std::size_t received = std::min<std::size_t>(size, reply.size());
  TDeviceIdentification identification = ParseIdentification({reply.data(), received});
  fMode = static_cast<TDeviceMode>(identification.Mode);
  fFirmwareValid = identification.FirmwareValid;
  fBootloaderVersion = identification.BootloaderVersion;
  fFirmwareVersion = identification.FirmwareVersion;
  fManufacturer = std::move(identification.Manufacturer);
  fDescription = std::move(identification.Description);
  return true;
}

void TDevice::Update(bool OnlyBaseInformation) {
  // Lives to the end of the function, so that clearing and scanning fall into one view update;
  // with OnlyBaseInformation it stays empty.
  std::optional<TRowUpdateBracket> bracket;
  if (!OnlyBaseInformation) {
    bracket.emplace(fListView);
    DestroyAll();
    ClearListView();
  }

  const bool linkReady = fUSB && fUSB->Connected() && fUSB->EndPointList().Count() == kStationEndPoints;
  if (linkReady && ReadDeviceInfo()) {
    if (fMode != TDeviceMode::dmBootLoader) {
      // Needed for the OnlyBaseInformation case, where the old sectors are still there: outside
      // the bootloader the list must be empty.
      DestroyAll();
      ClearListView();
    } else if (!OnlyBaseInformation) {
      for (int index = kFirstFlashIndex; index <= kLastFlashIndex; ++index) {
        auto sector = TSector::Scan(this, fListView, static_cast<std::uint8_t>(index));
        // The first index without a sector ends the flash scan: if 1 to 8 give one and 9 does not,
        // 10 to 254 are not tried.
        if (!sector) break;
        fSectors.push_back(std::move(sector));
      }
      auto eeprom = TSector::Scan(this, fListView, TSectorInfo::kEEPromIndex);
      if (eeprom) fSectors.push_back(std::move(eeprom));
    }
  } else {
    fFirmwareValid = false;
    fMode = TDeviceMode::dmUnknown;
  }
}

void TDevice::RegisterEvents(TSetProgressEvent aOnSetProgress) {
  fOnSetProgress = std::move(aOnSetProgress);
}

void TDevice::StartProgress(std::int32_t Max) {
  fStartTime = os::GetTickCount();
  fMaxProgress = Max;
}

void TDevice::SetProgress(std::int32_t Position) {
  if (fOnSetProgress) fOnSetProgress(this, fMaxProgress, Position);
}

void TDevice::StopProgress() {
  // 0 is the idle mark of StartTime; the maximum stays as it was.
  fStartTime = 0;
}

void TDevice::OnArrival(usb::TUSB* /*Sender*/) {
  if (fUSB) fUSB->Open(fDeviceName);
}

void TDevice::OnConnected(usb::TUSB* /*Sender*/) {
  Update(false);
}

}  // namespace station
