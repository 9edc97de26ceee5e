/*
 * Keeps one sector's record in step with the station and with its row in the view. Scan builds the
 * object, reads the record through Update and only then adds a row; Erase ends with another
 * Update, so the flags and the row follow the new state. The checks on the flags use the record
 * last read.
 */
#include "station/sector.h"

#include "station/device.h"

namespace station {
namespace {

constexpr std::uint8_t kSectorInfoHeader = 0xF8;
constexpr std::uint8_t kSectorEraseHeader = 0xF9;
constexpr std::uint32_t kSectorInfoTimeoutMs = 1000;
constexpr std::uint32_t kSectorEraseTimeoutMs = 5000;

}  // namespace

TSector::TSector(TDevice* aDevice, std::uint8_t aIndex) : fDevice(aDevice), fIndex(aIndex) {}

TSector::~TSector() {
  fDevice = nullptr;
  if (fListView && fListItem) fListView->FreeRow(fListItem);
}

std::unique_ptr<TSector> TSector::Scan(TDevice* aDevice, IRowSink* aListView, std::uint8_t aIndex) {
  auto sector = std::make_unique<TSector>(aDevice, aIndex);
  // At this point there is no row yet, so Update writes none, and an index without a valid record
  // leaves nothing behind in the view.
  if (!sector->Update()) return nullptr;
  if (aListView) {
    sector->fListItem = aListView->AddRow();
    if (sector->fListItem) {
      sector->fListView = aListView;
      // The row holds a plain pointer. It survives the return because moving the unique_ptr does
      // not move the sector.
      sector->fListItem->SetData(sector.get());
    }
  }
  sector->UpdateListItem();
  return sector;
}

bool TSector::Update() {
  if (!fDevice) return false;
  // The reply lands on the record as it is, so a reply of another size leaves its bytes in it.
  auto record = EncodeSectorInfo(fSectorInfo);
  std::uint16_t size = 0;
  const bool replied =
      fDevice->Transfer(kSectorInfoHeader, &fIndex, 1, record.data(),
                        static_cast<std::uint16_t>(record.size()), &size, kSectorInfoTimeoutMs);
  if (!replied) return false;
  // Decoded before the size check, so the record changes even when the call then returns false.
  fSectorInfo = DecodeSectorInfo(record);
  if (size != TSectorInfo::kWireSize) return false;
  UpdateListItem();
  return Valid();
}

bool TSector::Erase(messages::TMessages& Error) {
  if (!Eraseable()) {
    Error = {{messages::TMessageId::miSectorNotEraseable, {std::to_string(Number())}}};
    return false;
  }
  std::uint8_t echo = 0;
  std::uint16_t size = 0;
  // The echo must be the index asked for, fIndex, not the one in the record. A null device ends in
  // the same message as a missing confirmation.
  if (fDevice && fDevice->Transfer(kSectorEraseHeader, &fIndex, 1, &echo, 1, &size, kSectorEraseTimeoutMs) &&
      size == 1 && echo == fIndex) {
    return Update();
  }
  Error = {{messages::TMessageId::miSectorEraseFailed, {std::to_string(Number())}}};
  return false;
}

void TSector::UpdateListItem() {
  if (!fListItem) return;
  const TSectorRowTexts texts = SectorRowTexts(*this);
  fListItem->SetCaption(texts.Caption);
  for (int cell = 0; cell < static_cast<int>(texts.Cells.size()); ++cell) {
    const std::string& text = texts.Cells[static_cast<std::size_t>(cell)];
    // A new row gets its cells appended; later calls find them and compare first.
    if (cell < fListItem->CellCount()) {
      if (fListItem->Cell(cell) != text) fListItem->SetCell(cell, text);
    } else {
      fListItem->AppendCell(text);
    }
  }
}

}  // namespace station
