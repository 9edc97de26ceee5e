#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/os/handle.h"
#include "update/update_progress.h"
#include "update/update_request.h"

namespace campaign {

// The wizard window as one update sees it, with both check boxes clear. Its Sync calls run on the
// update thread (the test's window has no thread of its own) and each one lets the caller look at
// the Tavik between two steps of the update.
//
// Many updates run at once in one process, but the segment plan must come out of the generator
// seeded for this update: the window takes a process-wide gate when the update announces that it
// computes the plan, seeds the generator, and lets go at the update's next call.
class TCampaignWindow final : public update::IUpdateProgress {
 public:
  TCampaignWindow(std::uint64_t aPlanSeed, std::function<void()> aOnStep);
  ~TCampaignWindow();
  TCampaignWindow(const TCampaignWindow&) = delete;
  TCampaignWindow& operator=(const TCampaignWindow&) = delete;

  void SyncUpdateMessage(const messages::TMessage& aMessage) override;
  void SyncStartProgress() override;
  void SyncProgress(int aMax, int aPosition) override;
  void SyncSuccess() override;
  void SyncFail(const messages::TMessage& aError) override;
  // What the update is asked to do: both options clear.
  update::TUpdateRequest Request() { return {fFirmware, fResource}; }

  // The connection check failed before an update was started: the failure page with aReason.
  void ShowConnectionFailure(const std::string& aReason);

  // Signalled once the success or failure page is shown.
  os::THandle EndEvent() const { return fEndEvent; }
  bool Ended() const;
  // Empty while no final page is shown.
  std::optional<bool> Succeeded() const;
  // The German text shown on the failure page.
  std::string Error() const;
  // The update announced that it writes the firmware (and not only the display texts).
  bool FirmwareWritten() const;

 private:
  void Step();
  void LeavePlanGate();
  void Finish(bool aSuccess, const std::string& aError);

  const std::uint64_t fPlanSeed;
  const std::function<void()> fOnStep;
  containers::TStringContainer fFirmware{nullptr};
  containers::TBinaryContainer fResource{nullptr};
  os::THandle fEndEvent;
  bool fHoldsPlanGate = false;  // touched only by the update thread

  mutable std::mutex fMutex;
  std::optional<bool> fSucceeded;
  std::string fError;
  bool fFirmwareWritten = false;
};

}  // namespace campaign
