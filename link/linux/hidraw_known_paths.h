#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace usb {

// The device paths handed out for hidraw nodes, by the node's sysfs path. A removal event arrives
// when the device is already gone, and its HID device's properties may no longer be readable; the
// removal notice then still carries the path the interface was known by.
class TKnownHidrawPaths {
 public:
  void Remember(const std::string& aSysPath, const std::string& aPath);
  // The path remembered for aSysPath, which is forgotten then; nothing when none was remembered.
  std::optional<std::string> Forget(const std::string& aSysPath);

 private:
  std::mutex fMutex;
  std::map<std::string, std::string> fPaths;
};

}  // namespace usb
