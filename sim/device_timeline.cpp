/*
 * Converts a timeline's durations to fractional milliseconds and prints them with the job count as
 * one line of JSON.
 */
#include "sim/device_timeline.h"

#include <cstdio>

namespace sim {
namespace {

double Milliseconds(TDeviceTimeline::TDuration aDuration) {
  return std::chrono::duration<double, std::milli>(aDuration).count();
}

}  // namespace

std::string TimelineJson(const TDeviceTimeline& aTimeline) {
  char text[256];
  // The cast makes the job count match %llu on platforms where std::uint64_t is unsigned long.
  std::snprintf(text, sizeof text,
                "{\"modelled_ms\": %.3f, \"late_ms\": %.3f, \"idle_ms\": %.3f, \"jobs\": %llu, "
                "\"most_late_start_ms\": %.3f}",
                Milliseconds(aTimeline.Modelled), Milliseconds(aTimeline.Late), Milliseconds(aTimeline.Idle),
                static_cast<unsigned long long>(aTimeline.Jobs), Milliseconds(aTimeline.MostLateStart));
  return text;
}

}  // namespace sim
