#pragma once

// GCC 12 sees a null string in CLI11's own split() in some files that build it; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Parses a bench's command line into aApp: nothing to go on with, or the exit status when the line
// was answered (--help) or refused.
inline std::optional<int> ParseArguments(CLI::App& aApp, int argc, char** argv) {
  // CLI11 takes the arguments as a vector last first.
  std::vector<std::string> reversed;
  for (int i = argc - 1; i > 0; --i)
    reversed.emplace_back(argv[i]);
  try {
    aApp.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return aApp.exit(error);
  }
  return std::nullopt;
}

}  // namespace bench
