/*
 * Walks a HID report descriptor item by item and works out the longest input, output and feature
 * report. ParseHidReportLengths runs a fresh TParser over the bytes: Run decodes each item, Global
 * updates the current size, count and ID, and Main adds size times count to the total for that
 * kind and ID. Lengths then turns the largest totals into byte lengths. It is called only after
 * Run returned hdsOk, so a failed parse leaves the lengths at zero.
 */
#include "link/linux/hid_report_lengths.h"

#include <algorithm>
#include <array>
#include <vector>

namespace usb {
namespace {

// Item types and tags of the short item prefix byte (tag in bits 4-7, type in bits 2-3, size in 0-1).
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;

constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kMainCollection = 0xA;
constexpr std::uint8_t kMainFeature = 0xB;
constexpr std::uint8_t kMainEndCollection = 0xC;

constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;
// Tags 0xC to 0xF lie above this bound and make Global fail the parse.
constexpr std::uint8_t kGlobalLastKnown = kGlobalPop;

constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Deeper nesting than this is not found in real descriptors; the bound keeps memory fixed.
constexpr std::size_t kMaxGlobalStack = 16;

// The longest report whose length plus the ID byte still fits 16 bits.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

// The values index fBits and rkCount sizes it, so rkCount has to stay last.
enum TReportKind { rkInput, rkOutput, rkFeature, rkCount };

// Push saves and Pop restores this state as a whole, the report ID included.
struct TGlobals {
  std::uint32_t ReportSize = 0;
  std::uint32_t ReportCount = 0;
  std::uint32_t ReportId = 0;  // 0 while no Report ID item applies
};

// Puts the lowest byte first: 0x34 0x12 gives 0x1234, and no bytes give 0. At most 4 bytes fit,
// since a fifth would be shifted by 32 bits.
std::uint32_t ReadUnsigned(const std::uint8_t* aData, std::size_t aSize) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < aSize; ++i)
    value |= static_cast<std::uint32_t>(aData[i]) << (8 * i);
  return value;
}

// Rounds up to whole bytes before adding the ID byte: 12 bits give (12 + 7) / 8 + 1 = 3. The cast
// loses nothing because AddField keeps each total within kMaxReportBits, which gives exactly
// 65535.
std::uint16_t LengthWithIdByte(std::uint64_t aBits) {
  if (aBits == 0) return 0;
  return static_cast<std::uint16_t>((aBits + 7) / 8 + 1);
}

class TParser {
 public:
  THidDescriptorStatus Run(const std::uint8_t* aData, std::size_t aSize) {
    if (aData == nullptr || aSize == 0) return THidDescriptorStatus::hdsEmpty;
    std::size_t pos = 0;
    while (pos < aSize) {
      const std::uint8_t prefix = aData[pos];
      if (prefix == kLongItemPrefix) {
        // Long items carry their size in the next byte; none of them matters for report lengths.
        if (aSize - pos < 3) return THidDescriptorStatus::hdsTruncated;
        const std::size_t dataSize = aData[pos + 1];
        // Comparing with the bytes left, already known to be at least 3, keeps the subtraction
        // from wrapping below zero.
        if (aSize - pos - 3 < dataSize) return THidDescriptorStatus::hdsTruncated;
        pos += 3 + dataSize;
        continue;
      }
      const std::size_t sizeCode = prefix & 0x3u;
      // Size code 3 means 4 data bytes. Prefix 0x75, for example, splits into size code 1, type 1
      // and tag 7: a Report Size item with one data byte.
      const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
      if (aSize - pos - 1 < dataSize) return THidDescriptorStatus::hdsTruncated;
      const std::uint32_t value = ReadUnsigned(aData + pos + 1, dataSize);
      const std::uint8_t type = (prefix >> 2) & 0x3u;
      const std::uint8_t tag = prefix >> 4;
      pos += 1 + dataSize;

      THidDescriptorStatus status = THidDescriptorStatus::hdsOk;
      if (type == kTypeMain) {
        status = Main(tag);
      } else if (type == kTypeGlobal) {
        status = Global(tag, value, dataSize);
      }
      // Local items and reserved item types say nothing about report lengths.
      if (status != THidDescriptorStatus::hdsOk) return status;
    }
    if (fCollectionDepth != 0) return THidDescriptorStatus::hdsUnbalancedCollection;
    if (!fSawCollection) return THidDescriptorStatus::hdsNoCollection;
    if (fSawReportIdItem && fSawDataWithoutId) return THidDescriptorStatus::hdsMixedReportIds;
    return THidDescriptorStatus::hdsOk;
  }

  // Each report ID has its own total, and the longest one decides: 64 bits under ID 1 and 128
  // under ID 2 give 128 / 8 + 1 = 17.
  THidReportLengths Lengths() const {
    THidReportLengths lengths;
    std::array<std::uint64_t, rkCount> largest{};
    for (std::size_t kind = 0; kind < rkCount; ++kind) {
      largest[kind] = *std::max_element(fBits[kind].begin(), fBits[kind].end());
    }
    lengths.Input = LengthWithIdByte(largest[rkInput]);
    lengths.Output = LengthWithIdByte(largest[rkOutput]);
    lengths.Feature = LengthWithIdByte(largest[rkFeature]);
    lengths.UsesReportIds = fSawReportIdItem;
    return lengths;
  }

 private:
  THidDescriptorStatus Main(std::uint8_t aTag) {
    switch (aTag) {
      case kMainInput:
        return AddField(rkInput);
      case kMainOutput:
        return AddField(rkOutput);
      case kMainFeature:
        return AddField(rkFeature);
      case kMainCollection:
        ++fCollectionDepth;
        fSawCollection = true;
        return THidDescriptorStatus::hdsOk;
      case kMainEndCollection:
        // The depth is unsigned, so one End Collection too many would wrap it to a huge value.
        if (fCollectionDepth == 0) return THidDescriptorStatus::hdsUnbalancedCollection;
        --fCollectionDepth;
        return THidDescriptorStatus::hdsOk;
      default:
        return THidDescriptorStatus::hdsOk;  // reserved main tags carry no report data
    }
  }

  THidDescriptorStatus Global(std::uint8_t aTag, std::uint32_t aValue, std::size_t aDataSize) {
    switch (aTag) {
      case kGlobalReportSize:
        fGlobals.ReportSize = aValue;
        break;
      case kGlobalReportCount:
        fGlobals.ReportCount = aValue;
        break;
      case kGlobalReportId:
        // 0 is the mark for "no ID" in TGlobals, and AddField uses the ID as an index into 256
        // totals, so neither 0 nor a larger value may pass.
        if (aDataSize == 0 || aValue == 0 || aValue > 0xFF) return THidDescriptorStatus::hdsInvalidReportId;
        fGlobals.ReportId = aValue;
        fSawReportIdItem = true;
        if (fSawDataWithoutId) return THidDescriptorStatus::hdsMixedReportIds;
        break;
      case kGlobalPush:
        if (fStack.size() >= kMaxGlobalStack) return THidDescriptorStatus::hdsPushTooDeep;
        fStack.push_back(fGlobals);
        break;
      case kGlobalPop:
        if (fStack.empty()) return THidDescriptorStatus::hdsPopWithoutPush;
        fGlobals = fStack.back();
        fStack.pop_back();
        break;
      default:
        if (aTag > kGlobalLastKnown) return THidDescriptorStatus::hdsUnknownGlobalItem;
        break;  // usage page, logical/physical extents, units: no effect on lengths
    }
    return THidDescriptorStatus::hdsOk;
  }

  THidDescriptorStatus AddField(TReportKind aKind) {
    // Once a Report ID item was seen, the ID can be 0 here only because a Pop restored globals
    // saved before it. The opposite order, an ID after data without one, is caught in Global.
    if (fGlobals.ReportId == 0) {
      fSawDataWithoutId = true;
      if (fSawReportIdItem) return THidDescriptorStatus::hdsMixedReportIds;
    }
    // Both factors are below 2^32, so the product cannot overflow 64 bits.
    const std::uint64_t bits = std::uint64_t{fGlobals.ReportSize} * fGlobals.ReportCount;
    // Fields add up per kind and ID, even when other reports come between them: three 1-bit fields
    // and one of 5 bits make 8 bits. The total never passes kMaxReportBits, so the subtraction
    // below cannot wrap.
    std::uint64_t& total = fBits[aKind][fGlobals.ReportId];
    if (bits > kMaxReportBits - total) return THidDescriptorStatus::hdsReportTooLong;
    total += bits;
    return THidDescriptorStatus::hdsOk;
  }

  TGlobals fGlobals;
  std::vector<TGlobals> fStack;
  std::size_t fCollectionDepth = 0;
  bool fSawCollection = false;
  bool fSawReportIdItem = false;
  bool fSawDataWithoutId = false;
  // Bits declared per report kind and report ID (index 0: reports without ID).
  std::array<std::array<std::uint64_t, 256>, rkCount> fBits{};
};

}  // namespace

THidDescriptorParse ParseHidReportLengths(const std::uint8_t* aData, std::size_t aSize) {
  THidDescriptorParse result;
  TParser parser;
  result.Status = parser.Run(aData, aSize);
  if (result.Ok()) result.Lengths = parser.Lengths();
  return result;
}

}  // namespace usb
