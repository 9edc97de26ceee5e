#pragma once

namespace wizard {

// What the flow tells the window it belongs to. Called on the window's thread.
class IWizardView {
 public:
  // The state changed; the window draws it anew from TWizardFlow::State.
  virtual void StateChanged() = 0;
  // Cancel, Close or Escape was pressed, or a close asked for during the update can now be carried
  // out: the window closes the way its close box does, asking TWizardFlow::QueryClose.
  virtual void CloseWindow() = 0;

 protected:
  ~IWizardView() = default;
};

}  // namespace wizard
