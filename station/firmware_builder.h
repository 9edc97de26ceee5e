#pragma once

// Turns firmware in Intel HEX text into the flat image of a flash window.
//
// Each line that begins with ":" is a record: count (2 hex digits), 16-bit address (4), type (2),
// then count data bytes (2 each). The record checksum and anything after the data are not read.
// Other lines, empty ones and lines with leading blanks included, are skipped.
//   type 0  data, placed at extended address + address; must lie inside the window
//   type 1  end of file: ignored, reading goes on (later records are still placed)
//   type 2  extended address = data byte 0 * 4096 + data byte 1 * 16
//   type 4  extended address = data byte 0 * 16777216 + data byte 1 * 65536
//   others  ignored
// Records may come in any order and may overlap: a later record overwrites an earlier one.
//
// Input the format allows or that is damaged, and how it is handled:
// - A record may carry up to 255 data bytes (the full range of its count field).
// - A type 2 or 4 record with fewer than two data bytes is malformed.
// - A line shorter than its count says, or with a character that is not a hex digit in a field
//   that is read, is malformed. A malformed line ends the build with "Allgemeine
//   Zugriffsverletzung"; so does a file that cannot be opened or read.
// - Window ends are computed without 32-bit wrap-around, and each data record's destination in
//   the buffer (window offset + BufferOffset) must lie inside the buffer as well; a record that
//   breaks either rule gets the out-of-range message.
// - FlashSize must lie in 0 .. kMaxFlashSize; otherwise the parameter message is returned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "station/firmware_lines.h"

namespace station {

// Largest window the builder will allocate (16 MiB). Window sizes come from a station's sector
// table, so they are outside input.
inline constexpr std::int32_t kMaxFlashSize = 16 * 1024 * 1024;

// The image: FlashSize bytes, 0xFF where no data record wrote. Empty optional = no image.
using TFirmwareImage = std::optional<std::vector<std::uint8_t>>;

// FlashStart: lowest address of the flash window. BufferOffset: added to every destination index.
// FlashSize: window and buffer size in bytes. FileName: HEX file to read; empty = read
// FirmwareContainer (a file name, when given, wins). Error: set to empty at the start, to one
// message on failure (its German text below):
//   "Die Datei %s wurde nicht gefunden!"
//   "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=%s, SC=0x%p)!"
//     (no source, or FlashSize outside 0 .. kMaxFlashSize; the source pointer printed as at
//     least 8 upper-case hex digits, a null one as 00000000)
//   "Die Adresse 0x%s liegt ausserhalb des Flashbereichs"
//     (%s = (record address - FlashStart) mod 2^32, 8 upper-case hex digits; the first such
//     record ends the build)
//   "Allgemeine Zugriffsverletzung" (malformed record, file not readable)
TFirmwareImage BuildFirmwareEx(std::uint32_t FlashStart, std::int32_t BufferOffset, std::int32_t FlashSize,
                               const std::string& FileName, const IFirmwareLines* FirmwareContainer,
                               messages::TMessages& Error);

}  // namespace station
