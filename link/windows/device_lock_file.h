#pragma once

#include <string>

namespace usb {

// The file whose exclusive lock stands for holding the device at aDevicePath: one file per device,
// the same for every program and user on this machine, in %ProgramData%\tavik-update\locks. A HID
// device's own handle cannot carry a file lock, so its path names a file that can. Paths that differ
// only in case name the same device and the same file. Empty when %ProgramData% names no usable
// folder; the device is then opened without a lock.
std::string DeviceLockFile(const std::string& aDevicePath);

}  // namespace usb
