#pragma once

// The framing of commands and replies inside the 64 bytes of a report (behind the report ID):
//   byte 0        length = data size + 2 (length byte and header byte counted)
//   byte 1        header, names the command
//   bytes 2 ..    the data, at most 62 bytes
//   the rest      zero
// Nothing here does I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace station::report {

inline constexpr std::size_t kReportSize = 64;
inline constexpr std::size_t kFrameBytes = 2;  // length and header
inline constexpr std::size_t kMaxData = kReportSize - kFrameBytes;

using TReport = std::array<std::uint8_t, kReportSize>;

// Fills aReport with a command report for aData (at most kMaxData bytes, the caller checks) and
// returns its length (data size + 2).
std::size_t AssembleCommand(TReport& aReport, std::uint8_t aHeader, std::span<const std::uint8_t> aData);

// A reply as the waiting exchange sees it.
struct TReply {
  // The data bytes the report holds: those the length byte counts, at most kMaxData.
  std::span<const std::uint8_t> Data;
  // What the length byte says (length - 2), also when the report cannot hold that many.
  std::uint16_t Size = 0;
};

// The reply in aReport (the whole 64 bytes behind the report ID, cleared before the read, so bytes
// that did not arrive read as 0) when it answers aReceiveHeader: a length byte of at least 2 and
// the header. The length byte alone counts, not how many bytes arrived. Empty for every other report.
std::optional<TReply> MatchReply(const TReport& aReport, std::uint8_t aReceiveHeader);

}  // namespace station::report
