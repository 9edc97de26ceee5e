#pragma once

#include <cstdint>

namespace os {

// The system's millisecond tick count, 32 bits wide, wrapping around after about 49.7 days.
std::uint32_t GetTickCount();

// Makes GetTickCount read aNow at this moment and count on from there, so tests can put the count
// right before its wrap-around. Not meant for anything but tests.
void SetTickCountForTesting(std::uint32_t aNow);

// Makes GetTickCount ask aSource instead of the system, so a test can decide what a waiting thread
// sees when it looks at the clock (and hold it there); nullptr goes back to the system's count. Not
// meant for anything but tests.
using TTickSource = std::uint32_t (*)();
void SetTickSourceForTesting(TTickSource aSource);

// Gives the rest of the time slice to another ready thread (a zero-length sleep).
void YieldProcessor();

// Blocks the calling thread for aMilliseconds.
void Sleep(std::uint32_t aMilliseconds);

}  // namespace os
