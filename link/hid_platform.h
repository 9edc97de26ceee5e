#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/guid.h"
#include "link/os/handle.h"
#include "link/pipe.h"

namespace usb {

// Report lengths of an open HID device. Each counts the report-ID byte, also for devices whose
// reports carry no ID: 64 data bytes without IDs give 65.
struct THidCapabilities {
  std::uint16_t InputReportByteLength = 0;
  std::uint16_t OutputReportByteLength = 0;
  std::uint16_t FeatureReportByteLength = 0;
};

enum class THidString { hsManufacturer, hsProduct, hsSerialNumber };

// What an opened device path is used for.
enum class TChannelKind {
  ckDevice,  // device-level: capabilities, strings, input-buffer count; synchronous
  ckRead,    // input reports
  ckWrite    // output reports
};

// One opened device path. Reports cross this interface in the Windows shape: byte 0 is the report
// ID (0 for devices without IDs), so a read of a device without IDs delivers 0x00 and the data.
class IHidChannel : public IPipe {
 public:
  virtual bool GetCapabilities(THidCapabilities& aCapabilities) = 0;
  // Asks the driver to keep up to aCount input reports while nobody reads.
  virtual bool SetNumInputBuffers(std::uint32_t aCount) = 0;
  // Fills aBuffer with the string as UTF-16, NUL-terminated when it fits, at most aUnits units.
  virtual bool GetString(THidString aWhich, char16_t* aBuffer, std::size_t aUnits) = 0;
};

// Device-change event codes and the device type of a device-interface notice.
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDeviceTypeInterface = 5;

// A device notice as the link receives it.
struct TDeviceNotice {
  std::uint32_t DeviceType = kDeviceTypeInterface;
  TGuid ClassGuid;
  std::string Name;  // the interface's device path
};

class IDeviceNoticeSink {
 public:
  virtual void DeviceNotice(std::uint32_t aEvent, const TDeviceNotice& aNotice) = 0;

 protected:
  ~IDeviceNoticeSink() = default;
};

// The operating system's set of device interfaces of one class: enumeration by member index and
// arrival/removal notices. The link's generic part needs only this.
class IDeviceInterfaceSource {
 public:
  virtual ~IDeviceInterfaceSource() = default;

  // The path of the present interface of aClass at member index aIndex (0-based, in a stable order
  // for one set of present devices). False past the last interface or when its path cannot be read.
  virtual bool GetInterfacePath(const TGuid& aClass, int aIndex, std::string& aPath) = 0;

  // Arrival and removal notices of interfaces of aClass go to aSink, on the thread that calls
  // ProcessNotices. False when the platform cannot deliver notices.
  virtual bool RegisterNotices(const TGuid& aClass, IDeviceNoticeSink* aSink) = 0;
  virtual void UnregisterNotices(IDeviceNoticeSink* aSink) = 0;

  // Signalled (readable) while notices wait; the owner's event loop watches it and then calls
  // ProcessNotices, which delivers every waiting notice to the registered sinks.
  virtual os::THandle NoticeHandle() const = 0;
  virtual void ProcessNotices() = 0;
};

// Everything the HID link needs of the operating system's HID stack. Device paths carry
// "#vid_xxxx&pid_xxxx#" in lower-case hexadecimal, since devices are matched on the path text.
class IHidPlatform : public IDeviceInterfaceSource {
 public:
  // The device-interface class of HID devices.
  virtual TGuid HidClassGuid() const = 0;

  // Opens a device path; null when it cannot be opened. A device-level channel holds the device for
  // this program alone where the platform can lock it: it fails while another one holds it.
  virtual std::unique_ptr<IHidChannel> Open(const std::string& aPath, TChannelKind aKind) = 0;

  // Whether aPath cannot be opened because another program (or another opening) holds it.
  // A platform that cannot lock devices answers false.
  virtual bool InUseElsewhere(const std::string& aPath) = 0;
};

// The platform a THidUsb uses when it is given none: the process-wide binding, made once at start.
// Null while nothing is bound; a THidUsb then behaves as if the HID library could not be loaded.
void BindHidPlatform(std::shared_ptr<IHidPlatform> aPlatform);
std::shared_ptr<IHidPlatform> BoundHidPlatform();

}  // namespace usb
