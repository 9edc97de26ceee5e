// Where the window comes back from its stored placement, and the run counter, as plain numbers: the
// stored values are whatever the user's file holds.
#include "wizard/flow/placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using wizard::TPoint;
using wizard::TRect;
using wizard::TSize;

// A 1920 × 1080 desktop whose panel takes the bottom 40 pixels, a second monitor right of it.
const TRect kPrimary{0, 0, 1920, 1040};
// Shares the edge x = 1920 with kPrimary, so a window can straddle both, and its available area
// ends 16 pixels higher, at 1024 instead of 1040.
const TRect kRight{1920, 0, 1280, 1024};
// The expected positions below are worked out from this window size, so changing it also shifts
// the cases written as plain numbers, such as {764, 386}.
constexpr int kW = 392;
constexpr int kH = 268;
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

struct TPlaceCase {
  const char* name;
  TRect wanted;
  std::vector<TRect> screens;  // available areas; the first is the primary one
  TPoint expected;
};

class KeepOnScreens : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(KeepOnScreens, PutsTheWindowWhereTheUserCanReachIt) {
  const TPlaceCase& c = GetParam();
  // The first screen doubles as the fallback for centring, so a case must list at least one:
  // front() on an empty vector is undefined.
  EXPECT_EQ(wizard::KeepOnScreens(c.wanted, c.screens, c.screens.front()), c.expected);
}

// Comes to {764, 386}: centred in the available 1040 rows, not in the full 1080 that the
// StoredPosition cases use.
const TPoint kCentred{(1920 - kW) / 2, (1040 - kH) / 2};

// A window showing on no screen is centred; one showing in part is moved just far enough to fit.
// At {1800, 950} it would reach 2192 and 1218, so it goes back to 1920 - 392 = 1528 and 1040 - 268
// = 772. Across two monitors the larger share decides: from 1800 to 2192, 120 columns lie on
// kPrimary and 272 on kRight, so it moves to 1920.
const std::vector<TPlaceCase> kPlaceCases = {
    {"WhollyVisibleStays", {30, 40, kW, kH}, {kPrimary}, {30, 40}},
    {"OnTheSecondMonitorStays", {2000, 100, kW, kH}, {kPrimary, kRight}, {2000, 100}},
    {"FarOffIsCentredOnThePrimary", {5000, 4000, kW, kH}, {kPrimary}, kCentred},
    {"OnAMonitorThatIsGoneIsCentred", {2000, 100, kW, kH}, {kPrimary}, kCentred},
    {"AboveAndLeftOfEverythingIsCentred", {-1000, -800, kW, kH}, {kPrimary}, {764, 386}},
    {"OnlyACornerShowingMovesInside", {1800, 950, kW, kH}, {kPrimary}, {1920 - kW, 1040 - kH}},
    {"BehindThePanelMovesUp", {100, 900, kW, kH}, {kPrimary}, {100, 1040 - kH}},
    {"HalfOffToTheLeftMovesRight", {-200, 300, kW, kH}, {kPrimary}, {0, 300}},
    {"TitleAboveTheTopMovesDown", {300, -20, kW, kH}, {kPrimary}, {300, 0}},
    {"AcrossTwoMonitorsGoesToTheOneShowingMore", {1800, 100, kW, kH}, {kPrimary, kRight}, {1920, 100}},
    {"JustTouchingTheEdgeIsNotShown", {1920, 0, kW, kH}, {kPrimary}, kCentred},
    {"LargerThanTheScreenShowsItsTopLeft", {50, 50, kW, kH}, {{0, 0, 320, 240}}, {0, 0}},
    {"ScreenNotAtTheOrigin",
     {-5000, 0, kW, kH},
     {{100, 50, 800, 600}},
     {100 + (800 - kW) / 2, 50 + (600 - kH) / 2}},
    // Stored values at the ends of int: the window's far edge lies beyond int.
    {"AtTheLargestIntIsCentred", {kMax, kMax, kW, kH}, {kPrimary}, kCentred},
    {"AtTheSmallestIntIsCentred", {kMin, kMin, kW, kH}, {kPrimary}, kCentred},
    {"AScreenAtTheEndOfInt",
     {kMax - 100, 0, kW, kH},
     {kPrimary, {kMax - 1000, 0, 1000, 1000}},
     {kMax - kW, 0}},
};

INSTANTIATE_TEST_SUITE_P(Table, KeepOnScreens, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The stored texts are left, top, width and height in that order; an empty one counts as not
// stored.
struct TStoredCase {
  const char* name;
  wizard::TStoredPlacement stored;
  TPoint expected;
};

class StoredPosition : public ::testing::TestWithParam<TStoredCase> {};

TEST_P(StoredPosition, TakesLeftAndTopOrCentres) {
  EXPECT_EQ(wizard::StoredPosition(GetParam().stored, {kW, kH}, {1920, 1080}), GetParam().expected);
}

// Left and top fall back separately: "links" with "12" centres only across, giving {764, 12}. A
// stored width or height matters only for centring, where it replaces the window's own. For 1925
// on 1920 columns, -5 / 2 gives -2. With the smallest int as width the difference is 2147485568,
// beyond int, hence the LL; its half, 1073742784, fits again.
const std::vector<TStoredCase> kStoredCases = {
    {"NothingStoredIsCentred", {}, {(1920 - kW) / 2, (1080 - kH) / 2}},
    {"LeftAndTopAreTaken", {"30", "40", "", ""}, {30, 40}},
    {"NotANumberReadsAsTheDefault", {"links", "12", "", ""}, {(1920 - kW) / 2, 12}},
    {"PartlyANumberIsNone", {"12abc", "1e3", "", ""}, {(1920 - kW) / 2, (1080 - kH) / 2}},
    {"SpacesAndSignsAreRead", {" +30 ", "-40", "", ""}, {30, -40}},
    {"WidthAndHeightOnlyCentre", {"", "", "1000", "80"}, {(1920 - 1000) / 2, (1080 - 80) / 2}},
    // The halving rounds toward zero, also for a window larger than the screen.
    {"LargerThanTheScreenRoundsTowardZero", {"", "", "1925", "1085"}, {-2, -2}},
    {"SmallestIntSizeDoesNotOverflow",
     {"", "", "-2147483648", "-2147483648"},
     {(1920 + 2147483648LL) / 2, (1080 + 2147483648LL) / 2}},
    {"LargestIntSize",
     {"", "", "2147483647", "2147483647"},
     {(1920 - 2147483647LL) / 2, (1080 - 2147483647LL) / 2}},
    {"LargestIntPosition", {"2147483647", "2147483647", "", ""}, {kMax, kMax}},
    {"BeyondIntIsNoNumber", {"2147483648", "-2147483649", "", ""}, {(1920 - kW) / 2, (1080 - kH) / 2}},
};

INSTANTIATE_TEST_SUITE_P(Table, StoredPosition, ::testing::ValuesIn(kStoredCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(StartPosition, IsTheDesignedOneWithoutAStore) {
  // Without any store the position is fixed, unlike an empty TStoredPlacement, which
  // StoredPosition centres.
  EXPECT_EQ(wizard::StartPosition(std::nullopt, {kW, kH}, {1920, 1080}, {kPrimary}, kPrimary),
            (TPoint{400, 201}));
}

TEST(StartPosition, KeepsTheStoredPositionOnTheScreens) {
  const wizard::TStoredPlacement stored{"2147483647", "2147483647", "", ""};
  // StoredPosition takes the largest int as it stands, so this passes only if the result is then
  // fitted to the screens. The top is 386, from the available area, not 406 from the full 1080
  // rows.
  EXPECT_EQ(wizard::StartPosition(stored, {kW, kH}, {1920, 1080}, {kPrimary}, kPrimary), kCentred);
  EXPECT_EQ(wizard::StartPosition(wizard::TStoredPlacement{"30", "40", "", ""}, {kW, kH}, {1920, 1080},
                                  {kPrimary}, kPrimary),
            (TPoint{30, 40}));
}

struct TUsageCase {
  const char* name;
  const char* stored;
  int written;
};

class NextUsage : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(NextUsage, CountsOnAndStopsAtTheLargestInt) {
  EXPECT_EQ(wizard::NextUsage(GetParam().stored), GetParam().written);
}

// Overflow differs by sign: too large a count stays at the largest int, while one below the
// smallest int starts again at 1, like text that is no number. A negative count within int just
// goes up by one.
const std::vector<TUsageCase> kUsageCases = {
    {"FirstRun", "", 1},
    {"Counts", "41", 42},
    {"LastBeforeTheTop", "2147483646", kMax},
    {"AtTheTopStays", "2147483647", kMax},
    {"BeyondIntStaysAtTheTop", "99999999999", kMax},
    {"NotANumberStartsAgain", "viele", 1},
    {"NegativeCountsOn", "-5", -4},
    {"NegativeBeyondIntStartsAgain", "-99999999999", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, NextUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
