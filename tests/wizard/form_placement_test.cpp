// Where the window comes back, and the run counter, from the stored placement.
#include "wizard/form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <limits>
#include <string>

#include "tests/wizard/form_fixture.h"

namespace {

struct TPlaceCase {
  const char* name;
  QRect wanted;
  std::vector<QRect> screens;  // available areas; the first is the primary one
  QPoint expected;
};

class KeepOnScreens : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(KeepOnScreens, PutsTheWindowWhereTheUserCanReachIt) {
  const TPlaceCase& c = GetParam();
  EXPECT_EQ(wizard::KeepOnScreens(c.wanted, c.screens, c.screens.front()), c.expected);
}

// A 1920 × 1080 desktop whose panel takes the bottom 40 pixels, a second monitor right of it.
const QRect kPrimary(0, 0, 1920, 1040);
const QRect kRight(1920, 0, 1280, 1024);
constexpr int kW = 392;
constexpr int kH = 268;

const std::vector<TPlaceCase> kPlaceCases = {
    {"WhollyVisibleStays", QRect(30, 40, kW, kH), {kPrimary}, QPoint(30, 40)},
    {"OnTheSecondMonitorStays", QRect(2000, 100, kW, kH), {kPrimary, kRight}, QPoint(2000, 100)},
    {"FarOffIsCentredOnThePrimary",
     QRect(5000, 4000, kW, kH),
     {kPrimary},
     QPoint((1920 - kW) / 2, (1040 - kH) / 2)},
    {"OnAMonitorThatIsGoneIsCentred",
     QRect(2000, 100, kW, kH),
     {kPrimary},
     QPoint((1920 - kW) / 2, (1040 - kH) / 2)},
    {"AboveAndLeftOfEverythingIsCentred", QRect(-1000, -800, kW, kH), {kPrimary}, QPoint(764, 386)},
    {"OnlyACornerShowingMovesInside", QRect(1800, 950, kW, kH), {kPrimary}, QPoint(1920 - kW, 1040 - kH)},
    {"BehindThePanelMovesUp", QRect(100, 900, kW, kH), {kPrimary}, QPoint(100, 1040 - kH)},
    {"HalfOffToTheLeftMovesRight", QRect(-200, 300, kW, kH), {kPrimary}, QPoint(0, 300)},
    {"TitleAboveTheTopMovesDown", QRect(300, -20, kW, kH), {kPrimary}, QPoint(300, 0)},
    {"AcrossTwoMonitorsGoesToTheOneShowingMore",
     QRect(1800, 100, kW, kH),
     {kPrimary, kRight},
     QPoint(1920, 100)},
    {"JustTouchingTheEdgeIsNotShown",
     QRect(1920, 0, kW, kH),
     {kPrimary},
     QPoint((1920 - kW) / 2, (1040 - kH) / 2)},
    {"LargerThanTheScreenShowsItsTopLeft", QRect(50, 50, kW, kH), {QRect(0, 0, 320, 240)}, QPoint(0, 0)},
    {"ScreenNotAtTheOrigin",
     QRect(-5000, 0, kW, kH),
     {QRect(100, 50, 800, 600)},
     QPoint(100 + (800 - kW) / 2, 50 + (600 - kH) / 2)},
};

INSTANTIATE_TEST_SUITE_P(Table, KeepOnScreens, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct TUsageCase {
  const char* name;
  const char* stored;
  const char* written;
};

class UsageCount : public wizard_test::FormFixture, public ::testing::WithParamInterface<TUsageCase> {};

TEST_P(UsageCount, CountsOnAndStopsAtTheLargestInt) {
  const TUsageCase& c = GetParam();
  {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
    store.setValue("Forms/MainForm/Usage", c.stored);
  }
  NewForm().reset();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
  EXPECT_EQ(store.value("Forms/MainForm/Usage").toString().toStdString(), c.written);
}

const std::vector<TUsageCase> kUsageCases = {
    {"Counts", "41", "42"},
    {"LastBeforeTheTop", "2147483646", "2147483647"},
    {"AtTheTopStays", "2147483647", "2147483647"},
    {"BeyondIntStaysAtTheTop", "99999999999", "2147483647"},
    {"NotANumberStartsAgain", "viele", "1"},
};

INSTANTIATE_TEST_SUITE_P(Table, UsageCount, ::testing::ValuesIn(kUsageCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class StoredPlace : public wizard_test::FormFixture {};

TEST_F(StoredPlace, OffTheDesktopIsCentredAndACornerIsMovedInside) {
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
  store.setValue("Forms/MainForm/Left", "5000");
  store.setValue("Forms/MainForm/Top", "4000");
  store.sync();
  {
    auto form = NewForm();
    EXPECT_EQ(form->pos(), QPoint(primary.left() + (primary.width() - 392) / 2,
                                  primary.top() + (primary.height() - 268) / 2));
  }
  // Only a corner showing, without the buttons.
  store.setValue("Forms/MainForm/Left", QString::number(primary.right() - 100));
  store.setValue("Forms/MainForm/Top", QString::number(primary.bottom() - 100));
  store.sync();
  auto form = NewForm();
  EXPECT_EQ(form->pos(), QPoint(primary.right() + 1 - 392, primary.bottom() + 1 - 268));
}

}  // namespace
