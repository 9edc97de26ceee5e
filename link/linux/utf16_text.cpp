/*
 * Copies UTF-16 text into a fixed buffer, cutting it between whole characters.
 */
#include "link/linux/utf16_text.h"

#include <cstdint>

namespace usb::text {
bool CopyToUtf16Buffer(std::u16string_view aText, char16_t* aBuffer, std::size_t aUnits) {
  if (aBuffer == nullptr || aUnits == 0) return false;
  std::size_t count = aText.size() < aUnits ? aText.size() : aUnits;
  // With the units 0061 D83D DE00 and room for 2, count drops from 2 to 1 and the NUL goes to
  // index 1.
  const bool cutsPair =
      count < aText.size() && count > 0 && aText[count - 1] >= 0xD800 && aText[count - 1] <= 0xDBFF;
  if (cutsPair) --count;
  for (std::size_t i = 0; i < count; ++i)
    aBuffer[i] = aText[i];
  if (count < aUnits) aBuffer[count] = u'\0';
  return true;
}

}  // namespace usb::text
