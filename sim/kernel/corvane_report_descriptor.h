#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// What the Corvane declares on USB: one vendor-defined application collection with a 64-byte input
// report and a 64-byte output report, no report IDs.
std::vector<std::uint8_t> CorvaneReportDescriptor();

// A small keyboard's descriptor: a HID device that is no Corvane, for the device list to pass over.
std::vector<std::uint8_t> KeyboardReportDescriptor();

}  // namespace sim
