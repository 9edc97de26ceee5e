#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

// How a program started by Spawn went.
struct TSpawned {
  double ElapsedMs = 0;  // from the start to the end of the process
  // From the start to the first line on its standard output, when that was watched and one came.
  std::optional<double> FirstLineMs;
  long PeakResidentKiB = 0;  // the process's largest resident set, as the kernel counted it
};

// Runs a program to its end with aEnvironment laid over this process's environment; its standard
// error is thrown away, and so is its standard output unless aWatchFirstLine. Nothing when it could
// not start or did not end with status 0; aError then says how.
std::optional<TSpawned> Spawn(const std::vector<std::string>& aArguments,
                              const std::vector<std::string>& aEnvironment, bool aWatchFirstLine,
                              std::string& aError);

}  // namespace bench
