/*
 * Checks how station records turn into bytes and back, through Encode and Decode. Each record type
 * has a traits specialization that supplies hand-written record and byte pairs plus the positions
 * of its Boolean bytes. The typed tests run over the list of record types and draw on those traits
 * for exact layout, random round trips and refused lengths. Plain tests at the end cover what the
 * shared checks can't express: unknown enumeration ordinals, Boolean normalization, child
 * addresses and module names. No state is shared between tests.
 */
#include "station/config_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace station;
using Bytes = std::vector<std::uint8_t>;

// Wire is written out by hand rather than computed, so a mistake made the same way in Encode and
// Decode still shows up.
template <typename TRecord>
struct TGoldenCase {
  TRecord Record;
  Bytes Wire;
};

// Per record: cases whose every field has a value that shows where it lands, and the offsets that
// hold Booleans (the only bytes that are not carried verbatim).
template <typename TRecord>
struct TRecordTraits;

template <>
struct TRecordTraits<TEEPromSettings> {
  // Enumerations travel as one byte holding their ordinal, for example ss128 as 0x02 and ptBoth as
  // 0x03. The second case flips both Booleans and changes each enumeration, so a constant written
  // in place of a field fails in one of the two.
  static std::vector<TGoldenCase<TEEPromSettings>> Cases() {
    TEEPromSettings a;
    a.DefaultSpeedSteps = TSpeedSteps::ss128;
    a.EnableRailCom = true;
    a.EnableBitModifyOnLongAddress = false;
    a.KeyStopMode = TKeyStopMode::ksmEmergencyStopToggle;
    a.ProgrammingType = TProgrammingType::ptByteOnly;
    a.WirelessLostMode = TWirelessLostMode::wlmNothing;
    a.WirelessLostTime = 0x37;
    a.ChannelCount = 0x0C;
    a.Reserved = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    TEEPromSettings b;
    b.DefaultSpeedSteps = TSpeedSteps::ss14;
    b.EnableRailCom = false;
    b.EnableBitModifyOnLongAddress = true;
    b.KeyStopMode = TKeyStopMode::ksmTrackPowerToggle;
    b.ProgrammingType = TProgrammingType::ptBoth;
    b.WirelessLostMode = TWirelessLostMode::wlmEmergencyStop;
    b.WirelessLostTime = 0xFF;
    b.ChannelCount = 0x00;
    b.Reserved = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    return {
        {a, {0x02, 0x01, 0x00, 0x01, 0x02, 0x02, 0x37, 0x0C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
        {b,
         {0x00, 0x00, 0x01, 0x00, 0x03, 0x01, 0xFF, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {1, 2}; }
};

template <>
struct TRecordTraits<TEEPromDCCSettings> {
  static std::vector<TGoldenCase<TEEPromDCCSettings>> Cases() {
    TEEPromDCCSettings r;
    r.StartupResetPackageCount = 0x03;
    r.ContinueResetPackageCount = 0x05;
    r.ProgramPackageCount = 0x07;
    r.BitVerifyToOne = true;
    r.ExternalSCDIncrement = 0x11;
    r.InternalSCDIncrement = 0x22;
    // The limits are 16-bit words sent low byte first: 0x1234 becomes 0x34, 0x12 at offsets 6 and
    // 7. Their four bytes differ pairwise, so swapped bytes or swapped fields can't cancel out.
    r.ExternalSCDLimit = 0x1234;
    r.InternalSCDLimit = 0x5678;
    r.ProgrammingSCDLimit = 0x9ABC;
    return {{r, {0x03, 0x05, 0x07, 0x01, 0x11, 0x22, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {3}; }
};

template <>
struct TRecordTraits<TEEPromSecurity> {
  static std::vector<TGoldenCase<TEEPromSecurity>> Cases() {
    TEEPromSecurity r;
    r.MaxWorkingTemperature = 0x0155;
    r.CoolingTemperature = 0x0122;
    r.HighCurrentLimit = 0x0DAC;
    r.UseForProduction = true;
    r.Code = 0x5A;
    return {{r, {0x55, 0x01, 0x22, 0x01, 0xAC, 0x0D, 0x01, 0x5A}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {6}; }
};

template <>
struct TRecordTraits<TSystemStateData> {
  static std::vector<TGoldenCase<TSystemStateData>> Cases() {
    TSystemStateData r;
    // Negative values pin down two's complement in 16 bits: -2 is 0xFFFE, sent as 0xFE, 0xFF, and
    // -300 is 0xFED4, sent as 0xD4, 0xFE.
    r.Current = -2;
    r.FilteredCurrent = 0x0123;
    r.Temperature = -300;
    r.CentralState = 0x81;
    r.CentralStateEx = 0x42;
    r.LastXBusAddress = 0x1F;
    r.LastRSSI = 0xC8;
    r.LastLQI = 0x64;
    r.ActiveChannel = 0x0B;
    r.LastNetworkAddress = 0xBEEF;
    return {{r, {0xFE, 0xFF, 0x23, 0x01, 0xD4, 0xFE, 0x81, 0x42, 0x1F, 0xC8, 0x64, 0x0B, 0xEF, 0xBE}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TRailComData> {
  static std::vector<TGoldenCase<TRailComData>> Cases() {
    TRailComData r;
    r.State = 0x01;
    r.Reserved = 0x99;
    r.Address = 0x0C03;
    r.Temperature = 0x2A;
    r.Speed = 0x7F;
    return {{r, {0x01, 0x99, 0x03, 0x0C, 0x2A, 0x7F}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TNetworkChildren> {
  static std::vector<TGoldenCase<TNetworkChildren>> Cases() {
    TNetworkChildren r;
    r.Count = 3;
    r.NetworkAddress = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30};
    // The last array element proves the full length is carried regardless of Count, which is 3
    // here. Count takes byte 0, so element 31 lands at wire offset 32.
    r.NetworkAddress[31] = 0xEE;
    Bytes wire(33, 0x00);
    const Bytes head{0x03, 0x01, 0x10, 0x02, 0x20, 0x03, 0x30};
    std::copy(head.begin(), head.end(), wire.begin());
    wire[32] = 0xEE;
    return {{r, wire}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TWirelessModuleVersion> {
  static std::vector<TGoldenCase<TWirelessModuleVersion>> Cases() {
    TWirelessModuleVersion r;
    r.Version = 0x0207;
    const std::string name = "ZB-Modul";
    std::copy(name.begin(), name.end(), r.Name.begin());
    // Lies far beyond the end of the text, so the encoder must copy the whole array and not stop
    // at the first NUL. With two version bytes in front, element 63 lands at offset 65.
    r.Name[63] = 0x7E;
    Bytes wire(66, 0x00);
    wire[0] = 0x07;
    wire[1] = 0x02;
    std::copy(name.begin(), name.end(), wire.begin() + 2);
    wire[65] = 0x7E;
    return {{r, wire}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TTestVersion> {
  static std::vector<TGoldenCase<TTestVersion>> Cases() {
    TTestVersion r;
    r.ResourceVersion = 0x01020304;
    r.ResourceRequiredVersion = 0x00000105;
    r.SPIFlashTotalSize = 0x00400000;
    r.SPIFlashResourceOffset = 0x00100000;
    r.CPUType = 0xA1B2C3D4;
    r.SoftwareVersion = 0x0104;
    // The line break falls inside SPIFlashTotalSize: its bytes are 0x00, 0x00, 0x40 here and the
    // 0x00 that starts the next row.
    return {{r, {0x04, 0x03, 0x02, 0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40,
                 0x00, 0x00, 0x00, 0x10, 0x00, 0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x01}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TTestState> {
  static std::vector<TGoldenCase<TTestState>> Cases() {
    TTestState r;
    r.ADC_PositionValue = 0x03FF;
    r.ADC_BatteryValue = 0x0290;
    r.NumberButtonState = 0x8001;
    r.FunctionButtonState = 0x5A;
    r.Position = 0x0E;
    r.LQI = 0xF0;
    r.RSSI = 0x2D;
    return {{r, {0xFF, 0x03, 0x90, 0x02, 0x01, 0x80, 0x5A, 0x0E, 0xF0, 0x2D}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <>
struct TRecordTraits<TFlashInfo> {
  static std::vector<TGoldenCase<TFlashInfo>> Cases() {
    TFlashInfo r;
    r.TotalSize = 0x11223344;
    r.ResourceOffset = 0x55667788;
    // Valid is carried as a plain byte, so 0xA5 must come back unchanged and its offset is not
    // listed as a Boolean. The wire form has 9 bytes, with no padding after the two 32-bit words.
    r.Valid = 0xA5;
    return {{r, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xA5}}};
  }
  static std::vector<std::size_t> BooleanOffsets() { return {}; }
};

template <typename TRecord>
class RecordWireForm : public ::testing::Test {};

using AllRecords =
    ::testing::Types<TEEPromSettings, TEEPromDCCSettings, TEEPromSecurity, TSystemStateData, TRailComData,
                     TNetworkChildren, TWirelessModuleVersion, TTestVersion, TTestState, TFlashInfo>;
// A type added to the list also needs a TRecordTraits specialization, because the primary template
// is only declared and the build fails without one.
TYPED_TEST_SUITE(RecordWireForm, AllRecords);

TYPED_TEST(RecordWireForm, GoldenBytesBothWays) {
  for (const auto& golden : TRecordTraits<TypeParam>::Cases()) {
    // Checks the hand-written bytes first; a miscounted case stops here instead of failing later
    // as a confusing mismatch.
    ASSERT_EQ(golden.Wire.size(), TypeParam::kWireSize);
    const auto wire = Encode(golden.Record);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), golden.Wire);
    TypeParam decoded;
    ASSERT_TRUE(Decode(golden.Wire, decoded));
    EXPECT_EQ(decoded, golden.Record);
  }
}

// Every byte a device sends survives decode and encode unchanged (Booleans as 0 or 1).
TYPED_TEST(RecordWireForm, ArbitraryDeviceBytesRoundTrip) {
  // The fixed seed gives the same bytes on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Bytes wire(TypeParam::kWireSize);
    for (auto& byte : wire)
      byte = static_cast<std::uint8_t>(random());
    // Encode writes a Boolean as 0 or 1, so a random byte such as 0x81 would come back as 0x01 and
    // fail the comparison. Masking reduces it to 0x01 beforehand. Enumeration bytes stay random on
    // purpose, since unknown ordinals must survive too.
    for (const std::size_t offset : TRecordTraits<TypeParam>::BooleanOffsets())
      wire[offset] &= 1;
    TypeParam record;
    ASSERT_TRUE(Decode(wire, record));
    const auto again = Encode(record);
    EXPECT_EQ(Bytes(again.begin(), again.end()), wire);
  }
}

TYPED_TEST(RecordWireForm, WrongLengthIsRefusedAndLeavesRecordAlone) {
  const auto golden = TRecordTraits<TypeParam>::Cases().front();
  const std::size_t size = TypeParam::kWireSize;
  // Covers empty input, a single byte and both neighbours of the right size; for the 6-byte
  // TRailComData these are 0, 1, 5 and 7.
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, size - 1, size + 1}) {
    Bytes wire(length, 0x5C);
    // Starts from the golden values, so a Decode that stored some fields before refusing the
    // length would leave visible 0x5C bytes.
    TypeParam record = golden.Record;
    EXPECT_FALSE(Decode(wire, record)) << "length " << length;
    EXPECT_EQ(record, golden.Record) << "length " << length;
  }
}

// A plain TEST may share the suite name with the typed tests, but its test name must differ from
// theirs, because both macros build a class name from the two.
TEST(RecordWireForm, UnknownEnumerationOrdinalsSurviveReadModifyWrite) {
  Bytes wire(TEEPromSettings::kWireSize, 0x00);
  wire[0] = 3;     // one speed-step mode beyond ss128
  wire[3] = 0xFF;  // key stop mode
  wire[4] = 4;     // programming type
  wire[5] = 3;     // wireless-lost mode
  TEEPromSettings settings;
  ASSERT_TRUE(Decode(wire, settings));
  EXPECT_FALSE(IsKnown(settings.DefaultSpeedSteps));
  EXPECT_FALSE(IsKnown(settings.KeyStopMode));
  EXPECT_FALSE(IsKnown(settings.ProgrammingType));
  EXPECT_FALSE(IsKnown(settings.WirelessLostMode));
  // Changes one unrelated field, as a caller editing settings would; the unknown ordinals around
  // it must be written back as they were read.
  settings.ChannelCount = 9;
  const auto written = Encode(settings);
  EXPECT_EQ(written[0], 3);
  EXPECT_EQ(written[3], 0xFF);
  EXPECT_EQ(written[4], 4);
  EXPECT_EQ(written[5], 3);
  EXPECT_EQ(written[7], 9);

  // For speed steps, programming type and wireless-lost mode these are the ordinals directly below
  // the refused ones (2, 3 and 2), which catches an off-by-one in IsKnown.
  EXPECT_TRUE(IsKnown(TSpeedSteps::ss128));
  EXPECT_TRUE(IsKnown(TKeyStopMode::ksmEmergencyStopToggle));
  EXPECT_TRUE(IsKnown(TProgrammingType::ptBoth));
  EXPECT_TRUE(IsKnown(TWirelessLostMode::wlmNothing));
}

TEST(RecordWireForm, NonZeroBooleanByteReadsTrueAndIsWrittenAsOne) {
  Bytes wire(TEEPromSecurity::kWireSize, 0x00);
  // Bit 0 is clear in 0x80, so a decoder testing just that bit would wrongly read false.
  wire[6] = 0x80;
  TEEPromSecurity security;
  ASSERT_TRUE(Decode(wire, security));
  EXPECT_TRUE(security.UseForProduction);
  EXPECT_EQ(Encode(security)[6], 0x01);
}

TEST(RecordWireForm, ChildNetworkAddressesAreLittleEndianWords) {
  TNetworkChildren children;
  children.Count = 2;
  children.NetworkAddress[0] = 0x34;
  children.NetworkAddress[1] = 0x12;
  children.NetworkAddress[30] = 0xCD;
  children.NetworkAddress[31] = 0xAB;
  EXPECT_EQ(ChildNetworkAddress(children, 0), 0x1234);
  // Child n uses bytes 2n and 2n + 1, so child 15 reads bytes 30 and 31. It is returned although
  // Count is 2: the array bounds the index, not Count.
  EXPECT_EQ(ChildNetworkAddress(children, 15), 0xABCD);
  // An index past the last pair or below zero yields 0 instead of reading outside the array.
  EXPECT_EQ(ChildNetworkAddress(children, 16), 0);
  EXPECT_EQ(ChildNetworkAddress(children, -1), 0);
}

TEST(RecordWireForm, WirelessModuleNameStopsAtNulAndConvertsLatin1) {
  struct TCase {
    Bytes Name;
    std::string Expected;
  };
  // The byte after the NUL must not appear in the result. Latin-1 0xE4 becomes the two UTF-8 bytes
  // 0xC3, 0xA4. The second name brings no NUL of its own and ends at the zeros left in the fresh
  // record.
  const std::vector<TCase> cases = {
      {{'Z', 'B', 0x00, 'X'}, "ZB"},
      {{'M', 0xE4, 'r', 'z'}, "M\xC3\xA4rz"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    TWirelessModuleVersion version;
    std::copy(c.Name.begin(), c.Name.end(), version.Name.begin());
    EXPECT_EQ(WirelessModuleName(version), c.Expected);
  }
  TWirelessModuleVersion full;
  // With all 64 bytes used there is no terminator, so the conversion has to stop at the end of the
  // array.
  full.Name.fill('a');
  EXPECT_EQ(WirelessModuleName(full), std::string(64, 'a'));
}

}  // namespace
