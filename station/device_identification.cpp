/*
 * Decodes the identification reply in two steps: ten fixed bytes first, then two texts read one
 * after the other through a shared position.
 */
#include "station/device_identification.h"

#include <array>

#include "link/utf16.h"
#include "station/byte_order.h"

namespace station {
namespace {

constexpr std::size_t kFixedPart = 10;

// UTF-16LE characters from aPosition up to a zero character or the end of the bytes; aPosition
// ends behind the zero character.
std::string ReadText(std::span<const std::uint8_t> aBytes, std::size_t& aPosition) {
  std::u16string text;
  // For a reply shorter than the fixed part, aPosition already lies behind the end, and the text
  // stays empty.
  while (aPosition + 2 <= aBytes.size()) {
    const auto unit = static_cast<char16_t>(GetLE16(aBytes, aPosition));
    aPosition += 2;
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return usb::Utf16ToUtf8(text);
}

}  // namespace

TDeviceIdentification ParseIdentification(std::span<const std::uint8_t> aReplyData) {
  TDeviceIdentification identification;
  const auto byteAt = [&aReplyData](std::size_t aIndex) -> std::uint8_t {
    return aIndex < aReplyData.size() ? aReplyData[aIndex] : 0;
  };
  // The zero-padded copy lets GetLE32 read full four-byte fields: of a 7-byte reply,
  // FirmwareVersion gets byte 6 and three zeros.
  std::array<std::uint8_t, kFixedPart> fixed{};
  for (std::size_t i = 0; i < fixed.size(); ++i)
    fixed[i] = byteAt(i);
  identification.Mode = fixed[0];
  identification.FirmwareValid = fixed[1] != 0;
  identification.BootloaderVersion = GetLE32(fixed, 2);
  identification.FirmwareVersion = GetLE32(fixed, 6);

  std::size_t position = kFixedPart;
  identification.Manufacturer = ReadText(aReplyData, position);
  identification.Description = ReadText(aReplyData, position);
  return identification;
}

}  // namespace station
