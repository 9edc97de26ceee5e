#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace usb::text {

// Copies aText into a caller's buffer of aUnits UTF-16 units the way the HID string calls do: as
// much as fits, NUL-terminated when there is room for the NUL. A surrogate pair is never split: when
// only its first half would fit, that half is left out (and a NUL takes its place). False for a
// missing buffer or a size of 0.
bool CopyToUtf16Buffer(std::u16string_view aText, char16_t* aBuffer, std::size_t aUnits);

}  // namespace usb::text
