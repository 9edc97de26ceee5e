#pragma once

// The update procedure's window, in a terminal: status texts and progress go to the output, the end
// is recorded for the command to report.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output.h"
#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "update/update_window.h"

namespace cli {

class TConsoleUpdateWindow final : public update::IUpdateWindow {
 public:
  TConsoleUpdateWindow(TOutput& aOut, bool aSameVersion, bool aFirmwareOnly);

  void SyncUpdateMessage(const std::string& aText) override;
  void SyncStartProgress() override;
  void SyncProgress(int aMax, int aPosition) override;
  void SyncSuccess() override;
  void SyncFail(const std::string& aError) override;
  bool UpdateSameVersionChecked() const override { return fSameVersion; }
  bool FirmwareOnlyChecked() const override { return fFirmwareOnly; }
  containers::TStringContainer& TavikFirmware() override { return fFirmware; }
  containers::TBinaryContainer& TavikResource() override { return fResource; }

  // Waits for the success or failure call; the thread may still be finishing afterwards.
  void WaitForEnd();
  bool Succeeded() const;
  // The failure text; empty after success.
  std::string Error() const;
  // The last status text.
  std::string LastStatus() const;

 private:
  TOutput& fOut;
  const bool fSameVersion;
  const bool fFirmwareOnly;
  containers::TStringContainer fFirmware{nullptr};
  containers::TBinaryContainer fResource{nullptr};
  mutable std::mutex fMutex;
  std::condition_variable fEnded;
  std::optional<bool> fSucceeded;
  std::string fError;
  std::string fStatus;
};

}  // namespace cli
