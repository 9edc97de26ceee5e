/*
 * Checks an exclusive lock on a file at two levels: through the os functions on raw descriptors,
 * and through two THidUsb components that open one virtual device whose LockFile names that file.
 * The lock belongs to an opening and not to the process, so a second opening in the same test can
 * play the other program. Both levels take the lock, see the rival refused, close the holder and
 * see the rival succeed.
 */
#include "link/os/exclusive_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "link/hid_usb.h"
#include "link/os/handle.h"
#include "sim/virtual_hid_platform.h"

namespace {

// The lock file's name is fresh for every test, so that test programs running side by side never
// share one.
class ExclusiveLock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const auto name = "tavik-lock-" + std::to_string(random()) + "-" + std::to_string(random());
    path = (std::filesystem::temp_directory_path() / name).string();
  }
  void TearDown() override {
    // The error_code overload reports a failed removal instead of throwing, and a test that never
    // created the file simply removes nothing.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  os::THandle OpenFile() const { return os::OpenLockFile(path.c_str()); }

  std::string path;
};

TEST_F(ExclusiveLock, OneOpeningHoldsItUntilItsDescriptorCloses) {
  os::THandle first = OpenFile();
  os::THandle second = OpenFile();
  ASSERT_NE(first, os::kNoneHandle);
  ASSERT_NE(second, os::kNoneHandle);
  // Two plain openings do not count as use; that takes a lock on one of them.
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere(path.c_str()));
  EXPECT_EQ(os::TryLockExclusive(first), os::TLockResult::lrLocked);
  // Two openings of one file in one process exclude each other just as two programs do.
  EXPECT_EQ(os::TryLockExclusive(second), os::TLockResult::lrHeldElsewhere);
  EXPECT_TRUE(os::ExclusivelyLockedElsewhere(path.c_str()));
  os::CloseHandle(first);
  // The lock went with the first descriptor. The second is still open, but its attempt was
  // refused, so it holds nothing until it tries again.
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere(path.c_str()));
  EXPECT_EQ(os::TryLockExclusive(second), os::TLockResult::lrLocked);
  os::CloseHandle(second);
}

TEST_F(ExclusiveLock, AMissingFileIsNotInUse) {
  EXPECT_FALSE(os::ExclusivelyLockedElsewhere((path + "-missing").c_str()));
  // The directory in this path does not exist either, so the file cannot be created and the result
  // is kNoneHandle.
  EXPECT_EQ(os::OpenLockFile((path + "-missing/tavik.lock").c_str()), os::kNoneHandle);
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
  // With no LockFile in the info nothing excludes the second component, so both have the device
  // open at once.
  EXPECT_TRUE(second.Open(device->Path()));
  EXPECT_FALSE(platform->InUseElsewhere(device->Path()));
}

}  // namespace
