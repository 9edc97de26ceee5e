/*
 * Presents a HID device through the kernel's uhid interface, where each exchange is one uhid_event
 * struct read from or written to /dev/uhid. Plug opens the node and sends UHID_CREATE2; from then
 * on the open descriptor itself marks the device as plugged, until Unplug destroys the device and
 * closes it. ReadOutputReport and SendInputReport take the report data out of an event or put it
 * into one, and a failed Plug leaves its reason in fError.
 */
#include "sim/kernel/uhid_face.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

bool WriteEvent(int aDescriptor, const uhid_event& aEvent) {
  const ssize_t written = ::write(aDescriptor, &aEvent, sizeof aEvent);
  return written == static_cast<ssize_t>(sizeof aEvent);
}

// Cuts the text to leave room for the closing zero: 70 characters into 64 bytes keep the first 63.
// aCapacity must be at least 1, or the subtraction wraps round.
void CopyText(const std::string& aText, std::uint8_t* aTarget, std::size_t aCapacity) {
  const std::size_t n = std::min(aText.size(), aCapacity - 1);
  std::memcpy(aTarget, aText.data(), n);
  aTarget[n] = 0;
}

}  // namespace

TUhidFace::TUhidFace(TKernelHidIdentity aIdentity) : fIdentity(std::move(aIdentity)) {}

TUhidFace::~TUhidFace() {
  Unplug();
}

bool TUhidFace::Plug() {
  if (Plugged()) return true;
  // Checked before the copy into rd_data, which has room for just this many bytes.
  if (fIdentity.ReportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
    fError = "report descriptor too long";
    return false;
  }
  const int descriptor = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    fError = std::string("/dev/uhid: ") + std::strerror(errno);
    return false;
  }
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& create = event.u.create2;
  CopyText(fIdentity.Manufacturer + " " + fIdentity.Product, create.name, sizeof create.name);
  CopyText("sim/uhid", create.phys, sizeof create.phys);
  CopyText(fIdentity.SerialNumber, create.uniq, sizeof create.uniq);
  create.rd_size = static_cast<std::uint16_t>(fIdentity.ReportDescriptor.size());
  create.bus = 0x03;  // USB
  create.vendor = fIdentity.VendorID;
  create.product = fIdentity.ProductID;
  std::memcpy(create.rd_data, fIdentity.ReportDescriptor.data(), fIdentity.ReportDescriptor.size());
  if (!WriteEvent(descriptor, event)) {
    fError = std::string("UHID_CREATE2: ") + std::strerror(errno);
    ::close(descriptor);
    return false;
  }
  // Set only after the kernel took the device, because Plugged() reads this field.
  fDescriptor = descriptor;
  return true;
}

void TUhidFace::Unplug() {
  if (!Plugged()) return;
  uhid_event event{};
  event.type = UHID_DESTROY;
  WriteEvent(fDescriptor, event);
  ::close(fDescriptor);
  fDescriptor = -1;
}

bool TUhidFace::ReadOutputReport(std::vector<std::uint8_t>& aReport) {
  if (!Plugged()) return false;
  uhid_event event{};
  const ssize_t got = ::read(fDescriptor, &event, sizeof event);
  if (got <= 0) return false;
  switch (event.type) {
    case UHID_OUTPUT: {
      // The kernel hands the report over with its report number in front, 0 for a device without
      // report IDs; a USB device never sees that byte, so it goes here as well.
      const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
      if (size == 0) return false;
      // A size of 65 yields 64 bytes of data; a size of 1 yields an empty report.
      aReport.assign(event.u.output.data + 1, event.u.output.data + size);
      return true;
    }
    // The kernel holds the asker until a reply with the same id comes or time runs out, so the
    // request is refused with EIO rather than ignored. Returning false only ends this read;
    // further events keep the descriptor readable.
    case UHID_GET_REPORT: {
      uhid_event reply{};
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = event.u.get_report.id;
      reply.u.get_report_reply.err = EIO;
      WriteEvent(fDescriptor, reply);
      return false;
    }
    case UHID_SET_REPORT: {
      uhid_event reply{};
      reply.type = UHID_SET_REPORT_REPLY;
      reply.u.set_report_reply.id = event.u.set_report.id;
      reply.u.set_report_reply.err = EIO;
      WriteEvent(fDescriptor, reply);
      return false;
    }
    default:
      return false;  // start, stop, open, close
  }
}

bool TUhidFace::SendInputReport(const std::vector<std::uint8_t>& aReport) {
  if (!Plugged() || aReport.size() > UHID_DATA_MAX) return false;
  uhid_event event{};
  event.type = UHID_INPUT2;
  event.u.input2.size = static_cast<std::uint16_t>(aReport.size());
  std::memcpy(event.u.input2.data, aReport.data(), aReport.size());
  // The kernel takes input at once; it drops it when nobody has the device open.
  return WriteEvent(fDescriptor, event);
}

}  // namespace sim
