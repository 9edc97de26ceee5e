#pragma once

#include <memory>
#include <string>

#include "sim/corvane/corvane.h"
#include "wizard/qt/demo_driver.h"

namespace wizard {

// What a driven run of the demo writes for the benches (--sim-timeline): how long the connection
// check (Starten to the connection page) and the update (Weiter to the last page) took, and how the
// simulated devices spent those stretches, leaving out the driver's pauses for looking at a page.
class TDriveTimeline {
 public:
  TDriveTimeline(std::shared_ptr<sim::TCorvane> aCorvane, std::string aFile);
  // Takes a reading at aMark; at the end it writes the file, once.
  void Mark(TDemoDriver::TMark aMark);

 private:
  struct TReading {
    std::chrono::steady_clock::time_point At;
    sim::TDeviceTimeline Devices;
  };
  TReading Now() const;
  void Write() const;

  std::shared_ptr<sim::TCorvane> fCorvane;
  std::string fFile;
  TReading fStart, fConnection, fUpdate, fEnd;
  bool fWritten = false;
};

}  // namespace wizard
