/*
 * Packs a command into a zeroed report and recognizes the reply in a received one, keeping no
 * state between calls.
 */
#include "station/transfer_report.h"

#include <algorithm>

namespace station::report {

std::size_t AssembleCommand(TReport& aReport, std::uint8_t aHeader, std::span<const std::uint8_t> aData) {
  const std::size_t dataSize = std::min(aData.size(), kMaxData);
  aReport.fill(0);
  aReport[0] = static_cast<std::uint8_t>(dataSize + kFrameBytes);
  aReport[1] = aHeader;
  std::copy_n(aData.begin(), dataSize, aReport.begin() + kFrameBytes);
  return dataSize + kFrameBytes;
}

std::optional<TReply> MatchReply(const TReport& aReport, std::uint8_t aReceiveHeader) {
  const std::size_t length = aReport[0];
  if (length < kFrameBytes || aReport[1] != aReceiveHeader) return std::nullopt;
  // A length byte of 200 gives 62 held bytes but a Size of 198. Data points into aReport, so it
  // must not outlive that report.
  const std::size_t held = std::min(length, kReportSize) - kFrameBytes;
  return TReply{std::span<const std::uint8_t>(aReport).subspan(kFrameBytes, held),
                static_cast<std::uint16_t>(length - kFrameBytes)};
}

}  // namespace station::report
