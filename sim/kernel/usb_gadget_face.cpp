/*
 * Builds a USB gadget with one HID function out of folders and attribute files in configfs, then
 * binds it to a device controller. Create makes the folders at the first Plug; later plugs and
 * unplugs write the UDC attribute and open or close the function's node. A non-empty fController
 * means bound, and the report methods test that through Plugged(). The destructor unbinds first
 * and then removes the folders, because a gadget in use can't be taken apart.
 */
#include "sim/kernel/usb_gadget_face.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace sim {

namespace {

const std::string kGadgetRoot = "/sys/kernel/config/usb_gadget";

// configfs takes each attribute in one write.
bool WriteAttribute(const std::string& aPath, const std::string& aValue) {
  const int descriptor = ::open(aPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const ssize_t written = ::write(descriptor, aValue.data(), aValue.size());
  const bool ok = written == static_cast<ssize_t>(aValue.size());
  ::close(descriptor);
  return ok;
}

std::string ReadAttribute(const std::string& aPath) {
  std::ifstream file(aPath);
  std::string line;
  std::getline(file, line);
  return line;
}

std::vector<std::string> List(const std::string& aFolder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(aFolder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// Pads to four digits: 0x05C2 becomes "0x05c2". The buffer holds any 16-bit value with its closing
// zero.
std::string Hex(unsigned aValue) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", aValue);
  return text;
}

}  // namespace

// fRoot is built from the member fName, as aName has been moved from by then; this needs fName
// declared before fRoot.
TUsbGadgetFace::TUsbGadgetFace(std::string aName, TKernelHidIdentity aIdentity)
    : fName(std::move(aName)), fRoot(kGadgetRoot + "/" + fName), fIdentity(std::move(aIdentity)) {}

TUsbGadgetFace::~TUsbGadgetFace() {
  Unplug();
  Remove();
}

// Reads errno, so it must come before another call can change it. It returns false so that a
// caller can return its result directly.
bool TUsbGadgetFace::Fail(const std::string& aWhat) {
  fError = aWhat + ": " + std::strerror(errno);
  return false;
}

bool TUsbGadgetFace::Create() {
  if (fCreated) return true;
  const std::string function = fRoot + "/functions/hid.usb0";
  const std::string config = fRoot + "/configs/c.1";
  if (::mkdir(fRoot.c_str(), 0755) != 0) return Fail("mkdir " + fRoot);
  fCreated = true;
  // The steps run in this order and stop at the first failure. Making a folder in configfs makes
  // its attribute files appear, so each mkdir comes before the writes into it, and the link that
  // puts the function into the configuration comes last.
  const bool ok =
      WriteAttribute(fRoot + "/idVendor", Hex(fIdentity.VendorID)) &&
      WriteAttribute(fRoot + "/idProduct", Hex(fIdentity.ProductID)) &&
      WriteAttribute(fRoot + "/bcdDevice", "0x0100") && WriteAttribute(fRoot + "/bcdUSB", "0x0200") &&
      ::mkdir((fRoot + "/strings/0x409").c_str(), 0755) == 0 &&
      WriteAttribute(fRoot + "/strings/0x409/manufacturer", fIdentity.Manufacturer) &&
      WriteAttribute(fRoot + "/strings/0x409/product", fIdentity.Product) &&
      WriteAttribute(fRoot + "/strings/0x409/serialnumber", fIdentity.SerialNumber) &&
      ::mkdir(function.c_str(), 0755) == 0 && WriteAttribute(function + "/protocol", "0") &&
      WriteAttribute(function + "/subclass", "0") && WriteAttribute(function + "/report_length", "64") &&
      WriteAttribute(function + "/report_desc",
                     std::string(fIdentity.ReportDescriptor.begin(), fIdentity.ReportDescriptor.end())) &&
      ::mkdir(config.c_str(), 0755) == 0 && WriteAttribute(config + "/MaxPower", "100") &&
      ::symlink(function.c_str(), (config + "/hid.usb0").c_str()) == 0;
  if (!ok) return Fail("setting up gadget " + fName);

  return true;
}

void TUsbGadgetFace::Remove() {
  if (!fCreated) return;
  // Undone from the inside out: the link goes before the configuration and the function it joins,
  // and the gadget's own folder goes last.
  const std::string config = fRoot + "/configs/c.1";
  ::unlink((config + "/hid.usb0").c_str());
  ::rmdir(config.c_str());
  ::rmdir((fRoot + "/functions/hid.usb0").c_str());
  ::rmdir((fRoot + "/strings/0x409").c_str());
  ::rmdir(fRoot.c_str());
  fCreated = false;
}

bool TUsbGadgetFace::Plug() {
  if (Plugged()) return true;
  if (!Create()) return false;
  std::set<std::string> taken;
  for (const std::string& gadget : List(kGadgetRoot))
    taken.insert(ReadAttribute(kGadgetRoot + "/" + gadget + "/UDC"));
  for (const std::string& controller : List("/sys/class/udc")) {
    if (taken.contains(controller)) continue;
    // Another gadget may bind the controller after the check above; the write then fails and the
    // next controller is tried.
    if (WriteAttribute(fRoot + "/UDC", controller)) {
      fController = controller;
      return OpenNode();
    }
  }
  // No single call stands for this failure, so errno is set for Fail to report.
  errno = EBUSY;
  return Fail("binding " + fName + " to a free USB device controller");
}

bool TUsbGadgetFace::OpenNode() {
  // The function's character device exists while the gadget is bound; its node is /dev/hidg<minor>.
  const std::string function = fRoot + "/functions/hid.usb0";
  unsigned major = 0, minor = 0;
  // The attribute reads like "236:0", which gives /dev/hidg0.
  if (std::sscanf(ReadAttribute(function + "/dev").c_str(), "%u:%u", &major, &minor) != 2) {
    Unplug();
    return Fail("reading " + function + "/dev");
  }
  const std::string node = "/dev/hidg" + std::to_string(minor);
  fDescriptor = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fDescriptor < 0) {
    // Unplug makes calls that can change errno, so the error of open is kept for Fail.
    const int error = errno;
    Unplug();
    errno = error;
    return Fail("open " + node);
  }
  return true;
}

void TUsbGadgetFace::Unplug() {
  if (!Plugged()) return;
  // What the function still held for the host goes with the cable.
  if (fDescriptor >= 0) ::close(fDescriptor);
  fDescriptor = -1;
  WriteAttribute(fRoot + "/UDC", "\n");
  fController.clear();
}

bool TUsbGadgetFace::ReadOutputReport(std::vector<std::uint8_t>& aReport) {
  if (!Plugged()) return false;
  aReport.resize(64);
  const ssize_t got = ::read(fDescriptor, aReport.data(), aReport.size());
  if (got <= 0) return false;
  aReport.resize(static_cast<std::size_t>(got));
  return true;
}

bool TUsbGadgetFace::SendInputReport(const std::vector<std::uint8_t>& aReport) {
  if (!Plugged()) return false;
  const ssize_t written = ::write(fDescriptor, aReport.data(), aReport.size());
  return written == static_cast<ssize_t>(aReport.size());
}

}  // namespace sim
