#pragma once

// The one place that brings in the system's declarations. Some of its macros carry the names of the
// OS layer's own functions (os::CreateEvent, os::YieldProcessor), so they are taken back here;
// everything that needs the system includes this header instead of <windows.h>.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#undef CreateEvent
#undef YieldProcessor
