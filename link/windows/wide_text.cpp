/*
 * Adapts the link's UTF-8 strings and TGuid to the system's wide strings and GUID, in both
 * directions. Text goes through the UTF-16 converters, so malformed input turns into U+FFFD here
 * too; GUIDs are copied field by field.
 */
#include "link/windows/wide_text.h"

#include <algorithm>

#include "link/utf16.h"

namespace usb {

// The conversions below copy unit for unit, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the system's wide characters are UTF-16 units");

std::wstring ToWide(std::string_view aText) {
  const std::u16string units = Utf8ToUtf16(aText);
  return std::wstring(units.begin(), units.end());
}

std::string FromWide(std::wstring_view aText) {
  return Utf16ToUtf8(std::u16string(aText.begin(), aText.end()));
}

GUID ToSystemGuid(const TGuid& aGuid) {
  GUID guid{};
  guid.Data1 = aGuid.Data1;
  guid.Data2 = aGuid.Data2;
  guid.Data3 = aGuid.Data3;
  std::copy(aGuid.Data4.begin(), aGuid.Data4.end(), guid.Data4);
  return guid;
}

TGuid FromSystemGuid(const GUID& aGuid) {
  TGuid guid;
  guid.Data1 = aGuid.Data1;
  guid.Data2 = aGuid.Data2;
  guid.Data3 = aGuid.Data3;
  std::copy(std::begin(aGuid.Data4), std::end(aGuid.Data4), guid.Data4.begin());
  return guid;
}

}  // namespace usb
