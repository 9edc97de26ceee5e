// The checks the campaign relies on must see a broken flash when there is one.
#include "flash_invariant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/tavik/tavik_image.h"
#include "update/update_thread.h"

namespace {

using campaign::Bytes;

// Old: the sample V1.03 firmware in segments 0 to 12, nothing else. New: every segment of 0 to 247
// holds a pattern of its own.
campaign::TFlashVersions Versions() {
  campaign::TFlashVersions versions;
  versions.Before = sim::SampleTavikImage(0x0103);
  versions.After.assign(update::kFlashSize, 0xFF);
  // The at / 128 term keeps the pattern from repeating every 256 bytes: at * 7 alone gives 0 at
  // byte 0 and again at byte 256 (1792 modulo 256), while with the term byte 256 holds 2. Two
  // segments with equal content would hide a misplaced one.
  for (int at = 0; at < update::kFirmwareWindowSize; ++at)
    versions.After[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(at * 7 + at / 128);
  return versions;
}

void CopySegment(Bytes& aFlash, const Bytes& aFrom, int aSegment) {
  std::copy_n(aFrom.begin() + aSegment * update::kSegmentSize, update::kSegmentSize,
              aFlash.begin() + aSegment * update::kSegmentSize);
}

void BlankSegment(Bytes& aFlash, int aSegment) {
  // The fill has to be what update::SegmentEmpty takes for blank, or the cases that blank a table
  // segment would be judged as usable parts.
  std::fill_n(aFlash.begin() + aSegment * update::kSegmentSize, update::kSegmentSize, 0xFF);
}

struct TFlashCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* Name;
  // Builds the flash from the same two versions it is then judged against, so a case only states
  // how it departs from them.
  std::function<Bytes(const campaign::TFlashVersions&)> Flash;
  const char* Violated;  // the part named in the violation; null for none
};

class FlashInvariant : public ::testing::TestWithParam<TFlashCase> {};

TEST_P(FlashInvariant, SeesAUsablePartThatIsNeitherOldNorNew) {
  const campaign::TFlashVersions versions = Versions();
  const auto violation = campaign::FlashViolation(GetParam().Flash(versions), versions);
  if (!GetParam().Violated) {
    // The message is evaluated only when the expectation fails, so the empty optional of a passing
    // case is not dereferenced.
    EXPECT_FALSE(violation.has_value()) << *violation;
  } else {
    ASSERT_TRUE(violation.has_value());
    // rfind with position 0 can match at the very start only, which makes this a prefix test: the
    // text must begin with the name of the violated part.
    EXPECT_EQ(violation->rfind(GetParam().Violated, 0), 0u) << *violation;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashInvariant,
                         ::testing::Values(TFlashCase{"Old", [](const auto& v) { return v.Before; }, nullptr},
                                           TFlashCase{"New", [](const auto& v) { return v.After; }, nullptr},
                                           TFlashCase{"HalfWrittenBehindABlankResetVector",
                                                      [](const auto& v) {
                                                        // Segments 1 to 99 are new and 100 to 215 old, a
                                                        // mixture that passes only because segment 0 is
                                                        // blanked afterwards. The old flash holds nothing in
                                                        // segment 216, so the display texts are not judged
                                                        // either.
                                                        Bytes flash = v.Before;
                                                        for (int s = 1; s < 100; ++s)
                                                          CopySegment(flash, v.After, s);
                                                        BlankSegment(flash, 0);
                                                        return flash;
                                                      },
                                                      nullptr},
                                           TFlashCase{"NewResetVectorOverOneOldSegment",
                                                      [](const auto& v) {
                                                        // Segment 57 is blank in the old version, so this is
                                                        // a new firmware with one segment still unwritten.
                                                        // It matches neither version, although the reset
                                                        // vector is the new one.
                                                        Bytes flash = v.After;
                                                        CopySegment(flash, v.Before, 57);
                                                        return flash;
                                                      },
                                                      "firmware"},
                                           TFlashCase{"OldResetVectorOverOneNewSegment",
                                                      [](const auto& v) {
                                                        // The opposite mixture: against the old version just
                                                        // segment 200 differs, and one segment is enough.
                                                        Bytes flash = v.Before;
                                                        CopySegment(flash, v.After, 200);
                                                        return flash;
                                                      },
                                                      "firmware"},
                                           TFlashCase{"NewResourceTableOverAMissingTextSegment",
                                                      [](const auto& v) {
                                                        // The firmware part is completely new and passes
                                                        // first, so the violation can only come from the
                                                        // display texts, where segment 216 holds data and
                                                        // 230 does not.
                                                        Bytes flash = v.After;
                                                        BlankSegment(flash, 230);
                                                        return flash;
                                                      },
                                                      "display texts"},
                                           TFlashCase{"TextsHalfWrittenBehindABlankResourceTable",
                                                      [](const auto& v) {
                                                        // Segments 217 to 219 keep their new content while
                                                        // the rest of the texts is blank. Blanking 216 as
                                                        // well is what takes the part out of the judgement.
                                                        Bytes flash = v.After;
                                                        for (int s = 220; s < 248; ++s)
                                                          BlankSegment(flash, s);
                                                        BlankSegment(flash, 216);
                                                        return flash;
                                                      },
                                                      nullptr}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct TOrderCase {
  const char* Name;
  std::vector<std::uint8_t> Commits;
  // Blanks segment 0 in the final flash, so that the order check leaves the firmware part out.
  bool ResetVectorEndsBlank;
  bool Sound;
};

class CommitOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(CommitOrder, FindsASegmentWrittenAfterItsTableSegmentWasMadeUsable) {
  const TOrderCase& c = GetParam();
  // In the new version both table segments hold data, so both parts are judged unless the case
  // blanks one.
  Bytes flash = Versions().After;
  if (c.ResetVectorEndsBlank) BlankSegment(flash, 0);
  EXPECT_EQ(!campaign::CommitOrderViolation(c.Commits, flash).has_value(), c.Sound);
}

// In PlanOrder the last 216 is followed only by 0, which lies outside 216 to 247, and nothing
// follows the last 0. ResetVectorMadeUsableTooEarly fails because 7 comes after the last 0. In
// ResetVectorStillBlankAtTheEnd 7 and 9 also follow the only 0, but the blank segment 0 exempts
// the firmware, and neither number belongs to the display texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitOrder,
    ::testing::Values(TOrderCase{"PlanOrder", {0, 216, 7, 230, 3, 216, 0}, false, true},
                      TOrderCase{"ResetVectorRewrittenAfterALostReply", {0, 216, 7, 216, 0, 0}, false, true},
                      TOrderCase{"FirmwareSegmentAfterTheResetVector", {0, 216, 7, 216, 0, 9}, false, false},
                      TOrderCase{"TextSegmentAfterTheResourceTable", {0, 216, 7, 216, 230, 0}, false, false},
                      TOrderCase{"ResetVectorStillBlankAtTheEnd", {0, 216, 7, 9}, true, true},
                      TOrderCase{"ResetVectorMadeUsableTooEarly", {0, 216, 0, 7, 216}, false, false}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
