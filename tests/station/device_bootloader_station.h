#pragma once

// A Corvane bootloader of the tests' own on top of the scripted station: it keeps a sector table
// with the bytes of each sector, erases, writes and reads them, and answers the finalization. Knobs
// change single answers, so a test can make the station lie or fall silent.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "device_test_support.h"
#include "station/bootloader_protocol.h"
#include "station/byte_order.h"
#include "station/sector_info.h"

namespace devicetest {

inline constexpr std::uint8_t kSectorInfo = 0xF8;
inline constexpr std::uint8_t kSectorErase = 0xF9;
inline constexpr std::uint8_t kRead = station::bootloader::kReadHeader;
inline constexpr std::uint8_t kWrite = station::bootloader::kWriteHeader;
inline constexpr std::uint8_t kStart = station::bootloader::kStartHeader;
inline constexpr std::uint8_t kFinish = station::bootloader::kFinishHeader;
inline constexpr std::uint8_t kReset = station::bootloader::kResetHeader;

inline constexpr std::uint8_t kReadable = station::TSectorInfo::kReadable;
inline constexpr std::uint8_t kWriteable = station::TSectorInfo::kWriteable;
inline constexpr std::uint8_t kEraseable = station::TSectorInfo::kEraseable;
inline constexpr std::uint8_t kErased = station::TSectorInfo::kErased;
inline constexpr std::uint8_t kValid = station::TSectorInfo::kValid;
inline constexpr std::uint8_t kFlashFlags = kValid | kReadable | kWriteable | kEraseable;

struct TTestSector {
  std::uint8_t Index = 0;
  std::uint8_t Flags = kFlashFlags;
  std::uint32_t Number = 0;
  std::uint32_t Adress = 0;
  std::uint32_t Size = 0;
  // The sector's content: 0x00 until erased, unless the test fills it. A test may give fewer bytes
  // than Size for a huge sector; the rest then reads as missing.
  Bytes Content;
};

// A read or write request as the station received it.
struct TChunkRequest {
  std::uint8_t Count = 0;
  std::uint32_t Address = 0;
  Bytes Data;  // write: the Count bytes sent
  bool operator==(const TChunkRequest&) const = default;
};

class TScriptedBootloader {
 public:
  // Answers to single requests; no value: the station stays silent.
  using TWriteAnswer = std::function<std::optional<Bytes>(const TChunkRequest& aRequest)>;
  using TReadAnswer =
      std::function<std::optional<Bytes>(const TChunkRequest& aRequest, const Bytes& aStored)>;

  explicit TScriptedBootloader(std::vector<TTestSector> aSectors) : fSectors(std::move(aSectors)) {
    for (TTestSector& sector : fSectors) {
      const std::uint8_t fill = (sector.Flags & kErased) ? 0xFF : 0x00;
      if (sector.Content.empty()) sector.Content.assign(sector.Size, fill);
    }
  }

  // Serves identification (bootloader mode), sector information and erase, read, write and
  // finalization on aStation.
  void Attach(TScriptedStation& aStation) {
    aStation.Answer(kIdentify, {Reply(kIdentify, IdentificationData(1, 1, 7, 140, u"Varlow", u"Corvane"))});
    aStation.On(kSectorInfo, [this](const TCommand& aCommand) { return SectorInfo(aCommand.Data().at(0)); });
    aStation.On(kSectorErase,
                [this](const TCommand& aCommand) { return EraseSector(aCommand.Data().at(0)); });
    aStation.On(kWrite, [this](const TCommand& aCommand) { return WriteChunk(aCommand.Data()); });
    aStation.On(kRead, [this](const TCommand& aCommand) { return ReadChunk(aCommand.Data()); });
    aStation.On(kFinish, [this](const TCommand&) {
      std::lock_guard lock(fMutex);
      ++fFinishes;
      return fFinishAnswer ? std::vector<Bytes>{Reply(kFinish, *fFinishAnswer)} : std::vector<Bytes>{};
    });
  }

  // ---- Knobs ----
  void SetWriteAnswer(TWriteAnswer aAnswer) {
    std::lock_guard lock(fMutex);
    fWriteAnswer = std::move(aAnswer);
  }
  void SetReadAnswer(TReadAnswer aAnswer) {
    std::lock_guard lock(fMutex);
    fReadAnswer = std::move(aAnswer);
  }
  void SetFinishAnswer(std::optional<Bytes> aAnswer) {
    std::lock_guard lock(fMutex);
    fFinishAnswer = std::move(aAnswer);
  }
  // Erase commands for the sector with this index are answered with index 0 (refused).
  void RefuseErase(std::uint8_t aIndex) {
    std::lock_guard lock(fMutex);
    fRefusedErase = aIndex;
  }
  // Writes bytes into a sector's content as if they had always been there.
  void Store(std::uint32_t aAddress, const Bytes& aBytes) {
    std::lock_guard lock(fMutex);
    for (std::size_t i = 0; i < aBytes.size(); ++i) {
      if (std::uint8_t* cell = Cell(static_cast<std::uint32_t>(aAddress + i))) *cell = aBytes[i];
    }
  }

  // ---- What happened ----
  std::vector<TChunkRequest> Writes() {
    std::lock_guard lock(fMutex);
    return fWrites;
  }
  std::vector<TChunkRequest> Reads() {
    std::lock_guard lock(fMutex);
    return fReads;
  }
  // Sector indices in the order of the erase commands.
  std::vector<std::uint8_t> Erases() {
    std::lock_guard lock(fMutex);
    return fErases;
  }
  int Finishes() {
    std::lock_guard lock(fMutex);
    return fFinishes;
  }
  Bytes Content(std::uint8_t aIndex) {
    std::lock_guard lock(fMutex);
    for (const TTestSector& sector : fSectors) {
      if (sector.Index == aIndex) return sector.Content;
    }
    return {};
  }

 private:
  static TChunkRequest Request(const Bytes& aData, bool aWithBytes) {
    TChunkRequest request;
    request.Count = aData.at(0);
    request.Address = station::GetLE32(aData, 2);
    if (aWithBytes) {
      const std::size_t count = std::min<std::size_t>(request.Count, aData.size() - 6);
      request.Data.assign(aData.begin() + 6, aData.begin() + 6 + static_cast<std::ptrdiff_t>(count));
    }
    return request;
  }

  std::uint8_t* Cell(std::uint32_t aAddress) {
    for (TTestSector& sector : fSectors) {
      const std::uint32_t offset = aAddress - sector.Adress;
      if (aAddress >= sector.Adress && offset < sector.Size)
        return offset < sector.Content.size() ? &sector.Content[offset] : nullptr;
    }
    return nullptr;
  }

  std::vector<Bytes> SectorInfo(std::uint8_t aIndex) {
    std::lock_guard lock(fMutex);
    station::TSectorInfo info{aIndex, 0, 0, 0, 0};
    for (const TTestSector& sector : fSectors) {
      if (sector.Index == aIndex) info = {aIndex, sector.Flags, sector.Number, sector.Adress, sector.Size};
    }
    const auto bytes = station::EncodeSectorInfo(info);
    return {Reply(kSectorInfo, Bytes(bytes.begin(), bytes.end()))};
  }

  std::vector<Bytes> EraseSector(std::uint8_t aIndex) {
    std::lock_guard lock(fMutex);
    fErases.push_back(aIndex);
    std::uint8_t echo = 0;
    for (TTestSector& sector : fSectors) {
      if (sector.Index != aIndex || (sector.Flags & kEraseable) == 0 || fRefusedErase == aIndex) continue;
      sector.Flags |= kErased;
      std::fill(sector.Content.begin(), sector.Content.end(), 0xFF);
      echo = aIndex;
    }
    return {Reply(kSectorErase, {echo})};
  }

  std::vector<Bytes> WriteChunk(const Bytes& aData) {
    std::lock_guard lock(fMutex);
    const TChunkRequest request = Request(aData, true);
    fWrites.push_back(request);
    for (std::size_t i = 0; i < request.Data.size(); ++i) {
      if (std::uint8_t* cell = Cell(static_cast<std::uint32_t>(request.Address + i))) *cell = request.Data[i];
    }
    // Writing makes a sector no longer erased.
    for (TTestSector& sector : fSectors) {
      if (request.Address >= sector.Adress && request.Address - sector.Adress < sector.Size)
        sector.Flags &= static_cast<std::uint8_t>(~kErased);
    }
    const std::optional<Bytes> answer =
        fWriteAnswer ? fWriteAnswer(request) : std::optional<Bytes>(Bytes{0, request.Count});
    return answer ? std::vector<Bytes>{Reply(kWrite, *answer)} : std::vector<Bytes>{};
  }

  std::vector<Bytes> ReadChunk(const Bytes& aData) {
    std::lock_guard lock(fMutex);
    const TChunkRequest request = Request(aData, false);
    fReads.push_back(request);
    Bytes stored;
    for (std::uint32_t i = 0; i < request.Count; ++i) {
      const std::uint8_t* cell = Cell(request.Address + i);
      if (!cell) break;
      stored.push_back(*cell);
    }
    const std::optional<Bytes> answer =
        fReadAnswer ? fReadAnswer(request, stored) : std::optional<Bytes>(stored);
    return answer ? std::vector<Bytes>{Reply(kRead, *answer)} : std::vector<Bytes>{};
  }

  std::mutex fMutex;
  std::vector<TTestSector> fSectors;
  std::vector<TChunkRequest> fWrites;
  std::vector<TChunkRequest> fReads;
  std::vector<std::uint8_t> fErases;
  int fFinishes = 0;
  std::optional<Bytes> fFinishAnswer = Bytes{1};
  std::optional<std::uint8_t> fRefusedErase;
  TWriteAnswer fWriteAnswer;
  TReadAnswer fReadAnswer;
};

}  // namespace devicetest
