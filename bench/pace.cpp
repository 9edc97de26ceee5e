// How close the program comes to the devices' pace: each writing run against the simulated devices,
// timed like the real ones, split into the devices' floor, the simulator's own lateness and the
// program's overhead. Prints one table of medians.
//
//   pace                 every run three times
//   pace --runs 5 --only update-thread --only corvane-update
//   pace --quick         once each, the simulator answering at once (the window stays timed)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/pace_runs.h"
#include "bench/parse_arguments.h"

namespace {

// Name is matched exactly against --only and Title is printed in the table. Run returns one timed
// run, or nothing with its error argument filled in.
struct TPaceKind {
  const char* Name;
  const char* Title;
  std::function<std::optional<bench::TPaceRun>(const bench::TPacePrograms&, std::string&)> Run;
};

// Built on the first call and kept for the life of the process. main takes both the names --only
// accepts and the order of the table from here, so a new entry needs no change there.
const std::vector<TPaceKind>& Kinds() {
  static const std::vector<TPaceKind> kinds{
      {"update-thread", "Tavik update, update thread", bench::RunUpdateThread},
      {"corvane-update", "Tavik update, corvane", bench::RunCorvaneUpdate},
      {"window-update", "Tavik update, window", bench::RunWindowUpdate},
      {"station-flash", "station flash 232 KiB + verify", bench::RunStationFlash},
      {"handheld-flash", "handheld flash 32 KiB + verify", bench::RunHandheldFlash},
  };
  return kinds;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Times each writing run against the simulated devices and splits it into the devices' "
      "floor, the simulator's lateness and the program's overhead."};
  int runs = 3;
  bool quick = false;
  std::vector<std::string> only;
  std::vector<std::string> names;
  for (const TPaceKind& kind : Kinds())
    names.emplace_back(kind.Name);
  app.add_option("--runs", runs, "runs of each, the table shows medians (1 to 50)")->check(CLI::Range(1, 50));
  app.add_flag("--quick", quick, "once each, with a simulator that answers at once (the window stays timed)");
  // CLI11 reads an empty string as acceptance and other text as the refusal to print. The check
  // runs inside ParseArguments, so names, captured by reference, must be filled before that.
  app.add_option("--only", only, "only these runs")->check([&names](const std::string& aName) {
    return std::find(names.begin(), names.end(), aName) == names.end() ? "no run is called " + aName
                                                                       : std::string();
  });
  if (const std::optional<int> status = bench::ParseArguments(app, argc, argv)) return *status;
  // Comes after parsing, so --quick wins over --runs: `--runs 5 --quick` runs each once.
  if (quick) runs = 1;

  bench::TPacePrograms programs;
  programs.Corvane = TAVIK_PACE_CORVANE;
  programs.WindowDemo = TAVIK_PACE_WINDOW_DEMO;
  programs.HardwareTiming = !quick;
  // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and not
  // a pointer to a literal.
  char scratch[] = "/tmp/tavik-pace-XXXXXX";
  if (!mkdtemp(scratch)) {
    std::perror("pace: mkdtemp");
    return 1;
  }
  programs.Scratch = scratch;

  std::printf("%-32s %11s %11s %10s %10s %8s\n", "run (medians)", "measured", "floor", "sim late", "program",
              "program");
  int failures = 0;
  for (const TPaceKind& kind : Kinds()) {
    if (!only.empty() && std::find(only.begin(), only.end(), kind.Name) == only.end()) continue;
    std::vector<double> measured, floor, late, program;
    std::string error;
    // The first failure ends the repeats of this kind. Its row then reads "failed", the figures of
    // earlier good runs are dropped, and the loop goes on with the next kind.
    for (int i = 0; i < runs && error.empty(); ++i) {
      const auto run = kind.Run(programs, error);
      if (!run) break;
      measured.push_back(run->MeasuredMs);
      floor.push_back(run->FloorMs);
      late.push_back(run->SimulatorLateMs);
      program.push_back(run->ProgramMs());
    }
    if (!error.empty()) {
      std::printf("%-32s failed: %s\n", kind.Title, error.c_str());
      ++failures;
      continue;
    }
    // Each column gets its own median, so with several runs a row's figures need not add up. The
    // share is overhead over floor: 50 ms over 2000 ms prints "2.50 %". A floor of 0 keeps the "-"
    // and avoids the division.
    const double floorMs = bench::Median(floor), programMs = bench::Median(program);
    char share[16] = "-";
    if (floorMs > 0) std::snprintf(share, sizeof share, "%.2f %%", 100 * programMs / floorMs);
    std::printf("%-32s %8.0f ms %8.0f ms %7.0f ms %7.0f ms %8s\n", kind.Title, bench::Median(measured),
                floorMs, bench::Median(late), programMs, share);
    // Shows each row as soon as it is known, even when the output goes to a file or pipe.
    std::fflush(stdout);
  }
  std::error_code ignored;
  // The overload taking an error code does not throw for a file it cannot remove, so leftovers do
  // not change the exit status.
  std::filesystem::remove_all(programs.Scratch, ignored);
  return failures == 0 ? 0 : 1;
}
