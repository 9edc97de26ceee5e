/*
 * Simulates a Tavik that answers command frames either as its running firmware or as its boot
 * loader, with its flash held in memory. OnFrame classifies a frame and hands it to one of the two
 * handlers, depending on the current state. In boot mode a block is opened, filled piece by piece
 * and then committed, which writes one flash segment. Segment 0 decides whether a restart ends in
 * firmware or boot mode. The public methods after construction lock fMutex, and the private
 * helpers rely on that lock. Lasting changes go to the observer, if one is set.
 */
#include "sim/tavik/tavik.h"

#include <algorithm>
#include <array>

namespace sim {

using station::tvx::TTvxFrame;
using station::tvx::TTvxOperation;
namespace tvx = station::tvx;

namespace {

TTvxFrame ReplyFrame(std::uint8_t aEcho, std::uint8_t aValue) {
  const std::array<std::uint8_t, 2> data{aEcho, aValue};
  return *tvx::MakeFrame(data);
}

TTvxFrame Done(std::uint8_t aSubCommand) {
  return ReplyFrame(aSubCommand, 0x00);
}

// The order is the reverse of Done: the refusal code comes first and the refused sub-command
// second.
TTvxFrame Refused(std::uint8_t aSubCommand) {
  return ReplyFrame(TTavik::kRefused, aSubCommand);
}

}  // namespace

TTavik::TTavik(TTavikConfig aConfig)
    : fConfig(std::move(aConfig)), fFlash(kTavikFlashSize, 0xFF), fVersion(fConfig.Version) {
  // An image shorter than the flash leaves the rest at 0xFF, and a longer one is cut off at the
  // flash size.
  std::copy_n(fConfig.Image.begin(), std::min(fConfig.Image.size(), fFlash.size()), fFlash.begin());
  Restart(TDeviceScheduler::TClock::now());
  // This must follow Restart, which picks the state from segment 0 alone and would overwrite a
  // configured boot mode.
  if (fConfig.BootMode) fState = TTavikState::tsBootMode;
}

std::optional<TTvxFrame> TTavik::OnFrame(std::span<const std::uint8_t> aFrame, TTime aNow) {
  std::lock_guard lock(fMutex);
  // A frame that arrives during an outage or startup is dropped, not queued, so the sender gets no
  // answer to it.
  if (!Ready(aNow)) return std::nullopt;
  const TTvxOperation operation = tvx::ClassifyCommandFrame(aFrame);
  if (fState == TTavikState::tsBootMode) return BootFrame(operation, aFrame, aNow);
  return FirmwareFrame(operation, aNow);
}

std::optional<TTvxFrame> TTavik::FirmwareFrame(TTvxOperation aOperation, TTime aNow) {
  switch (aOperation) {
    case TTvxOperation::toEnterTestMode:
      EnterState(TTavikState::tsTestMode);
      return Done(tvx::kEchoEnterTestMode);
    case TTvxOperation::toExitTestMode:
      EnterState(TTavikState::tsFirmware);
      return Done(tvx::kEchoExitTestMode);
    case TTvxOperation::toGetVersionInfo:
      return tvx::MakeVersionReply(fVersion);
    case TTvxOperation::toResetCPU:
      Restart(aNow);
      return Done(tvx::kSubResetCPU);
    case TTvxOperation::toEnterBootMode:
      EnterState(TTavikState::tsBootMode);
      fBlock = {};
      return Done(tvx::kSubEnterBootMode);
    default:
      // The firmware does not know the boot loader's block commands.
      return std::nullopt;
  }
}

std::optional<TTvxFrame> TTavik::BootFrame(TTvxOperation aOperation, std::span<const std::uint8_t> aFrame,
                                           TTime aNow) {
  switch (aOperation) {
    case TTvxOperation::toEnterBootMode:
      fBlock = {};
      return Done(tvx::kSubEnterBootMode);
    case TTvxOperation::toInitData:
      fBlock.Open();
      return Done(tvx::kSubInitData);
    case TTvxOperation::toSendData:
      fBlock.AddPiece(aFrame);
      // Pieces get no reply; a block that is unusable shows up only when its commit is refused.
      return std::nullopt;
    case TTvxOperation::toWriteData:
      return Commit(aFrame);
    case TTvxOperation::toExitBootMode:
      // Starting a firmware without reset vectors would run into blank flash.
      if (ResetVectorBlank()) return Refused(tvx::kSubExitBootMode);
      Restart(aNow);
      return Done(tvx::kSubExitBootMode);
    case TTvxOperation::toResetCPU:
      Restart(aNow);
      return Done(tvx::kSubResetCPU);
    default:
      // A piece the boot loader cannot read still spoils the open block.
      if (aFrame.size() >= 2 && aFrame[1] == tvx::kSubSendData) fBlock.AddPiece(aFrame);
      return std::nullopt;
  }
}

std::optional<TTvxFrame> TTavik::Commit(std::span<const std::uint8_t> aFrame) {
  const auto block = fBlock.Commit(aFrame);
  // The limit itself is protected: with FirstProtectedSegment at 60, segment 59 can be written and
  // 60 is refused.
  bool accepted = block && block->Segment < fConfig.FirstProtectedSegment;
  if (accepted) {
    const auto refusal = fRefusals.find(block->Segment);
    if (refusal != fRefusals.end()) {
      accepted = false;
      // Only a commit that is otherwise acceptable uses up a planned refusal. After RefuseBlock(5,
      // 2), two such commits of segment 5 fail and the third is written.
      if (--refusal->second == 0) fRefusals.erase(refusal);
    }
  }
  if (!accepted) {
    ++fRefusedCommits;
    return Refused(tvx::kSubWriteData);
  }
  const std::size_t adress = block->Segment * kTavikSegmentSize;
  std::copy(block->Data.begin(), block->Data.end(), fFlash.begin() + static_cast<std::ptrdiff_t>(adress));
  fCommitLog.push_back(block->Segment);
  // The segment before the version it names: a state saved in between still reads the version from
  // the segment (see state_folder.h).
  if (fKept) {
    fKept->MemoryChanged(TKeptMemory::kmFlash, static_cast<std::uint32_t>(adress),
                         std::span(fFlash).subspan(adress, kTavikSegmentSize));
  }
  if (block->Segment == 0) {
    const auto version = IdentifiedSoftwareVersion(fFlash);
    // Without a readable version in the flash the previous one stays in force.
    if (version && *version != fVersion.SoftwareVersion) {
      fVersion.SoftwareVersion = *version;
      KeepVersion();
    }
  }
  // Success carries the segment number where Done would send zero.
  return ReplyFrame(tvx::kSubWriteData, block->Segment);
}

void TTavik::Restart(TTime aFrom) {
  EnterState(ResetVectorBlank() ? TTavikState::tsBootMode : TTavikState::tsFirmware);
  fBlock = {};
  fReadyAt = aFrom + fConfig.StartupTime;
}

bool TTavik::ResetVectorBlank() const {
  return SegmentBlank(fFlash, 0);
}

void TTavik::EnterState(TTavikState aState) {
  // Moves between firmware and test mode are not saved, as the kept value only tells boot mode
  // from everything else.
  const bool bootModeChanges = (fState == TTavikState::tsBootMode) != (aState == TTavikState::tsBootMode);
  fState = aState;
  if (bootModeChanges) KeepBootMode();
}

void TTavik::KeepBootMode() const {
  if (!fKept) return;
  const std::array<std::uint8_t, 1> bootMode{fState == TTavikState::tsBootMode ? std::uint8_t{1}
                                                                               : std::uint8_t{0}};
  fKept->ValueChanged(kept::kBootMode, bootMode);
}

void TTavik::KeepVersion() const {
  if (!fKept) return;
  // The software version goes high byte first, so 0x0123 is kept as 0x01, 0x23.
  const std::array<std::uint8_t, 4> version{fVersion.XBusVersion, fVersion.XBusSubVersion,
                                            static_cast<std::uint8_t>(fVersion.SoftwareVersion >> 8),
                                            static_cast<std::uint8_t>(fVersion.SoftwareVersion)};
  fKept->ValueChanged(kept::kVersion, version);
}

void TTavik::SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver) {
  std::lock_guard lock(fMutex);
  fKept = std::move(aObserver);
  // A new observer gets the current values at once, since later calls report only changes. The
  // flash is not sent here.
  KeepVersion();
  KeepBootMode();
}

void TTavik::PowerCut(TTime aNow, std::chrono::microseconds aOffTime) {
  std::lock_guard lock(fMutex);
  fPowerBackAt = aNow + aOffTime;
  // Startup counts from the return of power: 2 s off and 1 s of startup make the device ready 3 s
  // after aNow.
  Restart(fPowerBackAt);
}

void TTavik::RefuseBlock(std::uint8_t aSegment, unsigned aTimes) {
  std::lock_guard lock(fMutex);
  // A stored count of zero would wrap around when Commit decrements it and refuse the segment
  // almost forever.
  if (aTimes == 0) return;
  fRefusals[aSegment] += aTimes;
}

TTavikState TTavik::State(TTime aNow) const {
  std::lock_guard lock(fMutex);
  // The outage is tested before readiness, because the device is not ready during it either and
  // would be reported as starting. Meanwhile fState already holds the state it will wake up in.
  if (aNow < fPowerBackAt) return TTavikState::tsOff;
  if (!Ready(aNow)) return TTavikState::tsStarting;
  return fState;
}

tvx::TTvxVersionInfo TTavik::VersionInfo() const {
  std::lock_guard lock(fMutex);
  return fVersion;
}

std::vector<std::uint8_t> TTavik::FlashSnapshot() const {
  std::lock_guard lock(fMutex);
  return fFlash;
}

std::vector<std::uint8_t> TTavik::CommitLog() const {
  std::lock_guard lock(fMutex);
  return fCommitLog;
}

unsigned TTavik::RefusedCommits() const {
  std::lock_guard lock(fMutex);
  return fRefusedCommits;
}

}  // namespace sim
