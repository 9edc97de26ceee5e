/*
 * Passes ready-made status texts and progress to the console output and records the outcome for
 * the caller of WaitForEnd. One mutex guards the recorded state; LastStatus locks it itself, so it
 * must be free when that is called.
 */
#include "cli/console_update_window.h"

namespace cli {

TConsoleUpdateWindow::TConsoleUpdateWindow(TOutput& aOut, bool aSameVersion, bool aFirmwareOnly)
    : fOut(aOut), fSameVersion(aSameVersion), fFirmwareOnly(aFirmwareOnly) {}

void TConsoleUpdateWindow::SyncUpdateMessage(const std::string& aText) {
  {
    std::lock_guard lock(fMutex);
    fStatus = aText;
  }
  fOut.Status(aText);
}

void TConsoleUpdateWindow::SyncStartProgress() {
  fOut.Progress(LastStatus(), 0, 100);
}

void TConsoleUpdateWindow::SyncProgress(int aMax, int aPosition) {
  if (aMax > 0) fOut.Progress(LastStatus(), aPosition, aMax);
}

void TConsoleUpdateWindow::SyncSuccess() {
  // No segment count is kept here, so 1 of 1 draws the full bar.
  fOut.Progress(LastStatus(), 1, 1);
  fOut.EndProgress();
  std::lock_guard lock(fMutex);
  fSucceeded = true;
  fEnded.notify_all();
}

void TConsoleUpdateWindow::SyncFail(const std::string& aError) {
  fOut.EndProgress();
  std::lock_guard lock(fMutex);
  // Flag and error text change under one lock, so a thread woken from WaitForEnd finds both.
  fSucceeded = false;
  fError = aError;
  fEnded.notify_all();
}

void TConsoleUpdateWindow::WaitForEnd() {
  std::unique_lock lock(fMutex);
  fEnded.wait(lock, [&] { return fSucceeded.has_value(); });
}

bool TConsoleUpdateWindow::Succeeded() const {
  std::lock_guard lock(fMutex);
  return fSucceeded.value_or(false);
}

std::string TConsoleUpdateWindow::Error() const {
  std::lock_guard lock(fMutex);
  return fError;
}

std::string TConsoleUpdateWindow::LastStatus() const {
  std::lock_guard lock(fMutex);
  return fStatus;
}

}  // namespace cli
