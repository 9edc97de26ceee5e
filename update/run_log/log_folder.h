#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace runlog {

// Runs whose logs are kept; older ones are removed when a run starts.
inline constexpr std::size_t kKeptRuns = 10;

// Where the logs of every run go: $XDG_STATE_HOME/tavik-update, else ~/.local/state/tavik-update
// (%LOCALAPPDATA%\tavik-update on Windows). Empty when the environment names no usable place.
std::optional<std::filesystem::path> LogFolder();

// aTime in UTC, formatted with strftime's aFormat.
std::string UtcText(std::chrono::system_clock::time_point aTime, const char* aFormat);

// A name that sorts by the run's start (UTC): 2026-12-15T14-30-05-1234-tavik-update.log. The
// process ID is zero-padded so that runs of one second still sort by it.
std::string LogFileName(std::chrono::system_clock::time_point aStart, long aProcessId,
                        const std::string& aProgram);

// Removes the oldest run logs in aFolder until at most aKeep remain. Only files named like
// LogFileName's are touched.
void RemoveOldLogs(const std::filesystem::path& aFolder, std::size_t aKeep);

}  // namespace runlog
