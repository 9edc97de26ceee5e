#pragma once

#include <cstddef>
#include <cstdint>

namespace usb {

// Report lengths a HID report descriptor declares, in the shape the link expects: the largest
// report of each kind in bytes, plus one byte for the report ID (also when the device uses no IDs).
// A kind without any report has length 0.
struct THidReportLengths {
  std::uint16_t Input = 0;
  std::uint16_t Output = 0;
  std::uint16_t Feature = 0;
  bool UsesReportIds = false;
};

enum class THidDescriptorStatus {
  hdsOk,
  hdsEmpty,                 // no bytes at all
  hdsTruncated,             // an item runs past the end of the descriptor
  hdsInvalidReportId,       // Report ID 0 or above 255
  hdsMixedReportIds,        // some reports carry an ID, others do not
  hdsPopWithoutPush,        // Pop with an empty global stack
  hdsPushTooDeep,           // more nested Pushes than the parser keeps
  hdsUnbalancedCollection,  // End Collection without Collection, or a collection left open
  hdsNoCollection,          // no top-level collection at all
  hdsUnknownGlobalItem,     // a reserved global item tag
  hdsReportTooLong          // a report longer than a 16-bit length can hold
};

struct THidDescriptorParse {
  THidDescriptorStatus Status = THidDescriptorStatus::hdsEmpty;
  THidReportLengths Lengths;  // all zero unless Status is hdsOk

  bool Ok() const { return Status == THidDescriptorStatus::hdsOk; }
};

// Parses the report descriptor at aData (aSize bytes). Reads nothing outside that range.
THidDescriptorParse ParseHidReportLengths(const std::uint8_t* aData, std::size_t aSize);

}  // namespace usb
