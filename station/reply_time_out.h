#pragma once

#include <cstdint>

namespace station {

// How long an exchange waits for its reply: aTimeOut, raised to the floor that the environment
// variable TAVIK_MIN_REPLY_TIMEOUT_MS sets (read once; unset or invalid leaves every time-out as it
// is). The short time-outs (100 ms) assume a station on a cable that answers within milliseconds. In
// the kernel test guest the station is emulated behind an emulated USB host controller that moves
// reports on timer ticks, and on a loaded host those ticks come tens or hundreds of milliseconds
// late: the answer comes late but it comes. The guest sets the floor so that such an answer is not
// taken for a missing one; a missing answer still fails, only later.
std::uint32_t ReplyTimeOut(std::uint32_t aTimeOut);

// The floor aSetting (the variable's text, or null when unset) stands for: whole milliseconds up to
// one minute, 0 for anything else.
std::uint32_t ReplyTimeOutFloor(const char* aSetting);

}  // namespace station
