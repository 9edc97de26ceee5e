/*
 * Checks the simulated handhelds and the wireless tunnel that carries commands to them. Two
 * tables, one for a handheld in its firmware and one for a handheld in its boot loader, send a
 * single request per case through a fresh station and compare the answer, or the silence, and
 * where it matters the handheld's state afterwards. Further tests cover delivery when no handheld
 * can be reached, a complete flash update, and the time taken by radio frames, erasing and
 * restarting. Expected flash contents are built here from the sample image, and the verify checks
 * are computed here as well.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "station/byte_order.h"
#include "wireless_support.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::HandheldAnswer;
using simtest::TStationFixture;
using simtest::Wireless;
using Clock = std::chrono::steady_clock;

// The default handhelds: 0x0001 runs its firmware, 0x0002 its boot loader; both start with the
// sample flash and EEPROM.
constexpr std::uint16_t kFirmware = 0x0001;
constexpr std::uint16_t kBootLoader = 0x0002;

// Addresses and sizes travel low byte first: 0x1000 becomes 00 10 00 00.
Bytes Le32(std::uint32_t aValue) {
  Bytes bytes(4);
  station::PutLE32(bytes, 0, aValue);
  return bytes;
}

// Lets a payload or an answer be written as its fields in order. A braced part lists byte values,
// so {54} is one byte holding 54, while Bytes(10, 0xFF) is ten bytes.
Bytes Join(std::initializer_list<Bytes> aParts) {
  Bytes joined;
  for (const Bytes& part : aParts)
    joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The range is not checked, so the caller must keep aFirst + aSize within aBytes.
Bytes Slice(const Bytes& aBytes, std::size_t aFirst, std::size_t aSize) {
  return Bytes(aBytes.begin() + static_cast<std::ptrdiff_t>(aFirst),
               aBytes.begin() + static_cast<std::ptrdiff_t>(aFirst + aSize));
}

// The i >> 3 term moves each 256-byte page by 32 against the one before it. Without it all pages
// would be equal, as i * 29 repeats every 256 bytes, and data written to the wrong page would go
// unnoticed.
Bytes Pattern(std::size_t aSize, std::uint8_t aSeed) {
  Bytes bytes(aSize);
  for (std::size_t i = 0; i < aSize; ++i)
    bytes[i] = static_cast<std::uint8_t>(aSeed + i * 29 + (i >> 3));
  return bytes;
}

// The 36-byte verify payload for the 4096 bytes at aSector, with the checks computed here.
Bytes VerifyPayload(std::uint32_t aAdress, const Bytes& aFlash, std::uint32_t aSector) {
  // aAdress is the sector the payload names, aSector the one the checks are taken from. They
  // differ in one case, to make the handheld find a mismatch.
  Bytes payload = Le32(aAdress);
  // Bytes 4 to 19 hold one XOR check for each of the 16 pages, bytes 20 to 35 one sum check for
  // each.
  payload.resize(36);
  for (std::size_t page = 0; page < 16; ++page) {
    std::uint8_t xorCheck = 0x55;
    std::uint8_t sumCheck = 0xAA;
    for (std::size_t i = 0; i < 256; ++i) {
      const std::size_t at = aSector + page * 256 + i;
      // Bytes past the end of aFlash count as erased, so a short image can be passed as it is. The
      // 0x1400 bytes of the update test fill only four pages of their second sector.
      const std::uint8_t byte = at < aFlash.size() ? aFlash[at] : 0xFF;
      xorCheck ^= byte;
      sumCheck = static_cast<std::uint8_t>(sumCheck + byte);
    }
    payload[4 + page] = xorCheck;
    payload[20 + page] = sumCheck;
  }
  return payload;
}

const Bytes& SampleFlash() {
  static const Bytes flash = [] {
    Bytes bytes = sim::TWirelessHandheldConfig::SampleFlash();
    // Padded with erased bytes to the full flash size, so that it can be compared directly with a
    // snapshot of the whole flash.
    bytes.resize(0x20000, 0xFF);
    return bytes;
  }();
  return flash;
}

const Bytes& SampleEEProm() {
  static const Bytes eeprom = sim::TWirelessHandheldConfig::SampleEEProm();
  return eeprom;
}

// ---- One command of each kind ----

struct TCommandCase {
  const char* Name;
  std::uint16_t Address;
  std::uint8_t Header;
  Bytes Payload;
  // An empty Bytes is something else than no value: it expects a data reply that carries the
  // address and header and nothing more.
  std::optional<Bytes> Answer;  // empty: the handheld does not answer
  std::function<void(const sim::TWirelessHandheld&)> Check;
};

// The sample flash with aBytes laid over it. Comparing it with a whole snapshot also catches bytes
// written elsewhere. aBytes has to fit before the end of the flash.
Bytes WithFlash(std::uint32_t aAdress, const Bytes& aBytes) {
  Bytes flash = SampleFlash();
  std::copy(aBytes.begin(), aBytes.end(), flash.begin() + aAdress);
  return flash;
}

std::vector<TCommandCase> FirmwareCases() {
  const Bytes& eeprom = SampleEEProm();
  // A single EEPROM command moves at most 48 bytes. The case with 49 gets no answer and leaves the
  // EEPROM as it was.
  const Bytes window = Pattern(48, 0x70);
  // Written at 0x1F8, these 16 bytes reach past the EEPROM's end at 0x200, so only the first 0x200
  // - 0x1F8 = 8 are stored and echoed.
  const Bytes tail = Pattern(16, 0x90);
  return {
      {"ReadMACAddr", kFirmware, 0xF8, {}, Bytes{0x01, 0x4A}, {}},
      {"WriteMACAddr",
       kFirmware,
       0xF9,
       {0x34, 0x12},
       Bytes{0x34, 0x12},
       [](const auto& h) { EXPECT_EQ(h.MACAddr(), 0x1234); }},
      {"TestModeOn",
       kFirmware,
       0xE0,
       {0x01, 0x03},
       Bytes{0x01, 0x03},
       [](const auto& h) {
         EXPECT_TRUE(h.TestMode());
         EXPECT_EQ(h.DisplayMask(), 0x03);
       }},
      {"TestVersion",
       kFirmware,
       0xE1,
       {},
       Join({Le32(3), Le32(3), Le32(0x20000), Le32(0x18000), Le32(0x2A), {0x02, 0x01}}),
       {}},
      {"TestSymbol",
       kFirmware,
       0xE2,
       {0x05, 0x01},
       Bytes{0x05, 0x01},
       [](const auto& h) {
         EXPECT_TRUE(h.SymbolOn(5));
         // A neighbouring symbol must stay off, so a command that switched on too many would fail
         // here.
         EXPECT_FALSE(h.SymbolOn(4));
       }},
      {"TestSymbols",
       kFirmware,
       0xE3,
       {0x02, 0x0F},
       Bytes{0x02, 0x0F},
       [](const auto& h) { EXPECT_EQ(h.GroupState(2), 0x0F); }},
      {"TestReadEEProm", kFirmware, 0xE4, {0x10, 0x00}, Join({{0x10, 0x00}, Slice(eeprom, 0x10, 48)}), {}},
      {"TestReadEEPromUpToItsEnd",
       kFirmware,
       0xE4,
       {0xF0, 0x01},
       Join({{0xF0, 0x01}, Slice(eeprom, 0x1F0, 16)}),
       {}},
      {"TestReadEEPromPastItsEnd", kFirmware, 0xE4, {0x00, 0x02}, Bytes{0x00, 0x02}, {}},
      {"TestWriteEEProm", kFirmware, 0xE5, Join({{0x20, 0x00}, window}), Join({{0x20, 0x00}, window}),
       [window](const auto& h) {
         // The window covers 0x20 to 0x4F. The bytes before it and the first one after it must
         // still hold the sample.
         const Bytes now = h.EEPromSnapshot();
         EXPECT_EQ(Slice(now, 0x20, 48), window);
         EXPECT_EQ(Slice(now, 0, 0x20), Slice(SampleEEProm(), 0, 0x20));
         EXPECT_EQ(now[0x50], SampleEEProm()[0x50]);
       }},
      {"TestWriteEEPromUpToItsEnd", kFirmware, 0xE5, Join({{0xF8, 0x01}, tail}),
       Join({{0xF8, 0x01}, Slice(tail, 0, 8)}),
       [tail](const auto& h) { EXPECT_EQ(Slice(h.EEPromSnapshot(), 0x1F8, 8), Slice(tail, 0, 8)); }},
      {"TestWriteEEPromOfMoreThanTheWindow", kFirmware, 0xE5, Join({{0x00, 0x00}, Pattern(49, 1)}),
       std::nullopt, [](const auto& h) { EXPECT_EQ(h.EEPromSnapshot(), SampleEEProm()); }},
      {"TestState", kFirmware, 0xE6, {}, Bytes{0x00, 0x02, 0x11, 0x03, 0x00, 0x00, 0x00, 64, 0xE4, 0xB8}, {}},
      {"TestBrightnessContrast",
       kFirmware,
       0xE7,
       {0x80, 0x40},
       Bytes{0x80, 0x40},
       [](const auto& h) {
         EXPECT_EQ(h.Brightness(), 0x80);
         EXPECT_EQ(h.Contrast(), 0x40);
       }},
      {"BootLoaderCommandIsNotAnswered", kFirmware, 0xF0, {}, std::nullopt, {}},
      {"PayloadOfTheWrongSizeIsNotAnswered",
       kFirmware,
       0xE0,
       {0x01},
       std::nullopt,
       [](const auto& h) { EXPECT_FALSE(h.TestMode()); }},
  };
}

// Refusals take different forms. A bad sector address or too long a read gets an empty answer, a
// write that cannot be done gets a count of 0, a wrong reset code gets a single 0, and a malformed
// write or a firmware command gets no answer at all. The size limits follow from the 59 payload
// bytes of a full report: a write spends 6 on address, count and mode, which leaves 53, and a
// read's answer spends 5, which leaves 54.
std::vector<TCommandCase> BootLoaderCases() {
  const Bytes& flash = SampleFlash();
  // Sixteen bytes from 0x20F0 end exactly at the page end 0x2100 and are taken; from 0x20F8 they
  // would run into the next page and are refused.
  const Bytes piece = Pattern(16, 0x31);
  auto unchanged = [](const sim::TWirelessHandheld& h) { EXPECT_EQ(h.FlashSnapshot(), SampleFlash()); };
  Bytes verifyPage5 = VerifyPayload(0x0000, flash, 0x0000);
  // Spoils only the sum check of page 5 and leaves its XOR check right. The answer 0x05 thus shows
  // that the sums are compared too, and that pages count from 0.
  verifyPage5[20 + 5] ^= 0x01;
  return {
      {"GetInfo", kBootLoader, 0xF0, {}, Join({Le32(0x20000), Le32(0x18000), {0x01}}), {}},
      {"EraseSector", kBootLoader, 0xF1, Le32(0x1000), Le32(0x1000),
       [](const auto& h) {
         const Bytes now = h.FlashSnapshot();
         // The sector from 0x1000 to 0x1FFF must be blank, and the one in front of it must keep
         // its contents.
         EXPECT_EQ(Slice(now, 0x1000, 0x1000), Bytes(0x1000, 0xFF));
         EXPECT_EQ(Slice(now, 0, 0x1000), Slice(SampleFlash(), 0, 0x1000));
       }},
      {"EraseSectorOffItsStart", kBootLoader, 0xF1, Le32(0x1001), Bytes{}, unchanged},
      {"EraseSectorPastTheFlash", kBootLoader, 0xF1, Le32(0x20000), Bytes{}, unchanged},
      {"SectorEmptyOfAWrittenSector", kBootLoader, 0xF3, Le32(0x0000), Join({Le32(0x0000), {0x00}}), {}},
      {"SectorEmptyOfABlankSector", kBootLoader, 0xF3, Le32(0x2000), Join({Le32(0x2000), {0x01}}), {}},
      {"SectorEmptyOffItsStart", kBootLoader, 0xF3, Le32(0x2004), Bytes{}, {}},
      {"VerifyBlankSector",
       kBootLoader,
       0xF2,
       VerifyPayload(0x2000, flash, 0x2000),
       Join({Le32(0x2000), {0xFF}}),
       {}},
      {"VerifyWrittenSector",
       kBootLoader,
       0xF2,
       VerifyPayload(0x18000, flash, 0x18000),
       Join({Le32(0x18000), {0xFF}}),
       {}},
      {"VerifyNamesTheFirstPageThatDiffers",
       kBootLoader,
       0xF2,
       verifyPage5,
       Join({Le32(0x0000), {0x05}}),
       {}},
      {"VerifyAgainstAnotherSectorsChecks",
       kBootLoader,
       0xF2,
       VerifyPayload(0x2000, flash, 0x0000),
       Join({Le32(0x2000), {0x00}}),
       {}},
      {"PutDataWithVerify", kBootLoader, 0xF4, Join({Le32(0x2010), {16, 2}, piece}),
       Join({Le32(0x2010), {16, 2}, piece}),
       [piece](const auto& h) { EXPECT_EQ(h.FlashSnapshot(), WithFlash(0x2010, piece)); }},
      {"PutDataWithoutVerify", kBootLoader, 0xF4, Join({Le32(0x2010), {16, 0}, piece}), std::nullopt,
       [piece](const auto& h) { EXPECT_EQ(h.FlashSnapshot(), WithFlash(0x2010, piece)); }},
      {"PutDataUpToAPageEnd", kBootLoader, 0xF4, Join({Le32(0x20F0), {16, 2}, piece}),
       Join({Le32(0x20F0), {16, 2}, piece}),
       [piece](const auto& h) { EXPECT_EQ(h.FlashSnapshot(), WithFlash(0x20F0, piece)); }},
      {"PutDataAcrossAPageIsRefused", kBootLoader, 0xF4, Join({Le32(0x20F8), {16, 2}, piece}),
       Join({Le32(0x20F8), {0, 2}}), unchanged},
      {"PutDataIntoUnerasedFlashIsRefused", kBootLoader, 0xF4, Join({Le32(0x0000), {16, 2}, Bytes(16, 0xFF)}),
       Join({Le32(0x0000), {0, 2}}), unchanged},
      {"PutDataOfAnotherSizeThanItsCount", kBootLoader, 0xF4, Join({Le32(0x2010), {17, 2}, piece}),
       std::nullopt, unchanged},
      {"PutDataOfFiftyThreeAtAPageStart", kBootLoader, 0xF4, Join({Le32(0x2100), {53, 2}, Pattern(53, 1)}),
       Join({Le32(0x2100), {53, 2}, Pattern(53, 1)}),
       [](const auto& h) { EXPECT_EQ(h.FlashSnapshot(), WithFlash(0x2100, Pattern(53, 1))); }},
      {"PutDataInAnotherMode", kBootLoader, 0xF4, Join({Le32(0x2010), {16, 1}, piece}), std::nullopt,
       unchanged},
      {"GetData",
       kBootLoader,
       0xF5,
       Join({Le32(0x0100), {54}}),
       Join({Le32(0x0100), {54}, Slice(flash, 0x100, 54)}),
       {}},
      {"GetDataUpToTheFlashEnd",
       kBootLoader,
       0xF5,
       Join({Le32(0x1FFF6), {54}}),
       Join({Le32(0x1FFF6), {10}, Bytes(10, 0xFF)}),
       {}},
      {"GetDataOfNothing", kBootLoader, 0xF5, Join({Le32(0x0100), {0}}), Join({Le32(0x0100), {0}}), {}},
      {"GetDataOfMoreThanFiftyFour", kBootLoader, 0xF5, Join({Le32(0x0100), {55}}), Bytes{}, {}},
      {"LockUI", kBootLoader, 0xF6, {0x05}, Bytes{0x05}, [](const auto& h) { EXPECT_EQ(h.LockTime(), 5); }},
      {"ResetCPURunsTheValidFirmware",
       kBootLoader,
       0xF7,
       {0x00},
       Bytes{},
       [](const auto& h) {
         EXPECT_EQ(h.Restarts(), 1u);
         EXPECT_EQ(h.State(), sim::THandheldState::hsFirmware);
         // Code 0 restarts the handheld and keeps the EEPROM; only the configured reset code in
         // the next case wipes it to 0xFF.
         EXPECT_EQ(h.EEPromSnapshot(), SampleEEProm());
       }},
      {"ResetCPUWithTheEEPromCodeClearsTheEEProm",
       kBootLoader,
       0xF7,
       {sim::TWirelessHandheldConfig::kDefaultResetEEPromCode},
       Bytes{},
       [](const auto& h) {
         EXPECT_EQ(h.Restarts(), 1u);
         EXPECT_EQ(h.EEPromSnapshot(), Bytes(SampleEEProm().size(), 0xFF));
       }},
      {"ResetCPUWithAnotherCodeIsRefused",
       kBootLoader,
       0xF7,
       {0x01},
       Bytes{0x00},
       [](const auto& h) {
         EXPECT_EQ(h.Restarts(), 0u);
         // A refused reset leaves the handheld where it was, with no restart counted.
         EXPECT_EQ(h.State(), sim::THandheldState::hsBootLoader);
       }},
      {"FirmwareCommandIsNotAnswered", kBootLoader, 0xE1, {}, std::nullopt, {}},
      {"MACAddrIsTheFirmwaresBusiness", kBootLoader, 0xF8, {}, std::nullopt, {}},
  };
}

class HandheldCommands : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(HandheldCommands, TravelThroughTheTunnelAndChangeTheHandheld) {
  const TCommandCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto tunnel = Wireless(f, c.Address, c.Header, c.Payload);
  // A missing answer is accepted only after an acknowledgement and a completion with status 1. A
  // command that stays unanswered is thereby still shown to have reached the handheld.
  EXPECT_EQ(HandheldAnswer(tunnel, c.Address, c.Header), c.Answer);
  const auto handheld = f.Corvane().Handheld(c.Address);
  ASSERT_TRUE(handheld);
  if (c.Check) c.Check(*handheld);
}

INSTANTIATE_TEST_SUITE_P(Firmware, HandheldCommands, ::testing::ValuesIn(FirmwareCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });
INSTANTIATE_TEST_SUITE_P(BootLoader, HandheldCommands, ::testing::ValuesIn(BootLoaderCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- The tunnel itself ----

TEST(WirelessTunnel, AnAddressNobodyHasIsAcknowledgedButNotDelivered) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto tunnel = Wireless(f, 0x0077, 0xE1, {});
  ASSERT_TRUE(tunnel.Acknowledgement);
  EXPECT_EQ(tunnel.Acknowledgement->Header, 0x04);
  EXPECT_EQ(tunnel.Acknowledgement->Data, simtest::Acknowledgement(0x0077, 0xE1));
  ASSERT_EQ(tunnel.After.size(), 1u);
  EXPECT_EQ(tunnel.After[0].Header, 0x06);
  // Status 0 says that no handheld took the frame. The acknowledgement still carries 1, because it
  // comes before delivery is known.
  EXPECT_EQ(tunnel.After[0].Data, Bytes{0});
}

TEST(WirelessTunnel, AHandheldOutOfRangeIsNotReachedAndOneBroughtBackIs) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Held on to while detached, so that its MAC address can still be read and the same handheld
  // attached again.
  const auto handheld = f.Corvane().Handheld(kFirmware);
  f.Corvane().DetachHandheld(kFirmware);
  auto tunnel = Wireless(f, kFirmware, 0xF9, {0x34, 0x12});
  ASSERT_EQ(tunnel.After.size(), 1u);
  EXPECT_EQ(tunnel.After[0].Data, Bytes{0});
  EXPECT_EQ(handheld->MACAddr(), 0x4A01);

  f.Corvane().AttachHandheld(handheld);
  tunnel = Wireless(f, kFirmware, 0xF9, {0x34, 0x12});
  EXPECT_EQ(HandheldAnswer(tunnel, kFirmware, 0xF9), (Bytes{0x34, 0x12}));
}

TEST(WirelessTunnel, ARequestWithoutAddressAndHeaderIsNotAnsweredAndTheLongestIsCarried) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Two bytes hold the address but no header, so there is nothing to acknowledge.
  ASSERT_TRUE(f.Send(0x03, {0x01, 0x00}));
  EXPECT_TRUE(f.Pending().empty());
  // 59 payload bytes make a full report; the EEPROM write takes 2 + 48 of them at most, so this
  // one is acknowledged and delivered but not answered.
  const auto tunnel = Wireless(f, kFirmware, 0xE5, Pattern(59, 3));
  EXPECT_EQ(HandheldAnswer(tunnel, kFirmware, 0xE5), std::nullopt);
  // The two-byte request was exchange 0 and the marker sent by Pending exchange 1, which makes
  // this one 2. Its length is 59 payload bytes, 3 for address and header, and 2 more: 64.
  EXPECT_EQ(f.Corvane().Exchanges()[2].Length(), 64);
}

TEST(WirelessTunnel, IsTakenOnlyInProgramMode) {
  sim::TSimulatedCorvaneConfig config;
  // It is the Corvane that runs its boot loader here, not the handheld. The request must then
  // bring no report and leave the MAC address at its starting value.
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kFirmware, 0xF9, {0x34, 0x12})));
  EXPECT_TRUE(f.Pending().empty());
  EXPECT_EQ(f.Station().Handhelds[0]->MACAddr(), 0x4A01);
}

TEST(WirelessTunnel, HandheldsComeFromTheConfiguration) {
  sim::TSimulatedCorvaneConfig config;
  sim::TWirelessHandheldConfig handheld;
  handheld.NetworkAddress = 0x1234;
  handheld.MACAddr = 0xBEEF;
  handheld.InBootLoader = true;
  handheld.FlashSize = 0x8000 + 100;  // rounded down to whole sectors
  handheld.ResourceOffset = 0x6000;
  handheld.Flash = {};
  config.Handhelds = {handheld};
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  ASSERT_EQ(f.Station().Handhelds.size(), 1u);
  // The configured list replaces the default handhelds, so 0x0001 no longer exists.
  EXPECT_FALSE(f.Corvane().Handheld(kFirmware));
  // 0x8000 + 100 bytes hold eight whole sectors of 0x1000, hence the size 0x8000. The last byte is
  // 0 because an empty flash has no valid firmware.
  EXPECT_EQ(HandheldAnswer(Wireless(f, 0x1234, 0xF0, {}), 0x1234, 0xF0),
            Join({Le32(0x8000), Le32(0x6000), {0x00}}));
  EXPECT_EQ(f.Station().Handhelds[0]->FlashSnapshot(), Bytes(0x8000, 0xFF));
}

// ---- A whole update of a handheld through its boot loader ----

TEST(HandheldUpdate, EraseWriteVerifyReadBackAndRestartIntoTheNewFirmware) {
  sim::TSimulatedCorvaneConfig config;
  // Index 1 is the handheld at kBootLoader.
  config.Handhelds[1].Flash = {};  // no firmware: the boot loader stays
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  const auto handheld = f.Corvane().Handheld(kBootLoader);
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF0, {}), kBootLoader, 0xF0),
            Join({Le32(0x20000), Le32(0x18000), {0x00}}));

  const Bytes image = Pattern(0x1400, 0x5C);  // one sector and a piece of the next
  // Visits sectors 0x0000 and 0x1000, the two that the image touches. Erasing comes before writing
  // because the boot loader refuses to write into flash that is not erased.
  for (std::uint32_t sector = 0; sector < image.size(); sector += 0x1000) {
    EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF1, Le32(sector)), kBootLoader, 0xF1), Le32(sector));
    EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF3, Le32(sector)), kBootLoader, 0xF3),
              Join({Le32(sector), {0x01}}));
  }
  // Pieces of at most 53 bytes that never cross a page.
  std::size_t pos = 0;
  while (pos < image.size()) {
    // Limits a piece to what is left of its page. After four pieces of 53 the position is 212 and
    // the page ends at 256, so the fifth piece has 44 bytes and the next starts on the new page.
    const std::size_t pageEnd = (pos / 256 + 1) * 256;
    const std::size_t n = std::min({std::size_t{53}, pageEnd - pos, image.size() - pos});
    const Bytes piece = Slice(image, pos, n);
    const Bytes payload =
        Join({Le32(static_cast<std::uint32_t>(pos)), {static_cast<std::uint8_t>(n), 2}, piece});
    // With mode 2 a complete write answers with the payload itself. The first piece that differs
    // ends the test, and its position is printed.
    ASSERT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF4, payload), kBootLoader, 0xF4), payload) << pos;
    pos += n;
  }
  for (std::uint32_t sector = 0; sector < image.size(); sector += 0x1000) {
    EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF2, VerifyPayload(sector, image, sector)),
                             kBootLoader, 0xF2),
              Join({Le32(sector), {0xFF}}));
  }
  // The image ends at 0x1400, so a read of 54 bytes from 0x13F0 returns its last 16 bytes and then
  // 38 erased ones.
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF5, Join({Le32(0x13F0), {54}})), kBootLoader, 0xF5),
            Join({Le32(0x13F0), {54}, Slice(image, 0x13F0, 16), Bytes(38, 0xFF)}));
  EXPECT_EQ(Slice(handheld->FlashSnapshot(), 0, image.size()), image);
  // This was 0 before the update. The reset below needs it to be 1, or the handheld would come
  // back in its boot loader.
  EXPECT_EQ(handheld->FlashInfo().Valid, 1);

  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF7, {0x00}), kBootLoader, 0xF7), Bytes{});
  EXPECT_EQ(handheld->State(), sim::THandheldState::hsFirmware);
  // The boot loader does not answer 0xF8, so the MAC address 0x4A02, low byte first, shows that
  // the firmware is running.
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF8, {}), kBootLoader, 0xF8), (Bytes{0x02, 0x4A}));
}

TEST(HandheldUpdate, AResetWithoutValidFirmwareComesBackInTheBootLoader) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto handheld = f.Corvane().Handheld(kBootLoader);
  // Losing the first sector is enough to make the sample firmware invalid, although the rest of
  // the flash is kept.
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF1, Le32(0)), kBootLoader, 0xF1), Le32(0));
  EXPECT_EQ(handheld->FlashInfo().Valid, 0);
  // The answer is the same as for a reset into valid firmware, so only the state shows where the
  // handheld ended up.
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF7, {0x00}), kBootLoader, 0xF7), Bytes{});
  EXPECT_EQ(handheld->Restarts(), 1u);
  EXPECT_EQ(handheld->State(), sim::THandheldState::hsBootLoader);
}

// ---- Device time ----

TEST(WirelessTime, EachWayTakesARadioFrame) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  sim::TLatencies latencies;
  latencies.RadioFrame = 60ms;
  f.Corvane().SetLatencies(latencies);
  const auto start = Clock::now();
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kFirmware, 0xF8, {})));
  const auto acknowledgement = f.Receive();
  // Each time is taken right after its report is read, so that it measures that report and not the
  // ones after it.
  const auto acknowledged = Clock::now() - start;
  const auto completion = f.Receive();
  const auto completed = Clock::now() - start;
  const auto data = f.Receive();
  const auto answered = Clock::now() - start;
  ASSERT_TRUE(acknowledgement && completion && data);
  EXPECT_EQ(acknowledgement->Header, 0x04);
  EXPECT_EQ(completion->Header, 0x06);
  EXPECT_EQ(data->Header, 0x05);
  // The acknowledgement comes before the first radio frame is over, the completion after one (60
  // ms) and the answer after two (120 ms). The last two have only lower limits, so a slow machine
  // cannot make them fail.
  EXPECT_LT(acknowledged, 60ms);
  EXPECT_GE(completed, 60ms);
  EXPECT_GE(answered, 120ms);
}

TEST(WirelessTime, AHandheldThatErasesAnswersLaterAndTakesNoFrameMeanwhile) {
  sim::TSimulatedCorvaneConfig config;
  config.Handhelds[1].SectorEraseTime = 300ms;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  const auto start = Clock::now();
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kBootLoader, 0xF1, Le32(0x1000))));
  // Sent without reading any report in between, so that it reaches the handheld during the erase.
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kBootLoader, 0xF0, {})));
  std::vector<simtest::TReply> reports;
  // Two acknowledgements, two completions and one data reply make five. The second request is not
  // delivered and so has no answer.
  while (reports.size() < 5) {
    const auto report = f.Receive();
    ASSERT_TRUE(report);
    reports.push_back(*report);
  }
  // The second request may be acknowledged before the first frame is out; the order of each kind of
  // report is fixed, and the erase's answer comes last.
  std::vector<Bytes> acknowledgements;
  std::vector<Bytes> completions;
  // Stops before the last report, which must be the erase's answer and is checked on its own
  // below.
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    (reports[i].Header == 0x04 ? acknowledgements : completions).push_back(reports[i].Data);
    EXPECT_TRUE(reports[i].Header == 0x04 || reports[i].Header == 0x06) << i;
  }
  EXPECT_EQ(acknowledgements, (std::vector<Bytes>{simtest::Acknowledgement(kBootLoader, 0xF1),
                                                  simtest::Acknowledgement(kBootLoader, 0xF0)}));
  EXPECT_EQ(completions, (std::vector<Bytes>{{1}, {0}}));  // the second frame came while it was busy
  EXPECT_EQ(reports[4].Header, 0x05);
  EXPECT_EQ(reports[4].Data, Join({{0x02, 0x00, 0xF1}, Le32(0x1000)}));
  EXPECT_GE(Clock::now() - start, 300ms);
}

TEST(WirelessTime, AHandheldIsOffTheRadioWhileItRestarts) {
  sim::TSimulatedCorvaneConfig config;
  config.Handhelds[1].StartupTime = 300ms;
  // Each try below then takes two radio frames.
  config.Corvane.Latencies.RadioFrame = 20ms;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  const auto handheld = f.Corvane().Handheld(kBootLoader);
  const auto start = Clock::now();
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF7, {0x00}), kBootLoader, 0xF7), Bytes{});
  // The reset is answered before the restart is over, so the handheld can be seen starting during
  // its 300 ms.
  EXPECT_EQ(handheld->State(), sim::THandheldState::hsStarting);
  // Ask until the handheld takes the frame again; it is back only after its start-up time.
  bool reached = false;
  // The limit of five seconds ends the loop if the handheld never comes back; the check on reached
  // then fails.
  while (!reached && Clock::now() - start < 5s) {
    const auto tunnel = Wireless(f, kBootLoader, 0xF8, {});
    ASSERT_FALSE(tunnel.After.empty());
    // The completion tells whether the frame was taken: status 0 while the handheld is off the
    // radio, 1 once it is back.
    reached = tunnel.After[0].Data == Bytes{1};
    if (!reached) {
      // A frame that was not taken ends with its completion, so nothing may follow it.
      ASSERT_EQ(tunnel.After.size(), 1u);
    }
  }
  EXPECT_TRUE(reached);
  // The clock was started before the reset was sent, so the time measured covers the whole
  // start-up and cannot be shorter.
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(handheld->State(), sim::THandheldState::hsFirmware);
}

}  // namespace
