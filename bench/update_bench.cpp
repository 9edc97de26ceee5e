// The whole Tavik update (242 segments) against the simulated Corvane: once with a device that
// answers at once, which leaves only the program's own cost, and once timed like the real hardware
// (1 ms per USB report, 4 ms per XBus frame). The 500 ms settling pause is left out of both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/quiet_window.h"
#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "station/tvx_codec.h"
#include "update/random.h"

namespace {

using bench::TQuietWindow;

// The time the update takes when only the devices take time: the exchange log replayed through the
// Corvane's timing rules with a host that costs nothing. Each command report waits its USB latency
// behind the one before; a Tavik frame waits for the XBus, which carries one frame at a time. The host
// sends the next report as soon as the answer it waits for is there; a data piece is answered by the
// Corvane's acceptance alone, so pieces pile up on the XBus while the host goes on.
std::chrono::duration<double> ModelledDeviceTime(const std::vector<sim::TExchangeRecord>& aLog,
                                                 std::uint64_t aFrom, std::chrono::duration<double> aReport,
                                                 std::chrono::duration<double> aFrame) {
  using TSeconds = std::chrono::duration<double>;
  TSeconds host{0}, corvaneFree{0}, xbusFree{0};
  for (const auto& record : aLog) {
    if (record.Index < aFrom) continue;
    const TSeconds handled = std::max(host, corvaneFree) + aReport;
    corvaneFree = handled;
    if (record.Header() == station::tvx::kTunnelReportHeader) {
      const TSeconds atTavik = std::max(handled, xbusFree) + aFrame;
      xbusFree = atTavik;
      if (station::tvx::ClassifyCommandFrame(record.Data()) == station::tvx::TTvxOperation::toSendData) {
        host = handled;
      } else {
        xbusFree = atTavik + aFrame;
        host = xbusFree;
      }
    } else if (record.Header() == 0x50) {
      // Setting the auto-inform flags awaits no answer.
    } else {
      host = handled;
    }
  }
  return host;
}

void RunUpdate(benchmark::State& state, std::chrono::microseconds aReport, std::chrono::microseconds aFrame) {
  for (auto _ : state) {
    state.PauseTiming();
    auto platform = std::make_shared<sim::TVirtualHidPlatform>();
    sim::TSimulatedCorvaneConfig config;
    config.Corvane.Latencies.UsbReport = aReport;
    config.Corvane.Latencies.XBusFrame = aFrame;
    const auto corvane = sim::TSimulatedCorvane::Plug(platform, config);
    usb::THidUsb link(nullptr, platform);
    link.SetVendorID(0x16D0);
    link.SetProductID(0x05C2);
    link.SetSyncDataReceived(false);
    link.Open(corvane.Device->Path());
    station::TDevice device(&link);
    device.Update(false);
    const std::uint64_t firstExchange = corvane.Corvane->ExchangeCount();
    TQuietWindow window;
    update::SeedRandom(1);
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    update::TUpdateThread::TOptions options;
    options.InitialPauseMs = 0;
    bool succeeded = false;
    {
      update::TUpdateThread thread(window, device, window.Request(), options);
      succeeded = window.WaitForEnd();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!succeeded) state.SkipWithError("update failed");
    state.counters["exchanges"] = static_cast<double>(corvane.Corvane->ExchangeCount());
    state.counters["segments"] = static_cast<double>(corvane.Tavik->CommitLog().size());
    const double modelled =
        ModelledDeviceTime(corvane.Corvane->Exchanges(), firstExchange, aReport, aFrame).count();
    state.counters["modelled_s"] = modelled;
    if (modelled > 0) state.counters["over_modelled_pct"] = 100.0 * (seconds - modelled) / modelled;
  }
}

void BM_FullUpdateZeroLatency(benchmark::State& state) {
  RunUpdate(state, std::chrono::microseconds(0), std::chrono::microseconds(0));
}
BENCHMARK(BM_FullUpdateZeroLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FullUpdateHardwareTiming(benchmark::State& state) {
  RunUpdate(state, std::chrono::milliseconds(1), std::chrono::milliseconds(4));
}
BENCHMARK(BM_FullUpdateHardwareTiming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
