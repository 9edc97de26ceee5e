#pragma once

#include <memory>
#include <string>

#include "sim/corvane/corvane.h"
#include "wizard/qt/demo_driver.h"

namespace wizard {

// What a driven run of the demo writes for the benches (--sim-timeline): how long the window took from
// Weiter on the connection page to its last page (the check and the update), and how the simulated
// devices spent that time.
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
  TReading fStart, fEnd;
  bool fWritten = false;
};

}  // namespace wizard
