/*
 * Measures driven rounds: Mark keeps a reading when the check starts, takes a second one at the
 * last page and stores the difference as JSON text. The whole file is rewritten after each round,
 * so the finished rounds are on disk even if a later one never ends. A start mark must come before
 * its end mark, since the end is measured against fStart.
 */
#include "wizard/qt/drive_timeline.h"

#include <fstream>
#include <sstream>

namespace wizard {
namespace {

// The process's resident set now and at its peak so far, in KiB, as the kernel counts them; 0 where
// it does not say.
struct TResidentSet {
  long NowKiB = 0;
  long PeakKiB = 0;
};

TResidentSet ResidentSet() {
  TResidentSet set;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    long value = 0;
    // Lines whose second field is not a number are skipped.
    if (!(fields >> name >> value)) continue;
    if (name == "VmRSS:") set.NowKiB = value;
    if (name == "VmHWM:") set.PeakKiB = value;
  }
  return set;
}

std::string Ms(std::chrono::steady_clock::duration aSpan) {
  return std::to_string(std::chrono::duration<double, std::milli>(aSpan).count());
}

}  // namespace

TDriveTimeline::TDriveTimeline(std::shared_ptr<sim::TCorvane> aCorvane, std::string aFile)
    : fCorvane(std::move(aCorvane)), fFile(std::move(aFile)) {}

TDriveTimeline::TReading TDriveTimeline::Now() const {
  return {std::chrono::steady_clock::now(), fCorvane->Timeline()};
}

void TDriveTimeline::Mark(TDemoDriver::TMark aMark) {
  switch (aMark) {
    case TDemoDriver::TMark::mCheckStarted:
      fStart = Now();
      break;
    case TDemoDriver::TMark::mEndShown: {
      const TReading end = Now();
      const TResidentSet memory = ResidentSet();
      // Stored without the outer braces, so that Write can place the same text both at the top
      // level and inside the list.
      fRounds.push_back("\"window_ms\": " + Ms(end.At - fStart.At) +
                        ", \"devices\": " + sim::TimelineJson(end.Devices.Since(fStart.Devices)) +
                        ", \"rss_kib\": " + std::to_string(memory.NowKiB) +
                        ", \"peak_rss_kib\": " + std::to_string(memory.PeakKiB));
      Write();
      break;
    }
  }
}

void TDriveTimeline::Write() const {
  std::ofstream file(fFile, std::ios::trunc);
  // front() needs at least one round; Mark adds one before it calls this. Rounds A and B give {A,
  // "rounds": [{A}, {B}]}.
  file << "{" << fRounds.front() << ", \"rounds\": [";
  for (std::size_t round = 0; round < fRounds.size(); ++round)
    file << (round ? ", " : "") << "{" << fRounds[round] << "}";
  file << "]}\n";
}

}  // namespace wizard
