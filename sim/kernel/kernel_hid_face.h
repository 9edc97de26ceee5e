#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What a HID device shows the running kernel besides its reports.
struct TKernelHidIdentity {
  std::uint16_t VendorID = 0x16D0;
  std::uint16_t ProductID = 0x05C2;
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
  std::vector<std::uint8_t> ReportDescriptor;
};

// One way of presenting a HID device to the kernel this program runs on. Input and output reports
// cross it as their data only, without a report-number byte (the device declares no report IDs).
// Used from one thread.
class IKernelHidFace {
 public:
  virtual ~IKernelHidFace() = default;
  // The device appears to the kernel: false, with Error() telling why, when the kernel refused.
  virtual bool Plug() = 0;
  // The device leaves the kernel; harmless when it is not plugged.
  virtual void Unplug() = 0;
  virtual bool Plugged() const = 0;
  // Readable while output reports from the host wait; writable while an input report can go out.
  // -1 while unplugged.
  virtual int Descriptor() const = 0;
  // Takes one waiting event. Fills aReport and returns true when it was an output report.
  virtual bool ReadOutputReport(std::vector<std::uint8_t>& aReport) = 0;
  // False when the kernel cannot take the report now (try again once Descriptor() is writable).
  virtual bool SendInputReport(const std::vector<std::uint8_t>& aReport) = 0;
  // Whether SendInputReport needs Descriptor() to be writable first.
  virtual bool InputMayBlock() const = 0;
  virtual const std::string& Error() const = 0;
};

}  // namespace sim
