/*
 * Checks that a device opened by one program is refused to another, and how the lock file behind
 * that is named. Two platform objects play the two programs over one simulated Win32 layer, so
 * they share the devices and can meet in the lock folder. That folder lies below %ProgramData%,
 * which is process-wide state; the tests point it at a scratch folder of their own and put it back
 * afterwards. The naming tests call DeviceLockFile directly, without a device.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../link/link_test_support.h"
#include "link/hid_usb.h"
#include "link/windows/device_lock_file.h"
#include "link/windows/windows_hid_platform.h"
#include "simulated_win32_hid_api.h"

namespace {

namespace fs = std::filesystem;

// %ProgramData% pointed at a scratch folder for the length of a test, the old value back after it.
class TProgramData {
 public:
  explicit TProgramData(const std::optional<std::string>& aValue) {
    // The old value is copied before Set runs, because changing the environment may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv("ProgramData")) fOld = old;
    Set(aValue);
  }
  ~TProgramData() { Set(fOld); }
  // A copy would restore the variable a second time, possibly in the middle of another test.
  TProgramData(const TProgramData&) = delete;
  TProgramData& operator=(const TProgramData&) = delete;

 private:
  // An empty value takes the variable away.
  static void Set(const std::optional<std::string>& aValue) {
    _putenv_s("ProgramData", aValue ? aValue->c_str() : "");
  }

  // Stays empty if the variable did not exist, so that the destructor removes it again rather than
  // leaving it with a value.
  std::optional<std::string> fOld;
};

// Needs a running test, since current_test_info() is null outside one. The test's name keeps the
// folders of different tests apart; for a parameterized test it contains a slash, so the path gets
// one level more.
fs::path ScratchFolder() {
  return fs::temp_directory_path() /
         ("device-lock-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

// Two programs' worth of the Windows adapter over one simulated device stack with a Corvane and a
// keyboard: each platform stands for one program holding (or trying to hold) a device.
class DeviceLock : public ::testing::Test {
 protected:
  DeviceLock() {
    // Clears what an aborted earlier run may have left, so that no old lock file influences the
    // test.
    fs::remove_all(fRoot);
    corvane = virtualPlatform->Plug(linktest::CorvaneInfo(u"0815"), echo);
    keyboard = virtualPlatform->Plug(linktest::ForeignInfo());
  }
  ~DeviceLock() override {
    // The overload with an error code does not throw, which matters in a destructor; a folder that
    // cannot be removed is simply left.
    std::error_code error;
    fs::remove_all(fRoot, error);
  }

  fs::path fRoot = ScratchFolder();
  // Members are initialised in the order of their declaration: fRoot has to precede this one, and
  // virtualPlatform has to precede api, which is built from it.
  TProgramData fProgramData{fRoot.string()};
  std::shared_ptr<sim::TVirtualHidPlatform> virtualPlatform = std::make_shared<sim::TVirtualHidPlatform>();
  std::shared_ptr<linktest::TEchoHandler> echo = std::make_shared<linktest::TEchoHandler>();
  std::shared_ptr<sim::TVirtualHidDevice> corvane;
  std::shared_ptr<sim::TVirtualHidDevice> keyboard;
  std::shared_ptr<wintest::TSimulatedWin32HidApi> api =
      std::make_shared<wintest::TSimulatedWin32HidApi>(virtualPlatform);
  std::shared_ptr<usb::TWindowsHidPlatform> first = std::make_shared<usb::TWindowsHidPlatform>(api);
  std::shared_ptr<usb::TWindowsHidPlatform> second = std::make_shared<usb::TWindowsHidPlatform>(api);
};

TEST_F(DeviceLock, TheSecondHolderIsRefusedUntilTheFirstLetsGo) {
  // The lock lasts as long as this channel object, so the result has to be kept in a variable.
  auto held = first->Open(corvane->Path(), usb::TChannelKind::ckDevice);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(first->InUseElsewhere(keyboard->Path()));
  EXPECT_TRUE(second->InUseElsewhere(corvane->Path()));
  EXPECT_EQ(second->Open(corvane->Path(), usb::TChannelKind::ckDevice), nullptr);
  // Another device is no one else's business; and the one-way channels take no lock.
  EXPECT_NE(second->Open(keyboard->Path(), usb::TChannelKind::ckDevice), nullptr);
  // The two channels opened in these checks are temporaries, closed again at the end of their
  // statements, and so do not enter the count taken next.
  EXPECT_NE(second->Open(corvane->Path(), usb::TChannelKind::ckRead), nullptr);
  const std::size_t filesWhileRefused = api->OpenFiles();

  // Destroying the channel is what releases the lock; no separate call is needed.
  held.reset();
  EXPECT_FALSE(second->InUseElsewhere(corvane->Path()));
  auto taken = second->Open(corvane->Path(), usb::TChannelKind::ckDevice);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(first->InUseElsewhere(corvane->Path()));
  EXPECT_EQ(first->Open(corvane->Path(), usb::TChannelKind::ckDevice), nullptr);
  // A refused opening leaves the device itself untouched: nothing opened, nothing left open.
  EXPECT_EQ(api->OpenFiles(), filesWhileRefused);
}

TEST_F(DeviceLock, AComponentOnADeviceHeldElsewhereDoesNotOpenAndIsToldWhy) {
  usb::THidUsb holder{nullptr, first};
  // The same ids as in the Corvane's path, set on both components so that only the lock can tell
  // them apart.
  holder.SetVendorID(0x16D0);
  holder.SetProductID(0x05C2);
  ASSERT_TRUE(holder.Open(corvane->Path()));

  usb::THidUsb other{nullptr, second};
  other.SetVendorID(0x16D0);
  other.SetProductID(0x05C2);
  EXPECT_FALSE(other.Open(corvane->Path()));
  // Open only reports false; asking the platform afterwards is how a caller tells a device in use
  // from other failures.
  EXPECT_TRUE(second->InUseElsewhere(corvane->Path()));

  holder.Close();
  // The component that was refused opens without being built anew, so the refusal must leave it
  // usable.
  EXPECT_TRUE(other.Open(corvane->Path()));
  other.Close();
}

// Two device paths and whether they must lead to the same lock file.
struct TLockFileCase {
  const char* name;
  std::string path;
  std::string otherPath;
  bool same;
};

class LockFileNames : public ::testing::TestWithParam<TLockFileCase> {};

TEST_P(LockFileNames, OneFilePerDeviceInTheMachinesLockFolder) {
  const TLockFileCase& c = GetParam();
  const fs::path root = ScratchFolder();
  TProgramData programData(root.string());
  const std::string file = usb::DeviceLockFile(c.path);
  const std::string other = usb::DeviceLockFile(c.otherPath);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file == other, c.same) << file << "\n" << other;
  EXPECT_EQ(fs::path(file).parent_path(), root / "tavik-update" / "locks");
  // Nothing in the test creates this folder, so DeviceLockFile has to do it while working out the
  // name.
  EXPECT_TRUE(fs::is_directory(fs::path(file).parent_path()));
  EXPECT_LE(fs::path(file).filename().string().size(), 125u) << file;
  // Characters such as the backslash, "?", "#", "&" and the braces occur in device paths and must
  // have been replaced; upper-case letters must have been folded.
  EXPECT_EQ(fs::path(file).filename().string().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_."),
            std::string::npos)
      << file;
  std::error_code error;
  fs::remove_all(root, error);
}

const std::string kCorvanePath =
    R"(\\?\hid#vid_16d0&pid_05c2#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
// Far longer than the 125 characters allowed for a name. Two paths that differ only after this
// tail would fall together if the name were merely cut, so something of the whole path has to
// enter it.
const std::string kLongTail(300, 'a');

// Windows treats device paths without regard to case, so both spellings must share a lock, while
// instances 0000 and 0001 are two devices and must not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileNames,
    ::testing::Values(
        TLockFileCase{"CaseMakesNoDifference", kCorvanePath,
                      R"(\\?\HID#VID_16D0&PID_05C2#7&1A2B3C4D&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})",
                      true},
        TLockFileCase{"AnotherInstanceIsAnotherDevice", kCorvanePath,
                      R"(\\?\hid#vid_16d0&pid_05c2#7&1a2b3c4d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                      false},
        TLockFileCase{"LongPathsAreCutButStayApart", kCorvanePath + kLongTail + "1",
                      kCorvanePath + kLongTail + "2", false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Covers a missing variable and a relative value. Both give an empty name: a relative folder would
// depend on each program's working directory, and two programs could then lock different files.
TEST(DeviceLockFile, NoneWithoutAUsableProgramData) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("data")}) {
    TProgramData programData(value);
    EXPECT_EQ(usb::DeviceLockFile(kCorvanePath), "") << value.value_or("(unset)");
  }
}

}  // namespace
