/*
 * Builds the texts of a sector's row from its current record. TSector::UpdateListItem writes the
 * cells by index, so their order here is the order in the view.
 */
#include <cstdio>

#include "station/sector.h"

namespace station {
namespace {

std::string HexAddress(std::uint32_t aValue) {
  // Room for "0x", eight digits and the terminating null: 4096 becomes "0x00001000".
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(aValue));
  return text;
}

std::string YesNo(bool aValue) {
  return aValue ? "Ja" : "Nein";
}

}  // namespace

TSectorRowTexts SectorRowTexts(const TSector& aSector) {
  TSectorRowTexts texts;
  texts.Caption = aSector.IsEEProm() ? "EEProm" : std::to_string(aSector.Number());
  texts.Cells[0] = HexAddress(aSector.Adress());
  texts.Cells[1] = HexAddress(aSector.Size());
  texts.Cells[2] = YesNo(aSector.Erased());
  texts.Cells[3] = YesNo(aSector.Eraseable());
  texts.Cells[4] = YesNo(aSector.Writeable());
  texts.Cells[5] = YesNo(aSector.Readable());
  return texts;
}

}  // namespace station
