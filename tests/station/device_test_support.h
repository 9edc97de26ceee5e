#pragma once

// A TDevice over a THidUsb on the virtual HID platform, talking to a scripted station of the test's
// own: it records every command report it receives and answers from per-header scripts.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <algorithm>
#include <vector>

#include "link/hid_usb.h"
#include "sim/virtual_hid_platform.h"
#include "station/byte_order.h"
#include "station/device.h"
#include "station/row_sink.h"

namespace devicetest {

using Bytes = std::vector<std::uint8_t>;

// A whole input report: report ID 0, then aBytes as they are (any length, also malformed).
inline Bytes RawReport(const Bytes& aBytes) {
  Bytes report(aBytes.size() + 1, 0x00);
  std::copy(aBytes.begin(), aBytes.end(), report.begin() + 1);
  return report;
}

// A well-formed 65-byte reply report: report ID 0, length (data + 2), header, data, zeros.
inline Bytes Reply(std::uint8_t aHeader, const Bytes& aData = {}) {
  if (aData.size() > 62) {
    ADD_FAILURE() << "a reply report holds at most 62 data bytes";
    return {};
  }
  Bytes report(65, 0);
  report[1] = static_cast<std::uint8_t>(aData.size() + 2);
  report[2] = aHeader;
  std::copy(aData.begin(), aData.end(), report.begin() + 3);
  return report;
}

// A command report as the station received it (the 64 bytes after the report ID).
struct TCommand {
  Bytes Report;
  std::uint8_t Length() const { return Report.at(0); }
  std::uint8_t Header() const { return Report.at(1); }
  // The data bytes the length byte counts.
  Bytes Data() const {
    const std::size_t length = Length() < 2 ? 2 : Length();
    return Bytes(Report.begin() + 2,
                 Report.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(length, 64)));
  }
};

// Answers a command with zero or more input reports (each a whole report with its report ID).
using TResponder = std::function<std::vector<Bytes>(const TCommand& aCommand)>;

class TScriptedStation : public sim::IReportHandler {
 public:
  void OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                      std::size_t aSize) override {
    TCommand command;
    command.Report.assign(aReport + (aSize > 0 ? 1 : 0), aReport + aSize);
    command.Report.resize(64, 0);
    TResponder responder;
    {
      std::lock_guard lock(fMutex);
      fCommands.push_back(command);
      const auto found = fResponders.find(command.Header());
      if (found != fResponders.end()) responder = found->second;
    }
    fChanged.notify_all();
    if (!responder) return;
    for (const Bytes& report : responder(command))
      aDevice.SendInputReport(report);
  }

  void On(std::uint8_t aHeader, TResponder aResponder) {
    std::lock_guard lock(fMutex);
    fResponders[aHeader] = std::move(aResponder);
  }
  // Answers every aHeader command with the same reports.
  void Answer(std::uint8_t aHeader, std::vector<Bytes> aReports) {
    On(aHeader, [aReports](const TCommand&) { return aReports; });
  }
  void Silence(std::uint8_t aHeader) {
    std::lock_guard lock(fMutex);
    fResponders.erase(aHeader);
  }

  std::vector<TCommand> Commands() {
    std::lock_guard lock(fMutex);
    return fCommands;
  }
  std::vector<std::uint8_t> Headers() {
    std::vector<std::uint8_t> headers;
    for (const TCommand& command : Commands())
      headers.push_back(command.Header());
    return headers;
  }
  void ClearCommands() {
    std::lock_guard lock(fMutex);
    fCommands.clear();
  }
  // Waits until at least aCount commands arrived; false when they did not within 5 s.
  bool WaitForCommands(std::size_t aCount) {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fCommands.size() >= aCount; });
  }

 private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::vector<TCommand> fCommands;
  std::map<std::uint8_t, TResponder> fResponders;
};

// The identification reply data.
inline Bytes IdentificationData(std::uint8_t aMode, std::uint8_t aValid, std::uint32_t aBootloader,
                                std::uint32_t aFirmware, const std::u16string& aManufacturer,
                                const std::u16string& aDescription) {
  Bytes data(10, 0);
  data[0] = aMode;
  data[1] = aValid;
  station::PutLE32(data, 2, aBootloader);
  station::PutLE32(data, 6, aFirmware);
  for (const std::u16string* text : {&aManufacturer, &aDescription}) {
    for (char16_t unit : *text) {
      data.push_back(static_cast<std::uint8_t>(unit));
      data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
  }
  return data;
}

inline constexpr std::uint8_t kIdentify = 0x01;
inline constexpr std::uint8_t kMarker = 0x7E;

// The whole stack: TDevice -> THidUsb -> virtual platform -> scripted station.
class TStationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const sim::TVirtualDeviceInfo info = DeviceInfo();
    hid = platform->Plug(info, station);
    usb = std::make_unique<usb::THidUsb>(nullptr, platform);
    usb->SetVendorID(info.VendorID);
    usb->SetProductID(info.ProductID);
    usb->SetSyncDataReceived(false);
    ASSERT_TRUE(usb->Open(hid->Path()));
    device = std::make_unique<station::TDevice>(usb.get(), ListView());
  }
  void TearDown() override {
    device.reset();
    usb.reset();
  }
  virtual station::IRowSink* ListView() { return nullptr; }
  virtual sim::TVirtualDeviceInfo DeviceInfo() {
    sim::TVirtualDeviceInfo info;
    info.Manufacturer = u"Varlow";
    info.Product = u"Corvane";
    return info;
  }

  // Identifies a station that runs its firmware, so the settings commands are allowed.
  void IdentifyInProgramMode() {
    station->Answer(kIdentify, {Reply(kIdentify, IdentificationData(2, 1, 0x10, 140, u"V", u"C"))});
    device->Update(false);
    ASSERT_EQ(device->Mode(), station::TDeviceMode::dmProgram);
    station->ClearCommands();
  }

  // Everything the station received, in order, up to a marker exchange made now: a command that
  // was queued before the marker has certainly arrived once the marker's answer is back.
  std::vector<TCommand> CommandsBeforeMarker() {
    station->Answer(kMarker, {Reply(kMarker)});
    std::uint8_t reply[1];
    std::uint16_t size = 0;
    EXPECT_TRUE(device->Transfer(kMarker, nullptr, 0, reply, 1, &size, 2000));
    station->Silence(kMarker);
    auto commands = station->Commands();
    EXPECT_FALSE(commands.empty());
    if (!commands.empty()) commands.pop_back();
    return commands;
  }

  // Sends reports to the host as if the station had sent them on its own.
  void Inject(const std::vector<Bytes>& aReports) {
    for (const Bytes& report : aReports)
      hid->SendInputReport(report);
  }

  int DirectReaders() {
    const auto endpoint = usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
    return endpoint ? endpoint->DirectReaders() : -1;
  }

  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::shared_ptr<TScriptedStation> station = std::make_shared<TScriptedStation>();
  std::shared_ptr<sim::TVirtualHidDevice> hid;
  std::unique_ptr<usb::THidUsb> usb;
  std::unique_ptr<station::TDevice> device;
};

// Milliseconds a call took.
template <typename TCall>
long long MillisecondsOf(TCall&& aCall) {
  const auto start = std::chrono::steady_clock::now();
  aCall();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace devicetest
