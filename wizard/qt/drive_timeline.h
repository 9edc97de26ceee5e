#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/corvane/corvane.h"
#include "wizard/qt/demo_driver.h"

namespace wizard {

// What a driven run of the demo writes for the benches (--sim-timeline): how long the window took from
// Weiter on the connection page to its last page (the check and the update), how the simulated
// devices spent that time, and the process's resident memory then. With several rounds
// (--drive-rounds) the first round's figures stay at the top and every round's follow in "rounds".
class TDriveTimeline {
 public:
  TDriveTimeline(std::shared_ptr<sim::TCorvane> aCorvane, std::string aFile);
  // Takes a reading at aMark; at each end it writes the file again with the round added.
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
  TReading fStart;
  // One JSON object per round that reached its last page.
  std::vector<std::string> fRounds;
};

}  // namespace wizard
