#pragma once

#include <string>

namespace station {

// A source of firmware text lines for the image builder. The wizard adapts its firmware container
// to it; tests use small fakes.
class IFirmwareLines {
 public:
  virtual ~IFirmwareLines() = default;
  // Number of lines; a value below 0 counts as 0.
  virtual int LineCount() const = 0;
  // The plain text of line aIndex, 0 <= aIndex < LineCount().
  virtual std::string GetLine(int aIndex) const = 0;
};

}  // namespace station
