/*
 * Keeps each sector as a description plus its own bytes and answers queries from the two. The
 * constructor settles which sectors exist; afterwards Erase and Write alone change bytes, and
 * blankness is worked out from those bytes when asked. Lookups go by sector index or by address,
 * and both take the first match in list order. Nothing here locks, so callers on several threads
 * must take turns.
 */
#include "sim/corvane/sector_table.h"

#include <algorithm>

#include "station/byte_order.h"

namespace sim {

TSectorTable::TSectorTable(std::vector<TSectorDescription> aSectors,
                           const std::vector<TMemoryContents>& aContents) {
  fSectors.reserve(aSectors.size());
  for (const TSectorDescription& description : aSectors) {
    // Holds goes by the number of bytes kept, so addresses beyond the size cap belong to no
    // sector.
    TSector sector{description, std::vector<std::uint8_t>(std::min(description.Size, kMaxSectorSize), 0xFF)};
    if (!description.Erased) {
      for (std::size_t i = 0; i < sector.Bytes.size(); ++i)
        sector.Bytes[i] = EarlierFirmwareByte(static_cast<std::uint32_t>(description.Adress + i));
    }
    fSectors.push_back(std::move(sector));
  }
  for (const TMemoryContents& contents : aContents) {
    for (std::size_t i = 0; i < contents.Bytes.size(); ++i) {
      // 64 bits wide, so contents running past 0xFFFFFFFF are dropped instead of wrapping round to
      // low addresses.
      const std::uint64_t adress = std::uint64_t{contents.Adress} + i;
      // Looking up the sector for each byte lets one block span several sectors. The bytes are
      // stored directly, so neither Writeable nor the rule that writing only clears bits applies,
      // and a later block overwrites an earlier one.
      for (TSector& sector : fSectors) {
        if (!sector.Holds(adress)) continue;
        sector.Bytes[adress - sector.Description.Adress] = contents.Bytes[i];
        break;
      }
    }
  }
}

std::vector<TSectorDescription> TSectorTable::DefaultLayout() {
  std::vector<TSectorDescription> sectors;
  const std::uint32_t sizes[] = {0x2000, 0x2000, 0x2000, 0x8000, 0x10000, 0x10000, 0x10000};
  // Each sector starts where the one before ends: three of 0x2000 reach 0x8000, the 0x8000 one
  // reaches 0x10000, and three of 0x10000 end at 0x40000.
  std::uint32_t address = 0x2000;
  std::uint8_t index = 1;
  for (const std::uint32_t size : sizes) {
    sectors.push_back(TSectorDescription{index, index, address, size, true, true, true, false});
    address += size;
    ++index;
  }
  sectors.push_back(TSectorDescription{kEEPromIndex, 0, 0x00F00000, 0x1000, true, true, false, false});
  return sectors;
}

std::uint8_t TSectorTable::EarlierFirmwareByte(std::uint32_t aAdress) {
  // Address 0x2000 gives 0x00 ^ 0x20 ^ 0x5A = 0x7A, and 0x2001 gives 0x07 ^ 0x20 ^ 0x5A = 0x7D.
  // Since 7 is odd, the 256 bytes of an aligned block all differ, so a sector filled this way does
  // not pass for blank.
  return static_cast<std::uint8_t>((aAdress * 7u) ^ (aAdress >> 8) ^ 0x5Au);
}

bool TSectorTable::TSector::Blank() const {
  return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

std::size_t TSectorTable::PositionOf(std::uint8_t aIndex) const {
  const auto it = std::find_if(fSectors.begin(), fSectors.end(),
                               [&](const TSector& s) { return s.Description.Index == aIndex; });
  return static_cast<std::size_t>(it - fSectors.begin());
}

std::size_t TSectorTable::PositionAt(std::uint64_t aAdress) const {
  const auto it =
      std::find_if(fSectors.begin(), fSectors.end(), [&](const TSector& s) { return s.Holds(aAdress); });
  return static_cast<std::size_t>(it - fSectors.begin());
}

const TSectorTable::TSector* TSectorTable::SectorAt(std::uint64_t aAdress) const {
  const std::size_t position = PositionAt(aAdress);
  return position == fSectors.size() ? nullptr : &fSectors[position];
}

std::array<std::uint8_t, TSectorTable::kInfoSize> TSectorTable::Info(std::uint8_t aIndex) const {
  std::array<std::uint8_t, kInfoSize> info{};
  info[0] = aIndex;
  const std::size_t position = PositionOf(aIndex);
  if (position == fSectors.size()) return info;
  const TSectorDescription& sector = fSectors[position].Description;
  // A default flash sector holding earlier firmware answers 0x87; once erased it answers 0x8F,
  // because the erased bit comes from the bytes and not from the description.
  std::uint8_t flags = kFlagValid;
  if (sector.Readable) flags |= kFlagReadable;
  if (sector.Writeable) flags |= kFlagWriteable;
  if (sector.Eraseable) flags |= kFlagEraseable;
  if (fSectors[position].Blank()) flags |= kFlagErased;
  info[1] = flags;
  station::PutLE32(info, 2, sector.Number);
  station::PutLE32(info, 6, sector.Adress);
  station::PutLE32(info, 10, sector.Size);
  return info;
}

bool TSectorTable::Erase(std::uint8_t aIndex) {
  const std::size_t position = PositionOf(aIndex);
  if (position == fSectors.size() || !fSectors[position].Description.Eraseable) return false;
  std::fill(fSectors[position].Bytes.begin(), fSectors[position].Bytes.end(), 0xFF);
  return true;
}

std::vector<std::uint8_t> TSectorTable::Read(std::uint32_t aAdress, std::size_t aCount) const {
  const TSector* sector = SectorAt(aAdress);
  // A count of 0 has to be turned away here, since the next check subtracts 1 from it.
  if (!sector || !sector->Description.Readable || aCount == 0) return {};
  // First and last byte in one sector means the whole range is. In the default layout, 2 bytes
  // from 0x3FFF are refused because 0x4000 already belongs to the next sector.
  if (!sector->Holds(std::uint64_t{aAdress} + aCount - 1)) return {};
  const auto first = sector->Bytes.begin() + (aAdress - sector->Description.Adress);
  return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(aCount));
}

TSectorTable::TWriteResult TSectorTable::Write(std::uint32_t aAdress, std::span<const std::uint8_t> aBytes) {
  const std::size_t position = PositionAt(aAdress);
  if (position == fSectors.size()) return TWriteResult::wrNoSector;
  TSector* sector = &fSectors[position];
  // An empty write skips the range check but still needs an address inside a writeable sector to
  // succeed.
  if (!aBytes.empty() && !sector->Holds(std::uint64_t{aAdress} + aBytes.size() - 1))
    return TWriteResult::wrPastSectorEnd;
  if (!sector->Description.Writeable) return TWriteResult::wrNotWriteable;
  const auto target = sector->Bytes.begin() + (aAdress - sector->Description.Adress);
  if (sector->Description.Index != kEEPromIndex) {
    for (std::size_t i = 0; i < aBytes.size(); ++i) {
      // Over a stored 0xF0, 0x30 passes because it only clears bits, while 0x0F fails because it
      // needs cleared bits set. The whole range is checked before the copy, so a refusal leaves
      // the sector untouched.
      if ((target[static_cast<std::ptrdiff_t>(i)] & aBytes[i]) != aBytes[i])
        return TWriteResult::wrNeedsErase;
    }
  }
  std::copy(aBytes.begin(), aBytes.end(), target);
  return TWriteResult::wrWritten;
}

std::vector<TSectorDescription> TSectorTable::Sectors() const {
  std::vector<TSectorDescription> sectors;
  sectors.reserve(fSectors.size());
  for (const TSector& sector : fSectors) {
    sectors.push_back(sector.Description);
    // The stored flag still tells the power-up state, so the copy gets the current one.
    sectors.back().Erased = sector.Blank();
  }
  return sectors;
}

TSectorTable::TSectorView TSectorTable::View(std::uint8_t aIndex) const {
  const std::size_t position = PositionOf(aIndex);
  if (position == fSectors.size()) return {};
  return TSectorView{fSectors[position].Description.Adress, fSectors[position].Bytes};
}

std::vector<std::uint8_t> TSectorTable::Snapshot(std::uint32_t aAdress, std::size_t aSize) const {
  std::vector<std::uint8_t> bytes(aSize, 0xFF);
  for (std::size_t i = 0; i < aSize; ++i) {
    // Past the 32-bit range no sector matches, so those bytes keep the 0xFF fill.
    const std::uint64_t adress = std::uint64_t{aAdress} + i;
    if (const TSector* sector = SectorAt(adress))
      bytes[i] = sector->Bytes[adress - sector->Description.Adress];
  }
  return bytes;
}

bool TSectorTable::InFlash(std::uint32_t aAdress) const {
  const TSector* sector = SectorAt(aAdress);
  return sector && sector->Description.Index != kEEPromIndex;
}

bool TSectorTable::LowestFlashSectorBlank() const {
  const TSector* lowest = nullptr;
  for (const TSector& sector : fSectors) {
    if (sector.Description.Index == kEEPromIndex) continue;
    // Compares addresses because the sectors may be listed in any order.
    if (!lowest || sector.Description.Adress < lowest->Description.Adress) lowest = &sector;
  }
  return !lowest || lowest->Blank();
}

}  // namespace sim
