#include "wizard/qt/drive_timeline.h"

#include <fstream>

namespace wizard {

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
    case TDemoDriver::TMark::mEndShown:
      fEnd = Now();
      if (!fWritten) Write();
      fWritten = true;
      break;
  }
}

void TDriveTimeline::Write() const {
  const auto ms = [](std::chrono::steady_clock::duration aSpan) {
    return std::to_string(std::chrono::duration<double, std::milli>(aSpan).count());
  };
  std::ofstream file(fFile, std::ios::trunc);
  file << "{\"window_ms\": " << ms(fEnd.At - fStart.At)
       << ", \"devices\": " << sim::TimelineJson(fEnd.Devices.Since(fStart.Devices)) << "}\n";
}

}  // namespace wizard
