// Figures of the station object over the whole stack (TDevice -> THidUsb -> virtual HID platform)
// against a station that answers at once: one command exchange, and a full Tavik flash write of
// 242 segments, twelve exchanges each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"
#include "station/device.h"
#include "station/tvx_codec.h"

namespace {

namespace tvx = station::tvx;

constexpr std::uint8_t kIdentify = 0x01;
constexpr std::uint8_t kPing = 0x51;
constexpr int kSegments = 242;
constexpr int kExchangesPerSegment = 12;

// Byte 0 stays 0, byte 1 holds the data size plus 2 (itself and the header), byte 2 the header,
// and the data follows, padded with zeros. Four bytes of flags give a length of 6. aSize may be at
// most 62, or the data would run past the 65 bytes.
void SendReply(sim::TVirtualHidDevice& aDevice, std::uint8_t aHeader, const std::uint8_t* aData,
               std::size_t aSize) {
  std::array<std::uint8_t, 65> report{};
  report[1] = static_cast<std::uint8_t>(aSize + 2);
  report[2] = aHeader;
  for (std::size_t i = 0; i < aSize; ++i)
    report[3 + i] = aData[i];
  aDevice.SendInputReport(report.data(), report.size());
}

// A Corvane in program mode with a Tavik in boot mode behind it; no latency at all.
class TInstantStation : public sim::IReportHandler {
 public:
  void OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                      std::size_t aSize) override {
    // Bytes 1 and 2 are read next, so a shorter report is dropped without an answer.
    if (aSize < 3) return;
    const std::uint8_t length = aReport[1];
    const std::uint8_t header = aReport[2];
    if (header == kIdentify) {
      const std::array<std::uint8_t, 14> identification{2, 1, 0, 0, 0, 0, 140, 0, 0, 0, 0, 0, 0, 0};
      SendReply(aDevice, kIdentify, identification.data(), identification.size());
    } else if (header == kPing) {
      const std::array<std::uint8_t, 4> flags{8, 0, 0, 0};
      SendReply(aDevice, kPing, flags.data(), flags.size());
    } else if (header == tvx::kTunnelReportHeader && length >= 2) {
      // The length byte counts itself and the header, hence the 2 taken off; the test for at least
      // 2 keeps that from wrapping. The frame is also cut to what arrived: length 10 in a 65-byte
      // report gives min(8, 62) = 8 bytes.
      const std::span<const std::uint8_t> frame(aReport + 3, std::min<std::size_t>(length - 2u, aSize - 3));
      SendReply(aDevice, header, tvx::kCorvaneAcceptance.data(), tvx::kCorvaneAcceptance.size());
      // A tunnelled frame is accepted first and then answered in a second report, except for
      // kSubSendData, which gets the acceptance alone.
      if (frame.size() >= 2 && frame[1] != tvx::kSubSendData) {
        // The last byte is the XOR of the three before it, where the 0x00 changes nothing: for a
        // frame[1] of 0x10 it is 0xC2.
        const std::array<std::uint8_t, 4> reply{0xD2, frame[1], 0x00,
                                                static_cast<std::uint8_t>(0xD2 ^ frame[1])};
        SendReply(aDevice, header, reply.data(), reply.size());
      }
    }
  }
};

// device holds a plain pointer to the link, so it is declared after usb and thus destroyed before
// it.
struct TStationLink {
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::unique_ptr<usb::THidUsb> usb = std::make_unique<usb::THidUsb>(nullptr, platform);
  std::shared_ptr<sim::TVirtualHidDevice> hid;
  std::unique_ptr<station::TDevice> device;

  // The order matters: the path comes from the plugged device, and the station object gets a link
  // that has been opened. Update(false) comes before the benchmarks use the station.
  TStationLink() {
    sim::TVirtualDeviceInfo info;
    hid = platform->Plug(info, std::make_shared<TInstantStation>());
    usb->SetVendorID(info.VendorID);
    usb->SetProductID(info.ProductID);
    usb->SetSyncDataReceived(false);
    usb->Open(hid->Path());
    device = std::make_unique<station::TDevice>(usb.get());
    device->Update(false);
  }
};

void BM_CommandExchange(benchmark::State& state) {
  TStationLink link;
  // Checked once before the timed loop, so a set-up that failed is reported as such and not as a
  // failed exchange.
  if (link.device->Mode() != station::TDeviceMode::dmProgram) {
    state.SkipWithError("station not identified");
    return;
  }
  for (auto _ : state) {
    std::uint32_t flags = 0;
    if (!link.device->CVN_GetAutoInformFlags(flags)) {
      // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
      state.SkipWithError("exchange failed");
      break;
    }
  }
}
// Wall time is used because the calling thread spends part of an exchange waiting for the link's
// other threads, which its own processor time would not show.
BENCHMARK(BM_CommandExchange)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FullTavikWrite(benchmark::State& state) {
  TStationLink link;
  tvx::TBlock segment;
  // A fixed pattern, cut to a byte: index 20 gives 265, stored as 9. It is filled before the loop
  // and so not timed.
  for (std::size_t i = 0; i < segment.size(); ++i)
    segment[i] = static_cast<std::uint8_t>(i * 13 + 5);
  for (auto _ : state) {
    // One iteration is a whole write. The numbers 0 to 241 fit the one-byte segment argument.
    for (int s = 0; s < kSegments; ++s) {
      if (link.device->TVX_WriteBlock(static_cast<std::uint8_t>(s), segment) != 128) {
        state.SkipWithError("segment refused");
        return;
      }
    }
  }
  // Worked out from the constants, not counted: 242 times 12 makes 2904 per iteration. If the
  // number of exchanges in a segment write changes, kExchangesPerSegment must follow, or the time
  // per exchange is wrong.
  const double exchanges = static_cast<double>(state.iterations()) * kSegments * kExchangesPerSegment;
  state.counters["exchanges"] = benchmark::Counter(exchanges);
  // The rate flag divides by the elapsed time and the invert flag turns the result over, giving
  // seconds per exchange: 2904 exchanges in 0.2904 s come out as 0.0001.
  state.counters["time_per_exchange"] =
      benchmark::Counter(exchanges, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullTavikWrite)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
