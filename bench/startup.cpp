// Start-up and memory of the tool and the window: `corvane --version` and the window's first paint,
// each warm (started just before) and cold (the page cache dropped before each start, where this
// process may drop it); the tool's peak resident set over a whole simulated update, and the window's
// resident set after each of many updates in one session.
//
//   startup                       20 starts of each, 20 updates in one window session
//   startup --starts 5 --rounds 3
//   startup --quick               2 starts each, 2 updates: only that everything runs
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "bench/median.h"
#include "bench/parse_arguments.h"
#include "bench/spawn.h"

namespace {

struct TPrograms {
  std::string Corvane = TAVIK_STARTUP_CORVANE;
  std::string Window = TAVIK_STARTUP_WINDOW;           // empty where the window is not built
  std::string WindowDemo = TAVIK_STARTUP_WINDOW_DEMO;  // likewise
  std::filesystem::path Scratch;
};

// Empties the page cache, so that the next start reads its program and libraries from the disk; an
// error text when this process may not.
std::string DropPageCache() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (drop << "3" << std::flush) return {};
  return "the page cache cannot be dropped (needs root)";
}

// The environment a window starts in here: its own state folder, and no display needed.
std::vector<std::string> WindowEnvironment(const TPrograms& aPrograms) {
  std::vector<std::string> environment{"XDG_STATE_HOME=" + (aPrograms.Scratch / "state").string(),
                                       "XDG_RUNTIME_DIR=" + aPrograms.Scratch.string()};
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  return environment;
}

// aStarts starts timed by aTime (milliseconds, or nothing on failure with aError said), warm and
// then cold; prints a line for each. Cold starts are left out, and said so, where the page cache
// cannot be dropped; false when a start failed.
bool TimeStarts(const char* aTitle, int aStarts,
                const std::function<std::optional<double>(std::string&)>& aTime) {
  std::string error;
  aTime(error);  // one start untimed, so that warm means warm
  for (const bool cold : {false, true}) {
    const char* state = cold ? "cold" : "warm";
    std::vector<double> times;
    for (int i = 0; i < aStarts && error.empty(); ++i) {
      if (cold) {
        if (const std::string refused = DropPageCache(); !refused.empty()) {
          std::printf("%-34s %-5s not measured: %s\n", aTitle, state, refused.c_str());
          break;
        }
      }
      if (const auto ms = aTime(error)) times.push_back(*ms);
    }
    if (!error.empty()) {
      std::printf("%-34s %-5s failed: %s\n", aTitle, state, error.c_str());
      return false;
    }
    if (times.empty()) continue;
    std::printf("%-34s %-5s median %6.1f ms, fastest %6.1f ms, slowest %6.1f ms (%zu starts)\n", aTitle,
                state, bench::Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size());
  }
  std::fflush(stdout);
  return true;
}

bool MeasureStarts(const TPrograms& aPrograms, int aStarts) {
  bool good = TimeStarts("corvane --version", aStarts, [&](std::string& aError) -> std::optional<double> {
    const auto run = bench::Spawn({aPrograms.Corvane, "--version"}, {}, false, aError);
    if (!run) return std::nullopt;
    return run->ElapsedMs;
  });
  if (aPrograms.Window.empty()) {
    std::printf("window first paint: the window is not built\n");
    return good;
  }
  good = TimeStarts("window, start to first paint", aStarts,
                    [&](std::string& aError) -> std::optional<double> {
                      const auto run = bench::Spawn({aPrograms.Window, "--quit-at-first-paint"},
                                                    WindowEnvironment(aPrograms), true, aError);
                      if (!run) return std::nullopt;
                      if (!run->FirstLineMs) aError = "the window never said it was painted";
                      return run->FirstLineMs;
                    }) &&
         good;
  return good;
}

bool MeasureMemory(const TPrograms& aPrograms, int aRounds) {
  std::string error;
  const auto tool = bench::Spawn({aPrograms.Corvane, "--simulate", "tavik", "update"},
                                 {"XDG_STATE_HOME=" + (aPrograms.Scratch / "state").string()}, false, error);
  if (!tool) {
    std::printf("corvane tavik update: failed: %s\n", error.c_str());
    return false;
  }
  std::printf("corvane tavik update (simulated)   peak resident %.1f MiB\n", tool->PeakResidentKiB / 1024.0);
  if (aPrograms.WindowDemo.empty()) return true;

  const std::filesystem::path timeline = aPrograms.Scratch / "rounds.json";
  const auto window =
      bench::Spawn({aPrograms.WindowDemo, "--drive", (aPrograms.Scratch / "shots").string(), "--sim-timeline",
                    timeline.string(), "--drive-rounds", std::to_string(aRounds)},
                   WindowEnvironment(aPrograms), false, error);
  std::ifstream file(timeline);
  const nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
  if (!window || json.is_discarded() || !json.contains("rounds") ||
      json["rounds"].size() != static_cast<std::size_t>(aRounds)) {
    std::printf("window, %d updates: failed: %s\n", aRounds,
                error.empty() ? "rounds missing" : error.c_str());
    return false;
  }
  const nlohmann::json& rounds = json["rounds"];
  std::printf("window, %d updates in one session  resident after update:", aRounds);
  for (const nlohmann::json& round : rounds)
    std::printf(" %.1f", round.value("rss_kib", 0) / 1024.0);
  // The kernel's peak at the process's end can lag its own count of the resident set by a few pages;
  // the session's own reading after its last update is taken along so the peak never reads below it.
  const long peakKiB = std::max<long>(window->PeakResidentKiB, rounds.back().value("peak_rss_kib", 0L));
  std::printf(" MiB; peak %.1f MiB\n", peakKiB / 1024.0);
  std::fflush(stdout);
  return true;
}

struct TOptions {
  int Starts = 20;
  int Rounds = 20;
};

// The options, or the exit status when the command line was answered (help) or refused.
std::variant<TOptions, int> ParseOptions(int argc, char** argv) {
  CLI::App app{"Times the tool's and the window's start and measures their memory over updates."};
  TOptions options;
  bool quick = false;
  app.add_option("--starts", options.Starts, "timed starts of each, warm and cold (1 to 100)")
      ->check(CLI::Range(1, 100));
  app.add_option("--rounds", options.Rounds, "updates in one window session (1 to 100)")
      ->check(CLI::Range(1, 100));
  app.add_flag("--quick", quick, "2 starts of each and 2 updates: only that everything runs");
  if (const std::optional<int> status = bench::ParseArguments(app, argc, argv)) return *status;
  if (quick) options.Starts = options.Rounds = 2;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::variant<TOptions, int> parsed = ParseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const TOptions& options = std::get<TOptions>(parsed);

  TPrograms programs;
  char scratch[] = "/tmp/tavik-startup-XXXXXX";
  if (!mkdtemp(scratch)) {
    std::perror("startup: mkdtemp");
    return 1;
  }
  programs.Scratch = scratch;
  const bool good = MeasureStarts(programs, options.Starts) && MeasureMemory(programs, options.Rounds);
  std::error_code ignored;
  std::filesystem::remove_all(programs.Scratch, ignored);
  return good ? 0 : 1;
}
