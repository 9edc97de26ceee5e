#pragma once

#include <atomic>
#include <string>

#include "wizard/flow/shutdown_inhibition.h"
#include "wizard/flow/window_dispatcher.h"
#include "wizard/win32/win32_api.h"

namespace wizard::win32 {

// Holds Windows' log-off and shutdown back while the Tavik is written: the reason shows on the
// shutdown screen, and the window refuses WM_QUERYENDSESSION meanwhile (Holding()).
class TShutdownBlock final : public IShutdownInhibition {
 public:
  // The reason is set and cleared on the window's thread, as the system wants, through aDispatcher.
  TShutdownBlock(IWindowDispatcher& aDispatcher, std::wstring aReason);

  void SetWindow(HWND aWindow) { fWindow = aWindow; }
  bool Holding() const { return fHolding.load(); }

  bool Take() override;
  void Release() override;

 private:
  IWindowDispatcher& fDispatcher;
  const std::wstring fReason;
  HWND fWindow = nullptr;
  std::atomic<bool> fHolding{false};
};

}  // namespace wizard::win32
