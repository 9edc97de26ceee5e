#pragma once

// The link, the simulator and the log each take descriptors of their own (events, the device, files).
// A process started with only a handful free would find out half way through an update, where a
// missing event shows up as a device that no longer answers. So the tool makes sure of a reserve
// before it touches anything.

#include <optional>
#include <string>

namespace cli {

// More than a whole update with tracing takes, with room to spare.
inline constexpr int kDescriptorReserve = 64;

// Makes sure aCount descriptors can be opened, raising the soft limit towards the hard one where it
// is too low. The reason, for the user, when they cannot.
std::optional<std::string> EnsureDescriptorReserve(int aCount = kDescriptorReserve);

}  // namespace cli
