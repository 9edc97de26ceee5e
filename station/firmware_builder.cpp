/*
 * Turns Intel HEX text into a flash image held in memory. BuildFirmwareEx checks its arguments,
 * fills an image with 0xFF and passes the lines of a file or a line source through
 * ParseIntelHexLine to TImageWriter. The writer keeps the extended address between records, so
 * lines must be handled in text order. The first malformed line or refused record ends the build
 * with one message in Error and no image.
 */
#include "station/firmware_builder.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "station/intel_hex_record.h"

namespace station {
namespace {

constexpr std::uint8_t kRecordData = 0;
constexpr std::uint8_t kRecordExtendedSegmentAddress = 2;
constexpr std::uint8_t kRecordExtendedLinearAddress = 4;

using messages::TMessageId;

const messages::TMessage kGeneralFailure{TMessageId::miAccessViolation, {}};

messages::TMessage FileNotFoundMessage(const std::string& aFileName) {
  return {TMessageId::miFileNotFound, {aFileName}};
}

messages::TMessage InvalidParametersMessage(const std::string& aFileName, const IFirmwareLines* aContainer) {
  // Two hex digits per pointer byte and the terminating zero: 17 characters for 8-byte pointers. A
  // null container prints as 00000000.
  char pointer[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(pointer, sizeof pointer, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(aContainer));
  return {TMessageId::miBuilderParametersInvalid, {aFileName, pointer}};
}

messages::TMessage OutOfRangeMessage(std::uint32_t aWindowOffset) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08" PRIX32, aWindowOffset);
  return {TMessageId::miAddressOutsideFlash, {digits}};
}

// Like the platform's FileExists: a directory is not a file.
bool FileExists(const std::string& aFileName) {
  // The error_code overload reports a failed query here instead of throwing; such a path counts as
  // not found.
  std::error_code error;
  const auto status = std::filesystem::status(aFileName, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The lines of the text, from a file or from a line source.
class TLineReader {
 public:
  virtual ~TLineReader() = default;
  // False at the end of the text.
  virtual bool Next(std::string& aLine) = 0;
  // True when the text could not be read completely.
  virtual bool Failed() const = 0;
};

class TFileLineReader final : public TLineReader {
 public:
  explicit TFileLineReader(const std::string& aFileName)
      : fStream(aFileName, std::ios::in | std::ios::binary) {}

  bool Next(std::string& aLine) override {
    if (!fStream.is_open() || !std::getline(fStream, aLine)) return false;
    // Binary mode leaves the CR of a CR LF line end in place on every platform, so it is cut off
    // here.
    if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
    return true;
  }
  // bad() and not fail(): reaching the end of the file sets the fail bit too and is no error.
  bool Failed() const override { return !fStream.is_open() || fStream.bad(); }

 private:
  std::ifstream fStream;
};

class TContainerLineReader final : public TLineReader {
 public:
  // The count is taken once; the line source must outlive the reader and keep at least that many
  // lines.
  explicit TContainerLineReader(const IFirmwareLines& aLines) : fLines(aLines), fCount(aLines.LineCount()) {}

  bool Next(std::string& aLine) override {
    if (fIndex >= fCount) return false;
    aLine = fLines.GetLine(fIndex++);
    return true;
  }
  bool Failed() const override { return false; }

 private:
  const IFirmwareLines& fLines;
  int fCount;
  int fIndex = 0;
};

// Places the records of one text into the image, keeping the extended address between records.
class TImageWriter {
 public:
  TImageWriter(std::uint32_t aFlashStart, std::int32_t aBufferOffset, std::vector<std::uint8_t>& aImage)
      : fFlashStart(aFlashStart), fBufferOffset(aBufferOffset), fImage(aImage) {}

  // False with aError set when the record must end the build.
  bool Apply(const TIntelHexRecord& aRecord, messages::TMessages& aError) {
    switch (aRecord.Type) {
      case kRecordData:
        return PlaceData(aRecord, aError);
      case kRecordExtendedSegmentAddress:
        if (aRecord.Count < 2) return Malformed(aError);
        // The two bytes are a big-endian segment number, taken times 16: 12 34 gives 0x12000 +
        // 0x340 = 0x12340.
        fExtendedAddress = static_cast<std::uint32_t>(aRecord.Data[0]) * 4096 + aRecord.Data[1] * 16u;
        return true;
      case kRecordExtendedLinearAddress:
        if (aRecord.Count < 2) return Malformed(aError);
        fExtendedAddress = static_cast<std::uint32_t>(aRecord.Data[0]) << 24 |
                           static_cast<std::uint32_t>(aRecord.Data[1]) << 16;
        return true;
      default:  // end of file and every other type: nothing to do
        return true;
    }
  }

 private:
  static bool Malformed(messages::TMessages& aError) {
    aError = {kGeneralFailure};
    return false;
  }

  bool PlaceData(const TIntelHexRecord& aRecord, messages::TMessages& aError) {
    // The absolute address cannot wrap: the extended address leaves the low 16 bits free.
    const std::uint32_t absolute = fExtendedAddress + aRecord.Address;
    // Wraps for an address below the flash start: 0x08000000 with a start of 0x08004000 gives
    // 0xFFFFC000. insideWindow refuses such a record, and the message shows the wrapped offset.
    const std::uint32_t windowOffset = absolute - fFlashStart;
    const std::int64_t size = static_cast<std::int64_t>(fImage.size());
    const std::int64_t windowEnd = static_cast<std::int64_t>(fFlashStart) + size;
    const std::int64_t destination = static_cast<std::int64_t>(windowOffset) + fBufferOffset;
    // Compared in 64 bits and with the record's end included: with a window end of 0x08005000, 16
    // bytes at 0x08004FF8 reach 0x08005008 and are refused.
    const bool insideWindow = absolute >= fFlashStart && std::int64_t{absolute} + aRecord.Count <= windowEnd;
    const bool insideBuffer = destination >= 0 && destination + aRecord.Count <= size;
    if (!insideWindow || !insideBuffer) {
      aError = {OutOfRangeMessage(windowOffset)};
      return false;
    }
    for (std::size_t i = 0; i < aRecord.Count; ++i) {
      fImage[static_cast<std::size_t>(destination) + i] = aRecord.Data[i];
    }
    return true;
  }

  std::uint32_t fFlashStart;
  std::int32_t fBufferOffset;
  std::vector<std::uint8_t>& fImage;
  // Until an extended address record comes, addresses are the plain 16-bit ones of the data
  // records.
  std::uint32_t fExtendedAddress = 0;
};

}  // namespace

// FileName wins when both sources are given; the container is then not read. Error is empty after
// a successful build.
TFirmwareImage BuildFirmwareEx(std::uint32_t FlashStart, std::int32_t BufferOffset, std::int32_t FlashSize,
                               const std::string& FileName, const IFirmwareLines* FirmwareContainer,
                               messages::TMessages& Error) {
  Error.clear();

  std::unique_ptr<TLineReader> reader;
  if (!FileName.empty()) {
    if (!FileExists(FileName)) {
      Error = {FileNotFoundMessage(FileName)};
      return std::nullopt;
    }
  } else if (FirmwareContainer == nullptr) {
    Error = {InvalidParametersMessage(FileName, FirmwareContainer)};
    return std::nullopt;
  }
  // Must precede the allocation: the cast there would turn a negative size into a huge one.
  if (FlashSize < 0 || FlashSize > kMaxFlashSize) {
    Error = {InvalidParametersMessage(FileName, FirmwareContainer)};
    return std::nullopt;
  }

  // Bytes that no record covers keep this 0xFF.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(FlashSize), 0xFF);
  if (!FileName.empty()) {
    reader = std::make_unique<TFileLineReader>(FileName);
  } else {
    reader = std::make_unique<TContainerLineReader>(*FirmwareContainer);
  }

  TImageWriter writer(FlashStart, BufferOffset, image);
  TIntelHexRecord record;
  std::string line;
  while (reader->Next(line)) {
    switch (ParseIntelHexLine(line, record)) {
      case TIntelHexLine::hlNotARecord:
        continue;
      case TIntelHexLine::hlMalformed:
        Error = {kGeneralFailure};
        return std::nullopt;
      case TIntelHexLine::hlRecord:
        if (!writer.Apply(record, Error)) return std::nullopt;
        break;
    }
  }
  // Next returns false both at the end and on a read error; without this check a partly read file
  // would pass as a complete image.
  if (reader->Failed()) {
    Error = {kGeneralFailure};
    return std::nullopt;
  }
  return image;
}

}  // namespace station
