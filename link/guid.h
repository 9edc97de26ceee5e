#pragma once

#include <array>
#include <cstdint>

namespace usb {

// A 128-bit interface class identifier.
struct TGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend bool operator==(const TGuid&, const TGuid&) = default;
};

// The device-interface class of HID devices {4D1E55B2-F16F-11CF-88CB-001111000030}.
inline constexpr TGuid kHidInterfaceClass{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

}  // namespace usb
