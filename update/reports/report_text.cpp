/*
 * Formats one report as a single trace line, with the direction and padded command name first and
 * the bytes in hexadecimal after them.
 */
#include "update/reports/report_text.h"

#include <algorithm>
#include <cstdio>

#include "update/reports/report_names.h"

namespace reports {

std::string ReportText(TReportDirection aDirection, std::span<const std::uint8_t> aReport) {
  // Byte 0 report ID, byte 1 length, byte 2 the command's header.
  const std::uint8_t header = aReport.size() > 2 ? aReport[2] : 0;
  // The length byte does not count the report ID, hence the + 1: a length of 2 shows bytes 0 to 2.
  // The minimum keeps a length larger than the report from reading past its end.
  std::size_t shown = aReport.size();
  if (aReport.size() > 1)
    shown = std::min<std::size_t>(aReport.size(), static_cast<std::size_t>(aReport[1]) + 1);
  char head[48];
  // The name is copied into a string because %s needs a terminating null, which a string_view does
  // not promise.
  std::snprintf(head, sizeof head, "%s %-24s", aDirection == TReportDirection::rdOut ? ">>" : "<<",
                std::string(ReportName(header)).c_str());
  std::string line = head;
  for (std::size_t i = 0; i < shown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", aReport[i]);
    line += byte;
  }
  return line;
}

}  // namespace reports
