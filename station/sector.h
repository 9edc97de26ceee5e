#pragma once

// One memory sector of a Corvane running its bootloader, as the station describes it, with its
// optional row in the sector table view.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "messages/messages.h"
#include "station/row_sink.h"
#include "station/sector_info.h"

namespace station {

class TDevice;

class TSector {
 public:
  // Sends nothing.
  TSector(TDevice* aDevice, std::uint8_t aIndex);
  // Frees the row, which removes it from the view.
  ~TSector();
  TSector(const TSector&) = delete;
  TSector& operator=(const TSector&) = delete;

  // Asks the station for sector aIndex; the sector with its row written, or null when the station
  // gives no valid record for that index.
  static std::unique_ptr<TSector> Scan(TDevice* aDevice, IRowSink* aListView, std::uint8_t aIndex);

  // Asks the station again for the record (header 0xF8, 1000 ms). True when a record of exactly
  // 14 bytes came back with the Valid bit; the row is rewritten then. A reply of another size
  // still leaves its bytes (at most 14) in SectorInfo.
  bool Update();
  // Erases the sector (header 0xF9, 5000 ms) and reads its record again. False with a message
  // when the sector cannot be erased or the station does not confirm; a failed re-read gives False
  // and leaves Error alone.
  bool Erase(messages::TMessages& Error);

  // These look at the index the station reports, not at the index asked for.
  bool IsFlash() const { return fSectorInfo.Index != TSectorInfo::kEEPromIndex; }
  bool IsEEProm() const { return fSectorInfo.Index == TSectorInfo::kEEPromIndex; }

  std::uint32_t Number() const { return fSectorInfo.SectorNumber; }
  std::uint32_t Adress() const { return fSectorInfo.SectorAdress; }
  std::uint32_t Size() const { return fSectorInfo.SectorSize; }
  std::uint8_t Flags() const { return fSectorInfo.Flags; }
  bool Valid() const { return (Flags() & TSectorInfo::kValid) != 0; }
  bool Erased() const { return (Flags() & TSectorInfo::kErased) != 0; }
  bool Eraseable() const { return (Flags() & TSectorInfo::kEraseable) != 0; }
  bool Writeable() const { return (Flags() & TSectorInfo::kWriteable) != 0; }
  bool Readable() const { return (Flags() & TSectorInfo::kReadable) != 0; }
  // Whether aAddress lies in Adress .. Adress + Size - 1. A sector of size 0 holds no address.
  bool Holds(std::uint32_t aAddress) const { return aAddress >= Adress() && aAddress - Adress() < Size(); }

  // The index the sector is asked for by.
  std::uint8_t Index() const { return fIndex; }
  const TSectorInfo& SectorInfo() const { return fSectorInfo; }
  TDevice* Device() const { return fDevice; }
  ISectorRow* ListItem() const { return fListItem; }

  // Kept by a firmware download: True while the sector still has to be erased before its first write.
  bool EraseFlag() const { return fEraseFlag; }
  void SetEraseFlag(bool aValue) { fEraseFlag = aValue; }

 private:
  // The firmware download and verification of the station move the sector's bytes.
  friend class TDevice;

  // Writes caption and cells; a cell is only rewritten when its text differs.
  void UpdateListItem();
  // Reads min(Size, 54) bytes from Address (header 0xFA, 500 ms) into Buffer: the number of bytes
  // the station delivered, or -1 when the sector is not readable, Size or Buffer is empty, the exchange
  // failed or the reply holds more bytes than Buffer. Nothing is sent in the first two cases.
  int ReadData(std::span<std::uint8_t> Buffer, std::uint32_t Address, std::uint32_t Size);
  // Writes the first min(size, 54) bytes of Data at Address (header 0xFB, 100 ms): the number of
  // bytes the station reports written (reply byte 1), or -1 when Data is empty, the exchange failed
  // or the reply holds fewer than 2 bytes.
  int WriteData(std::span<const std::uint8_t> Data, std::uint32_t Address);

  bool fEraseFlag = false;
  TDevice* fDevice;
  IRowSink* fListView = nullptr;  // the view that owns fListItem
  ISectorRow* fListItem = nullptr;
  std::uint8_t fIndex;
  TSectorInfo fSectorInfo;
};

// The texts of a sector's row: caption, then address, size, erased, eraseable, writeable, readable.
struct TSectorRowTexts {
  std::string Caption;
  std::array<std::string, 6> Cells;
};
TSectorRowTexts SectorRowTexts(const TSector& aSector);

}  // namespace station
