#pragma once

namespace cli {

// What `corvane` tells the shell; documented in corvane.1.
enum TExitCode : int {
  ecSuccess = 0,   // also when there was nothing to do
  ecFailed = 1,    // the operation failed
  ecUsage = 2,     // the command line is wrong
  ecNoDevice = 3,  // no Corvane, or several and none chosen
  ecNoAccess = 4,  // a Corvane that may not be opened
};

}  // namespace cli
