#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text inside the program is UTF-8. One-byte text (ANSI files, one-byte strings in stored form data)
// uses Windows-1252 with its five unassigned codes (0x81, 0x8D, 0x8F, 0x90, 0x9D) taken as the C1
// control characters of the same number, so that every byte 0..255 maps to one character and back.
namespace containers {

char32_t AnsiToCodePoint(std::uint8_t aByte);
// The ANSI byte of a character, or nothing when the code page has none for it.
std::optional<std::uint8_t> CodePointToAnsi(char32_t aCodePoint);
std::string AnsiToUtf8(std::span<const std::uint8_t> aBytes);

// Malformed UTF-8 (stray continuation bytes, overlong forms, surrogates, cut-off sequences) becomes
// U+FFFD, one per maximal invalid subsequence.
std::u32string Utf8ToCodePoints(std::string_view aText);
void AppendUtf8(std::string& aText, char32_t aCodePoint);
std::string CodePointsToUtf8(std::u32string_view aCodePoints);
// The same text with malformed sequences replaced; well-formed text comes back unchanged.
std::string NormalizeUtf8(std::string_view aText);

// Number of UTF-16 code units the text takes (characters beyond U+FFFF count two).
std::size_t Utf16Length(std::string_view aText);
void AppendUtf16Le(std::vector<std::uint8_t>& aBytes, std::string_view aText);
// Unpaired surrogates and a dangling odd byte become U+FFFD.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> aBytes);
std::string Utf16BeToUtf8(std::span<const std::uint8_t> aBytes);

// A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE (the mark itself is dropped); without one
// the bytes are ANSI.
std::string DecodeTextWithByteOrderMark(std::span<const std::uint8_t> aBytes);

// Lines ended by CR LF, LF or CR; a final line ending adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view aText);

// Names (properties, resources) compare without regard to ASCII case.
bool EqualsIgnoreAsciiCase(std::string_view aLeft, std::string_view aRight);

}  // namespace containers
