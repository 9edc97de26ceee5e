#include "wizard/flow/wizard_flow.h"

#include <exception>
#include <optional>
#include <utility>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/hid_usb.h"
#include "resources/carried_resources.h"
#include "station/device.h"
#include "update/update_thread.h"
#include "wizard/flow/shutdown_inhibition.h"
#include "wizard/flow/window_dispatcher.h"
#include "wizard/flow/wizard_view.h"

namespace wizard {

// The update thread's reports: each becomes a change of the state on the window's thread while the
// update waits.
class TWizardFlow::TProgress final : public update::IUpdateProgress {
 public:
  explicit TProgress(TWizardFlow& aFlow) : fFlow(aFlow) {}

  void SyncUpdateMessage(const messages::TMessage& aMessage) override {
    Change([&](TWizardState& aState) { aState.Status = aMessage; });
  }
  void SyncStartProgress() override {
    Change([](TWizardState& aState) {
      aState.ProgressShown = true;
      aState.ProgressPercent = 0;
    });
    fPercentShown = 0;
  }
  void SyncProgress(int aMax, int aPosition) override {
    // A full update makes 242 steps on a bar of 100: a step that leaves the bar where it is would
    // only keep the update waiting for the window's thread, with nothing for the user to see.
    if (aMax <= 0) return;
    const int percent = update::ProgressPercent(aPosition, aMax);
    if (percent == fPercentShown) return;
    Change([&](TWizardState& aState) { aState.ProgressPercent = percent; });
    fPercentShown = percent;
  }
  void SyncSuccess() override {
    fFlow.fDispatcher.SendAndWait([this] { fFlow.ShowSuccess(); });
  }
  void SyncFail(const messages::TMessage& aError) override {
    fFlow.fDispatcher.SendAndWait([&] { fFlow.ShowFail(aError); });
  }

 private:
  template <typename TChange>
  void Change(const TChange& aChange) {
    fFlow.fDispatcher.SendAndWait([&] {
      aChange(fFlow.fState);
      fFlow.Changed();
    });
  }

  TWizardFlow& fFlow;
  // What the bar shows since the update thread last handed it a value; only that thread reads it.
  std::optional<int> fPercentShown;
};

TWizardFlow::TWizardFlow(std::shared_ptr<usb::IHidPlatform> aPlatform, TParts aParts, TOptions aOptions)
    : fPlatform(std::move(aPlatform)),
      fDispatcher(aParts.Dispatcher),
      fView(aParts.View),
      fShutdownInhibition(aParts.ShutdownInhibition),
      fOptions(aOptions),
      fClickGuard(aParts.Clock),
      fProgress(std::make_unique<TProgress>(*this)),
      fSelf(std::make_shared<TWizardFlow*>(this)) {
  fSearchUSB = std::make_unique<usb::THidUsb>(nullptr, fPlatform);
  fSearchUSB->SetName("SearchUSB");
  fSearchUSB->SetSyncDataReceived(false);
  fSearchUSB->SetDropReceivedPackages(false);
  update::ConfigureForCorvanes(*fSearchUSB);
  fTavikFirmware = std::make_unique<containers::TStringContainer>(nullptr);
  fTavikFirmware->SetName("TavikFirmware");
  fTavikResource = std::make_unique<containers::TBinaryContainer>(nullptr);
  fTavikResource->SetName("TavikResource");
  // The stored form data are part of the program; the update reloads both containers anyway.
  try {
    resources::ReadMainFormContainers(*fTavikFirmware, *fTavikResource);
  } catch (const std::exception&) {
  }

  fState.Button(TButton::btCancel).Shown = true;
  fState.Button(TButton::btNext).Shown = true;
  fState.Button(TButton::btNext).Default = true;
  fState.Focused = TButton::btNext;
}

TWizardFlow::~TWizardFlow() {
  if (fCheckThread.joinable()) fCheckThread.join();
  WaitForUpdateThread();
  // What the check or the update held and would have given back in a call that now never comes.
  if (fCheckOutcome && fCheckOutcome->ShutdownHeld) fShutdownInhibition.Release();
  if (fShutdownHeld) fShutdownInhibition.Release();
}

void TWizardFlow::Press(TButton aButton) {
  if (!fState.Pressable(aButton)) return;
  switch (aButton) {
    case TButton::btNext:
      if (fState.Page == TPage::pgIntroduction) {
        SetPage(TPage::pgConnection);
        fState.Focused = TButton::btNext;
        fState.NextCaption = TTextId::tiNext;
        Changed();
      } else if (fState.Page == TPage::pgConnection) {
        StartConnectionCheck();
      }
      break;
    case TButton::btReStart:
      Restart();
      break;
    case TButton::btCancel:
    case TButton::btClose:
      fView.CloseWindow();
      break;
  }
}

void TWizardFlow::Escape() {
  for (TButton button : {TButton::btCancel, TButton::btClose}) {
    if (fState.Pressable(button)) {
      Press(button);
      return;
    }
  }
}

void TWizardFlow::Enter() {
  // A focused button takes the key even while it is disabled: the key must not fall through to
  // another button the user did not pick.
  if (fState.Focused && fState.Button(*fState.Focused).Shown) {
    Press(*fState.Focused);
    return;
  }
  for (TButton button : kButtons) {
    if (fState.Button(button).Default && fState.Button(button).Shown) {
      Press(button);
      return;
    }
  }
}

void TWizardFlow::FocusMoved(std::optional<TButton> aButton) {
  // The window moved the focus itself and shows it already; nothing to draw anew.
  fState.Focused = aButton;
}

void TWizardFlow::SetUpdateSameVersion(bool aChecked) {
  if (fState.UpdateSameVersion == aChecked) return;
  fState.UpdateSameVersion = aChecked;
  Changed();
}

void TWizardFlow::SetFirmwareOnly(bool aChecked) {
  if (fState.FirmwareOnly == aChecked) return;
  fState.FirmwareOnly = aChecked;
  Changed();
}

TCloseAnswer TWizardFlow::QueryClose() const {
  if (fState.Page != TPage::pgUpdate) return {};
  return {false, TTextId::tiCloseRefused};
}

void TWizardFlow::RequestClose() {
  if (fState.Page == TPage::pgUpdate && UpdateRunning()) fClosePending = true;
  fView.CloseWindow();
}

void TWizardFlow::ShowPage(TPage aPage) {
  SetPage(aPage);
  Changed();
}

void TWizardFlow::ShowFail(const messages::TMessage& aError) {
  SwitchTo(TPage::pgFail, {TButton::btClose, TButton::btNext}, TButton::btReStart);
  // An update that ends without a text leaves the one shown before.
  if (!messages::Render(aError).empty()) fState.Failure = aError;
  Changed();
}

void TWizardFlow::ShowSuccess() {
  SwitchTo(TPage::pgSuccess, {TButton::btCancel, TButton::btNext}, TButton::btClose);
  Changed();
}

void TWizardFlow::Restart() {
  SwitchTo(TPage::pgConnection, {TButton::btReStart, TButton::btClose}, TButton::btNext);
  Changed();
}

void TWizardFlow::SetPage(TPage aPage) {
  fState.Page = aPage;
  fClickGuard.PageChanged();
}

void TWizardFlow::SwitchTo(TPage aPage, std::initializer_list<TButton> aHidden, TButton aDefault) {
  SetPage(aPage);
  for (TButton button : kButtons)
    fState.Button(button) = {true, true, button == aDefault};
  for (TButton button : aHidden)
    fState.Button(button).Shown = false;
  fState.Focused = aDefault;
}

void TWizardFlow::ProcessDeviceNotices() {
  if (fPlatform && !fState.Busy) fPlatform->ProcessNotices();
}

void TWizardFlow::WaitForUpdateThread() {
  if (fUpdateThread) fUpdateThread->WaitFor();
}

void TWizardFlow::StartConnectionCheck() {
  // The update before has shown its last page; only its thread's very end may still be running.
  WaitForUpdateThread();
  fUpdateThread.reset();
  fDevice.reset();

  fState.Busy = true;
  fState.Button(TButton::btCancel).Enabled = false;
  fState.Button(TButton::btNext).Enabled = false;
  Changed();

  update::TConnectionCheckOptions options;
  options.EnumerationPauseMs = fOptions.EnumerationPauseMs;
  // The check talks to the Corvane for a second or more, and asking logind for its lock may take
  // seconds: neither may freeze the window.
  fCheckThread = std::thread([this, options] {
    TCheckOutcome outcome{update::CheckConnection(*fSearchUSB, options), false};
    if (outcome.Check.Result == update::TConnectionResult::crReady)
      outcome.ShutdownHeld = fShutdownInhibition.Take();
    fCheckOutcome = std::move(outcome);
    PostToSelf(&TWizardFlow::FinishConnectionCheck);
  });
}

void TWizardFlow::FinishConnectionCheck() {
  fCheckThread.join();
  TCheckOutcome outcome = std::move(*fCheckOutcome);
  fCheckOutcome.reset();
  fDevice = std::move(outcome.Check.Device);
  fShutdownHeld = outcome.ShutdownHeld;
  fState.Busy = false;
  if (outcome.Check.Result != update::TConnectionResult::crReady) {
    ShowFail({update::ConnectionResultMessage(outcome.Check.Result), {}});
    return;
  }
  StartUpdate();
}

void TWizardFlow::StartUpdate() {
  fState.ProgressShown = false;
  SetPage(TPage::pgUpdate);
  fState.Button(TButton::btCancel).Enabled = false;
  fState.Button(TButton::btNext).Enabled = false;

  update::TUpdateThread::TOptions options;
  options.InitialPauseMs = fOptions.UpdateInitialPauseMs;
  options.OnFinished = [this] {
    fUpdateDone = true;
    PostToSelf(&TWizardFlow::UpdateFinished);
  };
  fUpdateDone = false;
  fUpdateThread = std::make_unique<update::TUpdateThread>(
      *fProgress, *fDevice,
      update::TUpdateRequest{*fTavikFirmware, *fTavikResource, fState.UpdateSameVersion, fState.FirmwareOnly},
      options);
  Changed();
}

void TWizardFlow::UpdateFinished() {
  if (fShutdownHeld) fShutdownInhibition.Release();
  fShutdownHeld = false;
  // A close asked for during the update is carried out now that the Tavik is out of boot mode.
  if (fClosePending) fView.CloseWindow();
}

void TWizardFlow::Changed() {
  fView.StateChanged();
}

void TWizardFlow::PostToSelf(void (TWizardFlow::*aCall)()) {
  fDispatcher.Post([self = std::weak_ptr<TWizardFlow*>(fSelf), aCall] {
    if (const auto flow = self.lock()) ((*flow)->*aCall)();
  });
}

}  // namespace wizard
