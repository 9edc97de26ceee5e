/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Going to UTF-8, surrogate pairs are
 * joined before AppendUtf8 writes one to four bytes; going back, DecodeOne reads and checks a
 * sequence, and values from 0x10000 up are split into a pair. Bad input never stops a conversion:
 * the replacement character is written and the loop goes on.
 */
#include "link/utf16.h"

#include <cstdint>

namespace usb {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& aOut, char32_t aCode) {
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

// Continuation bytes have the form 10xxxxxx, so 0x80 to 0xBF pass.
bool IsContinuation(unsigned char aByte) {
  return (aByte & 0xC0u) == 0x80u;
}

// Decodes one code point at aText[aPos]; advances aPos past the bytes used. A malformed sequence
// yields U+FFFD and consumes its lead byte plus the continuation bytes that were valid so far.
char32_t DecodeOne(std::string_view aText, std::size_t& aPos) {
  const auto lead = static_cast<unsigned char>(aText[aPos++]);
  if (lead < 0x80) return lead;

  struct TLeadForm {
    unsigned char Mask, Pattern;
    std::size_t Extra;
    char32_t Minimum;
  };
  static constexpr TLeadForm kForms[] = {
      {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
  const TLeadForm* form = nullptr;
  for (const TLeadForm& candidate : kForms) {
    if ((lead & candidate.Mask) == candidate.Pattern) form = &candidate;
  }
  if (form == nullptr) return kReplacement;  // a continuation byte without lead, or 0xF8..0xFF
  const std::size_t extra = form->Extra;
  const char32_t minimum = form->Minimum;
  // The bits outside the mask are the lead's payload. For E2 82 AC the value goes 0x2, 0x82,
  // 0x20AC.
  char32_t value = lead & static_cast<unsigned char>(~form->Mask);
  for (std::size_t i = 0; i < extra; ++i) {
    // The offending byte is not consumed, so C3 41 gives U+FFFD and then 'A'.
    if (aPos >= aText.size() || !IsContinuation(static_cast<unsigned char>(aText[aPos]))) return kReplacement;
    value = (value << 6) | (static_cast<unsigned char>(aText[aPos++]) & 0x3Fu);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past Unicode's end and encoded
  // surrogates (ED A0 80 decodes to 0xD800).
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return value;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char32_t unit = aText[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 &&
        aText[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment below skips the
      // low half.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (aText[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view aText) {
  std::u16string result;
  // Enough for any input, since no sequence yields more units than it has bytes.
  result.reserve(aText.size());
  std::size_t pos = 0;
  while (pos < aText.size()) {
    const char32_t cp = DecodeOne(aText, pos);
    if (cp < 0x10000) {
      result.push_back(static_cast<char16_t>(cp));
    } else {
      // The reverse split: 0x1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits
      // DE00.
      const char32_t offset = cp - 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  return result;
}

}  // namespace usb
