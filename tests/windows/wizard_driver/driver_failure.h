#pragma once

#include <stdexcept>
#include <string>

// What went wrong in a scenario, in words for the test's log: what was awaited and what was seen.
class TDriverFailure : public std::runtime_error {
 public:
  explicit TDriverFailure(const std::wstring& aMessage);
  const std::wstring& Message() const { return fMessage; }

 private:
  std::wstring fMessage;
};

// UTF-8 for the log; the console takes the bytes as they are.
std::string Utf8(const std::wstring& aText);

// One line on standard output, at once, so that a test cut off by its time limit still shows how far
// it came.
void Say(const std::wstring& aLine);
