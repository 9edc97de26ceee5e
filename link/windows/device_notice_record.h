#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/hid_platform.h"

namespace usb {

// Reads a device-change message's record (DEV_BROADCAST_HDR and, for a device interface, the class
// and the UTF-16 name after its 28-byte fixed part). The record comes from outside: its size field
// bounds every read, and a name without its closing NUL ends at the record's end. Nothing for other
// events than arrival and removal, other device types, or a record too short for its fixed part.
std::optional<TDeviceNotice> DecodeDeviceNotice(std::uint32_t aEvent, const void* aRecord);

}  // namespace usb
