#pragma once

// The unit of the data containers: the containers themselves, their stored form and the program's
// resources they are refilled from.
#include "containers/binary_container.h"   // IWYU pragma: export
#include "containers/container.h"          // IWYU pragma: export
#include "containers/container_ui.h"       // IWYU pragma: export
#include "containers/errors.h"             // IWYU pragma: export
#include "containers/form_stream.h"        // IWYU pragma: export
#include "containers/resource_registry.h"  // IWYU pragma: export
#include "containers/string_container.h"   // IWYU pragma: export
