// Escape, Enter, the double-click guard and the close policy, as the flow answers them.
#include <optional>
#include <string>
#include <vector>

#include "tests/wizard/flow/flow_fixture.h"
#include "wizard/flow/click_guard.h"

namespace flow_test {
namespace {

using wizard::TButton;
using wizard::TPage;
using R = TReach;

// What a key led to: the window closed, or the page shown afterwards (and whether the check runs).
struct TOutcome {
  bool closed;
  TPage page;
  bool busy;
};

struct TKeyCase {
  const char* name;
  R reach;
  // Where the user moved the focus first: a button, none of them (a check box), or left as it was.
  std::optional<std::optional<TButton>> focus;
  TOutcome outcome;
};

class KeyTest : public FlowFixture, public ::testing::WithParamInterface<TKeyCase> {
 protected:
  void ExpectOutcome(const TOutcome& aOutcome) {
    EXPECT_EQ(view.Closed, aOutcome.closed);
    EXPECT_EQ(State().Page, aOutcome.page);
    EXPECT_EQ(State().Busy, aOutcome.busy);
    // No key ever brings the notice about the running update: only the close box and signals do.
    EXPECT_TRUE(view.Notices.empty());
  }
};

class Escape : public KeyTest {};

TEST_P(Escape, PressesTheVisibleEnabledEscapeButton) {
  const TKeyCase& c = GetParam();
  Reach(c.reach);
  flow->Escape();
  ExpectOutcome(c.outcome);
}

const std::vector<TKeyCase> kEscapeCases = {
    {"OnTheIntroductionCancels", R::rsStart, std::nullopt, {true, TPage::pgIntroduction, false}},
    {"OnTheConnectionPageCancels", R::rsConnection, std::nullopt, {true, TPage::pgConnection, false}},
    {"WhileTheCheckRunsFindsNoButton", R::rsChecking, std::nullopt, {false, TPage::pgConnection, true}},
    {"DuringTheUpdateFindsNoButton", R::rsUpdating, std::nullopt, {false, TPage::pgUpdate, false}},
    {"OnTheSuccessPageCloses", R::rsSuccess, std::nullopt, {true, TPage::pgSuccess, false}},
    {"OnTheFailurePageCancels", R::rsCheckFailed, std::nullopt, {true, TPage::pgFail, false}},
};

INSTANTIATE_TEST_SUITE_P(Table, Escape, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class Enter : public KeyTest {};

TEST_P(Enter, PressesTheFocusedButtonAndTheDefaultOnlyWithoutOne) {
  const TKeyCase& c = GetParam();
  Reach(c.reach);
  if (c.focus) flow->FocusMoved(*c.focus);
  flow->Enter();
  ExpectOutcome(c.outcome);
}

const std::vector<TKeyCase> kEnterCases = {
    {"OnStartenGoesOn", R::rsStart, std::nullopt, {false, TPage::pgConnection, false}},
    {"OnCancelOnTheIntroductionCloses", R::rsStart, TButton::btCancel, {true, TPage::pgIntroduction, false}},
    {"OnACheckBoxPressesTheDefault",
     R::rsStart,
     std::optional<TButton>{},
     {false, TPage::pgConnection, false}},
    // The check would start the update here; Enter on "Abbrechen" must cancel instead.
    {"OnCancelOnTheConnectionPageCloses",
     R::rsConnection,
     TButton::btCancel,
     {true, TPage::pgConnection, false}},
    {"OnWeiterRunsTheCheck", R::rsConnection, std::nullopt, {false, TPage::pgConnection, true}},
    // "Weiter" keeps the focus while disabled: the key goes nowhere.
    {"DuringTheUpdateDoesNothing", R::rsUpdating, std::nullopt, {false, TPage::pgUpdate, false}},
    {"OnTheSuccessPageCloses", R::rsSuccess, std::nullopt, {true, TPage::pgSuccess, false}},
    {"OnErneutStartenRestarts", R::rsCheckFailed, std::nullopt, {false, TPage::pgConnection, false}},
    {"OnAbbrechenOnTheFailurePageCloses", R::rsCheckFailed, TButton::btCancel, {true, TPage::pgFail, false}},
    {"WithoutAFocusedButtonRestartsOnTheFailurePage",
     R::rsCheckFailed,
     std::optional<TButton>{},
     {false, TPage::pgConnection, false}},
};

INSTANTIATE_TEST_SUITE_P(Table, Enter, ::testing::ValuesIn(kEnterCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class Close : public FlowFixture {};

TEST_F(Close, IsAllowedOnEveryPageButTheUpdatePage) {
  NewFlow();
  for (TPage page :
       {TPage::pgIntroduction, TPage::pgConnection, TPage::pgUpdate, TPage::pgSuccess, TPage::pgFail}) {
    flow->ShowPage(page);
    const wizard::TCloseAnswer refused{false, wizard::TTextId::tiCloseRefused};
    EXPECT_EQ(flow->QueryClose(), page == TPage::pgUpdate ? refused : wizard::TCloseAnswer{});
  }
}

TEST_F(Close, DuringTheUpdateIsRefusedWithItsNoticeAndAllowedAfterIt) {
  Reach(R::rsUpdating);
  view.CloseWindow();
  EXPECT_FALSE(view.Closed);
  EXPECT_EQ(view.Notices, std::vector<wizard::TTextId>{wizard::TTextId::tiCloseRefused});
  EXPECT_FALSE(flow->ClosePending());
  ASSERT_EQ(PumpUntilTheEnd(), "success");
  ASSERT_TRUE(dispatcher.PumpUntil([&] { return !flow->UpdateRunning(); }));
  EXPECT_FALSE(view.Closed);
  view.CloseWindow();
  EXPECT_TRUE(view.Closed);
}

TEST_F(Close, AskedForFromOutsideDuringTheUpdateIsCarriedOutAtItsEnd) {
  Reach(R::rsUpdating);
  flow->RequestClose();
  EXPECT_FALSE(view.Closed);
  EXPECT_EQ(view.Notices.size(), 1u);
  EXPECT_TRUE(flow->ClosePending());
  ASSERT_TRUE(dispatcher.PumpUntil([&] { return view.Closed; }));
  EXPECT_EQ(State().Page, TPage::pgSuccess);
  // The Tavik is out of its boot mode by then, and shutdown no longer held off.
  EXPECT_FALSE(flow->UpdateRunning());
  EXPECT_EQ(inhibition.HeldCount(), 0);
}

TEST_F(Close, AskedForFromOutsideElsewhereClosesAtOnce) {
  Reach(R::rsConnection);
  flow->RequestClose();
  EXPECT_TRUE(view.Closed);
  EXPECT_FALSE(flow->ClosePending());
}

// One mouse button event, a page change, or time passing.
struct TStep {
  enum class TKind { skMouse, skPageChange, skWait } kind;
  wizard::TMouseEvent mouse{};
  std::chrono::milliseconds wait{0};
  // For mouse events: whether the guard keeps it from the button.
  bool swallowed = false;
};

TStep Mouse(wizard::TMouseAction aAction, bool aOnButton, bool aDownAfter, bool aSwallowed) {
  return {TStep::TKind::skMouse, {aAction, aOnButton, aDownAfter, 400ms}, 0ms, aSwallowed};
}
TStep Press(bool aSwallowed) {
  return Mouse(wizard::TMouseAction::maPress, true, true, aSwallowed);
}
TStep Release(bool aSwallowed) {
  return Mouse(wizard::TMouseAction::maRelease, true, false, aSwallowed);
}
TStep PageChange() {
  return {TStep::TKind::skPageChange};
}
TStep Wait(std::chrono::milliseconds aTime) {
  return {TStep::TKind::skWait, {}, aTime};
}

struct TGuardCase {
  const char* name;
  std::vector<TStep> steps;
};

class ClickGuard : public ::testing::TestWithParam<TGuardCase> {};

TEST_P(ClickGuard, KeepsClicksMeantForThePageBeforeFromTheButtons) {
  TFakeClock clock;
  wizard::TClickGuard guard(clock);
  int index = 0;
  for (const TStep& step : GetParam().steps) {
    switch (step.kind) {
      case TStep::TKind::skMouse:
        EXPECT_EQ(guard.Swallows(step.mouse), step.swallowed) << "step " << index;
        break;
      case TStep::TKind::skPageChange:
        guard.PageChanged();
        break;
      case TStep::TKind::skWait:
        clock.Advance(step.wait);
        break;
    }
    ++index;
  }
}

using A = wizard::TMouseAction;
const std::vector<TGuardCase> kGuardCases = {
    {"AClickBeforeAnyPageChangeGoesThrough", {Press(false), Release(false)}},
    // "Weiter" stands where "Starten" stood: the second click of the double-click lands on it.
    {"TheSecondClickOfADoubleClickIsKept",
     {Press(false), Release(false), PageChange(), Wait(150ms), Press(true),
      Mouse(A::maDoubleClick, true, true, true), Release(false)}},
    {"AClickAfterTheIntervalGoesThrough", {PageChange(), Wait(400ms), Press(false), Release(false)}},
    {"AClickJustInsideTheIntervalIsKept", {PageChange(), Wait(399ms), Press(true)}},
    {"BesideTheButtonsNothingIsKept", {PageChange(), Mouse(A::maPress, false, true, false)}},
    // The page changes under the held mouse button (say by Enter on the focused "Starten").
    {"AClickHeldOverAPageChangeIsKeptWhenLetGoLater",
     {Press(false), PageChange(), Wait(2000ms), Release(true), Press(false), Release(false)}},
    {"AHeldGestureEndsWhereverTheLastButtonComesUp",
     {Press(false), PageChange(), Wait(2000ms), Mouse(A::maRelease, false, false, false), Press(false)}},
    {"AGestureEndsOnlyWithItsLastButton",
     {Press(false), PageChange(), Wait(2000ms), Mouse(A::maRelease, false, true, false), Release(true)}},
};

INSTANTIATE_TEST_SUITE_P(Table, ClickGuard, ::testing::ValuesIn(kGuardCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

class GuardedFlow : public FlowFixture {};

TEST_F(GuardedFlow, ADoubleClickOnStartenDoesNotReachWeiter) {
  auto corvane = PlugCorvane();
  NewFlow();
  const wizard::TMouseEvent press{wizard::TMouseAction::maPress, true, true, 400ms};
  const wizard::TMouseEvent release{wizard::TMouseAction::maRelease, true, false, 400ms};
  // The first click presses "Starten".
  EXPECT_FALSE(flow->SwallowsMouse(press));
  EXPECT_FALSE(flow->SwallowsMouse(release));
  flow->Press(TButton::btNext);
  ASSERT_EQ(State().Page, TPage::pgConnection);
  // The second never reaches "Weiter": its release comes to a button that was not pressed.
  clock.Advance(100ms);
  EXPECT_TRUE(flow->SwallowsMouse(press));
  EXPECT_FALSE(flow->SwallowsMouse(release));
  // A deliberate click after the interval goes through.
  clock.Advance(400ms);
  EXPECT_FALSE(flow->SwallowsMouse(press));
  EXPECT_TRUE(corvane.Corvane->Exchanges().empty());
}

}  // namespace
}  // namespace flow_test
