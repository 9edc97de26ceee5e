/*
 * Passes an update's status texts and progress to the console output and keeps the outcome for a
 * thread that waits for it. One mutex guards the recorded state. LastStatus and Segments lock it
 * themselves and it is not recursive, so neither may be called while it is held.
 */
#include "cli/console_update_progress.h"

#include "update/flash_layout.h"

namespace cli {

void TConsoleUpdateProgress::SyncUpdateMessage(const messages::TMessage& aMessage) {
  {
    std::lock_guard lock(fMutex);
    fStatus = fOut.Words(aMessage);
  }
  fOut.Status(aMessage);
}

void TConsoleUpdateProgress::SyncStartProgress() {
  // The number of segments is not known yet.
  fOut.Progress(LastStatus(), 0, 100, 0);
}

void TConsoleUpdateProgress::SyncProgress(int aMax, int aPosition) {
  // Without a positive total there is no bar to draw, and the count already recorded stays as it
  // is.
  if (aMax <= 0) return;
  {
    std::lock_guard lock(fMutex);
    fSegments = aMax;
  }
  fOut.Progress(LastStatus(), aPosition, aMax, update::kSegmentSize);
}

void TConsoleUpdateProgress::SyncSuccess() {
  const int segments = Segments();
  if (segments > 0) fOut.Progress(LastStatus(), segments, segments, update::kSegmentSize);
  fOut.EndProgress();
  std::lock_guard lock(fMutex);
  fSucceeded = true;
  fEnded.notify_all();
}

void TConsoleUpdateProgress::SyncFail(const messages::TMessage& aError) {
  fOut.EndProgress();
  std::lock_guard lock(fMutex);
  fSucceeded = false;
  fError = aError;
  fEnded.notify_all();
}

void TConsoleUpdateProgress::WaitForEnd() {
  std::unique_lock lock(fMutex);
  // The predicate ends the wait at once when the outcome came first, and ignores spurious wakeups.
  fEnded.wait(lock, [&] { return fSucceeded.has_value(); });
}

bool TConsoleUpdateProgress::Succeeded() const {
  std::lock_guard lock(fMutex);
  return fSucceeded.value_or(false);
}

messages::TMessage TConsoleUpdateProgress::Error() const {
  std::lock_guard lock(fMutex);
  return fError;
}

int TConsoleUpdateProgress::Segments() const {
  std::lock_guard lock(fMutex);
  return fSegments;
}

std::string TConsoleUpdateProgress::LastStatus() const {
  std::lock_guard lock(fMutex);
  return fStatus;
}

}  // namespace cli
