/*
 * Puts reports into the process's log; the text is built only while that log traces, sparing other
 * runs the work.
 */
#include "update/run_log/report_log.h"

#include "update/reports/report_text.h"
#include "update/run_log/run_log.h"

namespace runlog {

void TReportLog::OnReport(reports::TReportDirection aDirection, const std::string& /*aPath*/,
                          std::span<const std::uint8_t> aReport) {
  TRunLog& log = ProcessLog();
  if (log.Trace()) log.Write(reports::ReportText(aDirection, aReport));
}

}  // namespace runlog
