/*
 * Checks how raw device-change records are decoded into notices and how vendor and product ids are
 * read from a device path. InterfaceRecord builds a well-formed record, single header fields are
 * then falsified, and DecodeDeviceNotice has to accept or reject the result without trusting more
 * than the size field covers. The path tests need no record and feed ParsePathIds directly.
 */
#include <gtest/gtest.h>

#include "link/windows/device_notice_record.h"
#include "link/windows/windows_hid_platform.h"
#include "notice_message.h"

namespace {

constexpr char kCorvanePath[] =
    R"(\\?\hid#vid_16d0&pid_05c2#7&2f0a1b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

TEST(DeviceNoticeRecord, AnInterfaceArrivalCarriesItsClassAndName) {
  const auto record = wintest::InterfaceRecord(usb::kHidInterfaceClass, kCorvanePath);
  const auto notice = usb::DecodeDeviceNotice(DBT_DEVICEARRIVAL, record.data());
  // An ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->DeviceType, usb::kDeviceTypeInterface);
  EXPECT_EQ(notice->ClassGuid, usb::kHidInterfaceClass);
  EXPECT_EQ(notice->Name, kCorvanePath);
}

// The fields event, deviceType and sizeField shape the record; expectedName counts only where
// decoded is true.
struct TRecordCase {
  const char* name;
  std::uint32_t event;
  std::uint32_t deviceType;
  std::uint32_t sizeField;  // 0: the record's true size
  bool decoded;
  const char* expectedName;
};

class DeviceNoticeRecordCases : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(DeviceNoticeRecordCases, DecodesWithinTheRecordsOwnSize) {
  const TRecordCase& c = GetParam();
  auto record = wintest::InterfaceRecord(usb::kHidInterfaceClass, "AB");
  // The general header's fields lie at the start of the interface record as well, so type and size
  // can be overwritten through it.
  auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(record.data());
  header->dbch_devicetype = c.deviceType;
  // The true size for "AB" is 34: 28 fixed bytes and three UTF-16 units, the closing NUL included.
  if (c.sizeField != 0) header->dbch_size = c.sizeField;
  const auto notice = usb::DecodeDeviceNotice(c.event, record.data());
  ASSERT_EQ(notice.has_value(), c.decoded);
  if (notice) {
    EXPECT_EQ(notice->Name, c.expectedName);
  }
}

// The name gets the size field less 28 bytes. 30 leaves 2 bytes, one unit, "A"; 31 leaves 3, again
// one whole unit; 28 leaves none, which still is a notice with an empty name. At 27 the fixed part
// itself is incomplete and there is no notice.
INSTANTIATE_TEST_SUITE_P(
    Records, DeviceNoticeRecordCases,
    ::testing::Values(
        TRecordCase{"Removal", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, 0, true, "AB"},
        TRecordCase{"QueryRemoveIsNoNotice", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, 0, false, ""},
        TRecordCase{"AVolumeIsNoInterface", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 0, false, ""},
        TRecordCase{"ShorterThanTheFixedPart", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, 27, false, ""},
        TRecordCase{"NoNameAtAll", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, 28, true, ""},
        // The size field cuts the name: nothing past it is read, even without a NUL.
        TRecordCase{"NameCutByTheSizeField", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, 30, true, "A"},
        TRecordCase{"OddByteIgnored", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, 31, true, "A"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(DeviceNoticeRecord, NoRecordIsNoNotice) {
  EXPECT_FALSE(usb::DecodeDeviceNotice(DBT_DEVICEARRIVAL, nullptr).has_value());
}

// The two ids are compared only where found is true.
struct TPathCase {
  const char* path;
  bool found;
  std::uint16_t vendor;
  std::uint16_t product;
};

class PathIds : public ::testing::TestWithParam<TPathCase> {};

TEST_P(PathIds, AreReadFromTheHashDelimitedPair) {
  const TPathCase& c = GetParam();
  std::uint16_t vendor = 0, product = 0;
  ASSERT_EQ(usb::ParsePathIds(c.path, vendor, product), c.found) << c.path;
  if (c.found) {
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
  }
}

// Both ids need four hexadecimal digits, in the form "#vid_XXXX&pid_XXXX#", in either case. "05c"
// is a digit short and lacks the closing "#", and "16g0" holds a letter that is no hexadecimal
// digit.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathIds,
    ::testing::Values(
        TPathCase{kCorvanePath, true, 0x16D0, 0x05C2},
        TPathCase{R"(\\?\HID#VID_845E&PID_0001#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                  true, 0x845E, 0x0001},
        // A collection suffix after the pair is not the closing "#".
        TPathCase{R"(\\?\hid#vid_16d0&pid_05c2&col01#7&1&0&0000#{x})", false, 0, 0},
        TPathCase{R"(\\?\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_pid&b342#9&1)", false, 0, 0},
        TPathCase{R"(#vid_16d0&pid_05c)", false, 0, 0}, TPathCase{R"(#vid_16g0&pid_05c2#)", false, 0, 0},
        TPathCase{"", false, 0, 0}));

}  // namespace
