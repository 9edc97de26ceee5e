#pragma once

#include <functional>

#include "platform/platform_choice.h"
#include "wizard/flow/command_line.h"

namespace wizard {

// main() of both programs: the command line, a display (or one line saying why there is none), the
// window with its close signals, and --drive. Exit status: 0 done (with --drive: the update
// succeeded), 1 no display or (with --drive) the update failed, 2 a wrong command line.
int RunProgram(int aArgc, char** aArgv, const TCommandLineSpec& aSpec,
               const std::function<platform::TPlatformChoice(const TCommandLine&)>& aChoosePlatform);

}  // namespace wizard
