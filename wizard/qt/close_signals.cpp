/*
 * Turns the close signals into Qt signals. Once blocked, a signal stays pending until signalfd
 * makes it readable, and the notifier then calls Receive from the event loop. Blocking and reading
 * share one set, so neither can drift from the other.
 */
#include "wizard/qt/close_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace wizard {
namespace {

sigset_t CloseSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void BlockCloseSignals() {
  const sigset_t set = CloseSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TCloseSignals::TCloseSignals(QObject* aParent) : QObject(aParent) {
  const sigset_t set = CloseSignalSet();
  fDescriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fDescriptor < 0) return;
  fNotifier = new QSocketNotifier(static_cast<qintptr>(fDescriptor), QSocketNotifier::Read, this);
  connect(fNotifier, &QSocketNotifier::activated, this, &TCloseSignals::Receive);
}

TCloseSignals::~TCloseSignals() {
  // The notifier goes first, so it never watches a descriptor that is already closed.
  delete fNotifier;
  if (fDescriptor >= 0) close(fDescriptor);
}

void TCloseSignals::Receive() {
  signalfd_siginfo info{};
  // One activation may cover several pending signals, so this reads until the nonblocking
  // descriptor has none left.
  for (;;) {
    const ssize_t got = read(fDescriptor, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) {
      emit CloseRequested(static_cast<int>(info.ssi_signo));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace wizard
