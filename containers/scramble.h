#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The scrambled line form of a secure string container: every character of the plain line is held
// as a filler character followed by the character with its low eight bits XORed with the key.
//
// The key and the filler range keep ASCII text in ASCII, so scrambled Intel HEX lines stay one-byte
// strings in stored form data, and hexadecimal digits and the colon stay printable characters other than the
// space. Characters are Unicode code points of the UTF-8 text; XOR on the low eight bits never turns a
// character into a surrogate or beyond U+10FFFF.
namespace containers {

inline constexpr char32_t kScrambleKey = 0x1F;
inline constexpr char32_t kFillerFirst = 0x21;  // '!'
inline constexpr char32_t kFillerLast = 0x7E;   // '~'

// Fillers come from a pseudo-random generator of the calling thread, seeded once from the clock and
// the platform's entropy source.
std::string ScrambleLine(std::string_view aPlain);
// Characters at odd places (the fillers) are skipped, so a trailing odd character is dropped.
std::string UnscrambleLine(std::string_view aScrambled);

}  // namespace containers
