// Replacing the Corvane's own firmware while it runs its bootloader: the image built from Intel
// HEX text over the sector list, its download and verification chunk by chunk, erasing, the
// finalization, start and reset.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <optional>

#include "station/bootloader_protocol.h"
#include "station/device.h"

namespace station {
namespace {

using messages::TMessageId;

constexpr std::uint8_t kBlank = 0xFF;

std::string Hex8(std::uint32_t aValue) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08" PRIX32, aValue);
  return digits;
}

std::string Hex2(std::uint8_t aValue) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(aValue));
  return digits;
}

messages::TMessage WriteFailure(const TSector& aSector, std::uint32_t aAddress) {
  return {TMessageId::miSectorWriteFailed, {std::to_string(aSector.Number()), Hex8(aAddress)}};
}

messages::TMessage ReadFailure(const TSector& aSector, std::uint32_t aAddress) {
  return {TMessageId::miSectorReadFailed, {std::to_string(aSector.Number()), Hex8(aAddress)}};
}

// A read or write failure goes in front of what the error held, also when that was nothing.
using messages::PutInFront;

std::int32_t ProgressValue(std::uint64_t aValue) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(aValue, INT32_MAX));
}

// StartProgress ... StopProgress, also when a step (the progress callback, say) throws.
class TProgressBracket {
 public:
  TProgressBracket(TDevice& aDevice, std::int32_t aMax) : fDevice(aDevice) { fDevice.StartProgress(aMax); }
  ~TProgressBracket() { fDevice.StopProgress(); }
  TProgressBracket(const TProgressBracket&) = delete;
  TProgressBracket& operator=(const TProgressBracket&) = delete;

 private:
  TDevice& fDevice;
};

// What one chunk of a download or verification came to.
struct TChunk {
  bool Done = false;  // False: the operation failed and Error says why.
  const TSector* Sector = nullptr;
  std::uint32_t Asked = 0;    // bytes the chunk covered
  std::uint32_t Handled = 0;  // bytes the station handled, 1 .. Asked
};

// One past the highest address of the station's 32-bit address space.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

// The station address of an image position; none past the end of the address space. A sector list
// that claims bytes there describes nothing the station can hold, and the address wrapped to 32 bits
// would name the station's lowest bytes instead.
std::optional<std::uint32_t> StationAddress(std::uint32_t aBase, std::size_t aPosition) {
  const std::uint64_t address = std::uint64_t{aBase} + aPosition;
  if (address >= kAddressSpaceEnd) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

// Bytes from aAddress to the end of aSector, to the end of the image from aPosition and to the end
// of the address space, whichever is fewer, at most one command's worth. aSector holds aAddress.
std::uint32_t ChunkSize(const TSector& aSector, std::uint32_t aAddress, std::size_t aPosition,
                        std::size_t aImageSize) {
  const std::uint32_t toSectorEnd = aSector.Size() - (aAddress - aSector.Adress());
  const std::size_t toImageEnd = aImageSize - aPosition;
  const std::uint64_t toAddressSpaceEnd = kAddressSpaceEnd - aAddress;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      {std::uint64_t{bootloader::kMaxChunk}, toSectorEnd, toImageEnd, toAddressSpaceEnd}));
}

// Commands sent at one chunk start before a station that keeps handling too few bytes there fails
// the operation.
constexpr int kAttemptsPerChunkStart = 3;

// The walk over an image that download and verification share. Runs of 0xFF are skipped; a chunk
// starts at the multiple of 4 at or below the first byte to handle, counted from the image start,
// so that chunks overlap when the station handles a count that is not a multiple of 4.
//
// Rounding down can lead back to the start of the chunk before:
// - the station handled only part of that chunk, fewer than 4 bytes: the chunk is sent again from
//   the same start, at most kAttemptsPerChunkStart times in all; then the operation fails with
//   aStalled's message for that start;
// - the chunk was handled in full but was shorter than 4 bytes, because a sector or the image ends
//   off the 4-byte grid: sending it again would change nothing, so the next chunk starts right
//   behind it, unrounded.
template <typename TChunkOperation, typename TStalled>
bool WalkImage(TDevice& aDevice, std::span<const std::uint8_t> aImage, TChunkOperation&& aChunk,
               TStalled&& aStalled) {
  const std::size_t size = aImage.size();
  std::size_t position = 0;
  std::optional<TChunk> previous;
  std::size_t previousStart = 0;
  int attempts = 0;  // commands sent at previousStart
  while (position < size) {
    while (position < size && aImage[position] == kBlank)
      ++position;
    std::size_t start = position - position % bootloader::kChunkAlignment;
    if (previous && start <= previousStart) {
      if (previous->Handled < previous->Asked) {
        if (attempts >= kAttemptsPerChunkStart) {
          aStalled(*previous->Sector, previousStart);
          return false;
        }
        start = previousStart;
      } else {
        start = position;
      }
    }
    if (!previous || start != previousStart) attempts = 0;
    position = start;
    aDevice.SetProgress(ProgressValue(position));
    if (position >= size) break;

    const TChunk chunk = aChunk(position);
    if (!chunk.Done) return false;
    ++attempts;
    previous = chunk;
    previousStart = position;
    position += chunk.Handled;
  }
  return true;
}

// The part of an image the walk covers: the sector list's total size, and never more than the image
// holds (bytes beyond a shorter image count as 0xFF: nothing to write or compare there).
std::span<const std::uint8_t> ImageToWalk(const std::vector<std::uint8_t>& aImage, std::uint64_t aTotalSize) {
  return {aImage.data(), static_cast<std::size_t>(std::min<std::uint64_t>(aTotalSize, aImage.size()))};
}

}  // namespace

TFirmwareImage TDevice::BuildFirmware(const std::string& FileName, const IFirmwareLines* FirmwareContainer,
                                      messages::TMessages& Error) {
  // A sector table larger than the builder takes gets the builder's parameter message.
  const auto flashSize =
      static_cast<std::int32_t>(std::min<std::uint64_t>(TotalSize(), std::uint64_t{kMaxFlashSize} + 1));
  return BuildFirmwareEx(FirstFlashAddress(), 0, flashSize, FileName, FirmwareContainer, Error);
}

bool TDevice::DownloadEx(const std::vector<std::uint8_t>* Buffer, messages::TMessages& Error) {
  bool result = true;
  {
    TProgressBracket progress(*this, ProgressValue(TotalSize()));
    if (Buffer) {
      for (const auto& sector : fSectors)
        sector->SetEraseFlag(!sector->Erased());
      const std::uint32_t base = FirstFlashAddress();
      const std::span<const std::uint8_t> image = ImageToWalk(*Buffer, TotalSize());

      const auto writeChunk = [&](std::size_t aPosition) -> TChunk {
        const std::optional<std::uint32_t> stationAddress = StationAddress(base, aPosition);
        TSector* sector = stationAddress ? SectorByAddress(*stationAddress) : nullptr;
        if (!sector) {
          Error = {{TMessageId::miUnknownSectorNotWriteable, {}}};
          return {};
        }
        const std::uint32_t address = *stationAddress;
        if (!sector->Writeable()) {
          Error = {{TMessageId::miSectorNotWriteable, {std::to_string(sector->Number())}}};
          return {};
        }
        if (sector->EraseFlag() && sector->Eraseable()) {
          if (!sector->Erase(Error)) return {};
          sector->SetEraseFlag(false);
          // The erase reads the record again; a station that moves the sector away meanwhile
          // leaves the address in no known sector.
          if (!sector->Holds(address)) {
            Error = {{TMessageId::miUnknownSectorNotWriteable, {}}};
            return {};
          }
        }
        const std::uint32_t count = ChunkSize(*sector, address, aPosition, image.size());
        const int written = sector->WriteData(image.subspan(aPosition, count), address);
        // A count above what was sent would skip bytes that never reached the station.
        if (written < 1 || static_cast<std::uint32_t>(written) > count) {
          PutInFront(Error, WriteFailure(*sector, address));
          return {};
        }
        return {true, sector, count, static_cast<std::uint32_t>(written)};
      };
      const auto stalled = [&](const TSector& aSector, std::size_t aPosition) {
        PutInFront(Error, WriteFailure(aSector, base + static_cast<std::uint32_t>(aPosition)));
      };
      result = WalkImage(*this, image, writeChunk, stalled) && FinishProgram(Error);
    }
  }
  Update(false);
  return result;
}

bool TDevice::VerifyEx(const std::vector<std::uint8_t>* Buffer, messages::TMessages& Error) {
  TProgressBracket progress(*this, ProgressValue(TotalSize()));
  if (!Buffer) return true;
  const std::uint32_t base = FirstFlashAddress();
  const std::span<const std::uint8_t> image = ImageToWalk(*Buffer, TotalSize());
  // No reply carries more than one report's data.
  std::array<std::uint8_t, kMaxReportData> read{};

  const auto readChunk = [&](std::size_t aPosition) -> TChunk {
    const std::optional<std::uint32_t> stationAddress = StationAddress(base, aPosition);
    TSector* sector = stationAddress ? SectorByAddress(*stationAddress) : nullptr;
    if (!sector) {
      Error = {{TMessageId::miUnknownSectorNotReadable, {}}};
      return {};
    }
    const std::uint32_t address = *stationAddress;
    if (!sector->Readable()) {
      Error = {{TMessageId::miSectorNotReadable, {std::to_string(sector->Number())}}};
      return {};
    }
    const std::uint32_t count = ChunkSize(*sector, address, aPosition, image.size());
    const int received = sector->ReadData(read, address, count);
    // More bytes than asked for would be compared with image bytes past the chunk.
    if (received <= 0 || static_cast<std::uint32_t>(received) > count) {
      PutInFront(Error, ReadFailure(*sector, address));
      return {};
    }
    const auto n = static_cast<std::uint32_t>(received);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t expected = image[aPosition + i];
      if (expected != kBlank && expected != read[i]) {
        Error = {{TMessageId::miDataDiffers,
                  {std::to_string(sector->Number()), Hex8(address + i), Hex2(expected), Hex2(read[i])}}};
        return {};
      }
    }
    return {true, sector, count, n};
  };
  const auto stalled = [&](const TSector& aSector, std::size_t aPosition) {
    PutInFront(Error, ReadFailure(aSector, base + static_cast<std::uint32_t>(aPosition)));
  };
  return WalkImage(*this, image, readChunk, stalled);
}

bool TDevice::DownloadFile(const std::string& FileName, messages::TMessages& Error) {
  const TFirmwareImage image = BuildFirmware(FileName, nullptr, Error);
  return image && DownloadEx(&*image, Error);
}

bool TDevice::DownloadContainer(const IFirmwareLines* StringContainer, messages::TMessages& Error) {
  const TFirmwareImage image = BuildFirmware(std::string(), StringContainer, Error);
  return image && DownloadEx(&*image, Error);
}

bool TDevice::VerifyFile(const std::string& FileName, messages::TMessages& Error) {
  const TFirmwareImage image = BuildFirmware(FileName, nullptr, Error);
  return image && VerifyEx(&*image, Error);
}

bool TDevice::VerifyContainer(const IFirmwareLines* StringContainer, messages::TMessages& Error) {
  const TFirmwareImage image = BuildFirmware(std::string(), StringContainer, Error);
  return image && VerifyEx(&*image, Error);
}

bool TDevice::Erase(messages::TMessages& Error) {
  bool result = true;
  {
    TProgressBracket progress(*this, Count());
    Error.clear();
    for (int i = 0; i < Count() && result; ++i) {
      SetProgress(i + 1);
      TSector* sector = Get(i);
      // The EEPROM is never erased as a whole.
      if (sector->Eraseable() && !sector->Erased() && sector->IsFlash()) result = sector->Erase(Error);
    }
  }
  Update(true);
  return result;
}

bool TDevice::FinishProgram(messages::TMessages& Error) {
  std::uint8_t answer = 0;
  std::uint16_t size = 0;
  if (Transfer(bootloader::kFinishHeader, nullptr, 0, &answer, 1, &size, bootloader::kFinishTimeoutMs) &&
      size == 1) {
    return answer == bootloader::kDone;
  }
  Error = {{TMessageId::miFinalizationNotSent, {}}};
  return false;
}

bool TDevice::Start(messages::TMessages& Error) {
  std::uint8_t answer = 0;
  std::uint16_t size = 0;
  if (!Transfer(bootloader::kStartHeader, nullptr, 0, &answer, 1, &size, bootloader::kStartTimeoutMs) ||
      size != 1) {
    Error = {{TMessageId::miStartNotSent, {}}};
    return false;
  }
  if (answer != bootloader::kDone) {
    Error = {{TMessageId::miApplicationNotValid, {}}};
    return false;
  }
  SetMode(TDeviceMode::dmUnknown);
  return true;
}

bool TDevice::Reset(bool ClearFirmwareValid, messages::TMessages& Error) {
  const std::uint8_t code =
      ClearFirmwareValid ? bootloader::kClearFirmwareValid : bootloader::kKeepFirmwareValid;
  std::uint8_t answer = 0;
  std::uint16_t size = 0;
  if (!Transfer(bootloader::kResetHeader, &code, 1, &answer, 1, &size, bootloader::kResetTimeoutMs) ||
      size != 1) {
    Error = {{TMessageId::miResetNotSent, {}}};
    return false;
  }
  if (answer != bootloader::kDone) {
    Error = {{TMessageId::miResetRefused, {}}};
    return false;
  }
  SetMode(TDeviceMode::dmUnknown);
  return true;
}

}  // namespace station
