#include "update/run_log/log_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

namespace runlog {
namespace {

std::optional<std::filesystem::path> AbsoluteFrom(const char* aVariable) {
  const char* value = std::getenv(aVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value is not meant for us to resolve against whatever folder we were started in.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// 2026-12-15T14-30-05-0000001234-program.log: digits and dashes up to a 'T', ending in ".log".
bool LooksLikeRunLog(const std::string& aName) {
  if (aName.size() < 25 || !aName.ends_with(".log")) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = aName[i];
    const bool expected = (i == 10)                                  ? c == 'T'
                          : (i == 4 || i == 7 || i == 13 || i == 16) ? c == '-'
                                                                     : (c >= '0' && c <= '9');
    if (!expected) return false;
  }
  return aName[19] == '-';
}

}  // namespace

std::optional<std::filesystem::path> LogFolder() {
#ifdef _WIN32
  const auto base = AbsoluteFrom("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / "tavik-update";
#else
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
  if (std::strftime(text, sizeof text, aFormat, &utc) == 0) return {};
  return text;
}

std::string LogFileName(std::chrono::system_clock::time_point aStart, long aProcessId,
                        const std::string& aProgram) {
  const std::string stamp = UtcText(aStart, "%Y-%m-%dT%H-%M-%S");
  char pid[24];
  std::snprintf(pid, sizeof pid, "%010ld", aProcessId);
  return stamp + "-" + pid + "-" + aProgram + ".log";
}

void RemoveOldLogs(const std::filesystem::path& aFolder, std::size_t aKeep) {
  std::error_code error;
  std::vector<std::filesystem::path> logs;
  for (std::filesystem::directory_iterator it(aFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (LooksLikeRunLog(name) && it->is_regular_file(error)) logs.push_back(it->path());
  }
  if (logs.size() <= aKeep) return;
  std::sort(logs.begin(), logs.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  for (std::size_t i = 0; i + aKeep < logs.size(); ++i)
    std::filesystem::remove(logs[i], error);
}

}  // namespace runlog
