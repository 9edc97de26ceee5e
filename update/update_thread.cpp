/*
 * Carries out one update as a chain of steps: reload the data, set the auto-inform flags, find out
 * what the Tavik runs and plan for it, enter boot mode, clear the tables, write the segments and
 * leave boot mode. A step that fails records its message through SetError and stops the steps that
 * depend on it. Execute reads the shared failure flag at the end to choose between SyncSuccess and
 * SyncFail. Status texts and failures go to the run's log before the window sees them.
 */
#include "update/update_thread.h"

#include <exception>
#include <span>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/os/tick.h"
#include "station/device.h"
#include "update/run_log/run_log.h"
#include "update/update_plan.h"

namespace update {
namespace {

using messages::TMessageId;

std::span<const std::uint8_t, kSegmentSize> Segment(const std::vector<std::uint8_t>& aImage, int aSegment) {
  // The span points into aImage without copying or checking bounds, so the image must outlive it
  // and hold the whole segment.
  return std::span<const std::uint8_t, kSegmentSize>(aImage.data() + aSegment * kSegmentSize, kSegmentSize);
}

const std::array<std::uint8_t, kSegmentSize>& BlankSegment() {
  static const std::array<std::uint8_t, kSegmentSize> blank = [] {
    std::array<std::uint8_t, kSegmentSize> bytes{};
    bytes.fill(0xFF);
    return bytes;
  }();
  return blank;
}

}  // namespace

// The two loads are not undone together: when the second throws, the first container already has
// its new contents.
bool LoadCarriedData(const TUpdateRequest& aRequest, const std::string& aFirmwareResource,
                     const std::string& aDisplayResource) {
  try {
    if (!aFirmwareResource.empty())
      aRequest.TavikFirmware.ReloadRes(aFirmwareResource, kCarriedSoftwareVersion);
    if (!aDisplayResource.empty())
      aRequest.TavikResource.ReloadRes(aDisplayResource, kCarriedSoftwareVersion);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Start comes last because Execute may run at once and needs every member set. Copying aRequest
// copies its references, so the containers, like the device and the progress object, must outlive
// the thread.
TUpdateThread::TUpdateThread(IUpdateProgress& aProgress, station::TDevice& aDevice, TUpdateRequest aRequest,
                             TOptions aOptions)
    : fProgress(aProgress), fDevice(aDevice), fRequest(aRequest), fOptions(std::move(aOptions)) {
  SetPriority(os::TThreadPriority::tpLower);
  Start();
}

void TUpdateThread::SetError(messages::TMessage aMessage) {
  runlog::Log("step failed: " + messages::Render(aMessage));
  // The first failure stays the one shown, as later ones are often its consequence. If a segment
  // fails and leaving boot mode then fails too, the log has both but the user reads about the
  // segment.
  if (fFailed) return;
  fFailed = true;
  fErrorMessage = std::move(aMessage);
}

void TUpdateThread::SetProgress(int aMax, int aPosition) {
  fProgress.SyncProgress(aMax, aPosition);
}

void TUpdateThread::SetUpdateMessage(const messages::TMessage& aMessage) {
  runlog::Log("step: " + messages::Render(aMessage));
  fProgress.SyncUpdateMessage(aMessage);
}

bool TUpdateThread::ReloadCarriedData() {
  // The carried data are compiled into the program, so this cannot fail unless the build is broken;
  // should it, the update ends on the failure page before anything is sent to the Tavik.
  if (LoadCarriedData(fRequest, fOptions.FirmwareResource, fOptions.DisplayResource)) return true;
  SetError({TMessageId::miCarriedDataNotLoaded, {}});
  return false;
}

bool TUpdateThread::SetAutoInformFlags() {
  std::uint32_t flags = 0;
  // The flags are set only after they could be read; either call failing ends the update before
  // the Tavik is addressed.
  if (!fDevice.CVN_GetAutoInformFlags(flags) || !fDevice.CVN_SetAutoInformFlags(8)) {
    SetError({TMessageId::miAutoInformNotSet, {}});
    return false;
  }
  return true;
}

bool TUpdateThread::FindOutWhatTheTavikRuns(TUpdatePlan& aPlan) {
  TTavikFound tavik;
  // Test mode is tried first because the version is read there. A Tavik that refuses it but enters
  // boot mode is still updated, without a version to compare.
  if (!fDevice.TVX_EnterTestMode()) {
    if (!fDevice.TVX_EnterBootMode()) {
      SetError({TMessageId::miTavikNotAnswering, {}});
      return false;
    }
    runlog::Log("Tavik: in its boot loader");
    tavik.BootMode = true;
  } else if (!fDevice.TVX_GetVersionInfo(fXBusVersion, fXBusSubVersion, fFirmwareVersion)) {
    SetError({TMessageId::miTavikVersionNotRead, {}});
    return false;
  } else {
    tavik.SoftwareVersion = fFirmwareVersion;
  }
  aPlan = PlanUpdate(tavik, fRequest);
  fFirmwareUpdate = aPlan.WritesFirmware;
  // Already in the boot loader, so the version checks and the reset below do not apply. An image
  // that could not be built is reported later by ClearTables.
  if (tavik.BootMode) return true;

  runlog::Log("Tavik: software " + VersionText(fFirmwareVersion) + ", carried " +
              VersionText(aPlan.AvailableVersion));
  // Both refusals take the Tavik out of test mode again, since no reset follows on these paths.
  if (aPlan.Outcome == TPlanOutcome::poTavikNewer) {
    fDevice.TVX_ExitTestMode();
    SetError(aPlan.Message);
    return false;
  }
  if (aPlan.Outcome == TPlanOutcome::poAlreadyUpToDate) {
    SetError(aPlan.Message);
    fDevice.TVX_ExitTestMode();
    return false;
  }
  fDevice.TVX_ResetCPU(false);
  // The second attempt is made only when the first one after the reset fails.
  if (!fDevice.TVX_EnterBootMode() && !fDevice.TVX_EnterBootMode()) {
    SetError({TMessageId::miBootModeNotInitialised, {}});
    return false;
  }
  return true;
}

bool TUpdateThread::ClearTables(const TUpdatePlan& aPlan) {
  if (fFirmwareUpdate) {
    // A firmware text that gives no image is found before the reset vectors are cleared, so the Tavik
    // keeps the firmware it has.
    if (aPlan.Outcome == TPlanOutcome::poImageFailed) {
      SetError(aPlan.Message);
      return false;
    }
    if (fDevice.TVX_WriteBlock(kResetVectorSegment, BlankSegment()) <= 0) {
      SetError({TMessageId::miResetVectorTableNotInitialised, {}});
      return false;
    }
  }
  // The table gets the plan's clearing contents rather than a blank segment, so firmware bytes
  // that share this segment survive.
  if (aPlan.WritesResources &&
      fDevice.TVX_WriteBlock(kResourceTableSegment, aPlan.ResourceTableClearing) <= 0) {
    SetError({TMessageId::miResourceTableNotInitialised, {}});
    return false;
  }
  return true;
}

void TUpdateThread::WriteSegments(const TUpdatePlan& aPlan) {
  SetUpdateMessage({TMessageId::miComputingWriteBuffer, {}});
  fSegmentsWritten = 0;
  std::vector<int> order = MakeSegmentPlan(aPlan.Image);
  fSegmentsToWrite = static_cast<int>(order.size());
  if (aPlan.Outcome == TPlanOutcome::poNothingToWrite) {
    SetError(aPlan.Message);
    return;
  }
  SetUpdateMessage(
      {fFirmwareUpdate ? TMessageId::miUpdatingFirmwareAndResources : TMessageId::miUpdatingResources, {}});
  fProgress.SyncStartProgress();
  std::size_t next = 0;
  while (!fFailed && next < order.size()) {
    const int segment = order[next];
    // The position equals next: with 200 segments and next at 50 it is 200 - (200 - 50) = 50. It
    // is reported before the write, so the last call says 199 of 200.
    SetProgress(fSegmentsToWrite, fSegmentsToWrite - static_cast<int>(order.size() - next));
    const auto data = Segment(aPlan.Image, segment);
    // A result of 0 or less counts as failure, and the segment is then sent once more; only a
    // second failure sets the error, which ends the loop.
    if (fDevice.TVX_WriteBlock(static_cast<std::uint8_t>(segment), data) <= 0 &&
        fDevice.TVX_WriteBlock(static_cast<std::uint8_t>(segment), data) <= 0) {
      SetError({TMessageId::miSegmentNotWritten, {std::to_string(fSegmentsWritten)}});
    }
    ++next;
    ++fSegmentsWritten;
  }
}

void TUpdateThread::Execute() {
  // From here the Tavik may be written: the run's log is kept among those support needs, however the
  // update ends.
  runlog::ProcessLog().NoteWriting();
  if (ReloadCarriedData()) {
    SetUpdateMessage({TMessageId::miProgrammingStarting, {}});
    os::Sleep(fOptions.InitialPauseMs);
  }
  TUpdatePlan plan;
  // The order matters: the plan is filled by FindOutWhatTheTavikRuns, and it reads the containers
  // that ReloadCarriedData has just loaded.
  if (!fFailed && SetAutoInformFlags() && FindOutWhatTheTavikRuns(plan)) {
    if (!fDevice.TVX_EnterBootMode()) {
      SetError({TMessageId::miBootModeNotInitialised, {}});
    } else {
      runlog::Log(fFirmwareUpdate ? "writing firmware and resources" : "writing resources");
      // Boot mode is confirmed: from here on it is left again however the writing ends.
      SetUpdateMessage({TMessageId::miPreparingData, {}});
      if (ClearTables(plan)) WriteSegments(plan);
      // Runs even when clearing or writing failed. A failure here alone also turns an otherwise
      // complete update into a failed one.
      if (!fDevice.TVX_ExitBootMode()) SetError({TMessageId::miProgramRoutineNotEnded, {}});
    }
  }
  if (!fFailed) {
    runlog::Log("update succeeded, " + std::to_string(fSegmentsWritten) + " segments written");
    fProgress.SyncSuccess();
  } else {
    runlog::Log("update failed after " + std::to_string(fSegmentsWritten) +
                " segments, shown: " + messages::Render(fErrorMessage));
    fProgress.SyncFail(fErrorMessage);
  }
  if (fOptions.OnFinished) fOptions.OnFinished();
}

}  // namespace update
