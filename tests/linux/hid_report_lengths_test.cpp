#include "link/linux/hid_report_lengths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid_descriptors.h"

namespace usb {
namespace {

using testing::kNumberedDescriptor;
using testing::kVendor64Descriptor;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The boot keyboard of the HID class definition: 8 modifier bits, a reserved byte and 6 key codes in; 5 LED
// bits and 3 padding bits out.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// A mouse (report 1: 3 buttons, 5 padding bits, X, Y, wheel) with a consumer control (report 2: one
// 16-bit usage), nested collections.
const Bytes kMouseWithConsumer = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x01, 0xA1, 0x00,  // Mouse, ID 1, Pointer
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03,
    0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03,              // padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F,  // X, Y, Wheel
    0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0, 0x05, 0x0C, 0x09, 0x01,
    0xA1, 0x01, 0x85, 0x02, 0x19, 0x00, 0x2A, 0x3C, 0x02,  // Consumer, ID 2
    0x15, 0x00, 0x26, 0x3C, 0x02, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xC0,
};

// Report 1 holds a 3-bit and a 7-bit field: 10 bits are 2 bytes, rounded per report, not per field.
const Bytes kOddBitReport = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75,
    0x03, 0x95, 0x01, 0x81, 0x02, 0x75, 0x07, 0x81, 0x02, 0xC0,
};

// Push saves Report Size 8 / Count 4, a 3-bit field uses 1 x 3 in between, Pop brings 8 x 4 back.
// Report Count comes as a 4-byte item.
const Bytes kPushPop = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75,
    0x08, 0x97, 0x04, 0x00, 0x00, 0x00,  // Report Size (8), Report Count (4, 4-byte item)
    0xA4,                                // Push
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02,  // 3 x 1 bit input
    0xB4,                                // Pop
    0x81, 0x02,                          // 4 x 8 bits input
    0xC0,
};

// Push and Pop around a Report ID: the fields after Pop belong to report 1 again.
const Bytes kPushPopReportId = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
    0x02, 0x81, 0x02, 0xA4, 0x85, 0x02, 0x95, 0x01, 0x81, 0x02, 0xB4,  // report 2: one byte
    0x81, 0x02,                                                        // report 1 again: two more bytes
    0xC0,
};

// A long item between the vendor device's items, whose data would read as Report Count (255) and
// Input if it were not skipped whole.
const Bytes kLongItem = Concat({Bytes(kVendor64Descriptor.begin(), kVendor64Descriptor.end() - 1),
                                {0xFE, 0x04, 0xF0, 0x95, 0xFF, 0x81, 0x02},
                                {0xC0}});

struct TGoodCase {
  std::string Name;
  Bytes Descriptor;
  std::uint16_t Input, Output, Feature;
  bool UsesReportIds;
};

class ParsesRealDescriptors : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(ParsesRealDescriptors, GivesTheLargestReportPlusTheIdByte) {
  const TGoodCase& c = GetParam();
  const THidDescriptorParse parsed = ParseHidReportLengths(c.Descriptor.data(), c.Descriptor.size());
  ASSERT_TRUE(parsed.Ok()) << static_cast<int>(parsed.Status);
  EXPECT_EQ(parsed.Lengths.Input, c.Input);
  EXPECT_EQ(parsed.Lengths.Output, c.Output);
  EXPECT_EQ(parsed.Lengths.Feature, c.Feature);
  EXPECT_EQ(parsed.Lengths.UsesReportIds, c.UsesReportIds);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ParsesRealDescriptors,
                         ::testing::Values(TGoodCase{"Vendor64NoIds", kVendor64Descriptor, 65, 65, 0, false},
                                           TGoodCase{"BootKeyboard", kBootKeyboard, 9, 2, 0, false},
                                           TGoodCase{"NumberedReports", kNumberedDescriptor, 33, 5, 17, true},
                                           TGoodCase{"MouseWithConsumer", kMouseWithConsumer, 5, 0, 0, true},
                                           TGoodCase{"BitsRoundedPerReport", kOddBitReport, 3, 0, 0, true},
                                           TGoodCase{"PushPop", kPushPop, 6, 0, 0, false},
                                           TGoodCase{"PushPopReportId", kPushPopReportId, 5, 0, 0, true},
                                           TGoodCase{"LongItemSkipped", kLongItem, 65, 65, 0, false}),
                         [](const auto& aInfo) { return aInfo.param.Name; });

struct TBadCase {
  std::string Name;
  Bytes Descriptor;
  THidDescriptorStatus Status;
};

class RefusesMalformedDescriptors : public ::testing::TestWithParam<TBadCase> {};

TEST_P(RefusesMalformedDescriptors, WithTheReason) {
  const TBadCase& c = GetParam();
  // An exactly sized heap copy, so that a read past the end shows under AddressSanitizer.
  const Bytes copy = c.Descriptor;
  const THidDescriptorParse parsed = ParseHidReportLengths(copy.data(), copy.size());
  EXPECT_EQ(parsed.Status, c.Status);
  EXPECT_EQ(parsed.Lengths.Input, 0);
  EXPECT_EQ(parsed.Lengths.Output, 0);
}

const Bytes kOpen = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40};

INSTANTIATE_TEST_SUITE_P(
    Descriptors, RefusesMalformedDescriptors,
    ::testing::Values(
        TBadCase{"Empty", {}, THidDescriptorStatus::hdsEmpty},
        TBadCase{"ShortItemCutInData", {0x06, 0x00, 0xFF, 0x26, 0xFF}, THidDescriptorStatus::hdsTruncated},
        TBadCase{"FourByteItemCut", {0x97, 0x40, 0x00, 0x00}, THidDescriptorStatus::hdsTruncated},
        TBadCase{"LongItemHeaderCut", {0xA1, 0x01, 0xFE, 0x05}, THidDescriptorStatus::hdsTruncated},
        TBadCase{"LongItemDataCut",
                 {0xA1, 0x01, 0xFE, 0x05, 0x10, 0xAA, 0xBB},
                 THidDescriptorStatus::hdsTruncated},
        TBadCase{"ReportIdZero", Concat({kOpen, {0x85, 0x00, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsInvalidReportId},
        TBadCase{"ReportIdWithoutData", Concat({kOpen, {0x84, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsInvalidReportId},
        TBadCase{"ReportIdAbove255", Concat({kOpen, {0x86, 0x00, 0x01, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsInvalidReportId},
        TBadCase{"DataBeforeFirstReportId", Concat({kOpen, {0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsMixedReportIds},
        TBadCase{"PopBackToNoReportId",
                 Concat({kOpen, {0xA4, 0x85, 0x01, 0x81, 0x02, 0xB4, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsMixedReportIds},
        TBadCase{"PopWithoutPush", Concat({kOpen, {0xB4, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsPopWithoutPush},
        TBadCase{"PushTooDeep", Concat({kOpen, Bytes(17, 0xA4), {0xC0}}),
                 THidDescriptorStatus::hdsPushTooDeep},
        TBadCase{"EndCollectionWithoutCollection",
                 {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
                 THidDescriptorStatus::hdsUnbalancedCollection},
        TBadCase{"NoCollection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, THidDescriptorStatus::hdsNoCollection},
        TBadCase{"CollectionLeftOpen", Concat({kOpen, {0x81, 0x02}}),
                 THidDescriptorStatus::hdsUnbalancedCollection},
        TBadCase{"ReservedGlobalTag", Concat({kOpen, {0xC4, 0x81, 0x02, 0xC0}}),
                 THidDescriptorStatus::hdsUnknownGlobalItem},
        // 0xFFFF bits x 9 fields are more than 65534 bytes.
        TBadCase{"ReportTooLong",
                 {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0x00, 0x00, 0x95, 0x09, 0x81, 0x02, 0xC0},
                 THidDescriptorStatus::hdsReportTooLong},
        // Sizes near 2^32: the bit count must not wrap around to something small.
        TBadCase{"HugeSizeTimesCount",
                 {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0},
                 THidDescriptorStatus::hdsReportTooLong}),
    [](const auto& aInfo) { return aInfo.param.Name; });

// Cut anywhere, a descriptor with one top-level collection leaves an item or the collection open.
TEST(ParseHidReportLengths, EveryProperPrefixOfARealDescriptorIsRefused) {
  for (const Bytes* descriptor : {&kVendor64Descriptor, &kBootKeyboard, &kNumberedDescriptor, &kPushPop,
                                  &kPushPopReportId, &kLongItem}) {
    for (std::size_t length = 0; length < descriptor->size(); ++length) {
      const Bytes prefix(descriptor->begin(), descriptor->begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(ParseHidReportLengths(prefix.data(), prefix.size()).Ok()) << "length " << length;
    }
  }
}

TEST(ParseHidReportLengths, NoBufferIsEmpty) {
  EXPECT_EQ(ParseHidReportLengths(nullptr, 10).Status, THidDescriptorStatus::hdsEmpty);
}

}  // namespace
}  // namespace usb
