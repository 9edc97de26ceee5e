#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>

#include "messages/messages.h"
#include "update/connection_check.h"
#include "wizard/flow/click_guard.h"
#include "wizard/flow/wizard_state.h"

namespace containers {
class TStringContainer;
class TBinaryContainer;
}  // namespace containers
namespace station {
class TDevice;
}
namespace usb {
class IHidPlatform;
class THidUsb;
}  // namespace usb
namespace update {
class TUpdateThread;
}

namespace wizard {

class IClock;
class IShutdownInhibition;
class IWindowDispatcher;
class IWizardView;

// The wizard beneath every window: five pages, four buttons, the check before an update and the
// update itself, free of any toolkit. A window draws State(), turns the user's input into the
// commands below and closes when told to. Everything here runs on the window's thread; the check
// and the update run on threads of their own and come back through the dispatcher.
class TWizardFlow {
 public:
  struct TOptions {
    // Pause before each device is opened during the connection check.
    std::uint32_t EnumerationPauseMs = 100;
    // Handed to every update thread.
    std::uint32_t UpdateInitialPauseMs = 500;
  };

  // What the flow works with; each must outlive it.
  struct TParts {
    IWindowDispatcher& Dispatcher;
    IWizardView& View;
    IShutdownInhibition& ShutdownInhibition;
    IClock& Clock;
  };

  // The flow's link component uses aPlatform for enumeration, notices and I/O.
  TWizardFlow(std::shared_ptr<usb::IHidPlatform> aPlatform, TParts aParts, TOptions aOptions);
  // Waits for a running check. A running update must have ended, or the dispatcher must have let go
  // of the window's thread (FinishUpdateWithoutWindow), before the flow goes.
  ~TWizardFlow();
  TWizardFlow(const TWizardFlow&) = delete;
  TWizardFlow& operator=(const TWizardFlow&) = delete;

  const TWizardState& State() const { return fState; }

  // The one handler of all four buttons; a button that is hidden or disabled does nothing.
  void Press(TButton aButton);
  // Presses whichever of the two escape buttons is there to be pressed.
  void Escape();
  // Presses the button that has the focus; the default button only stands in when none has it.
  void Enter();
  // The user moved the keyboard focus to aButton, or to a control that is none of the buttons.
  void FocusMoved(std::optional<TButton> aButton);
  void SetUpdateSameVersion(bool aChecked);
  void SetFirmwareOnly(bool aChecked);

  // Any request to close the window: its close box, the buttons, Escape, the desktop.
  TCloseAnswer QueryClose() const;
  // A close asked for from outside the window (a signal, the session ending): refused like any other
  // while the update runs, and carried out once it has ended.
  void RequestClose();
  bool ClosePending() const { return fClosePending; }

  // Whether a mouse button event must be kept from the button it is on.
  bool SwallowsMouse(const TMouseEvent& aEvent) { return fClickGuard.Swallows(aEvent); }

  // Makes aPage current; the buttons stay as they are.
  void ShowPage(TPage aPage);
  // The failure page with aError, and its buttons.
  void ShowFail(const messages::TMessage& aError);

  // The platform's device notices are waiting. Held back while the check runs on its own thread:
  // opening and closing the link belong to one thread at a time.
  void ProcessDeviceNotices();

  bool UpdateRunning() const { return fUpdateThread && !fUpdateDone.load(); }
  // Blocks until a running update thread has ended; the window's thread must keep serving the
  // dispatcher meanwhile, or have let go of it.
  void WaitForUpdateThread();

  usb::THidUsb& SearchUSB() { return *fSearchUSB; }
  station::TDevice* Device() const { return fDevice.get(); }

 private:
  class TProgress;
  struct TCheckOutcome {
    update::TConnectionCheck Check;
    bool ShutdownHeld = false;
  };

  void StartConnectionCheck();
  void FinishConnectionCheck();
  void StartUpdate();
  void UpdateFinished();
  void ShowSuccess();
  void Restart();
  void SetPage(TPage aPage);
  // aPage with every button enabled, those in aHidden hidden, and aDefault the default button with
  // the focus: the pages the user can act on again.
  void SwitchTo(TPage aPage, std::initializer_list<TButton> aHidden, TButton aDefault);
  void Changed();
  // Runs aCall on the window's thread later, unless the flow is gone by then.
  void PostToSelf(void (TWizardFlow::*aCall)());

  std::shared_ptr<usb::IHidPlatform> fPlatform;
  IWindowDispatcher& fDispatcher;
  IWizardView& fView;
  IShutdownInhibition& fShutdownInhibition;
  TOptions fOptions;
  TWizardState fState;
  TClickGuard fClickGuard;
  std::unique_ptr<usb::THidUsb> fSearchUSB;
  std::unique_ptr<containers::TStringContainer> fTavikFirmware;
  std::unique_ptr<containers::TBinaryContainer> fTavikResource;
  std::unique_ptr<station::TDevice> fDevice;
  std::unique_ptr<TProgress> fProgress;
  std::unique_ptr<update::TUpdateThread> fUpdateThread;
  std::atomic<bool> fUpdateDone{true};
  bool fShutdownHeld = false;
  bool fClosePending = false;
  // The check's thread fills fCheckOutcome, then posts FinishConnectionCheck, which joins it first.
  std::thread fCheckThread;
  std::optional<TCheckOutcome> fCheckOutcome;
  // Calls posted to the window's thread hold it weakly: one that arrives after the flow is gone
  // does nothing.
  std::shared_ptr<TWizardFlow*> fSelf;
};

}  // namespace wizard
