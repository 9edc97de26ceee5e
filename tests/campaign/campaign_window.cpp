/*
 * Records how one update ended, for a thread that waits on the end event. The update's Sync calls
 * run the step callback, and the closing ones also store the result and error text under fMutex. A
 * message, start or closing call first gives back the plan gate if this window still holds it.
 */
#include "campaign_window.h"

#include "link/os/event.h"
#include "resources/carried_resources.h"
#include "update/random.h"

namespace campaign {
namespace {

// Locked in one Sync call and unlocked in a later one, so no scoped lock fits; both calls must
// come from the same thread, as std::mutex requires.
std::mutex gPlanGate;

}  // namespace

TCampaignWindow::TCampaignWindow(std::uint64_t aPlanSeed, std::function<void()> aOnStep)
    : fPlanSeed(aPlanSeed), fOnStep(std::move(aOnStep)), fEndEvent(os::CreateEvent()) {
  resources::RegisterCarriedResources();
}

TCampaignWindow::~TCampaignWindow() {
  os::CloseHandle(fEndEvent);
}

void TCampaignWindow::SyncUpdateMessage(const messages::TMessage& aMessage) {
  // Must come first: a second plan message in a row would otherwise lock a mutex this thread
  // already owns.
  LeavePlanGate();
  if (aMessage.Id == messages::TMessageId::miComputingWriteBuffer) {
    gPlanGate.lock();
    fHoldsPlanGate = true;
    update::SeedRandom(fPlanSeed);
  }
  if (aMessage.Id == messages::TMessageId::miUpdatingFirmwareAndResources) {
    std::lock_guard lock(fMutex);
    fFirmwareWritten = true;
  }
  Step();
}

void TCampaignWindow::SyncStartProgress() {
  LeavePlanGate();
  Step();
}

void TCampaignWindow::SyncProgress(int, int) {
  Step();
}

void TCampaignWindow::SyncSuccess() {
  Finish(true, {});
}

void TCampaignWindow::SyncFail(const messages::TMessage& aError) {
  Finish(false, messages::Render(aError));
}

void TCampaignWindow::ShowConnectionFailure(const std::string& aReason) {
  Finish(false, aReason);
}

bool TCampaignWindow::Ended() const {
  std::lock_guard lock(fMutex);
  return fSucceeded.has_value();
}

std::optional<bool> TCampaignWindow::Succeeded() const {
  std::lock_guard lock(fMutex);
  return fSucceeded;
}

std::string TCampaignWindow::Error() const {
  std::lock_guard lock(fMutex);
  return fError;
}

bool TCampaignWindow::FirmwareWritten() const {
  std::lock_guard lock(fMutex);
  return fFirmwareWritten;
}

void TCampaignWindow::Step() {
  if (fOnStep) fOnStep();
}

void TCampaignWindow::LeavePlanGate() {
  if (!fHoldsPlanGate) return;
  fHoldsPlanGate = false;
  gPlanGate.unlock();
}

void TCampaignWindow::Finish(bool aSuccess, const std::string& aError) {
  LeavePlanGate();
  // Runs before the result is stored, so nobody sees Ended() while the last step callback is still
  // at work.
  Step();
  {
    std::lock_guard lock(fMutex);
    fSucceeded = aSuccess;
    fError = aError;
  }
  // Signalled last, so a woken waiter finds the result in place.
  os::SetEvent(fEndEvent);
}

}  // namespace campaign
