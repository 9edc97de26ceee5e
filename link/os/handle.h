#pragma once

#include <cstdint>

namespace os {

// A platform handle as the link keeps it: an event, a pipe or a notice source. On Linux it holds a
// file descriptor; the type is wide enough for a Windows HANDLE as well.
using THandle = std::intptr_t;

// The value of an absent handle: all bits set. Closing it has no effect.
inline constexpr THandle kNoneHandle = -1;

// A time-out in milliseconds that never runs out.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Closes a handle and sets the variable to none; harmless on none.
void CloseHandle(THandle& aHandle);

}  // namespace os
