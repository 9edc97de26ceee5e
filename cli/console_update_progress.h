#pragma once

// The update procedure's progress, in a terminal: status texts and progress go to the output, the end
// is recorded for the command to report.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output.h"
#include "update/update_progress.h"

namespace cli {

class TConsoleUpdateProgress final : public update::IUpdateProgress {
 public:
  explicit TConsoleUpdateProgress(TOutput& aOut) : fOut(aOut) {}

  void SyncUpdateMessage(const messages::TMessage& aMessage) override;
  void SyncStartProgress() override;
  void SyncProgress(int aMax, int aPosition) override;
  void SyncSuccess() override;
  void SyncFail(const messages::TMessage& aError) override;

  // Waits for the success or failure call; the thread may still be finishing afterwards.
  void WaitForEnd();
  bool Succeeded() const;
  // The failure; meaningless after success.
  messages::TMessage Error() const;
  // The segments the update set out to write.
  int Segments() const;

 private:
  // The last status text, in the output's words.
  std::string LastStatus() const;

  TOutput& fOut;
  mutable std::mutex fMutex;
  std::condition_variable fEnded;
  std::optional<bool> fSucceeded;
  messages::TMessage fError;
  std::string fStatus;
  int fSegments = 0;
};

}  // namespace cli
