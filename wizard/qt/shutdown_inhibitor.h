#pragma once

#include <QDBusUnixFileDescriptor>
#include <memory>
#include <mutex>

#include "wizard/flow/shutdown_inhibition.h"

namespace wizard {

// A logind inhibitor lock against shutdown and sleep, held while the Tavik is written: logind keeps
// it ("block") until the descriptor it handed out is closed, which happens when this object goes.
class TShutdownInhibitor {
 public:
  // Null where there is no system bus or logind refuses: the update goes on without a lock.
  static std::unique_ptr<TShutdownInhibitor> Take();

  explicit TShutdownInhibitor(QDBusUnixFileDescriptor aLock) : fLock(std::move(aLock)) {}

 private:
  QDBusUnixFileDescriptor fLock;
};

// The flow's hold on shutdown and sleep as a logind lock. Taken on the flow's worker thread and let
// go on the window's thread.
class TLogindShutdownInhibition final : public IShutdownInhibition {
 public:
  bool Take() override;
  void Release() override;

 private:
  std::mutex fMutex;
  std::unique_ptr<TShutdownInhibitor> fLock;
};

}  // namespace wizard
