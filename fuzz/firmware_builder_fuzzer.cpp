// BuildFirmwareEx over hostile HEX text, read once as container lines and once from a file.
//
// Input: byte 0 picks FlashStart (low 3 bits) and BufferOffset (the rest), byte 1 picks FlashSize;
// the remaining bytes are the text. Both sources must give the same result, the same image or the
// same message, and it must be the one the builder's documented rules give (a plain second
// implementation of them below).

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "station/firmware_builder.h"

namespace {

constexpr std::array<std::uint32_t, 8> kFlashStarts = {0,          0x1000,     0x10000,    0x8000000,
                                                       0x7FFFFFFF, 0xFFFF0000, 0xFFFFFFF0, 0xFFFFFFFF};
constexpr std::array<std::int32_t, 8> kBufferOffsets = {0,
                                                        1,
                                                        -1,
                                                        16,
                                                        -16,
                                                        0x7C00,
                                                        std::numeric_limits<std::int32_t>::max(),
                                                        std::numeric_limits<std::int32_t>::min()};
// The largest allowed window (16 MiB) is left out: filling it on every tenth run would slow the
// search down tenfold and teaches nothing a 1 MiB window does not.
constexpr std::array<std::int32_t, 10> kFlashSizes = {
    0x7C00, 0, 1, 16, 4096, 0x10000, 0x20000, 0x100000, -1, station::kMaxFlashSize + 1};

class TTextLines final : public station::IFirmwareLines {
 public:
  // Lines end at a line feed, a carriage return before it is dropped, and a final line feed adds no
  // empty line: the way the builder reads a file.
  explicit TTextLines(std::string_view aText) {
    while (!aText.empty()) {
      const std::size_t end = aText.find('\n');
      std::string_view line = aText.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      fLines.emplace_back(line);
      if (end == std::string_view::npos) break;
      aText.remove_prefix(end + 1);
    }
  }
  int LineCount() const override { return static_cast<int>(fLines.size()); }
  std::string GetLine(int aIndex) const override {
    fuzzing::Require(aIndex >= 0 && aIndex < LineCount(), "the builder asks only for lines that exist");
    return fLines[static_cast<std::size_t>(aIndex)];
  }

 private:
  std::vector<std::string> fLines;
};

// The text as a file that lives in memory only (nothing is left behind when the run ends) and is
// opened by name through /proc like any other file.
class TMemoryFile {
 public:
  TMemoryFile() : fDescriptor(memfd_create("tavik-fuzz-firmware", 0)) {
    fuzzing::Require(fDescriptor >= 0, "a memory file can be made");
    fName = "/proc/self/fd/" + std::to_string(fDescriptor);
  }
  ~TMemoryFile() { close(fDescriptor); }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  const std::string& Name() const { return fName; }

  void Write(std::string_view aText) {
    fuzzing::Require(ftruncate(fDescriptor, 0) == 0, "the memory file can be emptied");
    std::size_t written = 0;
    while (written < aText.size()) {
      const ssize_t step =
          pwrite(fDescriptor, aText.data() + written, aText.size() - written, static_cast<off_t>(written));
      fuzzing::Require(step > 0, "the input can be written to its file");
      written += static_cast<std::size_t>(step);
    }
  }

 private:
  int fDescriptor;
  std::string fName;
};

// The builder's rules written out plainly, as a second opinion: the image, or the message.
struct TExpected {
  station::TFirmwareImage Image;
  std::string Error;
};

int HexDigit(char aCharacter) {
  if (aCharacter >= '0' && aCharacter <= '9') return aCharacter - '0';
  if (aCharacter >= 'A' && aCharacter <= 'F') return aCharacter - 'A' + 10;
  if (aCharacter >= 'a' && aCharacter <= 'f') return aCharacter - 'a' + 10;
  return -1;
}

// The byte at aPosition, or -1 when the line ends first or a digit is not hexadecimal.
int HexByte(const std::string& aLine, std::size_t aPosition) {
  if (aPosition + 2 > aLine.size()) return -1;
  const int high = HexDigit(aLine[aPosition]);
  const int low = HexDigit(aLine[aPosition + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

TExpected Expected(const TTextLines& aLines, std::uint32_t aFlashStart, std::int32_t aBufferOffset,
                   std::int32_t aFlashSize) {
  const TExpected failure{std::nullopt, "Allgemeine Zugriffsverletzung"};
  std::vector<std::uint8_t> image(static_cast<std::size_t>(aFlashSize), 0xFF);
  const std::int64_t size = aFlashSize;
  std::uint32_t extended = 0;
  for (int index = 0; index < aLines.LineCount(); ++index) {
    const std::string line = aLines.GetLine(index);
    if (line.empty() || line[0] != ':') continue;
    const int count = HexByte(line, 1);
    const int addressHigh = HexByte(line, 3);
    const int addressLow = HexByte(line, 5);
    const int type = HexByte(line, 7);
    if (count < 0 || addressHigh < 0 || addressLow < 0 || type < 0) return failure;
    std::vector<std::uint8_t> data;
    for (int i = 0; i < count; ++i) {
      const int byte = HexByte(line, 9 + 2 * static_cast<std::size_t>(i));
      if (byte < 0) return failure;
      data.push_back(static_cast<std::uint8_t>(byte));
    }
    if (type == 0) {
      const std::uint32_t absolute = extended + static_cast<std::uint32_t>(addressHigh * 256 + addressLow);
      const std::uint32_t offset = absolute - aFlashStart;
      const std::int64_t destination = std::int64_t{offset} + aBufferOffset;
      if (absolute < aFlashStart || std::int64_t{absolute} + count > std::int64_t{aFlashStart} + size ||
          destination < 0 || destination + count > size) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(offset));
        return {std::nullopt, std::string("Die Adresse 0x") + digits + " liegt ausserhalb des Flashbereichs"};
      }
      std::copy(data.begin(), data.end(), image.begin() + destination);
    } else if (type == 2 || type == 4) {
      if (count < 2) return failure;
      extended = type == 2 ? data[0] * 4096u + data[1] * 16u
                           : std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16;
    }
  }
  return {std::move(image), ""};
}

void CheckResult(const station::TFirmwareImage& aImage, const std::string& aError, std::int32_t aFlashSize) {
  if (aImage) {
    fuzzing::Require(aError.empty(), "an image comes without a message");
    fuzzing::Require(aImage->size() == static_cast<std::size_t>(aFlashSize), "the image has FlashSize bytes");
  } else {
    fuzzing::Require(!aError.empty(), "no image comes with a message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize < 2) return 0;
  const std::uint32_t flashStart = kFlashStarts[aData[0] % kFlashStarts.size()];
  const std::int32_t bufferOffset = kBufferOffsets[(aData[0] >> 3) % kBufferOffsets.size()];
  const std::int32_t flashSize = kFlashSizes[aData[1] % kFlashSizes.size()];
  const std::string_view text(reinterpret_cast<const char*>(aData + 2), aSize - 2);

  const TTextLines lines(text);
  messages::TMessages lineMessages{{messages::TMessageId::miText, {"not set"}}};
  const station::TFirmwareImage fromLines =
      station::BuildFirmwareEx(flashStart, bufferOffset, flashSize, "", &lines, lineMessages);
  const std::string lineError = messages::Render(lineMessages);
  CheckResult(fromLines, lineError, flashSize);
  if (flashSize >= 0 && flashSize <= station::kMaxFlashSize) {
    const TExpected expected = Expected(lines, flashStart, bufferOffset, flashSize);
    fuzzing::Require(fromLines == expected.Image && lineError == expected.Error,
                     "the builder keeps its documented rules");
  }

  static TMemoryFile file;
  file.Write(text);
  messages::TMessages fileMessages{{messages::TMessageId::miText, {"not set"}}};
  const station::TFirmwareImage fromFile =
      station::BuildFirmwareEx(flashStart, bufferOffset, flashSize, file.Name(), nullptr, fileMessages);
  const std::string fileError = messages::Render(fileMessages);
  CheckResult(fromFile, fileError, flashSize);

  // The parameter message names the source, which differs between the two; every other outcome
  // must be the same.
  if (lineError.rfind("Die Parameter", 0) != 0) {
    fuzzing::Require(fromLines == fromFile, "lines and file give the same image");
    fuzzing::Require(lineError == fileError, "lines and file give the same message");
  }
  return 0;
}
