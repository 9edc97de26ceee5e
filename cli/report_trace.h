#pragma once

// Listeners for the report tap: a timestamped hex trace for people (-vvv) and a USB capture for
// Wireshark and tshark (--trace FILE.pcap, link type LINKTYPE_USB_LINUX_MMAPPED).

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

#include "update/reports/report_tap.h"

namespace cli {

using reports::IReportListener;
using reports::TReportDirection;
using reports::TReportTap;

// One line per report: milliseconds since the start, direction, the command's name, the bytes.
class THexTrace final : public IReportListener {
 public:
  explicit THexTrace(std::ostream& aOut);
  void OnReport(TReportDirection aDirection, const std::string& aPath,
                std::span<const std::uint8_t> aReport) override;

 private:
  std::mutex fMutex;
  std::ostream& fOut;
  const std::chrono::steady_clock::time_point fStart;
};

// The reports as USB interrupt transfers on endpoint 1 OUT and 1 IN of one device: each report as a
// submission and its completion, the payload without the report ID byte (which the device does not
// use and the bus does not carry). The capture begins with the device descriptor's exchange on
// endpoint 0, so that Wireshark knows the device by its vendor and product.
class TPcapWriter final : public IReportListener {
 public:
  static constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;

  // Check Good() afterwards.
  explicit TPcapWriter(const std::string& aFileName);
  bool Good() const;
  void OnReport(TReportDirection aDirection, const std::string& aPath,
                std::span<const std::uint8_t> aReport) override;

 private:
  // aSetup: the setup packet of a control transfer's submission, empty otherwise.
  void WriteRecord(char aType, std::uint8_t aTransferType, std::uint8_t aEndpoint,
                   std::span<const std::uint8_t> aSetup, std::span<const std::uint8_t> aData,
                   std::uint32_t aLength);

  mutable std::mutex fMutex;
  std::ofstream fFile;
  std::uint64_t fNextId = 1;
};

}  // namespace cli
