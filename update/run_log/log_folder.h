#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runlog {

// What a run did, known only at its end: whether it wrote to a device (or started an update), or
// did not end with exit code 0. Support needs these logs; a string of runs that only looked must
// not push them out, so each kind is kept on its own.
enum class TRunKind { rkReadOnly, rkWritingOrFailed };

inline constexpr std::size_t kKeptWritingOrFailedRuns = 20;
inline constexpr std::size_t kKeptReadOnlyRuns = 10;

// The last line of a log whose run ended having written nothing and failed in nothing. A log that
// does not end with it (its run was killed, still runs, or filled its log) counts as writing or
// failed: a run that got no chance to say what it did may have written.
inline constexpr std::string_view kReadOnlyLine = "run kind: read-only";
inline constexpr std::string_view kWritingOrFailedLine = "run kind: wrote to a device or failed";

// Where the logs of every run go: $XDG_STATE_HOME/tavik-update, else ~/.local/state/tavik-update
// (%LOCALAPPDATA%\tavik-update on Windows). Empty when the environment names no usable place.
std::optional<std::filesystem::path> LogFolder();

// aTime in UTC, formatted with strftime's aFormat.
std::string UtcText(std::chrono::system_clock::time_point aTime, const char* aFormat);

// A name that sorts by the run's start (UTC): 2026-12-15T14-30-05-0000001234-tavik-update.log. The
// process ID is zero-padded so that runs of one second still sort by it.
std::string LogFileName(std::chrono::system_clock::time_point aStart, long aProcessId,
                        const std::string& aProgram);

// Whether aName is one LogFileName makes: the stamp, 10 to 20 digits, a program name of lower-case
// letters, digits and dashes, ".log".
bool IsRunLogName(std::string_view aName);

// The kind of run aLog's last line names.
TRunKind RunKindOf(const std::filesystem::path& aLog);

// Removes the oldest run logs in aFolder until at most aKeepWritingOrFailed of writing or failed
// runs and aKeepReadOnly of read-only runs remain. Only regular files named as IsRunLogName wants
// are touched; aOwn, the log of the run that prunes, is neither counted nor removed, its kind being
// unknown yet.
void RemoveOldLogs(const std::filesystem::path& aFolder, std::size_t aKeepWritingOrFailed,
                   std::size_t aKeepReadOnly, const std::filesystem::path& aOwn);

}  // namespace runlog
