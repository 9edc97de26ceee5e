#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/tvx_codec.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::span<const std::uint8_t> aBytes) {
  return Bytes(aBytes.begin(), aBytes.end());
}

// One input report as the host reads it (report ID removed).
struct TReply {
  std::uint8_t Length = 0;
  std::uint8_t Header = 0;
  Bytes Data;  // the bytes the length byte counts, as far as the report holds them
};

// A simulated Corvane with its Tavik on a virtual platform, opened by a THidUsb as the PC opens it;
// the test speaks raw command reports.
class TStationFixture {
 public:
  explicit TStationFixture(sim::TSimulatedCorvaneConfig aConfig = {})
      : fPlatform(std::make_shared<sim::TVirtualHidPlatform>()) {
    fStation = sim::TSimulatedCorvane::Plug(fPlatform, std::move(aConfig));
    fUsb = std::make_unique<usb::THidUsb>(nullptr, fPlatform);
    fUsb->SetVendorID(0x16D0);
    fUsb->SetProductID(0x05C2);
    fUsb->SetSyncDataReceived(false);
    fOpened = fUsb->Open(fStation.Device->Path());
  }
  ~TStationFixture() { fUsb->Close(); }

  bool Opened() const { return fOpened; }
  sim::TCorvane& Corvane() { return *fStation.Corvane; }
  sim::TTavik& Tavik() { return *fStation.Tavik; }
  sim::TSimulatedCorvane& Station() { return fStation; }
  sim::TVirtualHidPlatform& Platform() { return *fPlatform; }
  const std::shared_ptr<sim::TVirtualHidPlatform>& SharedPlatform() const { return fPlatform; }
  usb::THidUsb& Usb() { return *fUsb; }

  // Writes the 64 bytes behind the report ID exactly as given (zero-filled).
  bool SendFrame(const Bytes& aFrame) {
    Bytes frame(64, 0);
    std::copy_n(aFrame.begin(), std::min<std::size_t>(aFrame.size(), 64), frame.begin());
    if (!fUsb->Write(1, frame.data(), 64, false)) return false;
    ++fSent;
    return true;
  }
  // A well-formed command report: length byte data size + 2, header, data.
  bool Send(std::uint8_t aHeader, std::span<const std::uint8_t> aData = {}) {
    Bytes frame{static_cast<std::uint8_t>(aData.size() + 2), aHeader};
    frame.insert(frame.end(), aData.begin(), aData.end());
    return SendFrame(frame);
  }
  bool Send(std::uint8_t aHeader, std::initializer_list<std::uint8_t> aData) {
    return Send(aHeader, std::span<const std::uint8_t>(aData.begin(), aData.size()));
  }

  std::optional<TReply> Receive(std::uint32_t aTimeoutMs = 5000) {
    std::uint8_t report[64] = {};
    std::uint16_t size = 0;
    if (!fUsb->Read(1, report, sizeof report, size, aTimeoutMs) || size < 2) return std::nullopt;
    TReply reply{report[0], report[1], {}};
    const std::size_t end = std::min<std::size_t>(std::max<std::size_t>(report[0], 2), size);
    reply.Data.assign(report + 2, report + end);
    return reply;
  }

  std::optional<TReply> Exchange(std::uint8_t aHeader, std::span<const std::uint8_t> aData = {}) {
    if (!Send(aHeader, aData)) return std::nullopt;
    return Receive();
  }
  std::optional<TReply> Exchange(std::uint8_t aHeader, std::initializer_list<std::uint8_t> aData) {
    return Exchange(aHeader, std::span<const std::uint8_t>(aData.begin(), aData.size()));
  }

  // Lets the simulated devices finish everything they were given and everything that follows from
  // it (answers, XBus frames, late replies).
  void Settle() {
    Corvane().WaitForExchangeCount(fSent, std::chrono::seconds(5));
    Corvane().WaitUntilIdle();
  }

  // Everything the Corvane still sends for what it has been given, up to the answer to a marker
  // identification that comes after all of it. Empty when the Corvane has nothing more to say.
  std::vector<TReply> Pending() {
    Settle();
    std::vector<TReply> pending;
    if (!Send(0x01)) return pending;
    while (auto reply = Receive()) {
      if (reply->Header == 0x01) break;
      pending.push_back(*reply);
    }
    return pending;
  }

  // Sends a TVX frame through the tunnel and returns the Corvane's first answer.
  std::optional<TReply> SendTvx(std::span<const std::uint8_t> aFrame) {
    return Exchange(station::tvx::kTunnelReportHeader, aFrame);
  }
  // The Tavik's reply to the frame last sent, or empty when it gave none.
  std::optional<Bytes> TavikReply() {
    const auto pending = Pending();
    if (pending.size() != 1 || pending[0].Header != station::tvx::kTunnelReportHeader) return std::nullopt;
    return pending[0].Data;
  }
  // A TVX operation end to end: true when the Corvane accepted the frame with 00 00; aReply gets
  // the Tavik's reply (empty when none came).
  bool Tvx(std::span<const std::uint8_t> aFrame, std::optional<Bytes>& aReply) {
    const auto acceptance = SendTvx(aFrame);
    aReply = TavikReply();
    return acceptance && acceptance->Header == station::tvx::kTunnelReportHeader &&
           station::tvx::IsCorvaneAcceptance(acceptance->Data);
  }
  std::optional<Bytes> Tvx(std::span<const std::uint8_t> aFrame) {
    std::optional<Bytes> reply;
    if (!Tvx(aFrame, reply)) return std::nullopt;
    return reply;
  }

  // Writes one segment as TVX_WriteBlock does; the Tavik's reply to the commit, or empty.
  std::optional<Bytes> WriteBlock(std::uint8_t aSegment, const station::tvx::TBlock& aData) {
    const auto frames = station::tvx::MakeBlockFrames(aSegment, aData);
    std::optional<Bytes> reply;
    for (const auto& frame : frames) {
      if (!Tvx(frame.View(), reply)) return std::nullopt;
    }
    return reply;
  }

 private:
  std::shared_ptr<sim::TVirtualHidPlatform> fPlatform;
  sim::TSimulatedCorvane fStation;
  std::unique_ptr<usb::THidUsb> fUsb;
  bool fOpened = false;
  std::uint64_t fSent = 0;
};

// The Tavik's answer to a done command: D2 <sub-command> 00 X.
inline Bytes DoneReply(std::uint8_t aSubCommand) {
  const std::uint8_t data[] = {aSubCommand, 0x00};
  return ToBytes(station::tvx::MakeFrame(data)->View());
}

inline Bytes RefusedReply(std::uint8_t aSubCommand) {
  const std::uint8_t data[] = {sim::TTavik::kRefused, aSubCommand};
  return ToBytes(station::tvx::MakeFrame(data)->View());
}

inline station::tvx::TBlock PatternBlock(std::uint8_t aSeed) {
  station::tvx::TBlock block;
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(aSeed * 31 + i * 7 + (i >> 3));
  return block;
}

}  // namespace simtest
