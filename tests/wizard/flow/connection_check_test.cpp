// The check before an update as the flow runs it: off the window's thread, with the window busy
// meanwhile, each failure with its message, and one program per Corvane.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_usb.h"
#include "tests/wizard/flow/flow_fixture.h"

namespace flow_test {
namespace {

using messages::TMessage;
using messages::TMessageId;
using wizard::TButton;
using wizard::TPage;

class CheckRun : public FlowFixture {};

TEST_F(CheckRun, RunsOffTheWindowThreadWhileTheWindowIsBusy) {
  auto corvane = PlugCorvane();
  NewFlow();
  flow->Press(TButton::btNext);
  flow->Press(TButton::btNext);
  // At once, before the window's thread served anything: busy, and nothing to press but the close box.
  EXPECT_TRUE(State().Busy);
  EXPECT_EQ(Buttons(), "v--- -e-- v-df -e--");
  flow->Press(TButton::btNext);
  flow->Escape();
  flow->Enter();
  EXPECT_FALSE(view.Closed);

  // A device arriving now (a keyboard, say) waits with its notice until the check is done with the
  // link.
  sim::TVirtualDeviceInfo keyboard;
  keyboard.VendorID = 0x046D;
  keyboard.ProductID = 0xC31C;
  platform->Plug(keyboard);
  ASSERT_GT(platform->PendingNotices(), 0u);
  flow->ProcessDeviceNotices();
  EXPECT_GT(platform->PendingNotices(), 0u);

  ASSERT_TRUE(dispatcher.PumpUntil([&] { return !State().Busy; }));
  ASSERT_EQ(State().Page, TPage::pgUpdate) << messages::Render(State().Failure.value_or(TMessage{}));
  // The check ran once for the three presses.
  const auto exchanges = corvane.Corvane->Exchanges();
  EXPECT_EQ(
      std::count_if(exchanges.begin(), exchanges.end(), [](const auto& e) { return e.Header() == 0x01; }), 1);
  // The lock against shutdown was asked for off the window's thread, and is held during the update.
  EXPECT_NE(inhibition.TakerThread(), std::this_thread::get_id());
  EXPECT_EQ(inhibition.HeldCount(), 1);
  flow->ProcessDeviceNotices();
  EXPECT_EQ(platform->PendingNotices(), 0u);

  ASSERT_EQ(PumpUntilTheEnd(), "success");
  ASSERT_TRUE(dispatcher.PumpUntil([&] { return inhibition.HeldCount() == 0; }));
}

TEST_F(CheckRun, AFlowThatGoesWhileItsCheckRunsLeavesNothingBehind) {
  PlugCorvane();
  NewFlow();
  flow->Press(TButton::btNext);
  flow->Press(TButton::btNext);
  ASSERT_TRUE(State().Busy);
  const std::size_t drawn = view.States.size();
  flow.reset();
  // What the check took it gave back; the call it posted finds no flow and does nothing.
  EXPECT_EQ(inhibition.HeldCount(), 0);
  dispatcher.PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(view.States.size(), drawn);
}

struct TCheckCase {
  const char* name;
  int corvanes;
  std::function<void(sim::TSimulatedCorvaneConfig&)> change;
  std::optional<sim::TFault> fault;
  bool openFails;
  TMessageId message;
};

class CheckFailure : public FlowFixture, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(CheckFailure, ShowsTheFailurePageWithItsMessage) {
  const TCheckCase& c = GetParam();
  for (int i = 0; i < c.corvanes; ++i) {
    PlugCorvane(c.change);
    corvanes.back().Device->Faults().FailOpen = c.openFails;
  }
  if (c.fault) corvanes.front().Corvane->InjectFault(*c.fault);
  NewFlow();
  RunCheck();
  EXPECT_EQ(State().Page, TPage::pgFail);
  EXPECT_EQ(State().Failure, (TMessage{c.message, {}}));
  EXPECT_EQ(Buttons(), "ve-- vedf -e-- -e--");
  EXPECT_EQ(inhibition.HeldCount(), 0);
  // The link stays open only on the one Corvane found.
  if (c.corvanes != 1) {
    EXPECT_FALSE(flow->SearchUSB().Connected());
  }
}

const std::vector<TCheckCase> kCheckCases = {
    {"NoCorvane", 0, {}, std::nullopt, false, TMessageId::miNoCorvane},
    {"TwoCorvanes", 2, {}, std::nullopt, false, TMessageId::miMoreThanOneCorvane},
    {"CorvaneInItsBootLoader", 1, [](auto& c) { c.Corvane.Mode = sim::TCorvaneMode::cmBootLoader; },
     std::nullopt, false, TMessageId::miStationFirmwareOutdated},
    {"CorvaneFirmware134", 1, [](auto& c) { c.Corvane.FirmwareVersion = 134; }, std::nullopt, false,
     TMessageId::miStationFirmwareOutdated},
    {"CorvaneFirmwareNotValid", 1, [](auto& c) { c.Corvane.FirmwareValid = false; }, std::nullopt, false,
     TMessageId::miStationFirmwareOutdated},
    // Exchange 0 identifies the station, 1 reads the auto-inform flags. Setting them awaits no reply and
    // fails only on a closed link, which a device cannot bring about during the check (an unplugged
    // Corvane leaves the write done and fails the Tavik's probe instead).
    {"FlagsNotRead", 1, {}, sim::TFault{sim::TFaultKind::fkDrop, 1}, false, TMessageId::miAutoInformNotRead},
    {"NoTavik", 1, [](auto& c) { c.Tavik.reset(); }, std::nullopt, false, TMessageId::miNoTavik},
    {"CorvaneNotOpenable", 1, {}, std::nullopt, true, TMessageId::miCorvaneNotAccessible},
};

INSTANTIATE_TEST_SUITE_P(Table, CheckFailure, ::testing::ValuesIn(kCheckCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Two windows on one Corvane, as two programs would be: the second is told the Corvane is in use.
class OnePerCorvane : public FlowFixture {
 protected:
  void TearDown() override {
    FlowFixture::TearDown();
    std::filesystem::remove(fLockFile);
  }

  sim::TSimulatedCorvane PlugLockableCorvane() {
    return PlugCorvane([this](auto& c) { c.Device.LockFile = fLockFile.string(); });
  }

  // A second flow on the same platform, served by the same thread.
  std::unique_ptr<wizard::TWizardFlow> NewSecondFlow() {
    wizard::TWizardFlow::TOptions options;
    options.EnumerationPauseMs = 0;
    options.UpdateInitialPauseMs = 0;
    auto second = std::make_unique<wizard::TWizardFlow>(
        platform, wizard::TWizardFlow::TParts{dispatcher, secondView, inhibition, clock}, options);
    secondView.Flow = second.get();
    return second;
  }

  TMessageId CheckOf(wizard::TWizardFlow& aFlow) {
    if (aFlow.State().Page != TPage::pgConnection) aFlow.Press(TButton::btReStart);
    aFlow.Press(TButton::btNext);
    EXPECT_TRUE(dispatcher.PumpUntil([&] { return !aFlow.State().Busy; }));
    return aFlow.State().Page == TPage::pgFail ? aFlow.State().Failure->Id : TMessageId::miText;
  }

  TFakeView secondView;

 private:
  // One per test program, so that programs running at once do not share it.
  const std::filesystem::path fLockFile =
      std::filesystem::temp_directory_path() / ("wizard-flow-test-" + std::to_string(::getpid()) + ".lock");
};

TEST_F(OnePerCorvane, TheSecondFindsTheCorvaneInUseUntilTheFirstLetsGo) {
  PlugLockableCorvane();
  NewFlow();
  flow->Press(TButton::btNext);
  ASSERT_EQ(CheckOf(*flow), TMessageId::miText);
  ASSERT_EQ(State().Page, TPage::pgUpdate);

  auto second = NewSecondFlow();
  second->Press(TButton::btNext);
  EXPECT_EQ(CheckOf(*second), TMessageId::miCorvaneInUse);
  EXPECT_FALSE(second->SearchUSB().Connected());

  // The first keeps the Corvane after its update, until it is gone.
  ASSERT_EQ(PumpUntilTheEnd(), "success");
  EXPECT_EQ(CheckOf(*second), TMessageId::miCorvaneInUse);

  ASSERT_TRUE(dispatcher.PumpUntil([&] { return !flow->UpdateRunning(); }));
  flow.reset();
  EXPECT_EQ(CheckOf(*second), TMessageId::miText);
  EXPECT_EQ(second->State().Page, TPage::pgUpdate);
  ASSERT_TRUE(dispatcher.PumpUntil([&] { return second->State().Page == TPage::pgSuccess; }));
  ASSERT_TRUE(dispatcher.PumpUntil([&] { return !second->UpdateRunning(); }));
}

TEST_F(OnePerCorvane, ACorvaneInUseBesideAFreeOneCountsAsASecondCorvane) {
  PlugLockableCorvane();
  NewFlow();
  flow->Press(TButton::btNext);
  ASSERT_EQ(CheckOf(*flow), TMessageId::miText);
  PlugCorvane();
  auto second = NewSecondFlow();
  second->Press(TButton::btNext);
  EXPECT_EQ(CheckOf(*second), TMessageId::miMoreThanOneCorvane);
  ASSERT_EQ(PumpUntilTheEnd(), "success");
}

}  // namespace
}  // namespace flow_test
