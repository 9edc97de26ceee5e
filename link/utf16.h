#pragma once

#include <string>
#include <string_view>

namespace usb {

// UTF-16 as devices report their strings, to the program's UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view aText);
// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view aText);

}  // namespace usb
