#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// Faults the Corvane can be told to show at one exchange (one command report received; the first
// report is exchange 0).
enum class TFaultKind {
  fkDrop,            // the report is lost: no effect, no answer
  fkDelay,           // the Corvane stalls for Duration before it handles the report; later reports
                     // wait behind it
  fkLateReply,       // handled in time, but every report it brings about goes out Duration later,
                     // while the Corvane goes on with the next reports
  fkCorruptCommand,  // byte Offset of the received frame is XORed with Mask before it is handled
  fkCorruptReply,    // byte Offset of every report the exchange brings about is XORed with Mask
  fkUnplug,          // the Corvane is unplugged as the report arrives; the report is not handled
  fkTavikPowerCut,   // the Tavik loses power for Duration just before the report is handled
  // The kinds below aim at one report of the exchange, chosen by Stage.
  fkWrongEcho,    // byte Offset of that report's data (counted from 0 behind the header byte) is
                  // XORed with Mask: the sector erase's index, the wireless acknowledgement's or
                  // data reply's network address (0, 1) and handheld header (2), or with
                  // fsHandheldAnswer a byte of the handheld's answer (what it echoes, or its data)
  fkBadStatus,    // the wireless acknowledgement (fsFirstReport) or completion (fsCompletion) carries
                  // the status Value; either way the handheld never gets the command
  fkRefuseWrite,  // a bootloader write (0xFB) answers 0 bytes written, a handheld's flash write
                  // (tunnelled 0xF4) answers a count of 0; nothing is written
  fkShortCount,   // such a write stores only its first Value bytes and answers that count (no effect
                  // when Value is not below the count asked for)
};

// Which report of an exchange a fault aims at. A plain command brings about one report; a wireless
// tunnel request brings about the acknowledgement, the completion and the data reply, which carries
// the handheld's answer.
enum class TFaultStage {
  fsFirstReport,     // the command's reply, the wireless acknowledgement; for fkUnplug: the report's
                     // arrival, before it is handled
  fsCompletion,      // the wireless completion; fkUnplug: once the host has taken the
                     // acknowledgement, before the frame goes on the radio
  fsDataReply,       // the framing of the wireless data reply; fkUnplug: once the handheld took the
                     // command and the host the completion, before the answer goes out
  fsHandheldAnswer,  // the handheld's answer inside the data reply
};

struct TFault {
  TFaultKind Kind = TFaultKind::fkDrop;
  std::uint64_t Exchange = 0;
  std::chrono::microseconds Duration{0};
  // fkCorruptCommand and fkCorruptReply: byte position in the 64-byte frame behind the report ID
  // (0 length, 1 header, 2 on data). fkWrongEcho: byte position in the report's data.
  std::size_t Offset = 2;
  std::uint8_t Mask = 0xFF;
  TFaultStage Stage = TFaultStage::fsFirstReport;
  // The status of fkBadStatus, the count of fkShortCount.
  std::uint8_t Value = 0;
  // When set, the fault meets the first command report from exchange Exchange on with this header
  // and exactly these data bytes, not exchange Exchange itself: an exchange more or less earlier in
  // the run (a reply that came late on a busy machine and was asked for again) cannot move the
  // fault onto another report.
  std::optional<std::uint8_t> OnlyHeader{};
  std::vector<std::uint8_t> OnlyData{};
};

inline constexpr std::size_t kCorvaneFrameSize = 64;

// One command report as the Corvane received it from the host.
struct TExchangeRecord {
  std::uint64_t Index = 0;
  // The 64 bytes behind the report ID, exactly as the host sent them (before any corruption).
  std::array<std::uint8_t, kCorvaneFrameSize> Frame{};
  // The faults applied to this exchange.
  std::vector<TFaultKind> Faults;

  std::uint8_t Length() const { return Frame[0]; }
  std::uint8_t Header() const { return Frame[1]; }
  // The command data as the length byte counts them; empty when the length byte is out of range.
  std::span<const std::uint8_t> Data() const {
    if (Length() < 2 || Length() > kCorvaneFrameSize) return {};
    return std::span<const std::uint8_t>(Frame).subspan(2, Length() - 2u);
  }
};

}  // namespace sim
