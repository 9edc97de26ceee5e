#include "wizard/qt/qt_dispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>

namespace wizard {

void TQtDispatcher::Post(std::function<void()> aCall) {
  QMetaObject::invokeMethod(&fWindow, std::move(aCall), Qt::QueuedConnection);
}

void TQtDispatcher::SendAndWait(const std::function<void()>& aCall) {
  if (QThread::currentThread() == fWindow.thread()) {
    aCall();
    return;
  }
  // The caller waits on a lock of its own rather than Qt's blocking connection, so the hand-over is
  // one that thread checkers can follow: everything the call read of the caller's data happens
  // before the caller goes on.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(fMutex);
    if (fWindowGone) return;
  }
  QMetaObject::invokeMethod(
      &fWindow,
      [this, &aCall, done] {
        // Abandon runs on this same thread: once it has, the caller may have gone on, and aCall
        // with it.
        {
          std::lock_guard lock(fMutex);
          if (fWindowGone) return;
        }
        aCall();
        {
          std::lock_guard lock(fMutex);
          *done = true;
        }
        // Woken after the lock is let go, the caller finds it free and runs on at once instead of
        // waking only to wait for the lock.
        fDone.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(fMutex);
  fDone.wait(lock, [&] { return *done || fWindowGone; });
}

void TQtDispatcher::Abandon() {
  {
    std::lock_guard lock(fMutex);
    fWindowGone = true;
  }
  fDone.notify_all();
}

}  // namespace wizard
