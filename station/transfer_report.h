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

// The reply data of a report as it was received (aReceived: the bytes the link delivered, report
// ID removed), when the report answers aReceiveHeader: it must carry its length and header bytes,
// a length byte of at least 2 that does not claim more bytes than arrived, and the header. Empty
// for every other report.
std::optional<std::span<const std::uint8_t>> MatchReply(std::span<const std::uint8_t> aReceived,
                                                        std::uint8_t aReceiveHeader);

}  // namespace station::report
