#include "link/os/exclusive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"

namespace {

class ExclusiveLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavik-lock-XXXXXX";
    const int descriptor = mkstemp(pattern);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    path = pattern;
  }
  void TearDown() override { unlink(path.c_str()); }

  int OpenFile() const { return open(path.c_str(), O_RDWR | O_CLOEXEC); }

  std::string path;
};

TEST_F(ExclusiveLock, OneOpeningHoldsItUntilItsDescriptorCloses) {
  const int first = OpenFile();
  const int second = OpenFile();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere(path.c_str()));
  EXPECT_EQ(os::TryLockExclusive(first), os::TLockResult::lrLocked);
  // Two openings of one file in one process exclude each other just as two programs do.
  EXPECT_EQ(os::TryLockExclusive(second), os::TLockResult::lrHeldElsewhere);
  EXPECT_TRUE(os::ExclusivelyLockedElsewhere(path.c_str()));
  close(first);
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere(path.c_str()));
  EXPECT_EQ(os::TryLockExclusive(second), os::TLockResult::lrLocked);
  close(second);
}

TEST_F(ExclusiveLock, AMissingFileIsNotInUse) {
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere("/nonexistent/tavik.lock"));
}

TEST_F(ExclusiveLock, AVirtualDeviceWithALockFileOpensOnceAtATime) {
  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  sim::TVirtualDeviceInfo info;
  info.LockFile = path;
  auto device = platform->Plug(info);
  usb::THidUsb first(nullptr, platform);
  usb::THidUsb second(nullptr, platform);
  EXPECT_FALSE(platform->InUseElsewhere(device->Path()));
  ASSERT_TRUE(first.Open(device->Path()));
  // The first one's own read and write channels open alongside its lock.
  EXPECT_FALSE(second.Open(device->Path()));
  EXPECT_TRUE(platform->InUseElsewhere(device->Path()));
  first.Close();
  EXPECT_FALSE(platform->InUseElsewhere(device->Path()));
  EXPECT_TRUE(second.Open(device->Path()));
}

TEST_F(ExclusiveLock, AVirtualDeviceWithoutALockFileIsNeverInUse) {
  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  auto device = platform->Plug(sim::TVirtualDeviceInfo{});
  usb::THidUsb first(nullptr, platform);
  usb::THidUsb second(nullptr, platform);
  ASSERT_TRUE(first.Open(device->Path()));
  EXPECT_TRUE(second.Open(device->Path()));
  EXPECT_FALSE(platform->InUseElsewhere(device->Path()));
}

}  // namespace
