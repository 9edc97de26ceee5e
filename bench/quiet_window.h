/*
 * Lets a caller block until an update thread has finished. The thread reports through SyncSuccess
 * or SyncFail, both of which end in Finish; WaitForEnd sleeps until then and returns the outcome.
 * The mutex guards the two flags they share.
 */
#pragma once

#include <condition_variable>
#include <mutex>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "resources/carried_resources.h"
#include "update/update_thread.h"

namespace bench {

// The update thread's window, drawing nothing: it only tells when the update has ended, and how.
class TQuietWindow final : public update::IUpdateProgress {
 public:
  TQuietWindow() { resources::RegisterCarriedResources(); }
  virtual ~TQuietWindow() = default;
  void SyncUpdateMessage(const messages::TMessage&) override {}
  void SyncStartProgress() override {}
  void SyncProgress(int, int) override {}
  void SyncSuccess() override { Finish(true); }
  void SyncFail(const messages::TMessage&) override { Finish(false); }
  update::TUpdateRequest Request() { return {fFirmware, fResource}; }

  bool WaitForEnd() {
    std::unique_lock lock(fMutex);
    // The predicate covers an update that ended before the wait began, as well as spurious
    // wake-ups.
    fEnded.wait(lock, [&] { return fDone; });
    return fSucceeded;
  }

 private:
  void Finish(bool aSucceeded) {
    std::lock_guard lock(fMutex);
    fDone = true;
    fSucceeded = aSucceeded;
    fEnded.notify_all();
  }
  containers::TStringContainer fFirmware{nullptr};
  containers::TBinaryContainer fResource{nullptr};
  std::mutex fMutex;
  std::condition_variable fEnded;
  bool fDone = false;
  bool fSucceeded = false;
};

}  // namespace bench
