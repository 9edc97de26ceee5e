#include "cli/report_trace.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "update/connection_check.h"
#include "update/reports/report_text.h"

namespace cli {
namespace {

constexpr std::uint8_t kControlTransfer = 2;
constexpr std::uint8_t kInterruptTransfer = 1;

// Little-endian fields, whatever the host: the file says so by its magic number.
template <typename T, typename TBuffer>
void Put(TBuffer& aBuffer, T aValue) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    aBuffer.push_back(
        static_cast<typename TBuffer::value_type>((static_cast<std::uint64_t>(aValue) >> (8 * i)) & 0xFF));
  }
}

}  // namespace

THexTrace::THexTrace(std::ostream& aOut) : fOut(aOut), fStart(std::chrono::steady_clock::now()) {}

void THexTrace::OnReport(TReportDirection aDirection, const std::string& /*aPath*/,
                         std::span<const std::uint8_t> aReport) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - fStart)
          .count();
  char head[32];
  std::snprintf(head, sizeof head, "[%8lld.%03lld] ", static_cast<long long>(elapsed / 1000),
                static_cast<long long>(elapsed % 1000));
  const std::string line = head + reports::ReportText(aDirection, aReport);
  std::lock_guard lock(fMutex);
  fOut << line << '\n';
  fOut.flush();
}

TPcapWriter::TPcapWriter(const std::string& aFileName)
    : fFile(aFileName, std::ios::binary | std::ios::trunc) {
  std::string header;
  Put<std::uint32_t>(header, 0xA1B2C3D4);  // microsecond time stamps
  Put<std::uint16_t>(header, 2);
  Put<std::uint16_t>(header, 4);
  Put<std::int32_t>(header, 0);
  Put<std::uint32_t>(header, 0);
  Put<std::uint32_t>(header, 65535);
  Put<std::uint32_t>(header, kLinkTypeUsbLinuxMmapped);
  fFile.write(header.data(), static_cast<std::streamsize>(header.size()));

  // The reports are taken above the HID layer, where no descriptor is seen. Wireshark tells devices
  // apart by the device descriptor it saw, as a capture of the bus holds it from the plug-in on, so
  // the capture begins with the host asking for it and the Corvane's IDs in the answer.
  constexpr std::array<std::uint8_t, 8> getDeviceDescriptor{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0x00};
  std::vector<std::uint8_t> deviceDescriptor;
  Put<std::uint16_t>(deviceDescriptor, 0x0112);      // 18 bytes, device descriptor
  Put<std::uint16_t>(deviceDescriptor, 0x0200);      // USB 2.0
  Put<std::uint32_t>(deviceDescriptor, 0x40000000);  // class per interface, 64-byte endpoint 0
  Put<std::uint16_t>(deviceDescriptor, update::kCorvaneVendorID);
  Put<std::uint16_t>(deviceDescriptor, update::kCorvaneProductID);
  Put<std::uint16_t>(deviceDescriptor, 0x0100);      // device release 1.00
  Put<std::uint32_t>(deviceDescriptor, 0x01030201);  // strings 1, 2, 3; one configuration
  WriteRecord('S', kControlTransfer, 0x80, getDeviceDescriptor, {},
              static_cast<std::uint32_t>(deviceDescriptor.size()));
  WriteRecord('C', kControlTransfer, 0x80, {}, deviceDescriptor,
              static_cast<std::uint32_t>(deviceDescriptor.size()));
  ++fNextId;
  fFile.flush();
}

bool TPcapWriter::Good() const {
  std::lock_guard lock(fMutex);
  return fFile.good();
}

void TPcapWriter::OnReport(TReportDirection aDirection, const std::string& /*aPath*/,
                           std::span<const std::uint8_t> aReport) {
  const std::span<const std::uint8_t> payload = aReport.empty() ? aReport : aReport.subspan(1);
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::lock_guard lock(fMutex);
  if (aDirection == TReportDirection::rdOut) {
    WriteRecord('S', kInterruptTransfer, 0x01, {}, payload, length);
    WriteRecord('C', kInterruptTransfer, 0x01, {}, {}, length);
  } else {
    WriteRecord('S', kInterruptTransfer, 0x81, {}, {}, length);
    WriteRecord('C', kInterruptTransfer, 0x81, {}, payload, length);
  }
  ++fNextId;
  fFile.flush();
}

void TPcapWriter::WriteRecord(char aType, std::uint8_t aTransferType, std::uint8_t aEndpoint,
                              std::span<const std::uint8_t> aSetup, std::span<const std::uint8_t> aData,
                              std::uint32_t aLength) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  const auto seconds = micros / 1000000;
  const auto fraction = micros % 1000000;

  // The 64-byte header of the Linux usbmon memory-mapped interface.
  std::string usb;
  Put<std::uint64_t>(usb, fNextId);  // URB id, shared by submission and completion
  usb.push_back(aType);              // 'S' submission, 'C' completion
  usb.push_back(static_cast<char>(aTransferType));
  usb.push_back(static_cast<char>(aEndpoint));                        // endpoint, 0x80 = IN
  usb.push_back(2);                                                   // device number
  Put<std::uint16_t>(usb, 1);                                         // bus number
  usb.push_back(aSetup.empty() ? '-' : 0);                            // setup packet present?
  usb.push_back(aData.empty() ? (aEndpoint & 0x80 ? '<' : '>') : 0);  // data present?
  Put<std::int64_t>(usb, seconds);
  Put<std::int32_t>(usb, static_cast<std::int32_t>(fraction));
  Put<std::int32_t>(usb, aType == 'S' ? -115 : 0);  // -EINPROGRESS while submitted
  Put<std::uint32_t>(usb, aLength);
  Put<std::uint32_t>(usb, static_cast<std::uint32_t>(aData.size()));
  std::array<std::uint8_t, 8> setup{};  // setup packet / isochronous counts
  std::copy_n(aSetup.begin(), std::min(aSetup.size(), setup.size()), setup.begin());
  usb.append(setup.begin(), setup.end());
  Put<std::int32_t>(usb, aTransferType == kInterruptTransfer ? 1 : 0);  // polling interval
  Put<std::int32_t>(usb, 0);                                            // start frame
  Put<std::uint32_t>(usb, 0);                                           // transfer flags
  Put<std::uint32_t>(usb, 0);                                           // isochronous descriptors

  std::string record;
  const auto captured = static_cast<std::uint32_t>(usb.size() + aData.size());
  Put<std::uint32_t>(record, static_cast<std::uint32_t>(seconds));
  Put<std::uint32_t>(record, static_cast<std::uint32_t>(fraction));
  Put<std::uint32_t>(record, captured);
  Put<std::uint32_t>(record, captured);
  fFile.write(record.data(), static_cast<std::streamsize>(record.size()));
  fFile.write(usb.data(), static_cast<std::streamsize>(usb.size()));
  fFile.write(reinterpret_cast<const char*>(aData.data()), static_cast<std::streamsize>(aData.size()));
}

}  // namespace cli
