#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Kept in a namespace of their own: the link has text helpers of the same names.
namespace usb::text {

// Converts UTF-8 to UTF-16. Every byte sequence that is not well-formed UTF-8 (stray continuation
// bytes, overlong forms, encoded surrogates, values above U+10FFFF, a sequence cut short) becomes
// one U+FFFD, and conversion goes on after it.
std::u16string Utf8ToUtf16(std::string_view aText);

// Copies aText into a caller's buffer of aUnits UTF-16 units the way the HID string calls do: as
// much as fits, NUL-terminated when there is room for the NUL. A surrogate pair is never split: when
// only its first half would fit, that half is left out (and a NUL takes its place). False for a
// missing buffer or a size of 0.
bool CopyToUtf16Buffer(std::u16string_view aText, char16_t* aBuffer, std::size_t aUnits);

}  // namespace usb::text
