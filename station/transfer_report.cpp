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

std::optional<std::span<const std::uint8_t>> MatchReply(std::span<const std::uint8_t> aReceived,
                                                        std::uint8_t aReceiveHeader) {
  if (aReceived.size() < kFrameBytes) return std::nullopt;
  const std::size_t length = aReceived[0];
  if (length < kFrameBytes || length > aReceived.size()) return std::nullopt;
  if (aReceived[1] != aReceiveHeader) return std::nullopt;
  return aReceived.subspan(kFrameBytes, length - kFrameBytes);
}

}  // namespace station::report
