#pragma once

#include <string>

#include "platform/platform_choice.h"
#include "wizard/flow/command_line.h"

namespace wizard {

// The demo's devices, the same for every window: a simulated Corvane (firmware 140) with a Tavik
// running V1.03 on its feedback socket, timed like the real devices, as the command line changes
// them (--tavik-version, --no-tavik, --unplug-at-segment). Two demos at once share one simulated
// Corvane as two programs share one real one: the second finds it in use.
platform::TPlatformChoice DemoPlatform(const TCommandLine& aLine);
// The same with the Corvane locked through aLockFile instead of the demos' shared one.
platform::TPlatformChoice DemoPlatformLockedBy(const TCommandLine& aLine, const std::string& aLockFile);

}  // namespace wizard
