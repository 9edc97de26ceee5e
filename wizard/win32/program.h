#pragma once

#include <functional>

#include "platform/platform_choice.h"
#include "wizard/flow/command_line.h"

namespace wizard::win32 {

// main() of both programs: the command line, the window on the platform aChoosePlatform gives, the
// message loop. Returns the process's exit code.
int RunProgram(const TCommandLineSpec& aSpec,
               const std::function<platform::TPlatformChoice(const TCommandLine&)>& aChoosePlatform);

}  // namespace wizard::win32
