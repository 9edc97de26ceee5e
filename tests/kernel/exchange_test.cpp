// Exchanges with the station through the real kernel: what TDevice does, report by report.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "kernel_guest.h"
#include "sim/corvane/sector_table.h"
#include "station/device.h"

namespace kerneltest {
namespace {

class KernelExchange : public ::testing::TestWithParam<sim::TKernelFaceKind> {
 protected:
  void SetUp() override { TAVIK_REQUIRE_KERNEL_GUEST(); }
  // A member, so it outlives the links and Corvanes that the test bodies create as locals.
  TWatchedPlatform watch;
};

TEST_P(KernelExchange, IdentifiesTheStation) {
  // Versions chosen by the test show that the numbers read below come from this station.
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.FirmwareVersion = 141;
  config.Corvane.BootloaderVersion = 7;
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "identify", config);
  auto link = OpenLink(watch.Platform, corvane.Path);
  // The device gets a plain pointer and link keeps ownership. Declared in this order, the device
  // is destroyed before the link it points to.
  station::TDevice device(link.get());
  device.Update(false);
  EXPECT_EQ(device.Mode(), station::TDeviceMode::dmProgram);
  EXPECT_TRUE(device.FirmwareValid());
  EXPECT_EQ(device.FirmwareVersion(), 141u);
  EXPECT_EQ(device.BootloaderVersion(), 7u);
}

TEST_P(KernelExchange, ScansTheSectorsOfTheBootloader) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "sectors", config);
  auto link = OpenLink(watch.Platform, corvane.Path);
  station::TDevice device(link.get());
  device.Update(false);
  EXPECT_EQ(device.Mode(), station::TDeviceMode::dmBootLoader);
  const auto expected = sim::TSectorTable::DefaultLayout();
  // Fatal, because the loop below compares sectors one by one and would not notice missing ones.
  ASSERT_EQ(device.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < device.Count(); ++i) {
    // Looked up by address, so the order in which the device lists its sectors does not matter.
    const auto it = std::find_if(expected.begin(), expected.end(),
                                 [&](const auto& e) { return e.Adress == device.Get(i)->Adress(); });
    ASSERT_NE(it, expected.end()) << i;
    EXPECT_EQ(device.Get(i)->Size(), it->Size);
  }
}

TEST_P(KernelExchange, WriteBlockLandsInTheTaviksFlash) {
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "block");
  auto link = OpenLink(watch.Platform, corvane.Path);
  station::TDevice device(link.get());
  device.Update(false);
  device.SetResetCPUWait(2000);
  // The three steps lead up to the write and depend on their order; ASSERT stops at the first that
  // fails instead of writing in the wrong mode.
  ASSERT_TRUE(device.TVX_ExitTestMode());
  ASSERT_TRUE(device.TVX_ResetCPU(true));
  ASSERT_TRUE(device.TVX_EnterBootMode());
  std::array<std::uint8_t, 128> block{};
  // The values wrap at 256: index 36 gives 253 and index 37 gives 260, stored as 4. As 7 is odd,
  // all 128 bytes differ, so a shifted or swapped byte shows.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Success is the number of bytes written. Block 200 begins at 200 * 128 = 25600, where the
  // comparison below looks.
  ASSERT_EQ(device.TVX_WriteBlock(200, block), 128);
  const std::vector<std::uint8_t> flash = corvane.Corvane->Tavik()->FlashSnapshot();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin() + 200 * 128));
}

// hidraw takes a report of a device without report IDs with a 0 in front; the device gets the 64
// bytes behind it.
TEST_P(KernelExchange, A65ByteWriteWithReportNumberZeroArrivesAs64Bytes) {
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "raw");
  // Opens the node directly, past the link, so that the test controls every byte of the report.
  const int node = ::open(NodeOf(corvane.Path).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(node, 0);
  // Byte 0 stays zero as the report number. The value in byte 64 would be missing if the report
  // were cut short.
  std::array<std::uint8_t, 65> report{};
  report[1] = 4;     // length
  report[2] = 0x10;  // read a stored record: no answer, harmless
  report[3] = 0xA5;
  report[64] = 0x5A;
  // Read before the write, so exchanges from plugging in cannot satisfy the wait, and the new one
  // cannot be missed.
  const std::uint64_t before = corvane.Corvane->Corvane().ExchangeCount();
  ASSERT_EQ(::write(node, report.data(), report.size()), 65);
  ASSERT_TRUE(corvane.Corvane->Corvane().WaitForExchangeCount(before + 1, 10000ms));
  EXPECT_EQ(corvane.Corvane->LastOutputSize(), 64u);
  const auto exchanges = corvane.Corvane->Corvane().Exchanges();
  ASSERT_FALSE(exchanges.empty());
  // Report bytes 1 to 64 must equal frame bytes 0 to 63: the number in front is gone and the rest
  // has not moved.
  EXPECT_TRUE(std::equal(report.begin() + 1, report.end(), exchanges.back().Frame.begin()));
  ::close(node);
}

INSTANTIATE_TEST_SUITE_P(Faces, KernelExchange,
                         ::testing::Values(sim::TKernelFaceKind::kfUsbGadget, sim::TKernelFaceKind::kfUhid),
                         [](const auto& aInfo) { return std::string(FaceName(aInfo.param)); });

}  // namespace
}  // namespace kerneltest
