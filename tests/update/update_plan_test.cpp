// The decisions an update takes before it writes anything, on their own: what the Tavik gets, and
// how many segments that is.
#include "update/update_plan.h"

#include <gtest/gtest.h>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "resources/carried_resources.h"
#include "update/update_thread.h"

namespace {

using update::TPlanOutcome;
using update::TTavikFound;

// One row of the decision table. What the Tavik reports and the two options go in, and the outcome
// decides which of the remaining fields are compared.
struct TPlanCase {
  const char* name;
  TTavikFound tavik;
  bool sameVersion;
  bool firmwareOnly;
  TPlanOutcome outcome;
  // These two flags and the segment count are checked for poWrite only; rows with another outcome
  // fill them with false and 0.
  bool firmware;
  bool resources;
  int segments;
  // Compared only when the outcome is not poWrite, so the writing rows leave it as {}.
  messages::TMessage message;
};

// Shared by the table and the TEST_F cases below. Those run without a parameter, so nothing in the
// fixture may call GetParam().
class UpdatePlan : public ::testing::TestWithParam<TPlanCase> {
 protected:
  // The resources have to be registered before they can be loaded by name. A failed load ends the
  // case here, since googletest skips the body after a fatal failure in SetUp.
  void SetUp() override {
    resources::RegisterCarriedResources();
    ASSERT_TRUE(update::LoadCarriedData(Request(), resources::kFirmwareResource, "DEU_ENG_FRA_IT"));
  }
  // Built anew for each plan from the fixture's containers, so lines a test changes in firmware
  // beforehand count in the plan it then asks for.
  update::TUpdateRequest Request(bool aSameVersion = false, bool aFirmwareOnly = false) {
    return {firmware, texts, aSameVersion, aFirmwareOnly};
  }
  containers::TStringContainer firmware{nullptr};
  containers::TBinaryContainer texts{nullptr};
};

TEST_P(UpdatePlan, DecidesFromTheVersionsAndTheOptions) {
  const TPlanCase& c = GetParam();
  const update::TUpdatePlan plan = update::PlanUpdate(c.tavik, Request(c.sameVersion, c.firmwareOnly));
  EXPECT_EQ(plan.Outcome, c.outcome);
  // The carried version is expected whatever the outcome, refusals included.
  EXPECT_EQ(plan.AvailableVersion, 0x0104);
  if (c.outcome != TPlanOutcome::poWrite) {
    EXPECT_EQ(plan.Message, c.message);
    return;
  }
  EXPECT_EQ(plan.WritesFirmware, c.firmware);
  EXPECT_EQ(plan.WritesResources, c.resources);
  EXPECT_EQ(plan.SegmentsToWrite, c.segments);
  // Counts the segments a second time, from the image itself, so that the announced number cannot
  // drift from what MakeSegmentPlan lists.
  EXPECT_EQ(static_cast<int>(update::MakeSegmentPlan(plan.Image).size()), c.segments);
}

using messages::TMessageId;
// The flag says whether the Tavik is in its boot loader. The high byte of a version is the number
// before the point: 0x0104 is shown as V1.04, and the other two lie one step to each side of it.
constexpr TTavikFound kBootMode{true, 0};
constexpr TTavikFound kOlder{false, 0x0103};
constexpr TTavikFound kSame{false, 0x0104};
constexpr TTavikFound kNewer{false, 0x0105};

// The counts add up: 216 segments for the firmware and 26 for the texts make 242. With 128-byte
// segments, 216 is also where the texts begin (0x6C00 / 128).
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePlan,
    ::testing::Values(
        TPlanCase{"Older", kOlder, false, false, TPlanOutcome::poWrite, true, true, 242, {}},
        TPlanCase{"OlderFirmwareOnly", kOlder, false, true, TPlanOutcome::poWrite, true, false, 216, {}},
        TPlanCase{"SameTextsOnly", kSame, false, false, TPlanOutcome::poWrite, false, true, 26, {}},
        TPlanCase{"SameAskedFor", kSame, true, false, TPlanOutcome::poWrite, true, true, 242, {}},
        TPlanCase{"SameFirmwareOnly",
                  kSame,
                  false,
                  true,
                  TPlanOutcome::poAlreadyUpToDate,
                  false,
                  false,
                  0,
                  {TMessageId::miAlreadyUpToDate, {"V1.04"}}},
        TPlanCase{"SameAskedForFirmwareOnly", kSame, true, true, TPlanOutcome::poWrite, true, false, 216, {}},
        TPlanCase{"Newer",
                  kNewer,
                  true,
                  false,
                  TPlanOutcome::poTavikNewer,
                  false,
                  false,
                  0,
                  {TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}}},
        // In its boot loader the Tavik gets the firmware, whatever it had.
        TPlanCase{"BootMode", kBootMode, false, false, TPlanOutcome::poWrite, true, true, 242, {}},
        TPlanCase{
            "BootModeFirmwareOnly", kBootMode, false, true, TPlanOutcome::poWrite, true, false, 216, {}}),
    [](const ::testing::TestParamInfo<TPlanCase>& aInfo) { return std::string(aInfo.param.name); });

// The record's address is 0x8000, past the window's end at 0x7C00, and the message names it with
// eight hex digits.
TEST_F(UpdatePlan, FirmwareTextThatGivesNoImageIsFoundBeforeAnythingIsWritten) {
  firmware.ClearLines();
  firmware.AddLine(":01800000007F");  // a byte beyond the firmware window
  const update::TUpdatePlan plan = update::PlanUpdate(kOlder, Request());
  EXPECT_EQ(plan.Outcome, TPlanOutcome::poImageFailed);
  EXPECT_EQ(plan.Message, (messages::TMessage{TMessageId::miAddressOutsideFlash, {"00008000"}}));
}

// An empty firmware text is no error in itself. Firmware only keeps the texts out, so the image
// has no segment to write, although the older version alone would call for an update.
TEST_F(UpdatePlan, NothingToWriteWhenTheImageStaysBlank) {
  firmware.ClearLines();
  const update::TUpdatePlan plan = update::PlanUpdate(kOlder, Request(false, true));
  EXPECT_EQ(plan.Outcome, TPlanOutcome::poNothingToWrite);
  EXPECT_EQ(plan.Message, (messages::TMessage{TMessageId::miNoUpdateNecessary, {}}));
}

// The resource table is cleared with what the firmware alone puts there, before the texts go over it.
TEST_F(UpdatePlan, ResourceTableIsClearedWithTheFirmwaresBytesThere) {
  // With the carried firmware unchanged, a full update and a texts-only one clear the table with
  // the same bytes.
  EXPECT_EQ(update::PlanUpdate(kOlder, Request()).ResourceTableClearing,
            update::PlanUpdate(kSame, Request()).ResourceTableClearing);
  firmware.AddLine(":016C000042D1");
  const update::TUpdatePlan plan = update::PlanUpdate(kOlder, Request());
  ASSERT_EQ(plan.Outcome, TPlanOutcome::poWrite);
  EXPECT_EQ(plan.ResourceTableClearing[0], 0x42);
  EXPECT_EQ(plan.ResourceTableClearing[1], 0xFF);
  EXPECT_NE(plan.Image[update::kResourceAddress], 0x42) << "the texts go over the firmware's byte";
  // Without the firmware the table is cleared blank.
  EXPECT_EQ(update::PlanUpdate(kSame, Request()).ResourceTableClearing[0], 0xFF);
}

}  // namespace
