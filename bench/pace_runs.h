#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bench {

// One timed run against the simulated devices: how long it took, and how that splits into the
// devices' own time by their timing model (the floor: no program could be faster), the simulator's
// lateness (its threads answering after the model's time, which a real device never does), and what
// is left, the program's own overhead.
struct TPaceRun {
  double MeasuredMs = 0;
  double FloorMs = 0;
  double SimulatorLateMs = 0;
  double ProgramMs() const { return MeasuredMs - FloorMs - SimulatorLateMs; }
};

// Where the programs are and where a run may put its files.
struct TPacePrograms {
  std::filesystem::path Corvane;
  std::filesystem::path WindowDemo;  // empty where the window is not built
  std::filesystem::path Scratch;
  bool HardwareTiming = true;
};

// Each returns nothing when the run failed; aError then says how.
// The Tavik update on the update thread, in this process, the 500 ms settling pause left out.
std::optional<TPaceRun> RunUpdateThread(const TPacePrograms& aPrograms, std::string& aError);
// `corvane tavik update`, from the start of the process to its end.
std::optional<TPaceRun> RunCorvaneUpdate(const TPacePrograms& aPrograms, std::string& aError);
// The window's demo driven by keyboard: the connection check and the update, from Weiter on the
// connection page to the last page.
std::optional<TPaceRun> RunWindowUpdate(const TPacePrograms& aPrograms, std::string& aError);
// `corvane station flash` of a 232 KiB file with its verify, and `corvane handheld flash` of 32 KiB
// with its verify, whole processes.
std::optional<TPaceRun> RunStationFlash(const TPacePrograms& aPrograms, std::string& aError);
std::optional<TPaceRun> RunHandheldFlash(const TPacePrograms& aPrograms, std::string& aError);

}  // namespace bench
