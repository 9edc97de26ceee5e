#pragma once

// What a fuzz target does when an input breaks a rule that no sanitizer sees: it says which rule and
// stops the run, so libFuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void Broken(const char* aRule) {
  std::fprintf(stderr, "fuzz rule broken: %s\n", aRule);
  std::abort();
}

inline void Require(bool aHolds, const char* aRule) {
  if (!aHolds) Broken(aRule);
}

}  // namespace fuzzing
