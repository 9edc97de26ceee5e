#include "link/linux/hidraw_device_info.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "link/linux/hid_report_lengths.h"

namespace usb {

namespace {

// The path holds the name in lower case.
bool SameHidDevice(const std::string& aKernelName, const std::string& aPathName) {
  return aKernelName.size() == aPathName.size() &&
         std::equal(aKernelName.begin(), aKernelName.end(), aPathName.begin(), [](char aLeft, char aRight) {
           return std::tolower(static_cast<unsigned char>(aLeft)) ==
                  std::tolower(static_cast<unsigned char>(aRight));
         });
}

}  // namespace

std::optional<THidrawDeviceInfo> ReadHidrawDeviceInfo(const TDescriptor& aDescriptor,
                                                      const THidrawPath& aPath) {
  ISysCalls& calls = aDescriptor.Calls();
  const int descriptor = aDescriptor.Get();

  hidraw_devinfo ids{};
  if (calls.Ioctl(descriptor, HIDIOCGRAWINFO, &ids) < 0) return std::nullopt;
  if (static_cast<std::uint16_t>(ids.vendor) != aPath.VendorId ||
      static_cast<std::uint16_t>(ids.product) != aPath.ProductId) {
    return std::nullopt;
  }

  // A node number goes to the next device once its device is gone: a path of the device before must
  // not open the new one, though vendor and product ID may be the same.
  const std::string hidrawName = aPath.DevNode.substr(aPath.DevNode.rfind('/') + 1);
  if (const auto now = calls.HidDeviceOfNode(hidrawName)) {
    if (!SameHidDevice(*now, aPath.HidDevice)) return std::nullopt;
  }

  int size = 0;
  if (calls.Ioctl(descriptor, HIDIOCGRDESCSIZE, &size) < 0) return std::nullopt;
  if (size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return std::nullopt;
  hidraw_report_descriptor report{};
  report.size = static_cast<std::uint32_t>(size);
  if (calls.Ioctl(descriptor, HIDIOCGRDESC, &report) < 0) return std::nullopt;
  const std::size_t filled = std::min<std::size_t>(report.size, static_cast<std::size_t>(size));

  const THidDescriptorParse parsed = ParseHidReportLengths(report.value, filled);
  if (!parsed.Ok()) return std::nullopt;

  THidrawDeviceInfo info;
  info.Capabilities.InputReportByteLength = parsed.Lengths.Input;
  info.Capabilities.OutputReportByteLength = parsed.Lengths.Output;
  info.Capabilities.FeatureReportByteLength = parsed.Lengths.Feature;
  info.UsesReportIds = parsed.Lengths.UsesReportIds;
  info.HidrawName = hidrawName;
  info.HidDevice = aPath.HidDevice;
  return info;
}

}  // namespace usb
