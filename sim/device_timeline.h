#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

// Where a simulated device's time went, split three ways, so that a run's length can be told apart
// into what the timing model asks for, what the simulator added, and what the host took:
// - Modelled: a job was waiting for its due time (USB, XBus, flash, radio as the model says);
// - Late: otherwise, a job was due and had not finished (the simulator's threads without a processor,
//   or busy); a real device answers from its own processor and never adds this;
// - Idle: nothing was scheduled: the device had answered and was waiting for the host.
// Totals only grow; the difference of two readings covers the time between them.
struct TDeviceTimeline {
  using TDuration = std::chrono::steady_clock::duration;

  TDuration Modelled{};
  TDuration Late{};
  TDuration Idle{};
  // Jobs run, and the most any one of them started after its due time.
  std::uint64_t Jobs = 0;
  TDuration MostLateStart{};

  TDuration Total() const { return Modelled + Late + Idle; }
  // The totals between aEarlier and this reading; MostLateStart stays this reading's.
  TDeviceTimeline Since(const TDeviceTimeline& aEarlier) const {
    TDeviceTimeline span = *this;
    span.Modelled -= aEarlier.Modelled;
    span.Late -= aEarlier.Late;
    span.Idle -= aEarlier.Idle;
    span.Jobs -= aEarlier.Jobs;
    return span;
  }
};

// One JSON object of the totals in milliseconds: modelled_ms, late_ms, idle_ms, jobs,
// most_late_start_ms; for scripts and benches that weigh a run.
std::string TimelineJson(const TDeviceTimeline& aTimeline);

}  // namespace sim
