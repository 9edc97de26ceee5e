/*
 * Names, recognizes and prunes the log files that runs leave in one folder. LogFileName puts the
 * UTC start time first, so sorting by name is sorting by age, and IsRunLogName accepts only that
 * shape, which keeps foreign files out of the pruning. RemoveOldLogs sorts the logs into two kinds
 * by their last line, as RunKindOf reads it, and trims each kind to its own limit. In doubt a log
 * counts as writing or failed.
 */
#include "update/run_log/log_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace runlog {
namespace {

// Unset, empty and relative values all come back as nullopt, so the caller has a single case to
// handle.
std::optional<std::filesystem::path> AbsoluteFrom(const char* aVariable) {
  const char* value = std::getenv(aVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value is not meant for us to resolve against whatever folder we were started in.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

bool IsDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

// The stamp's head "[  12.345] " of a line WriteLocked made: digits, spaces and one point.
bool IsLineHead(std::string_view aHead) {
  if (aHead.size() < 4 || aHead.front() != '[' || !aHead.ends_with("] ")) return false;
  // Looks only at what lies between "[" and "] ": 3 characters less than the whole, which the
  // minimum size of 4 keeps from being empty.
  for (const char c : aHead.substr(1, aHead.size() - 3)) {
    if (!IsDigit(c) && c != ' ' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> LogFolder() {
#ifdef _WIN32
  const auto base = AbsoluteFrom("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / "tavik-update";
#else
  // An empty or relative XDG_STATE_HOME is passed over like an unset one, and HOME decides.
  if (const auto state = AbsoluteFrom("XDG_STATE_HOME")) return *state / "tavik-update";
  const auto home = AbsoluteFrom("HOME");
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / "tavik-update";
#endif
}

std::string UtcText(std::chrono::system_clock::time_point aTime, const char* aFormat) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(aTime);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[48];
  // strftime returns 0 when the text does not fit the buffer, whose contents are then unspecified,
  // so an empty string is returned instead.
  if (std::strftime(text, sizeof text, aFormat, &utc) == 0) return {};
  return text;
}

std::string LogFileName(std::chrono::system_clock::time_point aStart, long aProcessId,
                        const std::string& aProgram) {
  const std::string stamp = UtcText(aStart, "%Y-%m-%dT%H-%M-%S");
  char pid[24];
  // Ten digits is a minimum width: 1234 becomes 0000001234, while a longer ID keeps all its
  // digits. IsRunLogName therefore allows up to 20.
  std::snprintf(pid, sizeof pid, "%010ld", aProcessId);
  return stamp + "-" + pid + "-" + aProgram + ".log";
}

bool IsRunLogName(std::string_view aName) {
  // 2026-12-15T14-30-05-
  if (aName.size() < 20) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    const char c = aName[i];
    const bool expected = (i == 10)                                             ? c == 'T'
                          : (i == 4 || i == 7 || i == 13 || i == 16 || i == 19) ? c == '-'
                                                                                : IsDigit(c);
    if (!expected) return false;
  }
  // 0000001234-
  std::size_t at = 20;
  while (at < aName.size() && IsDigit(aName[at]))
    ++at;
  // Fewer than 10 digits cannot come from the zero-padding. The end of the name is tested before
  // aName[at] is read.
  if (at - 20 < 10 || at - 20 > 20 || at >= aName.size() || aName[at] != '-') return false;
  // program.log
  const std::string_view rest = aName.substr(at + 1);
  // With the 4 characters of ".log" taken off, 1 to 64 remain for the program name.
  if (rest.size() <= 4 || rest.size() > 68 || !rest.ends_with(".log")) return false;
  for (const char c : rest.substr(0, rest.size() - 4)) {
    if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && c != '-') return false;
  }
  return true;
}

// Every failure to open, seek or read gives rkWritingOrFailed, so an unreadable log is never taken
// for a read-only run.
TRunKind RunKindOf(const std::filesystem::path& aLog) {
  // Only the tail is read: a log may be megabytes long.
  constexpr std::streamoff kTail = 256;
  std::ifstream file(aLog, std::ios::binary);
  if (!file.seekg(0, std::ios::end)) return TRunKind::rkWritingOrFailed;
  const std::streamoff size = file.tellg();
  if (size <= 0) return TRunKind::rkWritingOrFailed;
  // A log of 300 bytes is read from offset 44, a shorter one than 256 from its start.
  const std::streamoff from = size > kTail ? size - kTail : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  if (!file.seekg(from) || !file.read(tail.data(), static_cast<std::streamsize>(tail.size())))
    return TRunKind::rkWritingOrFailed;
  // A last line without its line end may have been cut off while it was written, so it is not
  // believed.
  if (!tail.ends_with('\n')) return TRunKind::rkWritingOrFailed;
  tail.pop_back();
  const std::size_t lineStart = tail.rfind('\n');
  // A tail without a line end before the last line could be a longer line's end.
  if (lineStart == std::string::npos && from != 0) return TRunKind::rkWritingOrFailed;
  const std::string_view line =
      std::string_view(tail).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
  if (!line.ends_with(kReadOnlyLine)) return TRunKind::rkWritingOrFailed;
  // The rest of the line must be nothing but the stamp. A logged message that merely ends in the
  // same words leaves more than that in front of them and does not pass.
  return IsLineHead(line.substr(0, line.size() - kReadOnlyLine.size())) ? TRunKind::rkReadOnly
                                                                        : TRunKind::rkWritingOrFailed;
}

void RemoveOldLogs(const std::filesystem::path& aFolder, std::size_t aKeepWritingOrFailed,
                   std::size_t aKeepReadOnly, const std::filesystem::path& aOwn) {
  std::error_code error;
  std::vector<std::filesystem::path> writingOrFailed, readOnly;
  // The error_code overloads keep a missing or unreadable folder from throwing; the walk ends and
  // only the logs gathered so far are considered.
  for (std::filesystem::directory_iterator it(aFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    if (!IsRunLogName(name) || path.filename() == aOwn.filename()) continue;
    // Not through a link: whatever it points to is not ours.
    std::error_code statusError;
    if (!std::filesystem::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
    (RunKindOf(path) == TRunKind::rkReadOnly ? readOnly : writingOrFailed).push_back(path);
  }
  // Run once for each kind, so many read-only runs cannot use up the places of the others.
  const auto removeOldest = [](std::vector<std::filesystem::path>& aLogs, std::size_t aKeep) {
    if (aLogs.size() <= aKeep) return;
    std::sort(aLogs.begin(), aLogs.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    std::error_code removeError;
    // With 23 logs and 20 to keep, i runs from 0 to 2 and the three oldest go. A file that cannot
    // be removed is passed over, and the loop continues with the next.
    for (std::size_t i = 0; i + aKeep < aLogs.size(); ++i)
      std::filesystem::remove(aLogs[i], removeError);
  };
  removeOldest(writingOrFailed, aKeepWritingOrFailed);
  removeOldest(readOnly, aKeepReadOnly);
}

}  // namespace runlog
