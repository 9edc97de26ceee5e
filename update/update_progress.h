#pragma once

#include "messages/messages.h"

namespace update {

// Where an update reports how it goes. Each call runs on the thread that owns whatever shows it (the
// window's thread) and returns only once it has run there; the update waits meanwhile.
class IUpdateProgress {
 public:
  // The status text under the progress bar.
  virtual void SyncUpdateMessage(const messages::TMessage& aMessage) = 0;
  // Progress at 0 of 100, shown with its label.
  virtual void SyncStartProgress() = 0;
  // Progress of aPosition out of aMax; shown as ProgressPercent(aPosition, aMax) when aMax > 0.
  virtual void SyncProgress(int aMax, int aPosition) = 0;
  virtual void SyncSuccess() = 0;
  // The one failure the update ended with: the first that occurred.
  virtual void SyncFail(const messages::TMessage& aError) = 0;

 protected:
  ~IUpdateProgress() = default;
};

// aPosition * 100 / aMax rounded to the nearest integer, halves to the even neighbour (aMax > 0).
int ProgressPercent(int aPosition, int aMax);

}  // namespace update
