#include "sim/corvane/sector_table.h"

#include <algorithm>

#include "station/byte_order.h"

namespace sim {

TSectorTable::TSectorTable(std::vector<TSectorDescription> aSectors) : fSectors(std::move(aSectors)) {}

std::vector<TSectorDescription> TSectorTable::DefaultLayout() {
  std::vector<TSectorDescription> sectors;
  const std::uint32_t sizes[] = {0x2000, 0x2000, 0x2000, 0x8000, 0x10000, 0x10000, 0x10000};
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

std::size_t TSectorTable::PositionOf(std::uint8_t aIndex) const {
  const auto it = std::find_if(fSectors.begin(), fSectors.end(),
                               [&](const TSectorDescription& s) { return s.Index == aIndex; });
  return static_cast<std::size_t>(it - fSectors.begin());
}

std::array<std::uint8_t, TSectorTable::kInfoSize> TSectorTable::Info(std::uint8_t aIndex) const {
  std::array<std::uint8_t, kInfoSize> info{};
  info[0] = aIndex;
  const std::size_t position = PositionOf(aIndex);
  if (position == fSectors.size()) return info;
  const TSectorDescription* sector = &fSectors[position];
  std::uint8_t flags = kFlagValid;
  if (sector->Readable) flags |= kFlagReadable;
  if (sector->Writeable) flags |= kFlagWriteable;
  if (sector->Eraseable) flags |= kFlagEraseable;
  if (sector->Erased) flags |= kFlagErased;
  info[1] = flags;
  station::PutLE32(info, 2, sector->Number);
  station::PutLE32(info, 6, sector->Adress);
  station::PutLE32(info, 10, sector->Size);
  return info;
}

bool TSectorTable::Erase(std::uint8_t aIndex) {
  const std::size_t position = PositionOf(aIndex);
  if (position == fSectors.size() || !fSectors[position].Eraseable) return false;
  fSectors[position].Erased = true;
  return true;
}

}  // namespace sim
