/*
 * Runs whole updates against a simulated Tavik and checks the flash contents, the order of the
 * segment writes and what the window was shown. A rig is built from a Tavik configuration; the
 * fake window carries the chosen options in and collects messages, percentages and the outcome
 * while the rig's Run drives the update. The random generator is shared state, so seeding it
 * before a run makes the shuffled segment order repeatable, and the fault tests rely on that to
 * aim at one segment or one exchange. The remaining tests check the segment plan, the rounding of
 * percentages and the version text on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "resources/program_version.h"
#include "station/tvx_codec.h"
#include "update/random.h"
#include "update_rig.h"

namespace {

using wizardtest::Bytes;
using wizardtest::TFakeWindow;
using wizardtest::TUpdateRig;

// Walks the whole firmware window, so the image must cover all of it; a segment adds one when
// SegmentEmpty denies it.
int NonEmptySegments(const Bytes& aImage) {
  int count = 0;
  for (int s = 0; s < update::kFirmwareWindowSize / update::kSegmentSize; ++s)
    count += !update::SegmentEmpty(aImage, s);
  return count;
}

// One scenario: the Tavik's starting condition and the window's options first, then what must come
// out. The segments field counts the non-empty segments of the new image, not the log entries,
// which also hold the clearing of the table segments.
struct TSuccessCase {
  const char* name;
  std::uint16_t tavikVersion;
  bool bootModeOnly;
  bool sameVersion;
  bool firmwareOnly;
  bool firmwareWritten;
  bool resourcesWritten;
  int segments;
  const char* status;
};

class UpdateSucceeds : public ::testing::TestWithParam<TSuccessCase> {};

TEST_P(UpdateSucceeds, WritesThePlanWithTheTableSegmentsLastAndLeavesTheExpectedFlash) {
  const TSuccessCase& c = GetParam();
  sim::TTavikConfig tavik = wizardtest::TavikRunning(c.tavikVersion);
  // Blanks the start of the image, where the reset vectors lie, so that the Tavik has no firmware
  // to start and sits in its boot loader. This has to come before the rig is built from the
  // configuration.
  if (c.bootModeOnly) std::fill_n(tavik.Image.begin(), 128, 0xFF);
  TUpdateRig rig(tavik);
  TFakeWindow window;
  window.sameVersion = c.sameVersion;
  window.firmwareOnly = c.firmwareOnly;
  update::SeedRandom(1234);
  rig.Run(window);

  // The result is an optional, so a run that never reported an outcome fails here just as a
  // reported failure does.
  ASSERT_EQ(window.succeeded, std::optional<bool>(true)) << window.error;
  EXPECT_NE(std::find(window.messages.begin(), window.messages.end(), c.status), window.messages.end());

  const Bytes newImage = wizardtest::ExpectedNewImage(c.firmwareWritten, c.resourcesWritten);
  // Checks the table's own number against the image before it is used below as a count and as a
  // loop limit.
  ASSERT_EQ(NonEmptySegments(newImage), c.segments);
  EXPECT_EQ(rig.station.Tavik->FlashSnapshot(), wizardtest::FlashAfter(rig.flashBefore, newImage));

  // The table segments are cleared first and written last; everything else once, in between.
  const std::vector<std::uint8_t> log = rig.station.Tavik->CommitLog();
  // The clearing goes 0, 216 and the final writing 216, 0, so segment 0 is the first to go blank
  // and the last to come back. An update broken off in between therefore leaves it blank.
  std::vector<std::uint8_t> head, tail;
  if (c.firmwareWritten) head.push_back(0);
  if (c.resourcesWritten) head.push_back(216);
  if (c.resourcesWritten) tail.push_back(216);
  if (c.firmwareWritten) tail.push_back(0);
  // A full update gives 2 clears and 242 writes, 244 entries; resources alone give 1 + 26 = 27. It
  // must be an ASSERT because the iterator arithmetic below relies on the log being at least this
  // long.
  ASSERT_EQ(log.size(), head.size() + c.segments);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), log.begin()));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), log.end() - static_cast<long>(tail.size())));
  // Past the clears the log has exactly c.segments entries; as many distinct numbers among them
  // means that no segment was written twice.
  const std::set<std::uint8_t> distinct(log.begin() + static_cast<long>(head.size()), log.end());
  EXPECT_EQ(static_cast<int>(distinct.size()), c.segments);
  // With resources alone, segment 0 must be neither cleared nor written, so the installed firmware
  // stays startable.
  if (!c.firmwareWritten) {
    EXPECT_EQ(std::count(log.begin(), log.end(), 0), 0);
  }

  // The bar: 0 at the start, then the share done before each write; before the last write it never
  // shows 100 (with many segments rounding may show it for the last one).
  ASSERT_EQ(static_cast<int>(window.percents.size()), 1 + c.segments);
  // Entry 0 is the starting value, so the value shown before write i sits at 1 + i.
  for (int i = 0; i < c.segments; ++i)
    EXPECT_EQ(window.percents[1 + i], update::ProgressPercent(i, c.segments));
  // The last value is left out because it may round up: with 216 segments 215/216 is 99.54 and
  // shows 100, while the one before it, 214/216, is 99.07 and shows 99.
  EXPECT_LT(*std::max_element(window.percents.begin(), window.percents.end() - 1), 100);
  EXPECT_EQ(rig.station.Tavik->State(), sim::TTavikState::tsFirmware);
}

// The carried software is V1.04, so 0x0104 is the same version and 0x0103 an older one. Firmware
// fills 216 segments and resources 26, hence 242 for both. The newer 0x0105 is accepted here only
// because that Tavik is in boot mode. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, UpdateSucceeds,
    ::testing::Values(TSuccessCase{"ResourcesOnlyForTheSameVersion", 0x0104, false, false, false, false, true,
                                   26, "Aktualisieren der Resourcen..."},
                      TSuccessCase{"FullUpdateOfAnOlderTavik", 0x0103, false, false, false, true, true, 242,
                                   "Aktualisieren der Firmware und der Resourcen..."},
                      TSuccessCase{"FirmwareOnly", 0x0103, false, false, true, true, false, 216,
                                   "Aktualisieren der Firmware und der Resourcen..."},
                      TSuccessCase{"SameVersionWrittenAgain", 0x0104, false, true, false, true, true, 242,
                                   "Aktualisieren der Firmware und der Resourcen..."},
                      TSuccessCase{"TavikOnlyInBootMode", 0x0105, true, false, false, true, true, 242,
                                   "Aktualisieren der Firmware und der Resourcen..."},
                      // The firmware, and only it, whatever the version; segment 216 is never cleared.
                      TSuccessCase{"TavikOnlyInBootModeFirmwareOnly", 0x0105, true, false, true, true, false,
                                   216, "Aktualisieren der Firmware und der Resourcen..."}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// One combination of version and options that must stop the update before its first write, with
// the exact text shown for it.
struct TRefusalCase {
  const char* name;
  std::uint16_t tavikVersion;
  bool sameVersion;
  bool firmwareOnly;
  const char* error;
};

class UpdateRefused : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(UpdateRefused, EndsOnTheFailurePageWithoutTouchingTheFlashAndLeavesTestMode) {
  const TRefusalCase& c = GetParam();
  TUpdateRig rig(wizardtest::TavikRunning(c.tavikVersion));
  TFakeWindow window;
  window.sameVersion = c.sameVersion;
  window.firmwareOnly = c.firmwareOnly;
  rig.Run(window);
  EXPECT_EQ(window.succeeded, std::optional<bool>(false));
  EXPECT_EQ(window.error, c.error);
  // The log records clears as well as writes, so an empty one shows that not even the table
  // segments were blanked.
  EXPECT_TRUE(rig.station.Tavik->CommitLog().empty());
  EXPECT_EQ(rig.station.Tavik->State(), sim::TTavikState::tsFirmware);
}

// A Tavik running newer software is refused outright. For the same version, resources alone would
// normally be written, but firmwareOnly rules those out and sameVersion is not set, so nothing is
// left to do.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, UpdateRefused,
    ::testing::Values(
        TRefusalCase{"NewerTavik", 0x0105, false, false,
                     "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik "
                     "neuer (V1.05) ist als die verfügbare (V1.04) Software!"},
        TRefusalCase{"SameVersionFirmwareOnly", 0x0104, false, true,
                     "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.04). Eine "
                     "Aktualisierung ist daher nicht notwendig!"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(UpdateFails, NoTavikOnTheFeedbackSocket) {
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  // Detached after the rig is built but before the run, so the update meets a Corvane with no
  // Tavik behind it.
  rig.station.Corvane->AttachTavik(nullptr);
  TFakeWindow window;
  rig.Run(window);
  EXPECT_EQ(window.error,
            "Die Aktualisierung konnte nicht begonnen werden, da die Tavik nicht antwortet oder nicht "
            "angeschlossen "
            "ist!");
}

TEST(UpdateFails, ASegmentFailingTwiceNamesTheCountOfSegmentsTakenAndBootModeIsStillLeft) {
  const Bytes newImage = wizardtest::ExpectedNewImage(true, true);
  // Computes in advance the plan that the run will draw from the same seed, to learn which segment
  // it will write first.
  update::SeedRandom(77);
  const std::vector<int> plan = update::MakeSegmentPlan(newImage);
  TUpdateRig rig(wizardtest::TavikRunning(0x0103));
  // Two refusals use up the first attempt and its repeat; a single one would not bring out the
  // failure.
  rig.station.Tavik->RefuseBlock(static_cast<std::uint8_t>(plan.front()), 2);
  TFakeWindow window;
  // Making the plan above has moved the generator on, so it is seeded again; otherwise the run
  // would shuffle differently and the refused segment would turn up somewhere later.
  update::SeedRandom(77);
  rig.Run(window);
  // The number is how many segments had been taken, not which one failed: the very first write
  // fails, so it is 0 whatever plan.front() is.
  EXPECT_EQ(window.error, "Fehler beim Schreiben von Segment 0!");
  // Only the two table segments were cleared; nothing after the failing segment was written.
  EXPECT_EQ(rig.station.Tavik->CommitLog(), (std::vector<std::uint8_t>{0, 216}));
  // Boot mode was left; with its reset vectors blank the Tavik comes back in its boot loader.
  EXPECT_EQ(rig.station.Tavik->State(), sim::TTavikState::tsBootMode);
}

// The exchange index of the aOccurrence-th Tavik frame aFrame in a run of the same update.
std::uint64_t ExchangeOfFrame(const std::vector<sim::TExchangeRecord>& aLog,
                              std::span<const std::uint8_t> aFrame, int aOccurrence) {
  for (const auto& record : aLog) {
    const auto data = record.Data();
    // The countdown stands last in the condition, so it moves only on a matching frame: 0 picks
    // the first match, 1 the second.
    if (record.Header() == station::tvx::kTunnelReportHeader && data.size() == aFrame.size() &&
        std::equal(data.begin(), data.end(), aFrame.begin()) && aOccurrence-- == 0) {
      return record.Index;
    }
  }
  // Throwing makes the test fail here, instead of placing a fault at a meaningless index.
  throw std::runtime_error("frame not in the log");
}

// Performs an undisturbed update and returns its exchanges by value, as the rig dies with this
// function. The seed and version must equal those of the run that is to be disturbed; only then do
// both go through the same exchanges up to the injected fault.
std::vector<sim::TExchangeRecord> ReferenceRun(std::uint16_t aVersion) {
  TUpdateRig rig(wizardtest::TavikRunning(aVersion));
  TFakeWindow window;
  update::SeedRandom(5);
  rig.Run(window);
  return rig.station.Corvane->Exchanges();
}

TEST(UpdateFails, BootModeNotConfirmedAfterTwoTries) {
  const auto reference = ReferenceRun(0x0104);
  const std::uint64_t first = ExchangeOfFrame(reference, station::tvx::kEnterBootModeFrame, 0);
  TUpdateRig rig(wizardtest::TavikRunning(0x0104));
  rig.station.Corvane->InjectFault({sim::TFaultKind::fkDrop, first});
  // The second try follows as the very next exchange, so dropping first and first + 1 defeats
  // both.
  rig.station.Corvane->InjectFault({sim::TFaultKind::fkDrop, first + 1});
  TFakeWindow window;
  update::SeedRandom(5);
  rig.Run(window);
  EXPECT_EQ(window.error, "Der BootModus konnte nicht initialisiert werden!");
  EXPECT_TRUE(rig.station.Tavik->CommitLog().empty());
}

TEST(UpdateFails, LeavingBootModeFailsAfterAGoodWrite) {
  const auto reference = ReferenceRun(0x0104);
  const std::uint64_t exit = ExchangeOfFrame(reference, station::tvx::kExitBootModeFrame, 0);
  TUpdateRig rig(wizardtest::TavikRunning(0x0104));
  // Only the exchange that ends boot mode is lost, by which time the segments are already written.
  rig.station.Corvane->InjectFault({sim::TFaultKind::fkDrop, exit});
  TFakeWindow window;
  update::SeedRandom(5);
  rig.Run(window);
  EXPECT_EQ(window.error,
            "Fehler beim Beenden des Programmierroutine. Bitte stecken Sie Tavik ab und wieder an!");
  // The same version updates resources alone: segment 216 is cleared once and then 26 segments are
  // written, 27 entries in all.
  EXPECT_EQ(rig.station.Tavik->CommitLog().size(), 27u);
}

// The tail of the plan must not depend on the shuffle. Of 242 entries, index 239 holds segment 1,
// 240 holds 216 and 241 holds 0; the size is asserted first because the indices are counted back
// from it.
TEST(SegmentPlan, TheFirstInsertedSegmentIsTheLastOfTheShuffledOnesWhateverTheSeed) {
  const Bytes image = wizardtest::ExpectedNewImage(true, true);
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    update::SeedRandom(seed);
    const std::vector<int> plan = update::MakeSegmentPlan(image);
    ASSERT_EQ(plan.size(), 242u);
    EXPECT_EQ(plan[plan.size() - 3], 1);  // the lowest non-empty segment other than 0 and 216
    EXPECT_EQ(plan[plan.size() - 2], 216);
    EXPECT_EQ(plan.back(), 0);
  }
}

// Shows that the seed really reaches the shuffle; without this, a plan in fixed order would
// satisfy the test above.
TEST(SegmentPlan, ShufflesDifferentlyForDifferentSeeds) {
  const Bytes image = wizardtest::ExpectedNewImage(true, true);
  update::SeedRandom(1);
  const auto first = update::MakeSegmentPlan(image);
  update::SeedRandom(2);
  EXPECT_NE(update::MakeSegmentPlan(image), first);
}

// Eighths hit exact halves: 12.5 gives 12, 37.5 gives 38, 62.5 gives 62 and 87.5 gives 88.
// Rounding halves up would give 13 and 63 instead.
TEST(Progress, RoundsHalvesToTheEvenNeighbour) {
  const int expected[] = {0, 12, 25, 38, 50, 62, 75, 88};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(update::ProgressPercent(i, 8), expected[i]) << i;
  EXPECT_EQ(update::ProgressPercent(1, 200), 0);      // 0.5 -> 0
  EXPECT_EQ(update::ProgressPercent(3, 200), 2);      // 1.5 -> 2
  EXPECT_EQ(update::ProgressPercent(241, 242), 100);  // 99.59 -> 100, only reached by the last write
}

// The high byte is printed in hexadecimal without a leading zero, the low byte always with two
// digits: 0x01 and 0x04 give "1" and "04", 0x0A and 0xFE give "A" and "FE".
TEST(VersionText, ShowsHighByteThenBothNibblesInUpperCase) {
  EXPECT_EQ(update::VersionText(0x0104), "V1.04");
  EXPECT_EQ(update::VersionText(0x0AFE), "VA.FE");
  EXPECT_EQ(update::VersionText(0x1234), "V12.34");
}

// The programs, the Debian package and the installer are named by the Tavik software they carry.
TEST(VersionText, OfTheCarriedSoftwareIsTheProgramsVersion) {
  // kProgramVersion is written without the "V". The two constants are kept apart, so raising one
  // without the other fails here.
  EXPECT_EQ(update::VersionText(update::kCarriedSoftwareVersion),
            std::string("V") + resources::kProgramVersion);
}

}  // namespace
