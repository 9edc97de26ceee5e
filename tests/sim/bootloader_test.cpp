/*
 * Drives a simulated Corvane with raw reports and checks its bootloader: reading, writing and
 * erasing memory, the firmware-valid mark, restarts, delays and injected faults. A test builds a
 * configuration, starts a TStationFixture on it and must see Opened() before it sends anything. It
 * then compares the reply with the simulator's own view of memory and state, so a correct answer
 * with a wrong effect is noticed, and so is the reverse. Most tests share the layout from
 * BootLoader(), and their addresses and expected results depend on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "station/byte_order.h"

namespace {

using namespace std::chrono_literals;
using sim::TFault;
using sim::TFaultKind;
using simtest::Bytes;
using simtest::TStationFixture;
using Clock = std::chrono::steady_clock;

// As the data byte of a 0x02 request it clears the firmware-valid mark and leads into the
// bootloader. The configuration can replace it with another code.
constexpr std::uint8_t kClearCode = sim::TCorvaneConfig::kDefaultClearFirmwareValidCode;

// Memory the tests place at power-up: a known block at the start of sector 1 and of the EEPROM.
constexpr std::uint32_t kKnownFlash = 0x2000;
constexpr std::uint32_t kEEProm = 0x00F00000;

// Repeatable test data in which neighbouring bytes differ by 37 or 38, modulo 256, so a block that
// is shifted by a few bytes does not match. Seed 0x11 gives 11 36 5B 80 A6. The bytes can include
// 0xFF, which is also what blank flash holds.
Bytes Pattern(std::size_t aSize, std::uint8_t aSeed) {
  Bytes bytes(aSize);
  for (std::size_t i = 0; i < aSize; ++i)
    bytes[i] = static_cast<std::uint8_t>(aSeed + i * 37 + (i >> 2));
  return bytes;
}

// Built on first use and then shared, so the configuration and the expected values come from the
// same bytes.
const Bytes& KnownFlash() {
  static const Bytes bytes = Pattern(64, 0x11);
  return bytes;
}

const Bytes& KnownEEProm() {
  static const Bytes bytes = Pattern(32, 0x60);
  return bytes;
}

// The default layout in the bootloader: sector 1 holds an earlier firmware with a known block at
// its start, sector 2 is blank, sector 3 cannot be written, sector 4 cannot be read.
sim::TSimulatedCorvaneConfig BootLoader(bool aFirmwareValid = true) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  config.Corvane.FirmwareValid = aFirmwareValid;
  // The array counts from 0 but sector numbers count from 1, so index 1 is sector 2. Sectors 1 to
  // 4 start at 0x2000, 0x4000, 0x6000 and 0x8000 and have 0x2000 bytes each.
  config.Corvane.Sectors[1].Erased = true;
  config.Corvane.Sectors[2].Writeable = false;
  config.Corvane.Sectors[2].Erased = true;
  config.Corvane.Sectors[3].Readable = false;
  // These blocks are laid over what the sectors hold at power-up, so sector 1 has known bytes
  // first and earlier firmware behind them.
  config.Corvane.Memory = {{kKnownFlash, KnownFlash()}, {kEEProm, KnownEEProm()}};
  return config;
}

// Six bytes: the count, a fixed 0xA5 and the address with its low byte first. ReadRequest(4,
// 0x5FFC) gives 04 A5 FC 5F 00 00. The count is not checked here, so that tests can ask for too
// much.
Bytes ReadRequest(std::size_t aCount, std::uint32_t aAdress) {
  Bytes request{static_cast<std::uint8_t>(aCount), 0xA5, 0, 0, 0, 0};
  station::PutLE32(request, 2, aAdress);
  return request;
}

// A full 62-byte write request as the PC sends it; aCount defaults to the size of aData.
Bytes WriteRequest(std::uint32_t aAdress, const Bytes& aData, std::optional<std::size_t> aCount = {}) {
  // Six bytes of count, marker and address leave room for 56 data bytes; those not used stay 0.
  Bytes request(62, 0);
  request[0] = static_cast<std::uint8_t>(aCount.value_or(aData.size()));
  request[1] = 0x5A;
  station::PutLE32(request, 2, aAdress);
  // The limit is the room in the report, 56, and not the 54 that the bootloader accepts. A request
  // for 55 bytes thus really holds them, and it is refused because of its count.
  std::copy_n(aData.begin(), std::min<std::size_t>(aData.size(), 56), request.begin() + 6);
  return request;
}

// Asks for a sector by its number, counted from 1. No answer, or one that has not exactly 14
// bytes, gives 0, which no test expects, so a failed request shows up as a wrong value.
std::uint8_t SectorFlags(TStationFixture& f, std::uint8_t aIndex) {
  const auto info = f.Exchange(0xF8, {aIndex});
  return info && info->Data.size() == 14 ? info->Data[1] : 0;
}

// ---- Memory at power-up ----

TEST(CorvaneMemory, HoldsTheConfiguredBytesOverAnEarlierFirmwareAndBlankSectors) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  EXPECT_EQ(f.Corvane().ReadMemory(kKnownFlash, 64), KnownFlash());
  EXPECT_EQ(f.Corvane().ReadMemory(kEEProm, 32), KnownEEProm());
  // Behind the known block, sector 1 holds an earlier firmware: not blank.
  const Bytes rest = f.Corvane().ReadMemory(kKnownFlash + 64, 0x2000 - 64);
  // Earlier firmware may contain some 0xFF bytes, so the check is only that not all of them are.
  EXPECT_NE(std::count(rest.begin(), rest.end(), 0xFF), static_cast<std::ptrdiff_t>(rest.size()));
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 0x2000), Bytes(0x2000, 0xFF));
  // Below the first sector there is no memory.
  EXPECT_EQ(f.Corvane().ReadMemory(0x1FFE, 4), (Bytes{0xFF, 0xFF, KnownFlash()[0], KnownFlash()[1]}));

  // The expected values differ by single bits: 0x08 is set for an erased sector, 0x02 is missing
  // where it cannot be written and 0x01 where it cannot be read. Sector 3 is erased and not
  // writeable, so 0x8F becomes 0x8D; sector 4 is neither erased nor readable, so 0x87 becomes
  // 0x86.
  EXPECT_EQ(SectorFlags(f, 1), 0x87);
  EXPECT_EQ(SectorFlags(f, 2), 0x8F);
  EXPECT_EQ(SectorFlags(f, 3), 0x8D);
  EXPECT_EQ(SectorFlags(f, 4), 0x86);
  const auto sectors = f.Corvane().Sectors();
  ASSERT_EQ(sectors.size(), 8u);
  EXPECT_FALSE(sectors[0].Erased);
  EXPECT_TRUE(sectors[1].Erased);
}

// ---- Read (0xFA) ----

struct TReadCase {
  const char* Name;
  Bytes Request;
  std::optional<Bytes> Reply;  // empty: no answer at all
};

// A refusal is an answer without data, which is not the same as no answer. Sector 2 ends at
// 0x5FFF: 4 bytes from 0x5FFC just fit, while 8 would run into sector 3. That sector can be read
// too, so it is the crossing that is refused. The last request has 7 bytes instead of 6 and is
// ignored.
std::vector<TReadCase> ReadCases() {
  const Bytes& known = KnownFlash();
  return {
      {"FiftyFourBytesAtASectorStart", ReadRequest(54, kKnownFlash),
       Bytes(known.begin(), known.begin() + 54)},
      {"FourBytesInside", ReadRequest(4, kKnownFlash + 8), Bytes(known.begin() + 8, known.begin() + 12)},
      {"UpToTheSectorEnd", ReadRequest(4, 0x5FFC), Bytes(4, 0xFF)},
      {"PastTheSectorEndIsRefused", ReadRequest(8, 0x5FFC), Bytes{}},
      {"MoreThanFiftyFourIsRefused", ReadRequest(55, kKnownFlash), Bytes{}},
      {"NothingAskedForGivesNothing", ReadRequest(0, kKnownFlash), Bytes{}},
      {"UnreadableSectorIsRefused", ReadRequest(16, 0x8000), Bytes{}},
      {"AddressInNoSectorIsRefused", ReadRequest(16, 0x1000), Bytes{}},
      {"EEProm", ReadRequest(32, kEEProm), KnownEEProm()},
      {"RequestOfAnotherSizeIsNotAnswered", Bytes{4, 0, 0x00, 0x20, 0, 0, 0}, std::nullopt},
  };
}

class BootLoaderRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(BootLoaderRead, DeliversTheBytesOfOneReadableSectorOrNone) {
  const TReadCase& c = GetParam();
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  // Send and Pending are used apart, because for one case silence is the correct result.
  ASSERT_TRUE(f.Send(0xFA, c.Request));
  const auto replies = f.Pending();
  if (!c.Reply) {
    EXPECT_TRUE(replies.empty());
    return;
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Header, 0xFA);
  // Length counts two more than the data, so a refused read has a length of 2.
  EXPECT_EQ(replies[0].Length, c.Reply->size() + 2);
  EXPECT_EQ(replies[0].Data, *c.Reply);
}

INSTANTIATE_TEST_SUITE_P(Table, BootLoaderRead, ::testing::ValuesIn(ReadCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Write (0xFB) ----

struct TWriteCase {
  const char* Name;
  std::uint32_t Adress;
  Bytes Data;
  std::optional<std::size_t> Count;  // the count byte, when it differs from the data's size
  Bytes Reply;
  // Whether the data must be in memory afterwards; if not, memory must be unchanged.
  bool Stored;
};

// Without an erase, flash bits can only go from 1 to 0. The first known byte is 0x11: its inverse
// 0xEE needs bits that are already 0, so the write is refused, while 0x11 & 0x0F = 0x01 only
// clears one. The EEPROM has no such limit. A reply of {1, n} means that n bytes were taken, {0,
// 0} that none were.
std::vector<TWriteCase> WriteCases() {
  const Bytes& known = KnownFlash();
  Bytes inverted(known.begin(), known.begin() + 20);
  for (auto& b : inverted)
    b = static_cast<std::uint8_t>(~b);
  Bytes cleared(known.begin(), known.begin() + 20);
  for (auto& b : cleared)
    b &= 0x0F;
  return {
      {"FiftyFourBytesIntoAnErasedSector", 0x4000, Pattern(54, 1), {}, {1, 54}, true},
      {"EightBytesEndingAtTheSectorEnd", 0x5FF8, Pattern(8, 2), {}, {1, 8}, true},
      {"PastTheSectorEndIsRefusedWhole", 0x5FFC, Pattern(8, 3), {}, {0, 0}, false},
      {"IntoAnUnerasedSectorIsRefused", kKnownFlash, inverted, {}, {0, 0}, false},
      {"TheSameBytesAgainAreTaken", kKnownFlash, Bytes(known.begin(), known.begin() + 54), {}, {1, 54}, true},
      {"OnlyClearingBitsIsTaken", kKnownFlash, cleared, {}, {1, 20}, true},
      {"BlankBytesOverProgrammedOnesAreRefused", kKnownFlash, Bytes(4, 0xFF), {}, {0, 0}, false},
      {"EEPromTakesAnyValue", kEEProm + 4, Pattern(40, 4), {}, {1, 40}, true},
      {"SectorThatCannotBeWritten", 0x6000, Pattern(16, 5), {}, {0, 0}, false},
      {"AddressInNoSector", 0x1000, Pattern(16, 6), {}, {0, 0}, false},
      {"CountZero", 0x4000, Pattern(16, 7), 0, {0, 0}, false},
      {"CountAboveFiftyFour", 0x4000, Pattern(55, 8), {}, {0, 0}, false},
  };
}

class BootLoaderWrite : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(BootLoaderWrite, AnswersTheCountWrittenAndStoresAllOrNothing) {
  const TWriteCase& c = GetParam();
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  // The window reaches 8 bytes beyond the data on both sides, so a write that spills over its
  // range is caught. Parts of it without memory read as 0xFF before and after.
  const std::uint32_t from = c.Adress - 8;
  const std::size_t span = c.Data.size() + 16;
  const Bytes before = f.Corvane().ReadMemory(from, span);

  const auto reply = f.Exchange(0xFB, WriteRequest(c.Adress, c.Data, c.Count));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Header, 0xFB);
  EXPECT_EQ(reply->Data, c.Reply);

  Bytes expected = before;
  // The data starts at offset 8, behind the margin. For a refused write the old contents remain
  // the expected ones, which also rules out a partial write.
  if (c.Stored) std::copy(c.Data.begin(), c.Data.end(), expected.begin() + 8);
  EXPECT_EQ(f.Corvane().ReadMemory(from, span), expected);
  // What was written reads back through the bootloader too.
  if (c.Stored) {
    const auto read = f.Exchange(0xFA, ReadRequest(c.Data.size(), c.Adress));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Data, c.Data);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BootLoaderWrite, ::testing::ValuesIn(WriteCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(BootLoaderWrite, AReportThatDoesNotHoldTheBytesItCountsIsNotAnswered) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  Bytes request = WriteRequest(0x4000, Pattern(20, 9));
  // The count byte still says 20, but only 19 data bytes are left. Such a report gets no answer,
  // unlike a complete one with a bad count, which gets {0, 0}.
  request.resize(6 + 19);
  ASSERT_TRUE(f.Send(0xFB, request));
  EXPECT_TRUE(f.Pending().empty());
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 20), Bytes(20, 0xFF));
}

TEST(BootLoaderWrite, ChunksThatStartOnMultiplesOfFourAndOverlapWriteAWholeImage) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  // An image with a run of blank bytes in the middle, written as the PC walks it: skip blank bytes,
  // round down to a multiple of 4, write up to 54 bytes, go on behind what the station wrote.
  Bytes image = Pattern(300, 0x21);
  // The 70 blank bytes are longer than a chunk, so part of the run, offsets 158 to 187, is not
  // sent at all and must read as 0xFF from the erased sector.
  std::fill(image.begin() + 120, image.begin() + 190, 0xFF);
  const std::uint32_t base = 0x4000;
  std::size_t pos = 0;
  int commands = 0;
  while (pos < image.size()) {
    while (pos < image.size() && image[pos] == 0xFF)
      ++pos;
    // Steps back by up to 3 bytes, which are then sent again. That works because writing the same
    // value, or 0xFF over a blank byte, sets no bit. After the first 54 bytes the next chunk
    // starts at 52.
    pos -= pos % 4;
    // The skipping may have reached the end; a request for 0 bytes would be refused.
    if (pos >= image.size()) break;
    const std::size_t count = std::min<std::size_t>(54, image.size() - pos);
    const auto reply =
        f.Exchange(0xFB, WriteRequest(static_cast<std::uint32_t>(base + pos),
                                      Bytes(image.begin() + static_cast<std::ptrdiff_t>(pos),
                                            image.begin() + static_cast<std::ptrdiff_t>(pos + count))));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Data, (Bytes{1, static_cast<std::uint8_t>(count)})) << "chunk at " << pos;
    pos += count;
    ++commands;
  }
  // The chunks start at 0, 52, 104, 188, 240 and 292, which makes six.
  EXPECT_GT(commands, 5);
  EXPECT_EQ(f.Corvane().ReadMemory(base, image.size()), image);
  EXPECT_EQ(SectorFlags(f, 2), 0x87);  // no longer erased
}

// ---- Erase (0xF9) and the Erased flag ----

TEST(BootLoaderErase, BlanksTheSectorAndTheFlagFollowsItsContents) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  // Kept to show that the erase does not reach the neighbouring sector.
  const Bytes sector2Before = f.Corvane().ReadMemory(0x4000, 0x2000);
  const auto reply = f.Exchange(0xF9, {1});
  ASSERT_TRUE(reply);
  // The reply to an erase repeats the sector number.
  EXPECT_EQ(reply->Data, Bytes{1});
  EXPECT_EQ(f.Corvane().ReadMemory(0x2000, 0x2000), Bytes(0x2000, 0xFF));
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 0x2000), sector2Before);
  EXPECT_EQ(SectorFlags(f, 1), 0x8F);

  // Once erased, the bytes that were refused before are taken.
  Bytes inverted(KnownFlash().begin(), KnownFlash().begin() + 20);
  for (auto& b : inverted)
    b = static_cast<std::uint8_t>(~b);
  const auto write = f.Exchange(0xFB, WriteRequest(kKnownFlash, inverted));
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Data, (Bytes{1, 20}));
  EXPECT_EQ(SectorFlags(f, 1), 0x87);
  // The simulator's own list must follow the contents as well; index 0 is sector 1.
  EXPECT_FALSE(f.Corvane().Sectors()[0].Erased);
}

// ---- Firmware-valid mark, finalization, start and reset ----

struct TStep {
  // A request's header, which its reply must repeat, followed by the data sent and the data
  // expected back.
  std::uint8_t Header;
  Bytes Data;
  Bytes Reply;
};

// The state at power-up, the requests in order and the state they must lead to. The steps of a
// case build on each other within one fixture.
struct TMarkCase {
  const char* Name;
  sim::TCorvaneMode Mode;
  bool Valid;
  bool BlankFlash;  // every flash sector blank at power-up
  std::vector<TStep> Steps;
  sim::TCorvaneMode ModeAfter;
  bool ValidAfter;
  // Restarts caused by the steps: a reset or start that is accepted counts one, a refused one
  // counts none.
  unsigned Restarts;
};

constexpr auto kProgram = sim::TCorvaneMode::cmProgram;
constexpr auto kBoot = sim::TCorvaneMode::cmBootLoader;

// Finishing sets the mark unless the flash is blank. Erasing, writing to flash and a reset with
// the clear code remove it, while a write to the EEPROM does not. After a plain reset in the
// bootloader, the mark decides which mode follows. WholeUpdate runs through all of it: the start
// is refused until 0xFD has set the mark again, and the reset and the accepted start make two
// restarts.
std::vector<TMarkCase> MarkCases() {
  const Bytes chunk = Pattern(8, 0x44);
  return {
      {"ResetWithTheClearCodeEntersTheBootloader",
       kProgram,
       true,
       false,
       {{0x02, {kClearCode}, {1}}},
       kBoot,
       false,
       1},
      {"PlainResetRunsAValidFirmware", kBoot, true, false, {{0x02, {0x00}, {1}}}, kProgram, true, 1},
      {"PlainResetWithoutValidFirmwareStaysInTheBootloader",
       kBoot,
       false,
       false,
       {{0x02, {0x00}, {1}}},
       kBoot,
       false,
       1},
      {"PlainResetInProgramModeKeepsRunning",
       kProgram,
       true,
       false,
       {{0x02, {0x00}, {1}}},
       kProgram,
       true,
       1},
      {"ResetWithAnotherCodeIsRefused", kProgram, true, false, {{0x02, {0x01}, {0}}}, kProgram, true, 0},
      {"StartOfAValidFirmware", kBoot, true, false, {{0xFC, {}, {1}}}, kProgram, true, 1},
      {"StartWithoutValidFirmwareIsRefused", kBoot, false, false, {{0xFC, {}, {0}}}, kBoot, false, 0},
      {"FinishMarksTheFirmwareValid", kBoot, false, false, {{0xFD, {}, {1}}}, kBoot, true, 0},
      {"FinishWithBlankFlashIsRefused", kBoot, false, true, {{0xFD, {}, {0}}}, kBoot, false, 0},
      {"EraseClearsTheMark", kBoot, true, false, {{0xF9, {2}, {2}}}, kBoot, false, 0},
      {"FlashWriteClearsTheMark",
       kBoot,
       true,
       false,
       {{0xFB, WriteRequest(0x4000, chunk), {1, 8}}},
       kBoot,
       false,
       0},
      {"EEPromWriteKeepsTheMark",
       kBoot,
       true,
       false,
       {{0xFB, WriteRequest(kEEProm, chunk), {1, 8}}},
       kBoot,
       true,
       0},
      {"WholeUpdate",
       kProgram,
       true,
       false,
       {{0x02, {kClearCode}, {1}},
        {0xF9, {1}, {1}},
        {0xFB, WriteRequest(0x2000, chunk), {1, 8}},
        {0xFC, {}, {0}},
        {0xFD, {}, {1}},
        {0xFC, {}, {1}}},
       kProgram,
       true,
       2},
  };
}

class FirmwareMark : public ::testing::TestWithParam<TMarkCase> {};

TEST_P(FirmwareMark, FollowsFinishStartResetEraseAndWrite) {
  const TMarkCase& c = GetParam();
  sim::TSimulatedCorvaneConfig config = BootLoader(c.Valid);
  config.Corvane.Mode = c.Mode;
  if (c.BlankFlash) {
    for (auto& sector : config.Corvane.Sectors)
      sector.Erased = true;
    // The known block would otherwise be laid over the erased sector 1. The flash would then not
    // be blank, and finishing would be accepted.
    config.Corvane.Memory.clear();
  }
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  for (const TStep& step : c.Steps) {
    SCOPED_TRACE(static_cast<int>(step.Header));
    const auto reply = f.Exchange(step.Header, step.Data);
    // Stops at the first missing reply, since the later steps depend on the state this one should
    // have reached.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header, step.Header);
    EXPECT_EQ(reply->Data, step.Reply);
  }
  EXPECT_EQ(f.Corvane().Mode(), c.ModeAfter);
  EXPECT_EQ(f.Corvane().FirmwareValid(), c.ValidAfter);
  EXPECT_EQ(f.Corvane().Restarts(), c.Restarts);
  // The same state is now asked for with a request: byte 0 of the answer is the mode and byte 1
  // the mark. It must agree with what the simulator reports about itself.
  const auto ident = f.Exchange(0x01);
  ASSERT_TRUE(ident);
  ASSERT_GE(ident->Data.size(), 2u);
  EXPECT_EQ(ident->Data[0], static_cast<std::uint8_t>(c.ModeAfter));
  EXPECT_EQ(ident->Data[1], c.ValidAfter ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareMark, ::testing::ValuesIn(MarkCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(FirmwareMark, ACorvaneInProgramModeTakesNoBootloaderCommand) {
  sim::TSimulatedCorvaneConfig config = BootLoader();
  config.Corvane.Mode = kProgram;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  // Sector 1 holds data, so an erase that was carried out would show in the known block below.
  ASSERT_TRUE(f.Send(0xF9, {1}));
  ASSERT_TRUE(f.Send(0xFB, WriteRequest(0x4000, Pattern(8, 1))));
  ASSERT_TRUE(f.Send(0xFD));
  ASSERT_TRUE(f.Send(0xFC));
  // In program mode these requests meet silence, not a refusal.
  EXPECT_TRUE(f.Pending().empty());
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 8), Bytes(8, 0xFF));
  EXPECT_EQ(f.Corvane().ReadMemory(kKnownFlash, 64), KnownFlash());
  EXPECT_TRUE(f.Corvane().FirmwareValid());
}

TEST(FirmwareMark, AConfiguredClearCodeIsTheOnlyOneThatClears) {
  sim::TSimulatedCorvaneConfig config;
  // With another code configured, the default one is merely an unknown code: it is refused with 0
  // and leaves the mark alone.
  config.Corvane.ClearFirmwareValidCode = 0x5A;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  auto reply = f.Exchange(0x02, {kClearCode});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, Bytes{0});
  EXPECT_TRUE(f.Corvane().FirmwareValid());
  reply = f.Exchange(0x02, {0x5A});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, Bytes{1});
  EXPECT_FALSE(f.Corvane().FirmwareValid());
  EXPECT_EQ(f.Corvane().Mode(), kBoot);
}

// ---- Device time ----

TEST(BootLoaderTime, EraseAndWriteAnswerAfterTheirWorkAndHoldUpTheReportsBehind) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  sim::TLatencies latencies;
  latencies.SectorErase = 250ms;
  latencies.FlashWrite = 150ms;
  f.Corvane().SetLatencies(latencies);

  auto start = Clock::now();
  ASSERT_TRUE(f.Send(0xF9, {1}));
  // Sent while the erase is still running. It must wait its turn and be answered second.
  ASSERT_TRUE(f.Send(0x01));
  auto first = f.Receive();
  auto second = f.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Header, 0xF9);
  EXPECT_EQ(second->Header, 0x01);
  // Only a lower limit is checked, because a busy machine can make the exchange take longer.
  EXPECT_GE(Clock::now() - start, 250ms);

  start = Clock::now();
  // Sector 1 was erased just above, so this write is accepted and its delay is really that of a
  // write.
  const auto write = f.Exchange(0xFB, WriteRequest(0x2000, Pattern(8, 1)));
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Data, (Bytes{1, 8}));
  EXPECT_GE(Clock::now() - start, 150ms);
}

TEST(BootLoaderTime, ReportsThatArriveWhileTheCorvaneRestartsAreLost) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  sim::TLatencies latencies;
  latencies.Restart = 300ms;
  f.Corvane().SetLatencies(latencies);
  const auto start = Clock::now();
  const auto reply = f.Exchange(0xFC);
  // The answer to the start request comes before the restart begins; from then on reports are
  // dropped.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, Bytes{1});
  ASSERT_TRUE(f.Send(0x01));
  // 100 ms lie well within the 300 ms of the restart, so an answer here would mean that the
  // request had been kept.
  EXPECT_FALSE(f.Receive(100));
  // Ask again until the Corvane is back; the first answer comes only after the restart.
  std::optional<simtest::TReply> ident;
  // The request is sent anew in each round, because one lost during the restart is not answered
  // later. The 5 seconds end the loop if the Corvane does not come back.
  while (!ident && Clock::now() - start < 5s) {
    ASSERT_TRUE(f.Send(0x01));
    ident = f.Receive(50);
  }
  ASSERT_TRUE(ident);
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(ident->Data[0], 2);  // program mode
}

// ---- Fault knobs ----

struct TWriteFaultCase {
  const char* Name;
  TFaultKind Kind;
  // For fkShortCount, the number of bytes the write is cut down to; the refusal case leaves it at
  // 0.
  std::uint8_t Value;
  Bytes Reply;
  // How many bytes, counted from the start of the data, must be in flash although the fault was
  // active.
  std::size_t Stored;
};

class BootLoaderWriteFaults : public ::testing::TestWithParam<TWriteFaultCase> {};

TEST_P(BootLoaderWriteFaults, ShapeTheCountAndWhatIsStored) {
  const TWriteFaultCase& c = GetParam();
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  TFault fault{c.Kind, 0};
  fault.Value = c.Value;
  f.Corvane().InjectFault(fault);
  const Bytes data = Pattern(54, 0x33);
  const auto reply = f.Exchange(0xFB, WriteRequest(0x4000, data));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, c.Reply);
  Bytes expected(54, 0xFF);
  std::copy_n(data.begin(), c.Stored, expected.begin());
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 54), expected);
  // The fault is recorded for the exchange even if it changed nothing, as in the case with the
  // value 60.
  EXPECT_EQ(f.Corvane().Exchanges()[0].Faults, std::vector<TFaultKind>{c.Kind});

  // Only that exchange: the next write of the rest is whole.
  const Bytes rest(data.begin() + static_cast<std::ptrdiff_t>(c.Stored), data.end());
  if (!rest.empty()) {
    const auto next = f.Exchange(0xFB, WriteRequest(static_cast<std::uint32_t>(0x4000 + c.Stored), rest));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Data, (Bytes{1, static_cast<std::uint8_t>(rest.size())}));
  }
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 54), data);
}

// The value only matters below the real count: 21 stores and reports 21 bytes, while 60 leaves the
// 54 as they are. A short count of 0 looks exactly like a refused write.
INSTANTIATE_TEST_SUITE_P(
    Table, BootLoaderWriteFaults,
    ::testing::Values(TWriteFaultCase{"RefusedWrite", TFaultKind::fkRefuseWrite, 0, {0, 0}, 0},
                      TWriteFaultCase{"ShortCount", TFaultKind::fkShortCount, 21, {1, 21}, 21},
                      TWriteFaultCase{"ShortCountOfOne", TFaultKind::fkShortCount, 1, {1, 1}, 1},
                      TWriteFaultCase{"ShortCountOfZero", TFaultKind::fkShortCount, 0, {0, 0}, 0},
                      TWriteFaultCase{
                          "ShortCountNotBelowTheCount", TFaultKind::fkShortCount, 60, {1, 54}, 54}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(BootLoaderFaults, AWrongEchoOfTheEraseNamesAnotherIndexButTheSectorIsErased) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  TFault fault{TFaultKind::fkWrongEcho, 0};
  fault.Offset = 0;
  // Changes bit 2 of the first data byte, so the echo of sector 1 reads 5.
  fault.Mask = 0x04;
  f.Corvane().InjectFault(fault);
  const auto reply = f.Exchange(0xF9, {1});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, Bytes{5});
  // The erase was carried out on sector 1 all the same; a wrong echo is no proof that nothing
  // happened.
  EXPECT_EQ(f.Corvane().ReadMemory(kKnownFlash, 64), Bytes(64, 0xFF));
}

TEST(BootLoaderFaults, AnUnplugAsTheWriteArrivesLeavesTheFlashUntouched) {
  TStationFixture f(BootLoader());
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault({TFaultKind::fkUnplug, 0});
  // Fetched before the write, so that the same device can still be asked after it has been
  // unplugged.
  const auto device = f.Station().Device;
  ASSERT_TRUE(f.Send(0xFB, WriteRequest(0x4000, Pattern(54, 1))));
  // The unplug happens as the report is handled, so the simulator gets time for that before the
  // checks.
  f.Settle();
  EXPECT_FALSE(device->Plugged());
  EXPECT_FALSE(f.Receive(50));
  EXPECT_EQ(f.Corvane().ReadMemory(0x4000, 54), Bytes(54, 0xFF));
}

}  // namespace
