#pragma once

#include <string>
#include <vector>

#include "sim/corvane/corvane_faults.h"

namespace campaign {

// What each command report of a run was, for reading a failing injection point: "identification",
// "set auto-inform flags", "TVX EnterBootMode", "block 17 (segment 123): piece 4 of 10", ...
// One label per record, in order.
std::vector<std::string> ExchangeLabels(const std::vector<sim::TExchangeRecord>& aLog);

}  // namespace campaign
