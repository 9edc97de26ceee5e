#pragma once

#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace usb::testing {

// A sandbox of sysfs and udev devices for a program run under umockdev-wrapper. udev calls made
// while it exists see only its devices, and devices added or removed in it reach udev monitors.
class TUdevTestbed {
 public:
  TUdevTestbed();
  ~TUdevTestbed();
  TUdevTestbed(const TUdevTestbed&) = delete;
  TUdevTestbed& operator=(const TUdevTestbed&) = delete;

  static bool InMockEnvironment();

  struct TUsbDevice {
    std::string Name;                    // "1-2"
    const char* Manufacturer = nullptr;  // nullptr: the device has no such string
    const char* Product = nullptr;
    const char* Serial = nullptr;
  };
  // A USB device with one interface; returns the interface's sysfs path.
  std::string AddUsbDevice(const TUsbDevice& aDevice);
  // A HID device below aParent; aHidId nullptr leaves HID_ID out. Returns its sysfs path.
  std::string AddHidDevice(const std::string& aParent, const std::string& aName, const char* aHidId);
  // The hidraw node /dev/hidraw<aNumber> below aHidDevice; returns its sysfs path. Announced to
  // monitors as an arrival.
  std::string AddHidrawNode(const std::string& aHidDevice, int aNumber);

  void SetProperty(const std::string& aSysPath, const char* aName, const char* aValue);
  // Announces the removal of aSysPath, then takes it (and what is below it) away.
  void Remove(const std::string& aSysPath);

 private:
  std::string Add(const char* aSubsystem, const std::string& aName, const std::string& aParent,
                  const std::vector<const char*>& aAttributes, const std::vector<const char*>& aProperties);

  UMockdevTestbed* fBed;
};

}  // namespace usb::testing
