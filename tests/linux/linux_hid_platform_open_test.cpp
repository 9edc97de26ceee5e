/*
 * Opens HID devices through TLinuxHidPlatform on top of a table of fake /dev/hidraw nodes, so no
 * hardware is needed. A path carries a node name, the vendor and product IDs and the HID device's
 * name, and an open is expected to succeed only while the node still fits them. The fixture puts
 * one node at /dev/hidraw4; tests replace it or add another with AddNode before they call Open,
 * then check the result together with the flags and counts that the fake kept.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_hidraw_nodes.h"
#include "hid_descriptors.h"
#include "link/linux/linux_hid_platform.h"

namespace usb {
namespace {

using testing::TFakeHidrawNodes;

// Three parts joined by '#': the node, the IDs in lower-case hex, and the HID device's name, whose
// last number tells two devices with the same IDs apart.
constexpr const char* kCorvanePath = "/dev/hidraw4#vid_16d0&pid_05c2#0003:16d0:05c2.0007";

class LinuxHidPlatformOpen : public ::testing::Test {
 protected:
  // HidDevice keeps its default here, and opening kCorvanePath must still succeed with it.
  void SetUp() override {
    TFakeHidrawNodes::TNode corvane;
    corvane.VendorId = 0x16D0;
    corvane.ProductId = 0x05C2;
    corvane.ReportDescriptor = testing::kVendor64Descriptor;
    fFake->AddNode("/dev/hidraw4", corvane);
  }

  // Declared before fPlatform, whose initialiser takes it. The fixture keeps its own share so that
  // tests can inspect the fake after an open.
  std::shared_ptr<TFakeHidrawNodes> fFake = std::make_shared<TFakeHidrawNodes>();
  TLinuxHidPlatform fPlatform{fFake};
};

TEST_F(LinuxHidPlatformOpen, OpensEachKindWithItsAccessAndReadsTheReportLengths) {
  struct TCase {
    TChannelKind Kind;
    int Access;
    // Expected state of O_NONBLOCK: set for the two kinds that read, clear for the one that only
    // writes.
    bool NonBlocking;
  };
  for (const TCase& c :
       {TCase{TChannelKind::ckDevice, O_RDWR, true}, TCase{TChannelKind::ckRead, O_RDONLY, true},
        TCase{TChannelKind::ckWrite, O_WRONLY, false}}) {
    auto channel = fPlatform.Open(kCorvanePath, c.Kind);
    ASSERT_TRUE(channel);
    // The access mode is a field and not a set of flags: O_RDONLY is 0 on Linux, so the bits are
    // masked out and compared as a whole.
    EXPECT_EQ(fFake->LastFlags() & O_ACCMODE, c.Access);
    // Without close-on-exec, a program started by this one would inherit the descriptor and keep
    // the node open.
    EXPECT_TRUE(fFake->LastFlags() & O_CLOEXEC);
    EXPECT_EQ((fFake->LastFlags() & O_NONBLOCK) != 0, c.NonBlocking);
    THidCapabilities capabilities;
    ASSERT_TRUE(channel->GetCapabilities(capabilities));
    // The lengths include the report ID byte, so 64 data bytes make 65. A length of 0 means that
    // there is no such report.
    EXPECT_EQ(capabilities.InputReportByteLength, 65);
    EXPECT_EQ(capabilities.OutputReportByteLength, 65);
    EXPECT_EQ(capabilities.FeatureReportByteLength, 0);
  }
}

TEST_F(LinuxHidPlatformOpen, ANumberedDeviceDeliversItsReportsUnchanged) {
  TFakeHidrawNodes::TNode numbered;
  numbered.VendorId = 0x1234;
  numbered.ProductId = 0x0001;
  numbered.ReportDescriptor = testing::kNumberedDescriptor;
  fFake->AddNode("/dev/hidraw9", numbered);
  auto channel = fPlatform.Open("/dev/hidraw9#vid_1234&pid_0001#0003:1234:0001.0002", TChannelKind::ckRead);
  ASSERT_TRUE(channel);
  THidCapabilities capabilities;
  ASSERT_TRUE(channel->GetCapabilities(capabilities));
  EXPECT_EQ(capabilities.InputReportByteLength, 33);
  EXPECT_EQ(capabilities.OutputReportByteLength, 5);
  EXPECT_EQ(capabilities.FeatureReportByteLength, 17);

  // The test plays the device and sends three bytes, although the longest input report has 33. The
  // read must hand over just these, with the ID 0x02 still in front; an extra ID byte would make
  // it four and move 0x10 to buffer[2].
  testing::SendReport(fFake->DeviceEnd(fFake->LastDescriptor()), {0x02, 0x10, 0x20});
  std::uint8_t buffer[33] = {};
  std::size_t transferred = 0;
  ASSERT_EQ(channel->ReadPacket(buffer, sizeof buffer, transferred, os::kNoneHandle), TIoStatus::ioOk);
  ASSERT_EQ(transferred, 3u);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[2], 0x20);
}

struct TRefusal {
  std::string Name;
  std::string Path;
  TFakeHidrawNodes::TNode Node;  // what /dev/hidraw4 holds for this case
  bool ReachesTheNode;           // whether the node is opened at all
};

class LinuxHidPlatformRefuses : public LinuxHidPlatformOpen,
                                public ::testing::WithParamInterface<TRefusal> {};

TEST_P(LinuxHidPlatformRefuses, WithNullAndLeavesNoDescriptorOpen) {
  const TRefusal& c = GetParam();
  // Takes the place of the node that SetUp registered under this name.
  fFake->AddNode("/dev/hidraw4", c.Node);
  for (TChannelKind kind : {TChannelKind::ckDevice, TChannelKind::ckRead, TChannelKind::ckWrite}) {
    // The count runs on from kind to kind, so an open is judged by the difference.
    const int opensBefore = fFake->OpenCount();
    EXPECT_FALSE(fPlatform.Open(c.Path, kind));
    // A wrong path or a missing node adds no open. A node that no longer fits costs exactly one,
    // so a second try would fail here.
    EXPECT_EQ(fFake->OpenCount() - opensBefore, c.ReachesTheNode ? 1 : 0);
    // IDs and descriptor can only be read from an open node, so a refusal based on them has to
    // close it again.
    EXPECT_EQ(fFake->OpenDescriptors(), 0u);
  }
}

TFakeHidrawNodes::TNode CorvaneNode() {
  TFakeHidrawNodes::TNode node;
  node.VendorId = 0x16D0;
  node.ProductId = 0x05C2;
  node.ReportDescriptor = testing::kVendor64Descriptor;
  return node;
}

// Changes its own copy and returns it, so a case can be built in one expression. The function
// pointer accepts only lambdas without captures.
TFakeHidrawNodes::TNode With(TFakeHidrawNodes::TNode aNode, void (*aChange)(TFakeHidrawNodes::TNode&)) {
  aChange(aNode);
  return aNode;
}

// The first four cases fail on the path or the missing node, the others after the open, each
// through one change to a node that would otherwise be accepted. MalformedDescriptor loses just
// the last byte. The names become parts of test names, so they must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxHidPlatformRefuses,
    ::testing::Values(
        TRefusal{"EmptyPath", "", CorvaneNode(), false},
        TRefusal{"NotAHidrawPath", "/dev/sda#vid_16d0&pid_05c2#0003:16d0:05c2.0007", CorvaneNode(), false},
        TRefusal{"CapitalIds", "/dev/hidraw4#vid_16D0&pid_05C2#0003:16d0:05c2.0007", CorvaneNode(), false},
        TRefusal{"NodeMissing", "/dev/hidraw5#vid_16d0&pid_05c2#0003:16d0:05c2.0007", CorvaneNode(), false},
        TRefusal{"NodeNowHasAnotherVendor", kCorvanePath,
                 With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.VendorId = 0x046D; }), true},
        TRefusal{"NodeNowHasAnotherProduct", kCorvanePath,
                 With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.ProductId = 0x05C3; }), true},
        // The node went to the next Corvane after a replug: same IDs, another HID device.
        TRefusal{"NodeNowBelongsToAnotherDevice", kCorvanePath,
                 With(CorvaneNode(),
                      [](TFakeHidrawNodes::TNode& aNode) { aNode.HidDevice = "0003:16D0:05C2.0008"; }),
                 true},
        TRefusal{"IdsCannotBeRead", kCorvanePath,
                 With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.FailInfoIoctl = true; }),
                 true},
        TRefusal{
            "DescriptorCannotBeRead", kCorvanePath,
            With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.FailDescriptorIoctl = true; }),
            true},
        TRefusal{"EmptyDescriptor", kCorvanePath,
                 With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.ReportDescriptor.clear(); }),
                 true},
        TRefusal{
            "MalformedDescriptor", kCorvanePath,
            With(CorvaneNode(), [](TFakeHidrawNodes::TNode& aNode) { aNode.ReportDescriptor.pop_back(); }),
            true}),
    [](const auto& aInfo) { return aInfo.param.Name; });

// Counterpart of NodeNowBelongsToAnotherDevice: 0008 instead of 0007 is another device, but 16D0
// instead of 16d0 is the same one.
TEST_F(LinuxHidPlatformOpen, OpensWhenTheNodeStillBelongsToThePathsDevice) {
  TFakeHidrawNodes::TNode node = CorvaneNode();
  node.HidDevice = "0003:16D0:05C2.0007";  // the kernel names it in capitals, the path in lower case
  fFake->AddNode("/dev/hidraw4", node);
  EXPECT_TRUE(fPlatform.Open(kCorvanePath, TChannelKind::ckDevice));
}

TEST_F(LinuxHidPlatformOpen, ListsNothingForAnotherInterfaceClass) {
  const TGuid otherClass{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
  // A recognisable value, so that a failed lookup that still writes to its output is noticed.
  std::string path = "unchanged";
  EXPECT_FALSE(fPlatform.GetInterfacePath(otherClass, 0, path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(fPlatform.RegisterNotices(otherClass, nullptr));
  EXPECT_EQ(fPlatform.HidClassGuid(), kHidInterfaceClass);
}

}  // namespace
}  // namespace usb
