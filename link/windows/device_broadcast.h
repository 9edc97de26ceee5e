#pragma once

// The device-change records (DEV_BROADCAST_*), which need the system's declarations first.
// clang-format off
#include "link/os/windows/windows_api.h"
#include <dbt.h>
// clang-format on
