#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/device_scheduler.h"
#include "sim/kept_state.h"
#include "sim/tavik/tavik_image.h"
#include "station/tvx_codec.h"

namespace sim {

struct TTavikConfig {
  // What the installed firmware reports. Once segment 0 is rewritten, the software version is the
  // one the new firmware's identification record names (kept when it has none).
  station::tvx::TTvxVersionInfo Version{0x01, 0x02, 0x0103};
  // The flash at power-up, from address 0; missing bytes are blank, bytes past 32 KiB are ignored.
  std::vector<std::uint8_t> Image = SampleTavikImage(0x0103);
  // From power-up or reset until the Tavik answers again.
  std::chrono::microseconds StartupTime{0};
  // Segments from here on hold the boot loader, which does not overwrite itself.
  std::size_t FirstProtectedSegment = 248;
  // Runs its boot mode from the start, as a Tavik does that stayed on the socket after a program put
  // it there and ended; without, it runs its boot mode only when segment 0 is blank.
  bool BootMode = false;
};

// What the Tavik is doing, as far as a frame sent to it now would find out.
enum class TTavikState { tsOff, tsStarting, tsFirmware, tsTestMode, tsBootMode };

// The handheld on the Corvane's feedback socket: takes TVX frames from the XBus and answers them as
// its firmware or its boot loader does. Thread-safe; time is the caller's device time.
//
// Replies: D2 <sub-command> 00 X for a done command, D5 0B xv xs swHi swLo X for the version,
// D2 D3 <segment> X for a committed block, D2 FE <sub-command> X for a refused one (a different
// echo byte, so the PC reads it as not done). Frames it does not know in its current state, and
// SendData pieces, get no reply.
class TTavik {
 public:
  using TTime = TDeviceScheduler::TTime;
  static constexpr std::uint8_t kRefused = 0xFE;

  explicit TTavik(TTavikConfig aConfig = {});

  // One frame from the XBus arriving at aNow; the reply frame, if the Tavik answers.
  std::optional<station::tvx::TTvxFrame> OnFrame(std::span<const std::uint8_t> aFrame, TTime aNow);

  // Power goes off at aNow for aOffTime; then the Tavik starts as after a reset: the flash keeps
  // what was committed, boot mode and any open block are gone, and it comes up in boot mode when
  // segment 0 is blank.
  void PowerCut(TTime aNow, std::chrono::microseconds aOffTime);
  // The next aTimes commits of aSegment that would succeed are refused instead.
  void RefuseBlock(std::uint8_t aSegment, unsigned aTimes = 1);
  // From now on every change to what the Tavik keeps (its flash, version and boot mode) goes to
  // aObserver (null: to none), which is told every kept value at once.
  void SetKeptStateObserver(std::shared_ptr<IKeptStateObserver> aObserver);

  TTavikState State(TTime aNow = TDeviceScheduler::TClock::now()) const;
  station::tvx::TTvxVersionInfo VersionInfo() const;
  // A copy of the whole flash (kTavikFlashSize bytes).
  std::vector<std::uint8_t> FlashSnapshot() const;
  // Segments committed to flash, in the order they were written.
  std::vector<std::uint8_t> CommitLog() const;
  unsigned RefusedCommits() const;

 private:
  using TFrame = station::tvx::TTvxFrame;

  std::optional<TFrame> FirmwareFrame(station::tvx::TTvxOperation aOperation, TTime aNow);
  std::optional<TFrame> BootFrame(station::tvx::TTvxOperation aOperation,
                                  std::span<const std::uint8_t> aFrame, TTime aNow);
  std::optional<TFrame> Commit(std::span<const std::uint8_t> aFrame);
  // Starts again from the flash: firmware, or boot mode when segment 0 is blank.
  void Restart(TTime aFrom);
  bool ResetVectorBlank() const;
  // Every change of state goes through here, so that an observer hears when boot mode begins or ends.
  void EnterState(TTavikState aState);
  void KeepBootMode() const;
  void KeepVersion() const;
  bool Ready(TTime aNow) const { return aNow >= fReadyAt; }

  const TTavikConfig fConfig;
  mutable std::mutex fMutex;
  std::vector<std::uint8_t> fFlash;
  station::tvx::TTvxVersionInfo fVersion;
  TTavikState fState = TTavikState::tsFirmware;  // once running
  TTime fPowerBackAt{};
  TTime fReadyAt{};
  station::tvx::TBlockReceiver fBlock;
  std::map<std::uint8_t, unsigned> fRefusals;
  std::vector<std::uint8_t> fCommitLog;
  unsigned fRefusedCommits = 0;
  std::shared_ptr<IKeptStateObserver> fKept;
};

}  // namespace sim
