/*
 * Checks how a text setting becomes a lower limit for reply time-outs, and that applying the limit
 * does not shorten a time-out.
 */
#include "station/reply_time_out.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A null Setting stands for a setting that is not present.
struct TFloorCase {
  const char* Setting;
  std::uint32_t Floor;
};

class ReplyTimeOutFloorTest : public ::testing::TestWithParam<TFloorCase> {};

// Bad text gives 0, meaning no floor. 4294967796 is 2^32 + 500, so a value wrapped to 32 bits
// would wrongly pass as 500.
TEST_P(ReplyTimeOutFloorTest, ReadsWholeMillisecondsUpToAMinuteAndNothingElse) {
  EXPECT_EQ(station::ReplyTimeOutFloor(GetParam().Setting), GetParam().Floor)
      << (GetParam().Setting ? GetParam().Setting : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(Settings, ReplyTimeOutFloorTest,
                         ::testing::Values(TFloorCase{nullptr, 0}, TFloorCase{"", 0}, TFloorCase{"500", 500},
                                           TFloorCase{"0", 0}, TFloorCase{"60000", 60000},
                                           TFloorCase{"60001", 0}, TFloorCase{"99999", 0},
                                           TFloorCase{"4294967796", 0}, TFloorCase{"-500", 0},
                                           TFloorCase{"500ms", 0}, TFloorCase{" 500", 0},
                                           TFloorCase{"5e2", 0}));

// The largest value would expose an addition that wraps.
TEST(ReplyTimeOut, NeverShortensATimeOut) {
  for (const std::uint32_t timeOut : {1u, 100u, 500u, 2500u, 60001u, 0xFFFFFFFFu})
    EXPECT_GE(station::ReplyTimeOut(timeOut), timeOut);
}

}  // namespace
