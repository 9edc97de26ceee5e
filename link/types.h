#pragma once

#include <cstdint>

namespace usb {

// dRead is device-to-host (an IN endpoint), dWrite host-to-device (an OUT endpoint).
enum class TDirection : std::uint8_t { dRead = 0, dWrite = 1 };

// Equal to the USB transfer-type code in bits 0-1 of an endpoint descriptor's attributes.
enum class TTransferMode : std::uint8_t { tmControl = 0, tmIsochronous = 1, tmBulk = 2, tmInterrupt = 3 };

// The 7-byte USB standard endpoint descriptor, laid out as on the wire.
#pragma pack(push, 1)
struct TEndPointDescriptor {
  std::uint8_t bLength;
  std::uint8_t bDescriptorType;
  std::uint8_t bEndPointAdress;  // bit 7 set for device-to-host
  std::uint8_t bmAttributes;     // bits 0-1: transfer type
  std::uint16_t wMaxPacketSize;
  std::uint8_t bInterval;
};
#pragma pack(pop)
static_assert(sizeof(TEndPointDescriptor) == 7);

// The largest packet an endpoint moves; the receive buffers hold this many bytes.
inline constexpr std::size_t kMaxPacketBytes = 32768;

}  // namespace usb
