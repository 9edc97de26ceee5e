#include "link/linux/utf16_text.h"

#include <cstdint>

namespace usb::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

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
  char32_t value = lead & static_cast<unsigned char>(~form->Mask);
  for (std::size_t i = 0; i < extra; ++i) {
    if (aPos >= aText.size() || !IsContinuation(static_cast<unsigned char>(aText[aPos]))) return kReplacement;
    value = (value << 6) | (static_cast<unsigned char>(aText[aPos++]) & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  return value;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view aText) {
  std::u16string result;
  result.reserve(aText.size());
  std::size_t pos = 0;
  while (pos < aText.size()) {
    const char32_t cp = DecodeOne(aText, pos);
    if (cp < 0x10000) {
      result.push_back(static_cast<char16_t>(cp));
    } else {
      const char32_t offset = cp - 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  return result;
}

bool CopyToUtf16Buffer(std::u16string_view aText, char16_t* aBuffer, std::size_t aUnits) {
  if (aBuffer == nullptr || aUnits == 0) return false;
  std::size_t count = aText.size() < aUnits ? aText.size() : aUnits;
  const bool cutsPair =
      count < aText.size() && count > 0 && aText[count - 1] >= 0xD800 && aText[count - 1] <= 0xDBFF;
  if (cutsPair) --count;
  for (std::size_t i = 0; i < count; ++i)
    aBuffer[i] = aText[i];
  if (count < aUnits) aBuffer[count] = u'\0';
  return true;
}

}  // namespace usb::text
