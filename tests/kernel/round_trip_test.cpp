// The time of one exchange (an identification and its answer) through the real kernel, beside the
// same exchange on the virtual platform in the same run. Prints the figures; fails only when
// exchanges fail.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "kernel_guest.h"

namespace kerneltest {
namespace {

constexpr int kExchanges = 400;

// Median and 99th percentile in microseconds; empty when an exchange failed.
std::vector<long long> MeasureRoundTrips(usb::THidUsb& aLink) {
  std::vector<long long> times;
  const std::array<std::uint8_t, 64> identify{2, 0x01};
  std::array<std::uint8_t, 64> answer{};
  for (int i = 0; i < kExchanges; ++i) {
    std::uint16_t size = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!aLink.WriteAndRead(1, identify.data(), identify.size(), 1, answer.data(), answer.size(), size,
                            5000) ||
        answer[1] != 0x01)
      return {};
    times.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

void Report(const char* aWhere, const std::vector<long long>& aFigures) {
  std::printf("kernel-figure: round trip %s: median %lld us, 99th percentile %lld us (%d exchanges)\n",
              aWhere, aFigures[0], aFigures[1], kExchanges);
}

TEST(KernelRoundTrip, ThroughTheKernelBesideTheVirtualPlatform) {
  TAVIK_REQUIRE_KERNEL_GUEST();
  TWatchedPlatform watch;
  for (const sim::TKernelFaceKind kind : {sim::TKernelFaceKind::kfUsbGadget, sim::TKernelFaceKind::kfUhid}) {
    TPluggedCorvane corvane = PlugCorvane(watch, kind, "roundtrip");
    ASSERT_FALSE(corvane.Path.empty());
    auto link = OpenLink(watch.Platform, corvane.Path);
    const auto figures = MeasureRoundTrips(*link);
    ASSERT_EQ(figures.size(), 2u) << FaceName(kind) << ": an exchange failed";
    Report(kind == sim::TKernelFaceKind::kfUsbGadget ? "USB gadget" : "uhid", figures);
  }

  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TSimulatedCorvane corvane = sim::TSimulatedCorvane::Plug(platform);
  usb::THidUsb link(nullptr, platform);
  link.SetVendorID(0x16D0);
  link.SetProductID(0x05C2);
  link.SetSyncDataReceived(false);
  link.SetDropReceivedPackages(false);
  ASSERT_TRUE(link.Open(corvane.Device->Path()));
  const auto figures = MeasureRoundTrips(link);
  ASSERT_EQ(figures.size(), 2u) << "virtual platform: an exchange failed";
  Report("virtual platform", figures);
}

}  // namespace
}  // namespace kerneltest
