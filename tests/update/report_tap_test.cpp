// The tracing tap must change nothing of what it wraps: users turn tracing on exactly when something
// goes wrong, and a trace that changes the outcome hides the fault it was meant to show.
#include "update/reports/report_tap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "link/hid_usb.h"
#include "link/os/event.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "update/connection_check.h"

namespace {

// Keeps a copy of each report, since the span only borrows the caller's bytes. The mutex lets
// reports be recorded on one thread while another reads the list.
class TRecordingListener final : public reports::IReportListener {
 public:
  void OnReport(reports::TReportDirection aDirection, const std::string&,
                std::span<const std::uint8_t> aReport) override {
    std::lock_guard lock(fMutex);
    fReports.emplace_back(aDirection, std::vector<std::uint8_t>(aReport.begin(), aReport.end()));
  }
  // Returns a copy made under the lock, so the caller can look through it while further reports
  // come in.
  std::vector<std::pair<reports::TReportDirection, std::vector<std::uint8_t>>> Reports() {
    std::lock_guard lock(fMutex);
    return fReports;
  }

 private:
  std::mutex fMutex;
  std::vector<std::pair<reports::TReportDirection, std::vector<std::uint8_t>>> fReports;
};

// The simulated Corvane is plugged into the inner platform and the tap wraps that same platform. A
// test can therefore act on the device directly and compare what the two sides report.
class ReportTap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers in the name keep test processes running at the same time from sharing a
    // lock file, which could make a Corvane look held by another program.
    lockFile = (std::filesystem::temp_directory_path() /
                ("tavik-tap-" + std::to_string(random()) + "-" + std::to_string(random())))
                   .string();
    sim::TSimulatedCorvaneConfig config;
    config.Device.LockFile = lockFile;
    corvane = sim::TSimulatedCorvane::Plug(inner, config);
  }
  void TearDown() override {
    // The error_code form does not throw, so a lock file that was never made does not fail the
    // test.
    std::error_code ignored;
    std::filesystem::remove(lockFile, ignored);
  }

  std::string lockFile;
  // The order of these members matters: the tap's initializer uses inner and listener, so both
  // must be declared before it.
  std::shared_ptr<sim::TVirtualHidPlatform> inner = std::make_shared<sim::TVirtualHidPlatform>();
  std::shared_ptr<TRecordingListener> listener = std::make_shared<TRecordingListener>();
  std::shared_ptr<reports::TReportTap> tap = std::make_shared<reports::TReportTap>(inner, listener);
  sim::TSimulatedCorvane corvane;
};

TEST_F(ReportTap, ACorvaneHeldByAnotherProgramIsInUseThroughTheTapToo) {
  // Opens the device past the tap, in the part of the other program.
  usb::THidUsb other(nullptr, inner);
  ASSERT_TRUE(other.Open(corvane.Device->Path()));
  // Makes sure that the wrapped platform itself reports the device as in use; otherwise a failure
  // in the next line could not be put down to the tap.
  ASSERT_TRUE(inner->InUseElsewhere(corvane.Device->Path()));
  EXPECT_TRUE(tap->InUseElsewhere(corvane.Device->Path()));

  // And so the check before an update tells the user the truth, not to install the udev rule.
  usb::THidUsb search(nullptr, tap);
  update::ConfigureForCorvanes(search);
  const update::TConnectionCheck check = update::CheckConnection(search, {.EnumerationPauseMs = 0});
  EXPECT_EQ(check.Result, update::TConnectionResult::crCorvaneInUse);

  other.Close();
  // The answer has to follow the device's present state, so it changes back as soon as the other
  // holder closes.
  EXPECT_FALSE(tap->InUseElsewhere(corvane.Device->Path()));
}

// The two halves are AwaitPacket, which waits, and TakeWaitingPacket, which fetches without
// waiting. A channel that supports this says so through TakesWaitingPackets, and the tapped one
// must give the same answer as the plain one.
TEST_F(ReportTap, ReadsInTwoHalvesPassThroughAndAreTraced) {
  const auto plain = inner->Open(corvane.Device->Path(), usb::TChannelKind::ckRead);
  const auto tapped = tap->Open(corvane.Device->Path(), usb::TChannelKind::ckRead);
  ASSERT_TRUE(plain && tapped);
  ASSERT_TRUE(plain->TakesWaitingPackets());
  EXPECT_TRUE(tapped->TakesWaitingPackets());

  std::vector<std::uint8_t> buffer(65);
  // Starts at a value that no branch expects, so the check for 0 proves that the call wrote it
  // even when no packet was waiting.
  std::size_t transferred = 99;
  EXPECT_EQ(tapped->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), usb::TIoStatus::ioTimeout);
  EXPECT_EQ(transferred, 0u);

  std::vector<std::uint8_t> report(65, 0);
  report[1] = 0x7E;
  report[2] = 0x42;
  corvane.Device->SendInputReport(report);
  os::THandle cancel = os::CreateEvent();
  EXPECT_EQ(tapped->AwaitPacket(cancel), usb::TIoStatus::ioOk);
  ASSERT_EQ(tapped->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), usb::TIoStatus::ioOk);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(transferred)),
            report);
  const auto traced = listener->Reports();
  // Exactly one entry: neither the take that found nothing nor the wait may be traced, only the
  // take that delivered the report.
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].first, reports::TReportDirection::rdIn);
  EXPECT_EQ(traced[0].second, report);

  // A cancelled wait ends as the wrapped one does.
  os::SetEvent(cancel);
  EXPECT_EQ(tapped->AwaitPacket(cancel), usb::TIoStatus::ioCancelled);
  os::CloseHandle(cancel);
}

TEST_F(ReportTap, ARemovalEndsTappedChannelsAndNoticesAsWithoutIt) {
  const auto tapped = tap->Open(corvane.Device->Path(), usb::TChannelKind::ckRead);
  ASSERT_TRUE(tapped);
  struct TSink final : usb::IDeviceNoticeSink {
    std::vector<std::uint32_t> Events;
    void DeviceNotice(std::uint32_t aEvent, const usb::TDeviceNotice&) override { Events.push_back(aEvent); }
  } sink;
  ASSERT_TRUE(tap->RegisterNotices(tap->HidClassGuid(), &sink));
  tap->ProcessNotices();  // the arrival of the Corvane plugged in by the fixture
  ASSERT_EQ(sink.Events, std::vector<std::uint32_t>{usb::kDeviceArrival});
  // Drops the arrival, so that the next comparison sees the removal alone.
  sink.Events.clear();
  inner->Unplug(corvane.Device);
  // Whoever waits on the tap's handle must be woken by the wrapped platform's notices, so it has
  // to be the very same handle.
  EXPECT_EQ(tap->NoticeHandle(), inner->NoticeHandle());
  tap->ProcessNotices();
  EXPECT_EQ(sink.Events, std::vector<std::uint32_t>{usb::kDeviceRemoveComplete});
  // The sink is a local object, so it is taken off the tap before it goes out of scope.
  tap->UnregisterNotices(&sink);

  std::vector<std::uint8_t> buffer(65);
  std::size_t transferred = 0;
  // A channel opened before the removal must fail rather than time out, and the failed read must
  // leave no entry in the trace.
  EXPECT_EQ(tapped->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), usb::TIoStatus::ioFailed);
  EXPECT_TRUE(listener->Reports().empty());
}

}  // namespace
