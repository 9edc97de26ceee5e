/*
 * Converts between UTF-8 and the ANSI and UTF-16 forms, and offers the line splitting and name
 * comparison the containers use. Code points are the common middle: Utf8ToCodePoints decodes and
 * AppendUtf8 encodes, and the other conversions are built on one or both. Bad input does not raise
 * an error; it turns into U+FFFD, so decoding always yields a result. The functions keep no state
 * between calls.
 */
#include "containers/text_codec.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace containers {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// 0x80..0x9F of Windows-1252; the unassigned places keep their C1 control character.
constexpr std::array<char32_t, 32> kAnsiHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsContinuation(std::uint8_t aByte) {
  // Continuation bytes have the bit pattern 10xxxxxx.
  return (aByte & 0xC0) == 0x80;
}

bool IsHighSurrogate(char32_t aUnit) {
  return aUnit >= 0xD800 && aUnit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t aUnit) {
  return aUnit >= 0xDC00 && aUnit <= 0xDFFF;
}

void AppendUtf16Unit(std::vector<std::uint8_t>& aBytes, std::uint16_t aUnit) {
  aBytes.push_back(static_cast<std::uint8_t>(aUnit & 0xFF));
  aBytes.push_back(static_cast<std::uint8_t>(aUnit >> 8));
}

std::string Utf16ToUtf8(std::span<const std::uint8_t> aBytes, bool aBigEndian) {
  std::string text;
  // Rounds down, so an odd last byte is not part of any unit; it is handled after the loop.
  const std::size_t unitCount = aBytes.size() / 2;
  auto unitAt = [&](std::size_t aIndex) -> char32_t {
    const std::uint8_t first = aBytes[aIndex * 2];
    const std::uint8_t second = aBytes[aIndex * 2 + 1];
    return aBigEndian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
  };
  for (std::size_t i = 0; i < unitCount; ++i) {
    const char32_t unit = unitAt(i);
    if (IsHighSurrogate(unit) && i + 1 < unitCount && IsLowSurrogate(unitAt(i + 1))) {
      // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      // Skips the low half just used; the loop's own step skips the high one.
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // Only the lone surrogate is consumed, so the unit after it is still decoded on its own.
      AppendUtf8(text, kReplacement);
    } else {
      AppendUtf8(text, unit);
    }
  }
  if (aBytes.size() % 2 != 0) AppendUtf8(text, kReplacement);
  return text;
}

}  // namespace

char32_t AnsiToCodePoint(std::uint8_t aByte) {
  // The table starts at 0x80: byte 0x80 takes entry 0, U+20AC. Outside this range the byte value
  // is the code point.
  if (aByte >= 0x80 && aByte <= 0x9F) return kAnsiHighControls[aByte - 0x80];
  return aByte;
}

std::optional<std::uint8_t> CodePointToAnsi(char32_t aCodePoint) {
  if (aCodePoint < 0x80 || (aCodePoint >= 0xA0 && aCodePoint <= 0xFF)) {
    return static_cast<std::uint8_t>(aCodePoint);
  }
  // Covers what the direct ranges leave out. U+20AC is found at index 0 and gives 0x80, while
  // U+0080 is not in the table and has no ANSI byte.
  for (std::size_t i = 0; i < kAnsiHighControls.size(); ++i) {
    if (kAnsiHighControls[i] == aCodePoint) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string AnsiToUtf8(std::span<const std::uint8_t> aBytes) {
  std::string text;
  text.reserve(aBytes.size());
  for (std::uint8_t byte : aBytes)
    AppendUtf8(text, AnsiToCodePoint(byte));
  return text;
}

std::u32string Utf8ToCodePoints(std::string_view aText) {
  std::u32string result;
  result.reserve(aText.size());
  std::size_t i = 0;
  while (i < aText.size()) {
    const auto lead = static_cast<std::uint8_t>(aText[i]);
    if (lead < 0x80) {
      result.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Allowed range of the second byte. Some lead bytes narrow it below, which rejects bad
    // sequences before their value is complete.
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they fall
    // to the replacement branch with stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
      if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
      if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
      result.push_back(kReplacement);
      ++i;
      continue;
    }
    // Counts the bytes accepted so far, lead included; it decides both where decoding stops and
    // how far i moves.
    std::size_t taken = 1;
    bool valid = true;
    while (taken < length) {
      if (i + taken >= aText.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<std::uint8_t>(aText[i + taken]);
      const bool inRange = taken == 1 ? (next >= secondLow && next <= secondHigh) : IsContinuation(next);
      if (!inRange) {
        valid = false;
        break;
      }
      // Each further byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC.
      value = (value << 6) | (next & 0x3F);
      ++taken;
    }
    result.push_back(valid ? value : kReplacement);
    // After a fault this moves past the accepted bytes only, so the offending byte is examined
    // again as a lead. E2 82 41 gives U+FFFD and then 'A'. As taken is at least 1, the loop always
    // advances.
    i += taken;
  }
  return result;
}

void AppendUtf8(std::string& aText, char32_t aCodePoint) {
  // Surrogates and values beyond U+10FFFF have no UTF-8 form, so the output stays well-formed
  // whatever the caller passes.
  if (aCodePoint > 0x10FFFF || (aCodePoint >= 0xD800 && aCodePoint <= 0xDFFF)) aCodePoint = kReplacement;
  if (aCodePoint < 0x80) {
    aText.push_back(static_cast<char>(aCodePoint));
  } else if (aCodePoint < 0x800) {
    aText.push_back(static_cast<char>(0xC0 | (aCodePoint >> 6)));
    aText.push_back(static_cast<char>(0x80 | (aCodePoint & 0x3F)));
  } else if (aCodePoint < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
    aText.push_back(static_cast<char>(0xE0 | (aCodePoint >> 12)));
    aText.push_back(static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | (aCodePoint & 0x3F)));
  } else {
    aText.push_back(static_cast<char>(0xF0 | (aCodePoint >> 18)));
    aText.push_back(static_cast<char>(0x80 | ((aCodePoint >> 12) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F)));
    aText.push_back(static_cast<char>(0x80 | (aCodePoint & 0x3F)));
  }
}

std::string CodePointsToUtf8(std::u32string_view aCodePoints) {
  std::string text;
  text.reserve(aCodePoints.size());
  for (char32_t codePoint : aCodePoints)
    AppendUtf8(text, codePoint);
  return text;
}

std::string NormalizeUtf8(std::string_view aText) {
  return CodePointsToUtf8(Utf8ToCodePoints(aText));
}

std::size_t Utf16Length(std::string_view aText) {
  std::size_t units = 0;
  for (char32_t codePoint : Utf8ToCodePoints(aText))
    units += codePoint > 0xFFFF ? 2 : 1;
  return units;
}

void AppendUtf16Le(std::vector<std::uint8_t>& aBytes, std::string_view aText) {
  for (char32_t codePoint : Utf8ToCodePoints(aText)) {
    if (codePoint > 0xFFFF) {
      // Reverse of the pairing in Utf16ToUtf8: U+1F600 leaves 0xF600, whose upper ten bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00. In memory that is 3D D8 00 DE.
      const char32_t offset = codePoint - 0x10000;
      AppendUtf16Unit(aBytes, static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
      AppendUtf16Unit(aBytes, static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      AppendUtf16Unit(aBytes, static_cast<std::uint16_t>(codePoint));
    }
  }
}

std::string Utf16LeToUtf8(std::span<const std::uint8_t> aBytes) {
  return Utf16ToUtf8(aBytes, false);
}
std::string Utf16BeToUtf8(std::span<const std::uint8_t> aBytes) {
  return Utf16ToUtf8(aBytes, true);
}

std::string DecodeTextWithByteOrderMark(std::span<const std::uint8_t> aBytes) {
  auto startsWith = [&](std::initializer_list<std::uint8_t> aMark) {
    // The size test comes first, so input shorter than the mark is not read beyond its end.
    return aBytes.size() >= aMark.size() && std::equal(aMark.begin(), aMark.end(), aBytes.begin());
  };
  if (startsWith({0xEF, 0xBB, 0xBF})) {
    const std::span<const std::uint8_t> rest = aBytes.subspan(3);
    // Text after a UTF-8 mark may still be malformed; normalising it gives the same guarantee as
    // the other branches, which encode through AppendUtf8.
    return NormalizeUtf8(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  }
  if (startsWith({0xFF, 0xFE})) return Utf16LeToUtf8(aBytes.subspan(2));
  if (startsWith({0xFE, 0xFF})) return Utf16BeToUtf8(aBytes.subspan(2));
  return AnsiToUtf8(aBytes);
}

std::vector<std::string> SplitTextLines(std::string_view aText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < aText.size()) {
    const char c = aText[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(aText.substr(start, i - start));
      // CR LF counts as one ending, while LF CR is two. "a\r\n\nb" therefore gives "a", an empty
      // line and "b".
      i += (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Adds a last line that has no ending. After a final line ending start equals the size, and
  // nothing is added.
  if (start < aText.size()) lines.emplace_back(aText.substr(start));
  return lines;
}

bool EqualsIgnoreAsciiCase(std::string_view aLeft, std::string_view aRight) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The form with both end iterators makes texts of different length unequal instead of reading
  // past the shorter one. Bytes outside A to Z, including those of multi-byte characters, must
  // match exactly, independent of locale.
  return std::equal(aLeft.begin(), aLeft.end(), aRight.begin(), aRight.end(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace containers
