#pragma once

// A firmware file a user hands the tool: read once, bounded, into memory, and checked whole as Intel
// HEX before any device is touched. Everything below works on this copy, so a file that changes on
// disk meanwhile changes nothing. The carried firmware does not come this way; it goes through the
// image builder as it always has.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// Larger than the Intel HEX text of any flash the tool writes (16 MiB of data is about 45 MB).
inline constexpr std::uint64_t kMaxHexFileSize = 64ull * 1024 * 1024;

// Why a file was refused: an id for machines, a text for people that names the file and, where it
// is about the content, the line and the fault.
struct THexFault {
  std::string Id;
  std::string Text;
};

// One data record, its address resolved.
struct THexData {
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Bytes;
  int Line = 0;
};

struct THexFile {
  std::string Name;
  // The records' lines without their line ends, as the image builder reads them.
  std::vector<std::string> Lines;
  std::vector<THexData> Data;
};

// Reads and checks aPath: a regular file of at most kMaxHexFileSize bytes; every line a record
// (lines end at LF, CRLF or CR), hex digits, its byte count, its checksum, a known type with the
// length that type has, one end-of-file record and nothing after it.
std::optional<THexFile> ReadHexFile(const std::string& aPath, THexFault& aFault);

// A part of a device's memory that may be written, [Start, End).
struct TFlashRange {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;
};

// The image of aFile over aSize bytes from aBase, 0xFF where it has no data. Every data byte must lie
// in one of aWritable (named aTarget in the message), and at least one byte must be other than 0xFF.
std::optional<std::vector<std::uint8_t>> HexImage(const THexFile& aFile, std::uint32_t aBase,
                                                  std::uint32_t aSize, std::span<const TFlashRange> aWritable,
                                                  const std::string& aTarget, THexFault& aFault);

// The data bytes aImage holds to be written: those other than 0xFF.
std::size_t BytesToWrite(std::span<const std::uint8_t> aImage);

}  // namespace cli
