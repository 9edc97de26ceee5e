#pragma once

#include <string>

namespace containers {
class TStringContainer;
class TBinaryContainer;
}  // namespace containers

namespace update {

// What the update worker may touch of the wizard window. Each Sync call runs on the window's thread
// and returns only once it has run there; the worker blocks meanwhile.
class IUpdateWindow {
 public:
  // The status text under the progress bar.
  virtual void SyncUpdateMessage(const std::string& aText) = 0;
  // Progress bar at 0 of 100, shown with its label.
  virtual void SyncStartProgress() = 0;
  // Progress of aPosition out of aMax; the window shows ProgressPercent(aPosition, aMax) when aMax > 0.
  virtual void SyncProgress(int aMax, int aPosition) = 0;
  virtual void SyncSuccess() = 0;
  virtual void SyncFail(const std::string& aError) = 0;

  // The two check boxes of the introduction page, which the user cannot reach during an update.
  virtual bool UpdateSameVersionChecked() const = 0;
  virtual bool FirmwareOnlyChecked() const = 0;

  // The carried data; the window does not touch them while an update runs.
  virtual containers::TStringContainer& TavikFirmware() = 0;
  virtual containers::TBinaryContainer& TavikResource() = 0;

 protected:
  ~IUpdateWindow() = default;
};

// aPosition * 100 / aMax rounded to the nearest integer, halves to the even neighbour (aMax > 0).
int ProgressPercent(int aPosition, int aMax);

}  // namespace update
