#pragma once

// Ctrl+C, SIGTERM and SIGHUP end the tool at once, but never in the middle of writing a device: a
// Tavik cut off in its boot mode or a station half flashed is worse than a late exit. While a write
// phase is open, such a signal is held back, told once on stderr, and the run ends with its real
// result marked as interrupted. A closed pipe on stdout or stderr never ends the tool; its output
// is lost instead.

#include <functional>

namespace cli {

// The exit code of a run that aSignal ended, or that finished its write after it (130 for Ctrl+C).
inline constexpr int InterruptedExitCode(int aSignal) {
  return 128 + aSignal;
}

// Takes over the signals for this process; call once from main, before any thread is started, so
// that every thread leaves them to the one that handles them. aStopNow runs for a signal outside a
// write phase and must end the process; aHeldBack runs for the first one inside a write phase.
void InstallInterruptHandling(std::function<void(int aSignal)> aStopNow, std::function<void()> aHeldBack);

// Open while a device is written. Nested phases count.
class TWritePhase {
 public:
  TWritePhase();
  ~TWritePhase();
  TWritePhase(const TWritePhase&) = delete;
  TWritePhase& operator=(const TWritePhase&) = delete;
};

// The first signal that came during a write phase of this run; 0 when none did.
int HeldBackSignal();

}  // namespace cli
