#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "driver_failure.h"

// Deadlines for a machine that may be busy with other builds: generous, since a passing run never
// waits them out.
namespace deadline {
inline constexpr std::chrono::seconds kWindowUp{90};
inline constexpr std::chrono::seconds kPageChange{60};
inline constexpr std::chrono::seconds kWholeUpdate{180};
inline constexpr std::chrono::seconds kProcessEnd{60};
}  // namespace deadline

// How often another process's window is looked at while a change is awaited.
inline constexpr DWORD kPollMilliseconds = 25;

// Polls aCheck until it reports nothing amiss. aCheck returns what it saw when the awaited state is
// not there yet; after aLimit that is reported together with aWhat.
template <class TCheck>
void Await(const std::wstring& aWhat, std::chrono::seconds aLimit, TCheck aCheck) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  for (;;) {
    const std::optional<std::wstring> seen = aCheck();
    if (!seen) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw TDriverFailure(L"awaited " + aWhat + L" for " + std::to_wstring(aLimit.count()) +
                           L" s; last seen: " + *seen);
    }
    Sleep(kPollMilliseconds);
  }
}
