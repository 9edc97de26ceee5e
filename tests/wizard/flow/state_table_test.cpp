// The wizard's pages and buttons in every state, and the road between them, against the simulated
// Corvane.
#include <algorithm>
#include <string>
#include <vector>

#include "station/device.h"
#include "tests/wizard/flow/flow_fixture.h"
#include "update/update_progress.h"

namespace flow_test {
namespace {

using messages::TMessage;
using messages::TMessageId;
using wizard::TButton;
using wizard::TPage;
using wizard::TTextId;

// The row's name also becomes the end of the test's name, so GoogleTest needs it unique and made
// of letters, digits and underscores only.
struct TRow {
  const char* name;
  TReach reach;
  TPage page;
  // Cancel, ReStart, Next, Close: shown, enabled, default, focused.
  const char* buttons;
  TTextId nextCaption;
  bool busy;
};

class StateTable : public FlowFixture, public ::testing::WithParamInterface<TRow> {};

TEST_P(StateTable, ShowsItsPageAndButtons) {
  const TRow& row = GetParam();
  Reach(row.reach);
  EXPECT_EQ(State().Page, row.page);
  EXPECT_EQ(Buttons(), row.buttons);
  EXPECT_EQ(State().NextCaption, row.nextCaption);
  // Being busy does not refuse it: CheckRunning is busy on the connection page, and its close must
  // still be accepted.
  EXPECT_EQ(State().Busy, row.busy);
  // Closing is refused on the update page only.
  EXPECT_EQ(flow->QueryClose().Accepted, row.page != TPage::pgUpdate);
}

using R = TReach;
// In "v--- -e-- v-df -e--" Cancel is shown but disabled, ReStart and Close are hidden though still
// enabled, and Next is disabled yet keeps the default and the focus. Busy is expected for the
// running check, not for the running update.
const std::vector<TRow> kRows = {
    {"Start", R::rsStart, TPage::pgIntroduction, "ve-- -e-- vedf -e--", TTextId::tiStart, false},
    {"Connection", R::rsConnection, TPage::pgConnection, "ve-- -e-- vedf -e--", TTextId::tiNext, false},
    {"CheckRunning", R::rsChecking, TPage::pgConnection, "v--- -e-- v-df -e--", TTextId::tiNext, true},
    {"Updating", R::rsUpdating, TPage::pgUpdate, "v--- -e-- v-df -e--", TTextId::tiNext, false},
    {"Success", R::rsSuccess, TPage::pgSuccess, "-e-- ve-- -e-- vedf", TTextId::tiNext, false},
    {"CheckFailed", R::rsCheckFailed, TPage::pgFail, "ve-- vedf -e-- -e--", TTextId::tiNext, false},
    {"UpdateFailed", R::rsUpdateFailed, TPage::pgFail, "ve-- vedf -e-- -e--", TTextId::tiNext, false},
    {"RestartedAfterSuccess", R::rsRestartedAfterSuccess, TPage::pgConnection, "ve-- -e-- vedf -e--",
     TTextId::tiNext, false},
    {"RestartedAfterFailure", R::rsRestartedAfterFailure, TPage::pgConnection, "ve-- -e-- vedf -e--",
     TTextId::tiNext, false},
};

INSTANTIATE_TEST_SUITE_P(Table, StateTable, ::testing::ValuesIn(kRows),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The pages the window was told to show, each once in the order they came.
std::vector<TPage> PagesShown(const std::vector<wizard::TWizardState>& aStates) {
  // Only the last page kept is compared, so a run of states on one page gives one entry, while a
  // page that comes back later is listed again: Connection, Fail, Connection stays three entries.
  // No states give an empty list.
  std::vector<TPage> pages;
  for (const wizard::TWizardState& state : aStates) {
    if (pages.empty() || pages.back() != state.Page) pages.push_back(state.Page);
  }
  return pages;
}

class Road : public FlowFixture {};

TEST_F(Road, AFullUpdateGoesFromStartenToTheSuccessPage) {
  auto corvane = PlugCorvane();
  NewFlow();
  flow->Press(TButton::btNext);
  flow->Press(TButton::btNext);
  ASSERT_EQ(PumpUntilTheEnd(), "success");

  EXPECT_EQ(PagesShown(view.States),
            (std::vector<TPage>{TPage::pgConnection, TPage::pgUpdate, TPage::pgSuccess}));
  std::vector<TMessageId> statuses;
  for (const wizard::TWizardState& state : view.States) {
    // States without a status are skipped and neighbours with the same Id count once; the
    // messages' arguments are not compared.
    if (state.Status && (statuses.empty() || statuses.back() != state.Status->Id))
      statuses.push_back(state.Status->Id);
  }
  EXPECT_EQ(statuses, (std::vector<TMessageId>{TMessageId::miProgrammingStarting, TMessageId::miPreparingData,
                                               TMessageId::miComputingWriteBuffer,
                                               TMessageId::miUpdatingFirmwareAndResources}));
  // The bar appears at 0, climbs, and has not reached 100 when the success page comes.
  const auto firstShown =
      std::find_if(view.States.begin(), view.States.end(),
                   [](const wizard::TWizardState& aState) { return aState.ProgressShown; });
  // Stops the test here when no state shows the bar, since the next line dereferences the
  // iterator.
  ASSERT_NE(firstShown, view.States.end());
  EXPECT_EQ(firstShown->ProgressPercent, 0);
  // Equal neighbours pass and a drop fails. The range runs to the last state, so the percentage
  // may not fall back on the success page either.
  EXPECT_TRUE(std::is_sorted(firstShown, view.States.end(), [](const auto& aOne, const auto& aOther) {
    return aOne.ProgressPercent < aOther.ProgressPercent;
  }));
  // Every value the 242 steps reach is shown, each once: a step that would leave the bar where it
  // is does not keep the update waiting for the window.
  std::vector<int> reached;
  for (int position = 0; position < 242; ++position) {
    const int percent = update::ProgressPercent(position, 242);
    // The 242 positions share fewer whole percentages, so neighbours with the same value are
    // folded into one.
    if (reached.empty() || reached.back() != percent) reached.push_back(percent);
  }
  std::vector<int> shown;
  // Nothing is folded here, so an extra state on the update page with an unchanged percentage
  // fails the comparison. The loop ends at the success page, whose states carry the last
  // percentage on and would add it again.
  for (auto state = firstShown; state != view.States.end() && state->Page == TPage::pgUpdate; ++state)
    shown.push_back(state->ProgressPercent);
  EXPECT_EQ(shown, reached);
  // The last write of the 242 a full update makes is announced at 241 of 242.
  EXPECT_EQ(State().ProgressPercent, update::ProgressPercent(241, 242));
  EXPECT_EQ(corvane.Tavik->VersionInfo().SoftwareVersion, 0x0104);
  EXPECT_EQ(corvane.Corvane->AutoInformFlags() & 8, 8u);
}

TEST_F(Road, AFailedUpdateShowsItsOneMessage) {
  Reach(R::rsUpdateFailed);
  EXPECT_EQ(State().Failure, (TMessage{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}}));
}

TEST_F(Road, RestartAfterAFailureRunsTheWholeCheckAgainWithAFreshStation) {
  Reach(R::rsRestartedAfterFailure);
  const station::TDevice* first = flow->Device();
  ASSERT_NE(first, nullptr);
  // The new Tavik has to be in place before the press, because the check that the press starts
  // must find one it can update.
  corvanes.front().Corvane->AttachTavik(std::make_shared<sim::TTavik>());
  flow->Press(TButton::btNext);
  EXPECT_TRUE(State().Busy);
  ASSERT_EQ(PumpUntilTheEnd(), "success");
  // A second identification happened for the second check.
  const auto exchanges = corvanes.front().Corvane->Exchanges();
  EXPECT_EQ(
      std::count_if(exchanges.begin(), exchanges.end(), [](const auto& e) { return e.Header() == 0x01; }), 2);
}

// The failure text stays what the check said until the next failure says something else.
TEST_F(Road, TheFailurePageKeepsItsTextWhenAFailureBringsNone) {
  NewFlow();
  flow->ShowFail({TMessageId::miNoTavik, {}});
  // miText without arguments brings nothing to show, so the earlier miNoTavik must stand.
  flow->ShowFail({TMessageId::miText, {}});
  EXPECT_EQ(State().Failure, (TMessage{TMessageId::miNoTavik, {}}));
}

struct TOptionCase {
  const char* name;
  std::uint16_t tavikVersion;
  bool sameVersion;
  bool firmwareOnly;
  TPage page;
  // The last status text on success, the failure text otherwise.
  TMessage message;
};

class UpdateOptions : public FlowFixture, public ::testing::WithParamInterface<TOptionCase> {};

TEST_P(UpdateOptions, ReachTheUpdate) {
  const TOptionCase& c = GetParam();
  PlugCorvane([&](sim::TSimulatedCorvaneConfig& aConfig) {
    aConfig.Tavik->Version.SoftwareVersion = c.tavikVersion;
    aConfig.Tavik->Image = sim::SampleTavikImage(c.tavikVersion);
  });
  NewFlow();
  // Both options are set before the check runs, since its outcome depends on them.
  flow->SetUpdateSameVersion(c.sameVersion);
  flow->SetFirmwareOnly(c.firmwareOnly);
  EXPECT_EQ(State().UpdateSameVersion, c.sameVersion);
  EXPECT_EQ(State().FirmwareOnly, c.firmwareOnly);
  RunCheck();
  const std::string end = PumpUntilTheEnd();
  EXPECT_EQ(State().Page, c.page) << end;
  // A success is judged by the status still standing at the end, a failure by its message, each
  // with its arguments.
  EXPECT_EQ(c.page == TPage::pgSuccess ? State().Status : State().Failure, c.message);
}

// The update brings V1.04, so 0x0103 is older, 0x0104 the same and 0x0105 newer. At the same
// version the firmware is left out unless asked for; with firmware only, the texts drop out too
// and nothing is left to write, hence miAlreadyUpToDate. The newer Tavik is refused even with the
// same-version option on.
const std::vector<TOptionCase> kOptionCases = {
    {"OlderVersionWritesAll",
     0x0103,
     false,
     false,
     TPage::pgSuccess,
     {TMessageId::miUpdatingFirmwareAndResources, {}}},
    {"SameVersionWritesTheTextsOnly",
     0x0104,
     false,
     false,
     TPage::pgSuccess,
     {TMessageId::miUpdatingResources, {}}},
    {"SameVersionAskedForWritesAll",
     0x0104,
     true,
     false,
     TPage::pgSuccess,
     {TMessageId::miUpdatingFirmwareAndResources, {}}},
    {"SameVersionFirmwareOnlyIsUpToDate",
     0x0104,
     false,
     true,
     TPage::pgFail,
     {TMessageId::miAlreadyUpToDate, {"V1.04"}}},
    {"NewerVersionIsRefused",
     0x0105,
     true,
     false,
     TPage::pgFail,
     {TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, UpdateOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
}  // namespace flow_test
