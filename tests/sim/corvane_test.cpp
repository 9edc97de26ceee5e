/*
 * Runs a simulated Corvane through the station fixture and checks, byte by byte, which reports it
 * sends back. A test fills a config, builds the fixture from it, sends a header with data and
 * compares the reply or the silence that follows. A frame starts with a length byte that counts
 * itself and the header, so a 64-byte report leaves 62 bytes for data. Most checks are tables of
 * cases fed to one parameterized test, with expected bytes either spelled out or built by the
 * helpers at the top.
 */
#include "sim/corvane/corvane.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim_test_support.h"
#include "station/byte_order.h"

namespace {

using simtest::Bytes;
using simtest::TReply;
using simtest::TStationFixture;

template <typename TRecord>
Bytes Wire(const TRecord& aRecord) {
  // Expected records go through the station's encoder, so a record can be compared with reply data
  // as plain bytes.
  return simtest::ToBytes(station::Encode(aRecord));
}

Bytes Wire32(std::uint32_t aValue) {
  // PutLE32 writes into existing bytes, so the buffer needs its four bytes first. 0xA1B2C3D4
  // becomes D4 C3 B2 A1.
  Bytes bytes(4);
  station::PutLE32(bytes, 0, aValue);
  return bytes;
}

Bytes Utf16z(std::u16string_view aText) {
  Bytes bytes;
  for (const char16_t unit : aText) {
    // Low byte first: the letter ä, 0x00E4, goes out as E4 00.
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  // The terminator is one UTF-16 unit of zero, so an empty text still takes two bytes.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// ---- Identification ----

struct TIdentCase {
  // Becomes the suffix of the test name. GoogleTest takes just letters, digits and underscores
  // here and needs each name to be unique within the suite.
  const char* Name;
  sim::TCorvaneMode Mode;
  bool FirmwareValid;
  std::u16string Manufacturer;
  std::u16string Description;
  std::u16string SentManufacturer;  // what fits into the reply
  std::u16string SentDescription;
};

class Identification : public ::testing::TestWithParam<TIdentCase> {};

// The reply holds ten fixed bytes, namely mode, validity and two 32-bit versions, followed by the
// two terminated texts. The texts share the remaining 52 bytes.
TEST_P(Identification, LaysOutModeValidityVersionsAndBothTexts) {
  const TIdentCase& c = GetParam();
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Mode = c.Mode;
  config.Corvane.FirmwareValid = c.FirmwareValid;
  // Four different bytes, so that a wrong byte order shows up in the comparison.
  config.Corvane.BootloaderVersion = 0x01020304;
  config.Corvane.FirmwareVersion = 0x0000008C;
  config.Corvane.Manufacturer = c.Manufacturer;
  config.Corvane.Description = c.Description;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());

  const auto reply = f.Exchange(0x01);
  ASSERT_TRUE(reply);
  Bytes expected{static_cast<std::uint8_t>(c.Mode),
                 c.FirmwareValid ? std::uint8_t{1} : std::uint8_t{0},
                 0x04,
                 0x03,
                 0x02,
                 0x01,
                 0x8C,
                 0x00,
                 0x00,
                 0x00};
  const Bytes manufacturer = Utf16z(c.SentManufacturer);
  const Bytes description = Utf16z(c.SentDescription);
  expected.insert(expected.end(), manufacturer.begin(), manufacturer.end());
  expected.insert(expected.end(), description.begin(), description.end());
  EXPECT_EQ(reply->Header, 0x01);
  // The length byte adds two for itself and the header. With both texts empty the data is 10 + 2 +
  // 2 = 14 bytes and the length 16.
  EXPECT_EQ(reply->Length, expected.size() + 2);
  EXPECT_EQ(reply->Data, expected);
  EXPECT_LE(reply->Data.size(), 62u);
}

// The manufacturer gets room first. "Varlow Modellbahn GmbH" has 22 units and takes 46 bytes with
// its terminator, which leaves 6 of 52 for the description: "Co" and a terminator. The 26 letters
// are cut to 24, since 48 + 2 bytes leave exactly the two that the empty description's terminator
// needs.
INSTANTIATE_TEST_SUITE_P(
    Table, Identification,
    ::testing::Values(TIdentCase{"ProgramMode", sim::TCorvaneMode::cmProgram, true, u"Varlow", u"Corvane",
                                 u"Varlow", u"Corvane"},
                      TIdentCase{"BootLoaderWithoutValidFirmware", sim::TCorvaneMode::cmBootLoader, false,
                                 u"Varlow", u"Corvane BL", u"Varlow", u"Corvane BL"},
                      TIdentCase{"UnknownModeByteIsSentAsSet", static_cast<sim::TCorvaneMode>(7), true, u"V",
                                 u"C", u"V", u"C"},
                      TIdentCase{"UmlautsTravelAsUtf16", sim::TCorvaneMode::cmProgram, true, u"Märklin-Süd",
                                 u"Zentrale", u"Märklin-Süd", u"Zentrale"},
                      TIdentCase{"LongDescriptionIsCutToFit", sim::TCorvaneMode::cmProgram, true,
                                 u"Varlow Modellbahn GmbH", u"Corvane Digitalzentrale",
                                 u"Varlow Modellbahn GmbH", u"Co"},
                      TIdentCase{"LongManufacturerLeavesNoRoomForTheDescription",
                                 sim::TCorvaneMode::cmProgram, true, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                 u"Corvane", u"ABCDEFGHIJKLMNOPQRSTUVWX", u""},
                      TIdentCase{"EmptyTexts", sim::TCorvaneMode::cmProgram, true, u"", u"", u"", u""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Which mode takes which command ----

struct TModeCase {
  const char* Name;
  std::uint8_t Header;
  Bytes Data;
  std::uint8_t ReplyHeader;  // 0: no reply expected in any mode
  bool InProgram;
  bool InBootLoader;
  // Counts reports after the direct answer, so it applies just to modes in which the command is
  // answered.
  std::size_t Following = 0;  // reports that follow the answer: the Tavik's reply, the wireless completion
                              // and data reply
};

class CommandsByMode : public ::testing::TestWithParam<TModeCase> {};

// Runs one command against a station in program mode, in boot loader mode and in an unknown mode,
// and expects silence wherever the mode does not know it.
TEST_P(CommandsByMode, AreAnsweredOnlyInTheModeThatKnowsThem) {
  const TModeCase& c = GetParam();
  // In the unknown mode identification is the one command that still gets an answer, so that a
  // host can ask for the mode at all.
  const std::pair<sim::TCorvaneMode, bool> modes[] = {{sim::TCorvaneMode::cmProgram, c.InProgram},
                                                      {sim::TCorvaneMode::cmBootLoader, c.InBootLoader},
                                                      {sim::TCorvaneMode::cmUnknown, c.Header == 0x01}};
  // Every mode gets a station of its own, so a command that changes state, such as an erase,
  // cannot affect the next round.
  for (const auto& [mode, answered] : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    sim::TSimulatedCorvaneConfig config;
    config.Corvane.Mode = mode;
    TStationFixture f(config);
    ASSERT_TRUE(f.Opened());
    // Sending and receiving are separate steps here because no reply is a valid outcome.
    ASSERT_TRUE(f.Send(c.Header, c.Data));
    // The direct answer is taken off first, so that what Pending returns below is just what
    // followed it.
    if (answered) {
      const auto reply = f.Receive();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->Header, c.ReplyHeader);
    }
    // Nothing more comes, but for what follows a tunnelled command.
    const auto rest = f.Pending();
    EXPECT_EQ(rest.size(), answered ? c.Following : 0u);
  }
}

// Some replies carry a header other than the request's: 0x85 is answered under 0x84. The data has
// to be well formed for its command, or silence would prove nothing about the mode; 0x81, for one,
// needs its group byte.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandsByMode,
    ::testing::Values(TModeCase{"Identification", 0x01, {}, 0x01, true, true},
                      TModeCase{"AutoInformFlags", 0x51, {}, 0x51, true, false},
                      TModeCase{"Settings", 0x12, {}, 0x12, true, false},
                      TModeCase{"SerialNumber", 0x10, {}, 0x10, true, false},
                      TModeCase{"Tunnel", 0x41, {0xD2, 0x00, 0x00, 0xD2}, 0x41, true, false, 1},
                      TModeCase{"SystemState", 0x85, {}, 0x84, true, false},
                      TModeCase{"NetworkChildren", 0x87, {}, 0x86, true, false},
                      TModeCase{"RailCom", 0x89, {}, 0x88, true, false},
                      TModeCase{"WirelessModule", 0x20, {}, 0x20, true, false},
                      TModeCase{"RMBusGroup", 0x81, {0x00}, 0x80, true, false},
                      TModeCase{"SectorInformation", 0xF8, {0x01}, 0xF8, false, true},
                      TModeCase{"SectorErase", 0xF9, {0x01}, 0xF9, false, true},
                      TModeCase{"Read", 0xFA, {0x04, 0x00, 0x00, 0x20, 0x00, 0x00}, 0xFA, false, true},
                      TModeCase{"Write", 0xFB, {0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}, 0xFB, false, true},
                      TModeCase{"Finish", 0xFD, {}, 0xFD, false, true},
                      TModeCase{"Start", 0xFC, {}, 0xFC, false, true},
                      TModeCase{"ResetThatKeepsTheMark", 0x02, {0x00}, 0x02, true, true},
                      TModeCase{"HeaderNobodyKnows", 0x33, {}, 0, false, false},
                      TModeCase{"WirelessTunnel", 0x03, {0x01, 0x00, 0xE1}, 0x04, true, false, 2}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Sectors ----

sim::TSimulatedCorvaneConfig BootLoaderConfig() {
  // The sector commands are answered in boot loader mode alone, while a default config starts
  // elsewhere.
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  return config;
}

TEST(CorvaneSectors, InformationRecordsFollowTheTableAndEndWithAnInvalidRecord) {
  TStationFixture f(BootLoaderConfig());
  ASSERT_TRUE(f.Opened());
  struct TRow {
    std::uint8_t Index;
    Bytes Record;
  };
  // A record is 14 bytes: the index echoed, a flag byte, four bytes of number and two
  // little-endian 32-bit values. For index 7 these are 0x00030000 and 0x00010000. Indices 0 and 8
  // lie outside the table and give zeros behind the echoed index.
  const TRow rows[] = {
      {1, {0x01, 0x87, 0x01, 0, 0, 0, 0x00, 0x20, 0, 0, 0x00, 0x20, 0, 0}},
      {4, {0x04, 0x87, 0x04, 0, 0, 0, 0x00, 0x80, 0, 0, 0x00, 0x80, 0, 0}},
      {7, {0x07, 0x87, 0x07, 0, 0, 0, 0x00, 0x00, 0x03, 0, 0x00, 0x00, 0x01, 0}},
      {8, {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFF, {0xFF, 0x83, 0, 0, 0, 0, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x10, 0, 0}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.Index));
    const auto reply = f.Exchange(0xF8, {row.Index});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header, 0xF8);
    EXPECT_EQ(reply->Data, row.Record);
  }
}

// Success is answered with the sector's index and refusal with 0. The two cannot be confused,
// because index 0 has no valid record.
TEST(CorvaneSectors, EraseEchoesTheIndexAndSetsErasedOrRefusesWithZero) {
  TStationFixture f(BootLoaderConfig());
  ASSERT_TRUE(f.Opened());
  struct TRow {
    std::uint8_t Index;
    std::uint8_t Answer;
  };
  // 2 is a flash sector, 0xFF the EEPROM that cannot be erased whole, 9 does not exist.
  for (const TRow row : {TRow{2, 2}, TRow{0xFF, 0}, TRow{9, 0}}) {
    SCOPED_TRACE(static_cast<int>(row.Index));
    const auto reply = f.Exchange(0xF9, {row.Index});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header, 0xF9);
    // Braces make this one byte holding the answer; parentheses would make a vector of that many
    // zero bytes.
    EXPECT_EQ(reply->Data, Bytes{row.Answer});
  }
  // Reads the records back on the same station, since the erase mark lives in its state. Sector 1
  // was left alone and 0xFF was refused, so neither may carry the mark.
  for (std::uint8_t index : {1, 2, 0xFF}) {
    const auto info = f.Exchange(0xF8, {index});
    ASSERT_TRUE(info);
    // Bit 0x08 of the flag byte is the erase mark. It is clear in the untouched values 0x87 and
    // 0x83.
    EXPECT_EQ((info->Data[1] & 0x08) != 0, index == 2) << "sector " << int{index};
  }
}

// ---- Stored records ----

struct TRecordCase {
  const char* Name;
  std::uint8_t ReadHeader;
  std::uint8_t WriteHeader;
  Bytes Initial;
  Bytes Written;
  // Lets the test look at the stored value directly, so a reply that merely repeats the written
  // bytes would not be enough to pass.
  std::function<Bytes(const sim::TCorvane&)> Held;  // the Corvane's own view, in wire form
};

std::vector<TRecordCase> RecordCases() {
  // The initial values come from a default config, which matches the tests below because they
  // build their fixture without one.
  const sim::TCorvaneConfig defaults;
  station::TEEPromSettings settings;
  settings.DefaultSpeedSteps = static_cast<station::TSpeedSteps>(9);  // an ordinal from newer firmware
  settings.EnableRailCom = true;
  settings.WirelessLostTime = 200;
  // Reserved bytes must survive the round trip too; distinct values show a lost or swapped one.
  settings.Reserved = {1, 2, 3, 4, 5, 6, 7, 8};
  // Both initializers here are positional, so their values must follow the field order of the
  // structs.
  station::TEEPromSecurity security{90, 75, 2800, true, 0x5A};
  station::TEEPromDCCSettings dcc{20, 5, 6, false, 3, 1, 0x1234, 0xBEEF, 0x00FF};
  return {
      {"AutoInformFlags", 0x51, 0x50, Wire32(defaults.AutoInformFlags), Wire32(0x00000009),
       [](const sim::TCorvane& c) { return Wire32(c.AutoInformFlags()); }},
      {"SerialNumber", 0x10, 0x11, Wire32(defaults.SerialNumber), Wire32(0xA1B2C3D4),
       [](const sim::TCorvane& c) { return Wire32(c.SerialNumber()); }},
      {"Settings", 0x12, 0x13, Wire(defaults.Settings), Wire(settings),
       [](const sim::TCorvane& c) { return Wire(c.Settings()); }},
      {"Security", 0x14, 0x15, Wire(defaults.Security), Wire(security),
       [](const sim::TCorvane& c) { return Wire(c.Security()); }},
      {"DCCSettings", 0x16, 0x17, Wire(defaults.DCCSettings), Wire(dcc),
       [](const sim::TCorvane& c) { return Wire(c.DCCSettings()); }},
  };
}

class StoredRecords : public ::testing::TestWithParam<TRecordCase> {};

// Reads the default, writes a new record, then checks it twice: over the wire and in the Corvane
// itself.
TEST_P(StoredRecords, ReadsAnswerWhatWasWrittenAndWritesAreNotAnswered) {
  const TRecordCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  auto reply = f.Exchange(c.ReadHeader);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Header, c.ReadHeader);
  EXPECT_EQ(reply->Data, c.Initial);

  ASSERT_TRUE(f.Send(c.WriteHeader, c.Written));
  // Writes must stay silent, or a stray reply could be taken for the answer to the next read.
  EXPECT_TRUE(f.Pending().empty());
  reply = f.Exchange(c.ReadHeader);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, c.Written);
  EXPECT_EQ(c.Held(f.Corvane()), c.Written);
}

TEST_P(StoredRecords, AWriteOfAnotherSizeIsNotTaken) {
  const TRecordCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Needs at least one byte in Written, as stepping back from the end of an empty vector is
  // undefined.
  Bytes shorter(c.Written.begin(), c.Written.end() - 1);
  Bytes longer = c.Written;
  longer.push_back(0x77);
  // One byte short, one byte long and no data at all. The rounds share a station without a reset,
  // because a refused write must leave the initial record in place.
  for (const Bytes& wrong : {shorter, longer, Bytes{}}) {
    ASSERT_TRUE(f.Send(c.WriteHeader, wrong));
    const auto reply = f.Exchange(c.ReadHeader);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Data, c.Initial) << wrong.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredRecords, ::testing::ValuesIn(RecordCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Status records ----

struct TStatusCase {
  const char* Name;
  std::uint8_t Header;
  Bytes Data;
  std::uint8_t ReplyHeader;
  // The length byte as sent. It can be larger than what the report carries, so it is checked apart
  // from the data.
  std::uint8_t Length;
  Bytes Reply;  // as far as the report holds it
};

std::vector<TStatusCase> StatusCases() {
  const sim::TCorvaneConfig defaults;
  // Kept in a variable because the cut below needs two iterators into the same vector; two calls
  // to Wire would give iterators into different ones.
  const Bytes module = Wire(defaults.WirelessModule);
  // Where the record fits, the length is data plus two: the two children give a count byte and two
  // 16-bit addresses, 5 bytes, so 7. The 66-byte module record gives 68 although 62 bytes arrive.
  // A group reply starts with the group number that was asked for.
  return {
      {"SystemState", 0x85, {}, 0x84, 16, Wire(defaults.SystemState)},
      {"RailCom", 0x89, {}, 0x88, 8, Wire(defaults.RailCom)},
      {"NetworkChildrenCountThenAddresses", 0x87, {}, 0x86, 7, {0x02, 0x01, 0x00, 0x02, 0x00}},
      // 66 bytes do not fit a report: the length byte counts the record, the report carries 62.
      {"WirelessModuleCutToOneReport", 0x20, {}, 0x20, 68, Bytes(module.begin(), module.begin() + 62)},
      {"RMBusFirstGroup", 0x81, {0x00}, 0x80, 11, {0x00, 0x05, 0x80, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00}},
      {"RMBusLastGroup", 0x81, {0x1F}, 0x80, 11, {0x1F, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
}

class StatusRecords : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(StatusRecords, AnswerUnderTheirReplyHeader) {
  const TStatusCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto reply = f.Exchange(c.Header, c.Data);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Header, c.ReplyHeader);
  EXPECT_EQ(reply->Length, c.Length);
  EXPECT_EQ(reply->Data, c.Reply);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusRecords, ::testing::ValuesIn(StatusCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Covers both ends of the list: no children at all, and 20 of which 16 are reported.
TEST(CorvaneStatus, NetworkChildrenReportAtMostSixteenAndNoneAsACountOfZero) {
  for (const std::size_t children : {std::size_t{0}, std::size_t{20}}) {
    sim::TSimulatedCorvaneConfig config;
    // The default config already holds two children, which would spoil the counts.
    config.Corvane.NetworkChildren.clear();
    for (std::size_t i = 0; i < children; ++i)
      config.Corvane.NetworkChildren.push_back(static_cast<std::uint16_t>(0x1000 + i));
    TStationFixture f(config);
    ASSERT_TRUE(f.Opened());
    const auto reply = f.Exchange(0x87);
    ASSERT_TRUE(reply);
    const std::size_t reported = std::min<std::size_t>(children, 16);
    // One count byte and two bytes per address: 33 bytes for sixteen children, 1 for none.
    ASSERT_EQ(reply->Data.size(), 1 + 2 * reported);
    EXPECT_EQ(reply->Data[0], reported);
    // Without children the data ends after the count, so there is no address to read. Otherwise
    // the sixteenth address starts at offset 31 and is 0x1000 + 15 = 0x100F, which shows that the
    // first sixteen were kept.
    if (reported > 0) {
      EXPECT_EQ(station::GetLE16(reply->Data, 1 + 2 * 15), 0x100F);
    }
  }
}

TEST(CorvaneStatus, RMBusGroupsOffTheBusAndModuleProgrammingAreNotAnswered) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // 0x1F is the last group, so 0x20 is the first one off the bus.
  ASSERT_TRUE(f.Send(0x81, {0x20}));
  ASSERT_TRUE(f.Send(0x82, {17}));
  EXPECT_TRUE(f.Pending().empty());
  // Silence does not mean the command was dropped: the module number 17 has been taken.
  EXPECT_EQ(f.Corvane().LastProgrammedModule(), std::optional<std::uint8_t>(17));
}

// ---- Reports the Corvane cannot take ----

struct TMalformedCase {
  const char* Name;
  // The raw frame from its length byte on, so a case can state a length that does not match its
  // data.
  Bytes Frame;
};

class MalformedReports : public ::testing::TestWithParam<TMalformedCase> {};

TEST_P(MalformedReports, AreCountedAndLoggedButNotAnswered) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Sent as it stands, since the regular Send takes a header and data and leaves no way to choose
  // the length.
  ASSERT_TRUE(f.SendFrame(GetParam().Frame));
  EXPECT_TRUE(f.Pending().empty());
  const auto log = f.Corvane().Exchanges();
  // Pending sends an identification as its marker, which is why the log holds a second entry.
  ASSERT_EQ(log.size(), 2u);  // the report and the marker identification
  Bytes frame = GetParam().Frame;
  // The log keeps whole 64-byte reports, so the short frame is filled with zeros before comparing.
  frame.resize(64, 0);
  EXPECT_EQ(simtest::ToBytes(log[0].Frame), frame);
}

// A length below 2 does not cover the length byte and header, and 0x41 is 65, one more than a
// report holds. The last three have a possible length but the wrong amount of data for their
// command.
INSTANTIATE_TEST_SUITE_P(Table, MalformedReports,
                         ::testing::Values(TMalformedCase{"LengthZero", {0x00, 0x01}},
                                           TMalformedCase{"LengthOne", {0x01, 0x01}},
                                           TMalformedCase{"LengthBeyondTheReport", {0x41, 0x01}},
                                           TMalformedCase{"LengthAllOnes", {0xFF, 0x51}},
                                           TMalformedCase{"ReadWithData", {0x03, 0x12, 0x00}},
                                           TMalformedCase{"IdentificationWithData", {0x04, 0x01, 0xAA, 0xBB}},
                                           TMalformedCase{"RMBusWithoutGroup", {0x02, 0x81}}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(CorvaneReports, AReportIdOtherThanZeroIsNotAnswered) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // The report id comes first, ahead of the 64 report bytes. What follows, 02 01, would be a
  // proper identification, so the id alone is the reason for the silence.
  std::uint8_t report[65] = {0x01, 0x02, 0x01};
  // Handed straight to the Corvane, because this test has to set the id byte itself.
  f.Corvane().OnOutputReport(*f.Station().Device, report, sizeof report);
  EXPECT_TRUE(f.Pending().empty());
  // The ignored report is still counted, along with the marker identification from Pending.
  EXPECT_EQ(f.Corvane().ExchangeCount(), 2u);
}

}  // namespace
