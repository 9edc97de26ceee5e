#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_corvane.h"
#include "wizard/flow/clock.h"
#include "wizard/flow/shutdown_inhibition.h"
#include "wizard/flow/window_dispatcher.h"
#include "wizard/flow/wizard_flow.h"
#include "wizard/flow/wizard_view.h"

namespace messages {

// A message as GoogleTest shows it in a failure: its key and arguments.
inline void PrintTo(const TMessage& aMessage, std::ostream* aOut) {
  *aOut << MessageKey(aMessage.Id);
  for (const std::string& argument : aMessage.Args)
    *aOut << " '" << argument << "'";
}

}  // namespace messages

namespace flow_test {

using namespace std::chrono_literals;

// The window's thread is the test's: calls wait in a queue until the test pumps it.
class TFakeDispatcher final : public wizard::IWindowDispatcher {
 public:
  void Post(std::function<void()> aCall) override {
    std::lock_guard lock(fMutex);
    fQueue.push_back(std::move(aCall));
    fChanged.notify_all();
  }

  void SendAndWait(const std::function<void()>& aCall) override {
    if (std::this_thread::get_id() == fWindowThread) {
      aCall();
      return;
    }
    bool done = false;
    std::unique_lock lock(fMutex);
    if (fGone) return;
    fQueue.push_back([this, &aCall, &done] {
      aCall();
      std::lock_guard doneLock(fMutex);
      done = true;
      fChanged.notify_all();
    });
    fChanged.notify_all();
    fChanged.wait(lock, [&] { return done || fGone; });
  }

  // Serves queued calls on the test's thread until aDone holds; false when it did not in aTimeout.
  bool PumpUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout = 240s) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    while (!aDone()) {
      std::deque<std::function<void()>> calls;
      {
        std::unique_lock lock(fMutex);
        if (!fChanged.wait_until(lock, deadline, [&] { return !fQueue.empty(); })) return aDone();
        calls.swap(fQueue);
      }
      for (auto& call : calls)
        call();
    }
    return true;
  }

  // The window's thread leaves: waiting and later callers go on without their calls.
  void Abandon() {
    std::lock_guard lock(fMutex);
    fGone = true;
    fQueue.clear();
    fChanged.notify_all();
  }

 private:
  const std::thread::id fWindowThread = std::this_thread::get_id();
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::function<void()>> fQueue;
  bool fGone = false;
};

// A window that records what it was told, and closes the way a window does: by asking the flow.
class TFakeView final : public wizard::IWizardView {
 public:
  void StateChanged() override { States.push_back(Flow->State()); }
  void CloseWindow() override {
    const wizard::TCloseAnswer answer = Flow->QueryClose();
    if (answer.Accepted) {
      Closed = true;
    } else if (answer.Notice) {
      Notices.push_back(*answer.Notice);
    }
  }

  wizard::TWizardFlow* Flow = nullptr;
  std::vector<wizard::TWizardState> States;
  bool Closed = false;
  std::vector<wizard::TTextId> Notices;
};

class TFakeShutdownInhibition final : public wizard::IShutdownInhibition {
 public:
  bool Take() override {
    std::lock_guard lock(fMutex);
    TakenOn = std::this_thread::get_id();
    ++Held;
    return true;
  }
  void Release() override {
    std::lock_guard lock(fMutex);
    --Held;
  }
  int HeldCount() {
    std::lock_guard lock(fMutex);
    return Held;
  }
  std::thread::id TakerThread() {
    std::lock_guard lock(fMutex);
    return TakenOn;
  }

 private:
  std::mutex fMutex;
  int Held = 0;
  std::thread::id TakenOn;
};

class TFakeClock final : public wizard::IClock {
 public:
  std::chrono::milliseconds Now() override { return fNow; }
  void Advance(std::chrono::milliseconds aTime) { fNow += aTime; }

 private:
  std::chrono::milliseconds fNow{100000};
};

// The states of the table the tests start from, each reached as a user would.
enum class TReach {
  rsStart,
  rsConnection,
  rsChecking,  // the check runs, its result not yet taken in
  rsUpdating,  // the update runs, none of its reports taken in yet
  rsSuccess,
  rsCheckFailed,
  rsUpdateFailed,
  rsRestartedAfterSuccess,
  rsRestartedAfterFailure,
};

// A flow over a virtual platform with its window's thread served by the test.
class FlowFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (flow) {
      EXPECT_TRUE(dispatcher.PumpUntil([&] { return !flow->State().Busy && !flow->UpdateRunning(); }));
      flow.reset();
    }
    EXPECT_EQ(inhibition.HeldCount(), 0);
  }

  wizard::TWizardFlow& NewFlow(std::shared_ptr<sim::TVirtualHidPlatform> aPlatform = nullptr) {
    wizard::TWizardFlow::TOptions options;
    options.EnumerationPauseMs = 0;
    options.UpdateInitialPauseMs = 0;
    flow = std::make_unique<wizard::TWizardFlow>(
        aPlatform ? aPlatform : platform, wizard::TWizardFlow::TParts{dispatcher, view, inhibition, clock},
        options);
    view.Flow = flow.get();
    return *flow;
  }

  // The Corvane lives until the flow has ended, whatever the test still runs then.
  sim::TSimulatedCorvane PlugCorvane(const std::function<void(sim::TSimulatedCorvaneConfig&)>& aChange = {}) {
    sim::TSimulatedCorvaneConfig config;
    if (aChange) aChange(config);
    corvanes.push_back(sim::TSimulatedCorvane::Plug(platform, config));
    return corvanes.back();
  }

  void Reach(TReach aState) {
    using wizard::TButton;
    using wizard::TPage;
    PlugCorvane([aState](sim::TSimulatedCorvaneConfig& aConfig) {
      if (aState == TReach::rsCheckFailed || aState == TReach::rsRestartedAfterFailure) aConfig.Tavik.reset();
      if (aState == TReach::rsUpdateFailed) {
        aConfig.Tavik->Version.SoftwareVersion = 0x0105;
        aConfig.Tavik->Image = sim::SampleTavikImage(0x0105);
      }
    });
    NewFlow();
    if (aState == TReach::rsStart) return;
    flow->Press(TButton::btNext);
    if (aState == TReach::rsConnection) return;
    flow->Press(TButton::btNext);
    if (aState == TReach::rsChecking) return;
    ASSERT_TRUE(dispatcher.PumpUntil([&] { return !State().Busy; }));
    if (aState == TReach::rsUpdating) {
      ASSERT_EQ(State().Page, TPage::pgUpdate);
      return;
    }
    const bool failing = aState == TReach::rsCheckFailed || aState == TReach::rsUpdateFailed ||
                         aState == TReach::rsRestartedAfterFailure;
    const std::string end = PumpUntilTheEnd();
    ASSERT_EQ(end.substr(0, 7), failing ? "failure" : "success") << end;
    if (aState == TReach::rsRestartedAfterSuccess || aState == TReach::rsRestartedAfterFailure)
      flow->Press(TButton::btReStart);
  }

  const wizard::TWizardState& State() const { return flow->State(); }

  // Serves the window's thread until the update has shown its end, and tells which: the success page,
  // or the failure page with its message.
  std::string PumpUntilTheEnd() {
    if (!dispatcher.PumpUntil([&] {
          return State().Page == wizard::TPage::pgSuccess || State().Page == wizard::TPage::pgFail;
        }))
      return "no end";
    if (State().Page == wizard::TPage::pgSuccess) return "success";
    return "failure: " + messages::Render(State().Failure.value_or(messages::TMessage{}));
  }

  // From the introduction through the connection check, to whatever page the check leads to.
  void RunCheck() {
    if (State().Page == wizard::TPage::pgIntroduction) flow->Press(wizard::TButton::btNext);
    ASSERT_EQ(State().Page, wizard::TPage::pgConnection);
    flow->Press(wizard::TButton::btNext);
    ASSERT_TRUE(dispatcher.PumpUntil([&] { return !State().Busy; }));
  }

  // The four buttons left to right, each as "v e d f" letters: shown, enabled, default, focused.
  std::string Buttons() const {
    std::string text;
    for (wizard::TButton button : wizard::kButtons) {
      const wizard::TButtonState& state = State().Button(button);
      if (!text.empty()) text += ' ';
      text += state.Shown ? 'v' : '-';
      text += state.Enabled ? 'e' : '-';
      text += state.Default ? 'd' : '-';
      text += State().Focused == button ? 'f' : '-';
    }
    return text;
  }

  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  TFakeDispatcher dispatcher;
  TFakeView view;
  TFakeShutdownInhibition inhibition;
  TFakeClock clock;
  std::vector<sim::TSimulatedCorvane> corvanes;
  std::unique_ptr<wizard::TWizardFlow> flow;
};

}  // namespace flow_test
