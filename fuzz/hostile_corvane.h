#pragma once

// A Corvane whose every answer comes from fuzz input.
//
// For each command report it receives it sends a few reports chosen by its reply bytes, then,
// always, the answers a well-behaved station would give to that command (its "tail",
// WellBehavedReplies). The tail guarantees that every wait of the host finds a report with the
// header it waits for, so no station command runs into its time-out (real waits of 100 to 5000 ms).
// What the host does with the chosen reports in front of the tail is what is fuzzed. The handler
// never looks at the clock: the same input gives the same reports in the same order.
//
// Reply bytes, per command report (past their end every byte reads as 0, so the tail alone answers):
//   control byte   low 2 bits: how many chosen reports go in front of the tail (0 to 3)
//   per report     kind byte; low 2 bits choose the kind, the rest an index into the answer sequence
//     kind 0  the well-behaved answer at that index, unchanged
//     kind 1  a well-formed report with that answer's header: data size byte (mod 63), data bytes;
//             an identification of this kind sets the mode of the later well-behaved ones, a
//             sector record of this kind the record of that sector
//     kind 2  a 65-byte report with any length byte and header: length, header, count, count bytes
//     kind 3  any report: size byte (0 to 65, or 80 for 66), then the report's bytes (ID byte first)
// Once kMaxChosenReports chosen reports were sent, only tails follow, so that the reports the host
// has not taken yet never fill the driver's input buffer (which would drop reports by timing).

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "sim/virtual_hid_device.h"

namespace fuzzing {

inline constexpr std::uint8_t kProgramMode = 2;

// What the well-behaved answers remember of the conversation: the mode the station last claimed,
// the sector records it gave in chosen answers (by the index asked for), and the bytes its
// bootloader was asked to write (unwritten flash reads as 0xFF).
struct TStationState {
  std::uint8_t Mode = kProgramMode;
  std::map<std::uint8_t, std::vector<std::uint8_t>> Sectors;
  std::map<std::uint32_t, std::uint8_t> Flash;
};

// One reply report's header and data (at most 62 bytes).
struct TStationReply {
  std::uint8_t Header = 0;
  std::vector<std::uint8_t> Data;
};

// The answers of a well-behaved station to a command report (the 64 bytes behind the report ID),
// in the order the host waits for them; empty for commands that get no answer. The identification
// gives aState's mode (2: program, 1: bootloader); in its bootloader the station has four flash
// sectors of 1 KiB from 0x400 and an EEPROM, and reads give what aState's flash holds. A Tavik frame is
// accepted and, unless it is a data piece, answered with an echo of its sub-command (the version query with
// version 1.04); a handheld command through the tunnel is acknowledged, completed and answered with an echo
// of its request.
std::vector<TStationReply> WellBehavedReplies(std::span<const std::uint8_t> aCommand,
                                              const TStationState& aState = {});

// Reads bytes in order; past the end each byte reads as 0.
class TByteSource {
 public:
  explicit TByteSource(std::span<const std::uint8_t> aBytes) : fBytes(aBytes) {}
  std::uint8_t Byte() { return fPosition < fBytes.size() ? fBytes[fPosition++] : 0; }
  std::vector<std::uint8_t> Bytes(std::size_t aCount);
  bool AtEnd() const { return fPosition >= fBytes.size(); }

 private:
  std::span<const std::uint8_t> fBytes;
  std::size_t fPosition = 0;
};

// A bootloader write command as the station received it.
struct TFlashWrite {
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Bytes;
};

class THostileCorvane : public sim::IReportHandler {
 public:
  static constexpr std::size_t kMaxChosenReports = 300;

  // aReplies must outlive the handler.
  explicit THostileCorvane(std::span<const std::uint8_t> aReplies) : fReplies(aReplies) {}

  void OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                      std::size_t aSize) override;

  // The bootloader writes received since the last call, oldest first.
  std::vector<TFlashWrite> TakeWrites();

 private:
  std::vector<std::uint8_t> ChosenReport(std::span<const std::uint8_t> aCommand,
                                         const std::vector<TStationReply>& aAnswers);

  std::mutex fMutex;
  TByteSource fReplies;
  std::size_t fChosenReports = 0;
  TStationState fState;
  std::vector<TFlashWrite> fWrites;
};

}  // namespace fuzzing
