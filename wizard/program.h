#pragma once

#include <functional>
#include <memory>

#include "wizard/command_line.h"

namespace usb {
class IHidPlatform;
}

namespace wizard {

// The HID platform a program's window works on, and whatever must live as long as it (the demo's
// simulated Corvane).
struct TProgramPlatform {
  std::shared_ptr<usb::IHidPlatform> Platform;
  std::shared_ptr<void> KeepAlive;
};

// main() of both programs: the command line, a display (or one line saying why there is none), the
// window with its close signals, and --drive. Exit status: 0 done (with --drive: the update
// succeeded), 1 no display or (with --drive) the update failed, 2 a wrong command line.
int RunProgram(int aArgc, char** aArgv, const TCommandLineSpec& aSpec,
               const std::function<TProgramPlatform(const TCommandLine&)>& aMakePlatform);

}  // namespace wizard
