#pragma once

#include <cstdint>
#include <vector>

namespace usb::testing {

// Report descriptors of real kinds of devices, shared by the parser's and the channels' tests.

// A vendor-defined device with one 64-byte input and one 64-byte output report and no report IDs,
// the layout of the command station.
inline const std::vector<std::uint8_t> kVendor64Descriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// A device with numbered reports of different sizes: input 1 (8 bytes), input 2 (32 bytes),
// output 2 (4 bytes), feature 3 (16 bytes).
inline const std::vector<std::uint8_t> kNumberedDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,        // Usage Page (Vendor), Usage (1), Collection
    0x85, 0x01, 0x75, 0x08, 0x95, 0x08,              //   Report ID (1), Report Size (8), Count (8)
    0x09, 0x01, 0x81, 0x02,                          //   Input
    0x85, 0x02, 0x95, 0x20, 0x09, 0x02, 0x81, 0x02,  // Report ID (2), Count (32), Input
    0x95, 0x04, 0x09, 0x03, 0x91, 0x02,              // Count (4), Output
    0x85, 0x03, 0x95, 0x10, 0x09, 0x04, 0xB1, 0x02,  // Report ID (3), Count (16), Feature
    0xC0,
};

}  // namespace usb::testing
