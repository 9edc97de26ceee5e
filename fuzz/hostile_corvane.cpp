/*
 * Turns each output report the host sends into the input reports a station sends back.
 * OnOutputReport cuts out the 64-byte command, records a bootloader write in the state, has
 * WellBehavedReplies compute the proper answers and ChosenReport build the fuzz-driven reports
 * that go in front of them. Both work on the same TStationState, so flash written by one command
 * is read back by a later one, and a claimed mode or sector record carries on. The byte source,
 * the state, the write list and the report count are used under fMutex, and the finished reports
 * are sent after it is released.
 */
#include "fuzz/hostile_corvane.h"

#include <algorithm>
#include <array>
#include <utility>

#include "station/bootloader_protocol.h"
#include "station/byte_order.h"
#include "station/config_types.h"
#include "station/sector_info.h"
#include "station/tvx_codec.h"

namespace fuzzing {
namespace {

constexpr std::size_t kReportSize = 65;  // report ID, then the 64-byte frame
// The 64-byte frame less its length byte and its header byte.
constexpr std::size_t kMaxReplyData = 62;
constexpr std::size_t kOversizedReport = 80;
constexpr std::uint8_t kFlashSectors = 4;

constexpr std::uint8_t kIdentify = 0x01;
constexpr std::uint8_t kTunnelRequest = 0x03;
constexpr std::uint8_t kTunnelAcknowledge = 0x04;
constexpr std::uint8_t kTunnelAnswer = 0x05;
constexpr std::uint8_t kTunnelCompletion = 0x06;
constexpr std::uint8_t kTavikFrame = 0x41;
constexpr std::uint8_t kSectorInfo = 0xF8;
constexpr std::uint8_t kSectorErase = 0xF9;

// Stores each code unit low byte first and ends with a zero unit, so "Varlow" takes 6 * 2 + 2 = 14
// bytes.
std::vector<std::uint8_t> Utf16Text(std::u16string_view aText) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : aText) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Ten fixed bytes, then two texts that each carry their own terminator: 10 + 14 + 16 = 40 bytes,
// which fits one report.
std::vector<std::uint8_t> IdentificationData(std::uint8_t aMode) {
  std::vector<std::uint8_t> data(10, 0);
  data[0] = aMode;
  data[1] = 1;  // firmware valid
  station::PutLE32(data, 2, 0x0102);
  station::PutLE32(data, 6, 140);
  for (const auto& text : {Utf16Text(u"Varlow"), Utf16Text(u"Corvane")})
    data.insert(data.end(), text.begin(), text.end());
  return data;
}

// Flash sectors 1 to kFlashSectors of 1 KiB each from 0x400 on, and the EEPROM; every other index is
// no sector, which ends a sector scan.
std::vector<std::uint8_t> SectorData(std::uint8_t aIndex) {
  const bool exists =
      (aIndex >= 1 && aIndex <= kFlashSectors) || aIndex == station::TSectorInfo::kEEPromIndex;
  station::TSectorInfo info;
  info.Index = aIndex;
  info.Flags = exists ? station::TSectorInfo::kValid | station::TSectorInfo::kReadable |
                            station::TSectorInfo::kWriteable | station::TSectorInfo::kEraseable
                      : 0;
  info.SectorNumber = aIndex;
  // Index 1 lies at 0x400 and index 4 at 0x1000, so the flash sectors join without gaps and end
  // before 0x1400.
  info.SectorAdress = aIndex == station::TSectorInfo::kEEPromIndex ? 0xF00000u : aIndex * 0x400u;
  info.SectorSize = 0x400;
  const auto bytes = station::EncodeSectorInfo(info);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> FrameBytes(const station::tvx::TTvxFrame& aFrame) {
  const auto view = aFrame.View();
  return {view.begin(), view.end()};
}

// The Tavik's reply to a frame with this sub-command: the version for a version query, otherwise a
// frame that echoes the sub-command.
std::vector<std::uint8_t> TavikReply(std::uint8_t aSubCommand) {
  if (aSubCommand == station::tvx::kSubGetVersionInfo) {
    return FrameBytes(station::tvx::MakeVersionReply({0x01, 0x02, 0x0104}));
  }
  const std::array<std::uint8_t, 2> data = {aSubCommand, 0x00};
  return FrameBytes(*station::tvx::MakeFrame(data));
}

}  // namespace

// aCommand needs at least 2 bytes, and 8 for a read command, whose address is taken from bytes 4
// to 7; OnOutputReport always passes 64.
std::vector<TStationReply> WellBehavedReplies(std::span<const std::uint8_t> aCommand,
                                              const TStationState& aState) {
  const std::uint8_t header = aCommand[1];
  // The length byte counts itself and the header, and is clamped to what is there: 5 gives 3 data
  // bytes, 0 gives none, and 255 gives the 62 that a 64-byte frame can hold.
  const std::size_t length = std::clamp<std::size_t>(aCommand[0], 2, aCommand.size());
  const std::span<const std::uint8_t> data = aCommand.subspan(2, length - 2);
  // Reads as 0 past the declared length, so a command that is too short for its kind still gets an
  // answer.
  const auto dataByte = [&](std::size_t aIndex) -> std::uint8_t {
    return aIndex < data.size() ? data[aIndex] : 0;
  };
  const auto zeros = [](std::uint8_t aHeader, std::size_t aSize) {
    return std::vector<TStationReply>{{aHeader, std::vector<std::uint8_t>(aSize, 0)}};
  };

  switch (header) {
    case kIdentify:
      return {{kIdentify, IdentificationData(aState.Mode)}};
    case kSectorInfo: {
      // A record from an earlier chosen answer takes the place of the built-in one, so repeated
      // scans see the same sector.
      const auto described = aState.Sectors.find(dataByte(0));
      return {{kSectorInfo, described != aState.Sectors.end() ? described->second : SectorData(dataByte(0))}};
    }
    case kSectorErase:
      return {{kSectorErase, {dataByte(0)}}};
    case kTavikFrame: {
      // data: the frame; its byte 1 is the sub-command. A data piece gets the acceptance only.
      std::vector<TStationReply> replies = {{kTavikFrame, {0x00, 0x00}}};
      if (dataByte(1) != station::tvx::kSubSendData)
        replies.push_back({kTavikFrame, TavikReply(dataByte(1))});
      return replies;
    }
    case kTunnelRequest: {
      // The handheld's answer echoes the request: address, header and payload.
      const std::vector<std::uint8_t> request(data.begin(), data.end());
      return {{kTunnelAcknowledge, {dataByte(0), dataByte(1), dataByte(2), 1}},
              {kTunnelCompletion, {1}},
              {kTunnelAnswer, request}};
    }
    case station::bootloader::kReadHeader: {
      const std::uint32_t address = station::GetLE32(aCommand, 4);
      std::vector<std::uint8_t> bytes(std::min<std::size_t>(dataByte(0), kMaxReplyData));
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The address wraps at 32 bits just as it does when a write is stored, so both sides use
        // the same keys: the byte after 0xFFFFFFFF is the one at 0.
        const auto written = aState.Flash.find(address + static_cast<std::uint32_t>(i));
        bytes[i] = written == aState.Flash.end() ? 0xFF : written->second;
      }
      return {{header, bytes}};
    }
    case station::bootloader::kWriteHeader:
      return {{header, {0x00, dataByte(0)}}};
    case station::bootloader::kFinishHeader:
    case station::bootloader::kStartHeader:
    case station::bootloader::kResetHeader:
      return {{header, {station::bootloader::kDone}}};
    case 0x10:  // serial number
    case 0x51:  // auto-inform flags
      return zeros(header, 4);
    case 0x12:
      return zeros(header, station::TEEPromSettings::kWireSize);
    case 0x14:
      return zeros(header, station::TEEPromSecurity::kWireSize);
    case 0x16:
      return zeros(header, station::TEEPromDCCSettings::kWireSize);
    case 0x20:
      return zeros(header, kMaxReplyData);
    // These three requests are answered under a header one below their own, so the header is not
    // passed through here.
    case 0x85:
      return zeros(0x84, station::TSystemStateData::kWireSize);
    case 0x87:
      return zeros(0x86, station::TNetworkChildren::kWireSize);
    case 0x89:
      return zeros(0x88, station::TRailComData::kWireSize);
    case 0x11:
    case 0x13:
    case 0x15:
    case 0x17:
    case 0x50:
    case 0x81:
    case 0x82:
      return {};  // commands without an answer
    default:
      // A command the station does not know: it echoes the data.
      return {{header, std::vector<std::uint8_t>(data.begin(), data.end())}};
  }
}

namespace {

// aLengthByte is written as given and may disagree with aData. Data beyond 62 bytes is cut, which
// keeps the copy inside the report (3 + 62 = 65), and unused bytes stay 0.
std::vector<std::uint8_t> Report(std::uint8_t aLengthByte, std::uint8_t aHeader,
                                 std::span<const std::uint8_t> aData) {
  std::vector<std::uint8_t> report(kReportSize, 0);
  report[1] = aLengthByte;
  report[2] = aHeader;
  std::copy_n(aData.begin(), std::min(aData.size(), kMaxReplyData), report.begin() + 3);
  return report;
}

std::vector<std::uint8_t> Report(const TStationReply& aReply) {
  const std::size_t size = std::min(aReply.Data.size(), kMaxReplyData);
  return Report(static_cast<std::uint8_t>(size + 2), aReply.Header, aReply.Data);
}

}  // namespace

std::vector<std::uint8_t> TByteSource::Bytes(std::size_t aCount) {
  std::vector<std::uint8_t> bytes(aCount);
  for (std::uint8_t& byte : bytes)
    byte = Byte();
  return bytes;
}

// Must be called with fMutex held, as it advances fReplies and may change fState. Kind byte 0x05,
// for example, picks kind 1 (low two bits) and answer index 1 (the rest), which wraps to 0 if
// there is only one answer.
std::vector<std::uint8_t> THostileCorvane::ChosenReport(std::span<const std::uint8_t> aCommand,
                                                        const std::vector<TStationReply>& aAnswers) {
  const std::uint8_t kind = fReplies.Byte();
  // A command without answers leaves an empty reply with header 0, which also avoids a modulo by
  // zero.
  const TStationReply answer = aAnswers.empty() ? TStationReply{} : aAnswers[(kind >> 2) % aAnswers.size()];
  switch (kind & 3) {
    case 0:
      return Report(answer);
    case 1: {
      const std::vector<std::uint8_t> data = fReplies.Bytes(fReplies.Byte() % (kMaxReplyData + 1));
      // A station that claims a mode, or describes a sector, keeps to it in its later well-behaved
      // answers.
      if (answer.Header == kIdentify && !data.empty()) fState.Mode = data[0];
      // Only a record of full wire size is kept, since later answers send it as it stands. The key
      // is the index asked for, even if the record names another one.
      if (answer.Header == kSectorInfo && aCommand[1] == kSectorInfo &&
          data.size() == station::TSectorInfo::kWireSize) {
        fState.Sectors[aCommand[2]] = data;
      }
      return Report(static_cast<std::uint8_t>(data.size() + 2), answer.Header, data);
    }
    case 2: {
      // Each byte is read in a statement of its own because the order in which function arguments
      // are evaluated is not fixed, and the seeds depend on this order.
      const std::uint8_t lengthByte = fReplies.Byte();
      const std::uint8_t header = fReplies.Byte();
      const std::vector<std::uint8_t> data =
          fReplies.Bytes(std::min<std::size_t>(fReplies.Byte(), kMaxReplyData));
      return Report(lengthByte, header, data);
    }
    default: {
      // The modulo gives 0 to 66, and 66 stands for the oversized report: size byte 65 gives 65
      // bytes, 66 gives 80, and 67 starts again at 0.
      const std::size_t size = fReplies.Byte() % (kReportSize + 2);
      return fReplies.Bytes(size > kReportSize ? kOversizedReport : size);
    }
  }
}

std::vector<TFlashWrite> THostileCorvane::TakeWrites() {
  std::lock_guard lock(fMutex);
  // The exchange leaves fWrites empty, so each write is handed out once.
  return std::exchange(fWrites, {});
}

void THostileCorvane::OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                                     std::size_t aSize) {
  // The command frame behind the report ID; a short report is taken as padded with zeros.
  std::array<std::uint8_t, kReportSize - 1> command{};
  // The size check also keeps aSize - 1 from wrapping when the report is empty. Bytes beyond the
  // 64-byte frame are dropped.
  if (aSize > 1) std::copy_n(aReport + 1, std::min(aSize - 1, command.size()), command.begin());

  std::vector<std::vector<std::uint8_t>> reports;
  {
    std::lock_guard lock(fMutex);
    if (command[1] == station::bootloader::kWriteHeader) {
      // count, reserved byte, address, the bytes
      const std::uint32_t address = station::GetLE32(command, 4);
      // The bytes start at offset 8, so at most 56 fit: a count of 200 records 56.
      const std::size_t count = std::min<std::size_t>(command[2], command.size() - 8);
      TFlashWrite write{address, {}};
      for (std::size_t i = 0; i < count; ++i) {
        // The map keeps the last value written to an address, while fWrites keeps every write in
        // order.
        fState.Flash[address + static_cast<std::uint32_t>(i)] = command[8 + i];
        write.Bytes.push_back(command[8 + i]);
      }
      fWrites.push_back(std::move(write));
    }
    const std::vector<TStationReply> answers = WellBehavedReplies(command, fState);
    // The control byte is consumed for every command, even once the limit is reached; the limit
    // can also stop the loop midway, so with 299 sent and 3 asked for, one more goes out.
    std::size_t chosen = fReplies.Byte() & 3;
    for (; chosen > 0 && fChosenReports < kMaxChosenReports; --chosen, ++fChosenReports)
      reports.push_back(ChosenReport(command, answers));
    // Computed again instead of reusing answers, because a chosen report may just have changed
    // fState: after a chosen identification that claims mode 1, the tail must claim mode 1 too.
    for (const TStationReply& reply : WellBehavedReplies(command, fState))
      reports.push_back(Report(reply));
  }
  // Sent outside the lock, so that nothing the device does during the call can wait on a mutex
  // this thread still holds.
  for (const auto& report : reports)
    aDevice.SendInputReport(report);
}

}  // namespace fuzzing
