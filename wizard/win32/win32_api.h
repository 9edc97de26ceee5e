#pragma once

// The system's declarations the window needs: those of the link's adapter, then the common controls
// and the shell's, which need them first.
#include "link/os/windows/windows_api.h"
// Kept after the line above whatever the include sorting says.
#include <commctrl.h>
#include <shellapi.h>
