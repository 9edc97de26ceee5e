#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "update/reports/report_tap.h"

namespace reports {

// A report as people read it: direction, the command's name, then the bytes its length byte covers
// (the rest of a report is padding), e.g. ">> Identify                 00 02 01".
std::string ReportText(TReportDirection aDirection, std::span<const std::uint8_t> aReport);

}  // namespace reports
