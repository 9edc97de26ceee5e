#include "wizard/win32/shutdown_block.h"

#include <utility>

namespace wizard::win32 {

TShutdownBlock::TShutdownBlock(IWindowDispatcher& aDispatcher, std::wstring aReason)
    : fDispatcher(aDispatcher), fReason(std::move(aReason)) {}

bool TShutdownBlock::Take() {
  bool taken = false;
  fDispatcher.SendAndWait([this, &taken] {
    // Refusing WM_QUERYENDSESSION holds the session back even where the reason cannot be shown.
    taken = fWindow && ShutdownBlockReasonCreate(fWindow, fReason.c_str());
    fHolding = true;
  });
  return taken;
}

void TShutdownBlock::Release() {
  fDispatcher.SendAndWait([this] {
    fHolding = false;
    if (fWindow) ShutdownBlockReasonDestroy(fWindow);
  });
}

}  // namespace wizard::win32
