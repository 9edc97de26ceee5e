// The Corvane's bootloader: erasing, reading and writing its sectors, marking the written firmware
// valid, starting it, and the reset that every mode takes.
//
// The firmware-valid mark is cleared by every erase or write of a flash sector, so a firmware that
// was only partly written is never started; the finalization sets it again, unless the lowest flash
// sector is blank (there is no program to start), and a reset with the clear code clears it.
// A start with a valid firmware, and a reset that finds one, leave the bootloader for program mode.

#include <algorithm>
#include <array>

#include "sim/corvane/corvane.h"
#include "station/byte_order.h"

namespace sim {
namespace {

using TClock = TDeviceScheduler::TClock;

constexpr std::uint8_t kSectorErase = 0xF9;
constexpr std::uint8_t kReadData = 0xFA;
constexpr std::uint8_t kWriteData = 0xFB;
constexpr std::uint8_t kStart = 0xFC;
constexpr std::uint8_t kFinishProgram = 0xFD;
constexpr std::uint8_t kReset = 0x02;
// Count, reserved byte and 32-bit address in front of the data of a read or write.
constexpr std::size_t kChunkPrefix = 6;
constexpr std::size_t kMaxChunk = 54;
constexpr std::uint8_t kDone = 1;
constexpr std::uint8_t kNotDone = 0;

}  // namespace

void TCorvane::EraseSector(const TExchange& aExchange, std::span<const std::uint8_t> aData) {
  if (aData.size() != 1) return;
  const std::uint8_t index = aData[0];
  const bool erased = fSectors.Erase(index);
  // The mark goes before the contents: a state saved in between must never call a firmware valid
  // that is no longer whole.
  if (erased && index != TSectorTable::kEEPromIndex) SetFirmwareValidLocked(false);
  if (erased && fKept) {
    const TSectorTable::TSectorView sector = fSectors.View(index);
    KeepMemory(sector.Adress, sector.Bytes);
  }
  // The answer echoes the index when the sector was erased; 0, which no sector has, refuses.
  std::vector<std::uint8_t> reply{erased ? index : std::uint8_t{0}};
  aExchange.WrongEchoes(TFaultStage::fsFirstReport, reply);
  ReplyAfter(aExchange, erased ? fConfig.Latencies.SectorErase : std::chrono::microseconds{0}, kSectorErase,
             std::move(reply));
}

void TCorvane::ReadData(const TExchange& aExchange, std::span<const std::uint8_t> aData) {
  if (aData.size() != kChunkPrefix) return;
  const std::size_t count = aData[0];
  const std::uint32_t adress = station::GetLE32(aData, 2);
  // A chunk the bootloader cannot read is answered with no data.
  const std::vector<std::uint8_t> bytes =
      count <= kMaxChunk ? fSectors.Read(adress, count) : std::vector<std::uint8_t>{};
  Reply(aExchange, kReadData, bytes);
}

void TCorvane::WriteData(const TExchange& aExchange, std::span<const std::uint8_t> aData) {
  if (aData.size() < kChunkPrefix) return;
  const std::size_t count = aData[0];
  const std::uint32_t adress = station::GetLE32(aData, 2);
  std::size_t written = 0;
  if (count >= 1 && count <= kMaxChunk) {
    if (aData.size() < kChunkPrefix + count) return;  // the report does not hold the bytes it counts
    std::size_t stored = count;
    if (aExchange.Find(TFaultKind::fkRefuseWrite)) stored = 0;
    if (const TFault* shortCount = aExchange.Find(TFaultKind::fkShortCount))
      stored = std::min<std::size_t>(stored, shortCount->Value);
    const auto bytes = aData.subspan(kChunkPrefix, stored);
    if (stored > 0 && fSectors.Write(adress, bytes) == TSectorTable::TWriteResult::wrWritten) {
      written = stored;
      if (fSectors.InFlash(adress)) SetFirmwareValidLocked(false);
      KeepMemory(adress, bytes);
    }
  }
  // Byte 0 tells whether anything was written, byte 1 how many bytes.
  std::vector<std::uint8_t> reply{written > 0 ? kDone : kNotDone, static_cast<std::uint8_t>(written)};
  ReplyAfter(aExchange, fConfig.Latencies.FlashWrite, kWriteData, std::move(reply));
}

void TCorvane::FinishProgram(const TExchange& aExchange) {
  const bool program = !fSectors.LowestFlashSectorBlank();
  if (program) SetFirmwareValidLocked(true);
  const std::array<std::uint8_t, 1> reply{program ? kDone : kNotDone};
  Reply(aExchange, kFinishProgram, reply);
}

void TCorvane::StartProgram(const TExchange& aExchange) {
  const bool valid = fConfig.FirmwareValid;
  const std::array<std::uint8_t, 1> reply{valid ? kDone : kNotDone};
  Reply(aExchange, kStart, reply);
  if (valid) Restart(TCorvaneMode::cmProgram);
}

void TCorvane::Reset(const TExchange& aExchange, std::span<const std::uint8_t> aData) {
  if (aData.size() != 1) return;
  const std::uint8_t code = aData[0];
  const bool clear = code == fConfig.ClearFirmwareValidCode;
  const bool accepted = code == 0 || clear;
  const std::array<std::uint8_t, 1> reply{accepted ? kDone : kNotDone};
  Reply(aExchange, kReset, reply);
  if (!accepted) return;
  if (clear) SetFirmwareValidLocked(false);
  Restart(fConfig.FirmwareValid ? TCorvaneMode::cmProgram : TCorvaneMode::cmBootLoader);
}

void TCorvane::Restart(TCorvaneMode aMode) {
  SetModeLocked(aMode);
  fRestartedAt = TClock::now() + fConfig.Latencies.Restart;
  ++fRestarts;
}

}  // namespace sim
