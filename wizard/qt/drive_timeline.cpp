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
    case TDemoDriver::TMark::mStartPressed:
      fStart = Now();
      break;
    case TDemoDriver::TMark::mConnectionShown:
      fConnection = Now();
      break;
    case TDemoDriver::TMark::mUpdateStarted:
      fUpdate = Now();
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
  file << "{\"check_ms\": " << ms(fConnection.At - fStart.At)
       << ", \"check\": " << sim::TimelineJson(fConnection.Devices.Since(fStart.Devices))
       << ", \"update_ms\": " << ms(fEnd.At - fUpdate.At)
       << ", \"update\": " << sim::TimelineJson(fEnd.Devices.Since(fUpdate.Devices)) << "}\n";
}

}  // namespace wizard
