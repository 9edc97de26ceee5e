#pragma once

#include <cstdint>
#include <string_view>

namespace reports {

// The command a report's header byte (the byte after the length byte) stands for, as the trace
// names it; "?" for a header no command uses.
std::string_view ReportName(std::uint8_t aHeader);

}  // namespace reports
