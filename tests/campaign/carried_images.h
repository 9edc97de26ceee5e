#pragma once

#include <cstdint>
#include <vector>

namespace campaign {

using Bytes = std::vector<std::uint8_t>;

// The 32 KiB image the carried data should give, made without the code under test: srec_cat turns
// the firmware HEX into the 0x7C00-byte window, and the display block goes over it from 0x6C00.
// Made once per process; safe from any thread.
const Bytes& CarriedImage(bool aFirmware, bool aResources);

// The Tavik flash after every non-empty segment (0 to 247) of aImage was written over aBefore.
Bytes FlashAfter(const Bytes& aBefore, const Bytes& aImage);

}  // namespace campaign
