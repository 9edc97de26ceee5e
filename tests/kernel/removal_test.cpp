// The cable pulled while the link waits in Read, Write or WriteAndRead: each call ends with False,
// and nothing hangs.
#include <array>
#include <future>

#include "kernel_guest.h"

namespace kerneltest {
namespace {

// A stored-record write: the Corvane takes it without an answer.
std::array<std::uint8_t, 64> UnansweredCommand() {
  std::array<std::uint8_t, 64> frame{};
  frame[0] = 4;
  frame[1] = 0x10;
  return frame;
}

class KernelRemoval : public ::testing::TestWithParam<sim::TKernelFaceKind> {
 protected:
  void SetUp() override {
    TAVIK_REQUIRE_KERNEL_GUEST();
    corvane = PlugCorvane(watch, GetParam(), "removal");
    ASSERT_FALSE(corvane.Path.empty());
    link = OpenLink(watch.Platform, corvane.Path);
  }
  // Pulls the cable while aCall waits; aCall must then end with False within the limit.
  void ExpectEndsWithFalseOnRemoval(std::function<bool()> aCall) {
    std::future<bool> result = std::async(std::launch::async, std::move(aCall));
    // The call may already wait or not yet: either way the removal must end it.
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "the call ended before the removal";
    corvane.Corvane->Unplug();
    // The owner's event loop hands the removal notice to the link, which closes.
    watch.WaitUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 15s);
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "the call hangs after the removal";
    EXPECT_FALSE(result.get());
  }

  TWatchedPlatform watch;
  TPluggedCorvane corvane;
  std::unique_ptr<usb::THidUsb> link;
};

TEST_P(KernelRemoval, ReadEndsWithFalse) {
  ExpectEndsWithFalseOnRemoval([&] {
    std::array<std::uint8_t, 64> buffer{};
    std::uint16_t size = 0;
    return link->Read(1, buffer.data(), buffer.size(), size, 60000);
  });
}

TEST_P(KernelRemoval, WriteAndReadEndsWithFalse) {
  ExpectEndsWithFalseOnRemoval([&] {
    const auto command = UnansweredCommand();
    std::array<std::uint8_t, 64> buffer{};
    std::uint16_t size = 0;
    return link->WriteAndRead(1, command.data(), command.size(), 1, buffer.data(), buffer.size(), size,
                              60000);
  });
}

// Only a USB device can stop taking output reports (uhid takes every one at once): the host's write
// then waits in the kernel.
TEST_P(KernelRemoval, WriteEndsWithFalse) {
  if (GetParam() != sim::TKernelFaceKind::kfUsbGadget)
    GTEST_SKIP() << "uhid takes every output report at once";
  corvane.Corvane->HoldOutput(true);
  const auto command = UnansweredCommand();
  // Fills what the device side keeps queued; the writes after that wait in the kernel.
  ExpectEndsWithFalseOnRemoval([&] {
    for (int i = 0; i < 1000; ++i)
      if (!link->Write(1, command.data(), command.size(), true)) return false;
    return true;
  });
}

INSTANTIATE_TEST_SUITE_P(Faces, KernelRemoval,
                         ::testing::Values(sim::TKernelFaceKind::kfUsbGadget, sim::TKernelFaceKind::kfUhid),
                         [](const auto& aInfo) { return std::string(FaceName(aInfo.param)); });

}  // namespace
}  // namespace kerneltest
