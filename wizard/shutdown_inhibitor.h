#pragma once

#include <QDBusUnixFileDescriptor>
#include <memory>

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

}  // namespace wizard
