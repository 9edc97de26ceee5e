/*
 * Turns wide text into UTF-8 for exception messages and for the time-stamped log lines on standard
 * output.
 */
#include "driver_failure.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

TDriverFailure::TDriverFailure(const std::wstring& aMessage)
    : std::runtime_error(Utf8(aMessage)), fMessage(aMessage) {}

std::string Utf8(const std::wstring& aText) {
  // WideCharToMultiByte reports an error for a length of zero, so empty text never reaches it.
  if (aText.empty()) return {};
  const int length = static_cast<int>(aText.size());
  // This call just measures. The length is passed explicitly, so no terminator is counted in the
  // result.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, aText.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, aText.data(), length, text.data(), bytes, nullptr, nullptr);
  return text;
}

void Say(const std::wstring& aLine) {
  // Seconds since the driver started: where a slow machine spent its time.
  static const auto start = std::chrono::steady_clock::now();
  // The clock starts at the first call of Say.
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
  char stamp[32] = {};
  std::snprintf(stamp, sizeof stamp, "[%6.1f s] ", since.count());
  const std::string line = stamp + Utf8(aLine) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
