// Figures of the HID link on the virtual platform: the cost of one request/reply round trip, and
// what an open link with no traffic costs in processor time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"

namespace {

class TEcho : public sim::IReportHandler {
 public:
  void OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                      std::size_t aSize) override {
    aDevice.SendInputReport(aReport, aSize);
  }
};

struct TOpenLink {
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::unique_ptr<usb::THidUsb> usb = std::make_unique<usb::THidUsb>(nullptr, platform);
  std::shared_ptr<sim::TVirtualHidDevice> device;

  TOpenLink() {
    sim::TVirtualDeviceInfo info;
    device = platform->Plug(info, std::make_shared<TEcho>());
    usb->SetVendorID(info.VendorID);
    usb->SetProductID(info.ProductID);
    usb->SetSyncDataReceived(false);
    usb->Open(device->Path());
  }
};

void BM_WriteAndReadRoundTrip(benchmark::State& state) {
  TOpenLink link;
  std::vector<std::uint8_t> command(64, 0), reply(64);
  command[0] = 3;
  command[1] = 0x01;
  std::uint16_t size = 0;
  for (auto _ : state) {
    if (!link.usb->WriteAndRead(1, command.data(), 3, 1, reply.data(), 64, size, 1000)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
}
BENCHMARK(BM_WriteAndReadRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// An open link without traffic: its read, write and dispatcher threads should sleep on their events.
void BM_IdleOpenLinkCpu(benchmark::State& state) {
  TOpenLink link;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_IdleOpenLinkCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
