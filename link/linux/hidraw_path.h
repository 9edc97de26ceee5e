#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace usb {

// Device paths of hidraw interfaces, in the form
//
//   /dev/hidraw<N>#vid_<vvvv>&pid_<pppp>#<hid device>
//
// for example "/dev/hidraw3#vid_16d0&pid_05c2#0003:16d0:05c2.0001". The part before the first '#'
// is the device node, the middle part carries the vendor and product ID as 4-digit lower-case
// hexadecimal (the link matches devices on this text), and the last part is the kernel's name of the
// HID device the node belongs to, in lower case. That name holds a sequence number the kernel
// counts up with every device it creates, so a node number given to a newly plugged device never
// yields the path of the device that had it before.
struct THidrawPath {
  std::string DevNode;  // "/dev/hidraw3"
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  std::string HidDevice;  // "0003:16d0:05c2.0001"
};

std::string FormatHidrawPath(const THidrawPath& aPath);

// The parts of a path in the form above; nothing for any other text. The node must be
// "/dev/hidraw" followed by digits, so no other file can be reached through a path.
std::optional<THidrawPath> ParseHidrawPath(std::string_view aPath);

// Vendor and product ID from the HID_ID property of a HID device ("BBBB:VVVVVVVV:PPPPPPPP", each
// part hexadecimal). Nothing when the text has another form or an ID does not fit 16 bits.
struct THidId {
  std::uint32_t Bus = 0;
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
};
std::optional<THidId> ParseHidId(std::string_view aText);

// The path of a hidraw node from its device node and its sysfs path alone, for a removal: by then the
// HID device above the node is gone, and a program that never listed the node cannot ask it. The
// sysfs path ends in ".../<hid device>/hidraw/hidraw<N>", and the HID device's name
// "BBBB:VVVV:PPPP.NNNN" carries the IDs. Nothing for any other form.
std::optional<std::string> HidrawPathFromSysPath(std::string_view aDevNode, std::string_view aSysPath);

// The node number of "/dev/hidraw<N>", for ordering; nothing for another form.
std::optional<unsigned long> HidrawNodeNumber(std::string_view aDevNode);

}  // namespace usb
