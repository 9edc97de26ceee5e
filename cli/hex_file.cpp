/*
 * Reads an Intel HEX file and turns it into a flash image, refusing it at the first fault.
 * ReadHexFile loads the whole text, splits it into lines, checks each record and collects the data
 * records with their absolute addresses and line numbers. HexImage then lays those records over an
 * erased image and uses the line numbers to name data that falls outside the writable ranges. Both
 * return nothing on a fault and describe it in aFault.
 */
#include "cli/hex_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "update/run_log/run_log.h"
#include "update/run_log/sha256.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// The record types of the format, found in the fourth byte of a record after the count and the two
// address bytes.
constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEndOfFile = 0x01;
constexpr std::uint8_t kExtendedSegmentAddress = 0x02;
constexpr std::uint8_t kStartSegmentAddress = 0x03;
constexpr std::uint8_t kExtendedLinearAddress = 0x04;
constexpr std::uint8_t kStartLinearAddress = 0x05;

// aDigits is a minimum width, filled with zeros: 4 with 2 digits gives 0x04, and 0x1F000 with 4
// digits keeps all five. The longest result, 16 digits with prefix and terminator, takes 19
// characters of the buffer.
std::string Hex(std::uint64_t aValue, int aDigits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", aDigits, static_cast<unsigned long long>(aValue));
  return text;
}

THexFault Unreadable(const std::string& aPath, const std::string& aWhy) {
  return {"file-not-readable", aPath + ": " + aWhy + "; nothing was sent."};
}

THexFault Malformed(const std::string& aPath, int aLine, const std::string& aFault) {
  return {"bad-hex-file", aPath + ": line " + std::to_string(aLine) + ": " + aFault + "; nothing was sent."};
}

// The whole file, or none with aFault set. Only a regular file is read: a FIFO would block and a
// device such as /dev/zero would never end.
std::optional<std::string> ReadWhole(const std::string& aPath, THexFault& aFault) {
  std::string text;
#ifdef _WIN32
  std::error_code error;
  const auto status = std::filesystem::status(aPath, error);
  if (error || !std::filesystem::exists(status)) {
    aFault = Unreadable(aPath, "no such file");
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    aFault = Unreadable(aPath, "not a regular file (a folder or a device)");
    return std::nullopt;
  }
  std::ifstream file(aPath, std::ios::binary);
  if (!file) {
    aFault = Unreadable(aPath, "cannot be opened");
    return std::nullopt;
  }
  char chunk[65536];
  // The last, short read fails but still delivers bytes, which gcount reveals: a file of 70000
  // bytes comes as 65536 and then 4464. Testing the stream alone would lose that tail.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    // Stops as soon as the limit is passed, so no more than one chunk beyond it is held; the size
    // check after the loop reports it.
    if (text.size() > kMaxHexFileSize) break;
  }
  if (file.bad()) {
    aFault = Unreadable(aPath, "could not be read");
    return std::nullopt;
  }
#else
  // O_NONBLOCK lets the open return at once for a FIFO that has no writer. The type is then
  // checked on the open descriptor, not on the path, so the file checked is the file read.
  const int descriptor = ::open(aPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    aFault = Unreadable(aPath, std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    aFault = Unreadable(aPath, "not a regular file (a folder, a FIFO or a device)");
    return std::nullopt;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    // A signal that interrupts the read before any data came is no failure; the read is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because close may change errno before the message is made.
      const int why = errno;
      ::close(descriptor);
      aFault = Unreadable(aPath, std::strerror(why));
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kMaxHexFileSize) break;
  }
  ::close(descriptor);
#endif
  if (text.size() > kMaxHexFileSize) {
    aFault = {"file-too-large", aPath + ": larger than " + std::to_string(kMaxHexFileSize / (1024 * 1024)) +
                                    " MiB, which no firmware for these devices is; nothing was sent."};
    return std::nullopt;
  }
  return text;
}

// The lines of aText; a line ends at LF, CRLF or CR. A last line end makes no empty line.
std::vector<std::string> SplitLines(const std::string& aText) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
      // The LF of a CRLF pair is skipped so that the pair counts as one line end. Empty lines
      // inside the text are kept, which keeps the line numbers true: A, CRLF, CRLF, B gives "A",
      // "" and "B".
      if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int HexDigit(char aChar) {
  if (aChar >= '0' && aChar <= '9') return aChar - '0';
  if (aChar >= 'A' && aChar <= 'F') return aChar - 'A' + 10;
  if (aChar >= 'a' && aChar <= 'f') return aChar - 'a' + 10;
  return -1;
}

// The bytes of a record line after its colon; none with aFault set.
std::optional<std::vector<std::uint8_t>> RecordBytes(const std::string& aLine, std::string& aFault) {
  if (aLine.empty()) {
    aFault = "an empty line, not a record";
    return std::nullopt;
  }
  if (aLine[0] != ':') {
    aFault = "not a record (a record starts with ':')";
    return std::nullopt;
  }
  // The shortest record is a colon and five bytes (count, two address bytes, type, checksum),
  // which makes 11 characters, as in ":00000001FF". The even number of digits also guarantees the
  // loop below a second digit for every first one.
  if ((aLine.size() - 1) % 2 != 0 || aLine.size() < 11) {
    aFault = "a record of " + std::to_string(aLine.size()) + " characters, cut off or too long";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i < aLine.size(); i += 2) {
    const int high = HexDigit(aLine[i]);
    const int low = HexDigit(aLine[i + 1]);
    if (high < 0 || low < 0) {
      // Columns count from 1 and include the colon: in ":0G" the G has index 2 and is reported at
      // column 3.
      aFault = "'" + std::string(1, aLine[high < 0 ? i : i + 1]) + "' at column " +
               std::to_string(high < 0 ? i + 1 : i + 2) + " is not a hexadecimal digit";
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // The five bytes are those around the data. ":0300300002337A1E" holds 8 bytes, its count of 3
  // plus 5.
  if (bytes.size() != static_cast<std::size_t>(bytes[0]) + 5) {
    aFault = "the record says " + std::to_string(bytes[0]) + " data bytes but holds " +
             std::to_string(static_cast<int>(bytes.size()) - 5);
    return std::nullopt;
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    sum += bytes[i];
  // The checksum brings the sum of all bytes to 0 modulo 256. In the record above the others add
  // up to 0xE2, and 0x100 - 0xE2 is 0x1E. For a sum ending in 00 the cast turns 0x100 into 0.
  const auto expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  if (bytes.back() != expected) {
    aFault = "checksum " + Hex(bytes.back(), 2) + ", the record's bytes give " + Hex(expected, 2);
    return std::nullopt;
  }
  return bytes;
}

// The data count each type other than data must have.
std::optional<int> FixedCount(std::uint8_t aType) {
  // None means an unknown type. Data records, whose count varies, must be handled before this is
  // called.
  switch (aType) {
    case kEndOfFile:
      return 0;
    case kExtendedSegmentAddress:
    case kExtendedLinearAddress:
      return 2;
    case kStartSegmentAddress:
    case kStartLinearAddress:
      return 4;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<THexFile> ReadHexFile(const std::string& aPath, THexFault& aFault) {
  const std::optional<std::string> text = ReadWhole(aPath, aFault);
  if (!text) return std::nullopt;
  // Exactly which file it was, also when it is refused below: support can compare the hash with the
  // file the user has. Hashed only when there is a log to take it.
  if (runlog::ProcessLog().IsOpen()) {
    runlog::Log("file " + aPath + ": " + std::to_string(text->size()) + " bytes, SHA-256 " +
                runlog::Sha256Hex(*text));
  }
  THexFile file;
  file.Name = aPath;
  file.Lines = SplitLines(*text);
  // Added to the offset of every data record until the next extended address record replaces it;
  // 64 bits wide so that the range check below cannot overflow.
  std::uint64_t base = 0;
  bool ended = false;
  for (std::size_t index = 0; index < file.Lines.size(); ++index) {
    const int lineNumber = static_cast<int>(index + 1);
    // Even an empty line is refused here, but the line end of the last record is not, since
    // SplitLines makes no line of it.
    if (ended) {
      aFault = Malformed(aPath, lineNumber, "after the end-of-file record");
      return std::nullopt;
    }
    std::string fault;
    const auto bytes = RecordBytes(file.Lines[index], fault);
    if (!bytes) {
      aFault = Malformed(aPath, lineNumber, fault);
      return std::nullopt;
    }
    const std::uint8_t count = (*bytes)[0];
    const std::uint32_t offset = static_cast<std::uint32_t>((*bytes)[1] << 8 | (*bytes)[2]);
    const std::uint8_t type = (*bytes)[3];
    const std::uint8_t* data = bytes->data() + 4;
    if (type == kData) {
      const std::uint64_t address = base + offset;
      // Data may end exactly at 2^32: with base 0xFFFF0000 and offset 0xFFFF one byte is accepted
      // and two are refused.
      if (address + count > (std::uint64_t{1} << 32)) {
        aFault = Malformed(aPath, lineNumber, "data past the end of the 32-bit address space");
        return std::nullopt;
      }
      file.Data.push_back({static_cast<std::uint32_t>(address), {data, data + count}, lineNumber});
      continue;
    }
    const std::optional<int> fixed = FixedCount(type);
    if (!fixed) {
      aFault = Malformed(aPath, lineNumber, "unknown record type " + Hex(type, 2));
      return std::nullopt;
    }
    // Past this check data[0] and data[1] exist for the two address types. The start address
    // records are checked like the others and then have no further effect.
    if (count != *fixed) {
      aFault = Malformed(aPath, lineNumber,
                         "a record of type " + Hex(type, 2) + " holds " + std::to_string(*fixed) +
                             " data bytes, not " + std::to_string(count));
      return std::nullopt;
    }
    if (type == kEndOfFile) ended = true;
    // A segment counts in units of 16 bytes, so 0x1000 gives base 0x10000; a linear address is the
    // upper half of 32 bits, so 0x0800 gives 0x08000000.
    if (type == kExtendedSegmentAddress) base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) * 16;
    if (type == kExtendedLinearAddress) base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << 16;
  }
  // A file cut off at a line end holds nothing but valid records, so only the missing end record
  // gives it away. An empty file ends up here too.
  if (!ended) {
    aFault = {"bad-hex-file", aPath + ": no end-of-file record; the file may be cut off; nothing was sent."};
    return std::nullopt;
  }
  return file;
}

std::optional<std::vector<std::uint8_t>> HexImage(const THexFile& aFile, std::uint32_t aBase,
                                                  std::uint32_t aSize, std::span<const TFlashRange> aWritable,
                                                  const std::string& aTarget, THexFault& aFault) {
  // Index 0 stands for aBase. Bytes no record covers stay 0xFF, as in erased flash; where records
  // overlap, the later one in the file wins.
  std::vector<std::uint8_t> image(aSize, 0xFF);
  std::string accepted;
  // End is exclusive, so the text shows the last address inside: 0x1000 up to 0x2000 reads "0x1000
  // to 0x1FFF".
  for (const TFlashRange& range : aWritable)
    accepted += (accepted.empty() ? "" : ", ") + Hex(range.Start, 4) + " to " + Hex(range.End - 1, 4);
  for (const THexData& record : aFile.Data) {
    for (std::size_t i = 0; i < record.Bytes.size(); ++i) {
      const std::uint64_t address = std::uint64_t{record.Address} + i;
      const bool writable = std::any_of(aWritable.begin(), aWritable.end(), [&](const TFlashRange& aRange) {
        return address >= aRange.Start && address < aRange.End;
      });
      // The comparison with aBase comes before the subtraction, which would wrap for a lower
      // address. Together they keep the index below inside the image, whatever the writable ranges
      // say.
      if (!writable || address < aBase || address - aBase >= aSize) {
        aFault = {"data-outside-flash", aFile.Name + ": line " + std::to_string(record.Line) + ": data at " +
                                            Hex(address, 4) + " lies outside the " + aTarget + " (" +
                                            (accepted.empty() ? std::string("none") : accepted) +
                                            "); nothing was sent."};
        return std::nullopt;
      }
      image[address - aBase] = record.Bytes[i];
    }
  }
  if (BytesToWrite(image) == 0) {
    aFault = {"nothing-to-write", aFile.Name +
                                      ": no data to write (every data byte, if any, is 0xFF, which "
                                      "the flash holds when erased); nothing was sent."};
    return std::nullopt;
  }
  return image;
}

std::size_t BytesToWrite(std::span<const std::uint8_t> aImage) {
  // A byte of 0xFF is what erased flash already holds, so it does not count as something to write.
  return static_cast<std::size_t>(
      std::count_if(aImage.begin(), aImage.end(), [](std::uint8_t b) { return b != 0xFF; }));
}

}  // namespace cli
