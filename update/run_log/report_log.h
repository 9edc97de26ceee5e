#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "update/reports/report_tap.h"

namespace runlog {

// Every report, named and in hex, into the process's log while that log traces (TAVIK_LOG=trace).
class TReportLog final : public reports::IReportListener {
 public:
  void OnReport(reports::TReportDirection aDirection, const std::string& aPath,
                std::span<const std::uint8_t> aReport) override;
};

}  // namespace runlog
