#pragma once

// The command-line tool as a function, so that tests can run it in process against a simulator of
// their own.

#include <memory>
#include <string>
#include <vector>

#include "cli/output.h"
#include "link/hid_platform.h"

namespace cli {

// Runs one `corvane` command line (aArgs without the program name) and returns the exit code.
// aPlatform, when given, is used instead of the machine's own HID devices and of --simulate.
int RunCorvane(const std::vector<std::string>& aArgs, TConsole aConsole,
               std::shared_ptr<usb::IHidPlatform> aPlatform = nullptr);

// Ends the process for aSignal outside a write phase: the running command's final error (id
// "interrupted"), a line in the run log, exit code 128 + aSignal.
[[noreturn]] void EndRunForSignal(int aSignal);
// Tells the user, once, that a signal waits for the running write to finish.
void TellWriteGoesOn();

}  // namespace cli
