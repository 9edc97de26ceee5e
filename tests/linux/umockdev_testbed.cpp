/*
 * Builds mock USB, HID and hidraw devices in a umockdev testbed. The public methods that add
 * devices turn their arguments into name/value lists and pass them to Add, which makes the library
 * call. The sysfs path each returns serves as the parent of the next level: USB interface, then
 * HID device, then hidraw node.
 */
#include "umockdev_testbed.h"

#include <umockdev.h>

namespace usb::testing {

TUdevTestbed::TUdevTestbed() : fBed(umockdev_testbed_new()) {}

TUdevTestbed::~TUdevTestbed() {
  // Gives back the reference that umockdev_testbed_new handed to this object.
  g_object_unref(fBed);
}

bool TUdevTestbed::InMockEnvironment() {
  return umockdev_in_mock_environment() != FALSE;
}

std::string TUdevTestbed::Add(const char* aSubsystem, const std::string& aName, const std::string& aParent,
                              const std::vector<const char*>& aAttributes,
                              const std::vector<const char*>& aProperties) {
  // umockdev takes NULL-terminated name/value lists.
  std::vector<gchar*> attributes, properties;
  // The casts only satisfy the C signature. The lists hold bare pointers, so the callers' strings
  // must live until the library call returns.
  for (const char* item : aAttributes)
    attributes.push_back(const_cast<gchar*>(item));
  for (const char* item : aProperties)
    properties.push_back(const_cast<gchar*>(item));
  attributes.push_back(nullptr);
  properties.push_back(nullptr);
  gchar* sysPath = umockdev_testbed_add_devicev(fBed, aSubsystem, aName.c_str(),
                                                aParent.empty() ? nullptr : aParent.c_str(),
                                                attributes.data(), properties.data());
  // A failed add yields an empty path. Passed on as a parent, it would become NULL above and put
  // the next device at the top level.
  std::string result = sysPath ? sysPath : "";
  g_free(sysPath);
  return result;
}

std::string TUdevTestbed::AddUsbDevice(const TUsbDevice& aDevice) {
  std::vector<const char*> attributes = {"idVendor", "16d0", "idProduct", "05c2"};
  for (auto [name, value] : {std::pair{"manufacturer", aDevice.Manufacturer},
                             std::pair{"product", aDevice.Product}, std::pair{"serial", aDevice.Serial}}) {
    // A nullptr in the list would end it early and cut off the attributes behind it.
    if (value == nullptr) continue;
    attributes.push_back(name);
    attributes.push_back(value);
  }
  const std::string usb = Add("usb", aDevice.Name, "", attributes, {"DEVTYPE", "usb_device"});
  // Named as the kernel does, by configuration 1 and interface 0: "1-2" gives "1-2:1.0". Interface
  // class 03 is HID.
  return Add("usb", aDevice.Name + ":1.0", usb, {"bInterfaceClass", "03"}, {"DEVTYPE", "usb_interface"});
}

std::string TUdevTestbed::AddHidDevice(const std::string& aParent, const std::string& aName,
                                       const char* aHidId) {
  std::vector<const char*> properties = {"HID_NAME", "Test device"};
  if (aHidId != nullptr) {
    properties.push_back("HID_ID");
    properties.push_back(aHidId);
  }
  return Add("hid", aName, aParent, {}, properties);
}

std::string TUdevTestbed::AddHidrawNode(const std::string& aHidDevice, int aNumber) {
  const std::string name = "hidraw" + std::to_string(aNumber);
  // Held in variables because Add gets pointers into these strings.
  const std::string dev = "247:" + std::to_string(aNumber);
  const std::string devName = "/dev/" + name;
  return Add("hidraw", name, aHidDevice, {"dev", dev.c_str()}, {"DEVNAME", devName.c_str()});
}

void TUdevTestbed::SetProperty(const std::string& aSysPath, const char* aName, const char* aValue) {
  umockdev_testbed_set_property(fBed, aSysPath.c_str(), aName, aValue);
}

void TUdevTestbed::Remove(const std::string& aSysPath) {
  // The event comes first, while the device it names still exists in the testbed.
  umockdev_testbed_uevent(fBed, aSysPath.c_str(), "remove");
  umockdev_testbed_remove_device(fBed, aSysPath.c_str());
}

}  // namespace usb::testing
