#pragma once

// HID.dll's declarations. The toolchain's headers for it declare C functions without a C++
// linkage block, so they are included here, once, inside one.
// clang-format off
#include "link/os/windows/windows_api.h"
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on
