/*
 * Selects one attached Corvane, opens it and fills a TSession with the link, the device object and
 * the USB serial. OpenCorvane lists the paths, then chooses by device path, by serial number or by
 * there being just one. The same link serves both for probing serials and for the final opening,
 * so each probe has to close it again. Errors go out through Out.Fail, whose result is passed up
 * as the exit code.
 */
#include "cli/session.h"

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "link/hid_platform.h"
#include "update/connection_check.h"
#include "update/run_log/run_log.h"

namespace cli {
namespace {

// The tool speaks English; the advice is the one the window gives.
const std::string kAccessHelp =
    messages::Render({messages::TMessageId::miAccessHelp, {}}, messages::TLanguage::lEnglish);

// The serial number of the Corvane at aPath; empty when it cannot be opened.
bool ReadSerial(usb::THidUsb& aSearchUSB, const std::string& aPath, std::string& aSerial) {
  // On failure aSerial is left as it was, so callers must look at the result and not at the
  // string.
  if (!aSearchUSB.Open(aPath)) return false;
  aSerial = aSearchUSB.SerialNumberStr();
  aSearchUSB.Close();
  return true;
}

nlohmann::ordered_json DeviceListJson(usb::THidUsb& aSearchUSB, const std::vector<std::string>& aPaths) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& path : aPaths) {
    std::string serial;
    const bool opened = ReadSerial(aSearchUSB, path, serial);
    // A null serial marks a device that could not be opened and keeps it apart from one that
    // opened but reported an empty serial.
    list.push_back({{"path", path},
                    {"serial", opened ? nlohmann::ordered_json(serial) : nlohmann::ordered_json(nullptr)}});
  }
  return list;
}

// Reports a failed choice together with the attached devices, once as lines in the message and
// once as the "devices" array. Building the list opens every device in turn through aSearchUSB, so
// that link must not be in use for an open device at this point.
int Refuse(const TCommandContext& aContext, usb::THidUsb& aSearchUSB, const std::vector<std::string>& aPaths,
           const std::string& aKey, const std::string& aText) {
  nlohmann::ordered_json list = DeviceListJson(aSearchUSB, aPaths);
  std::string text = aText;
  for (const auto& entry : list) {
    text +=
        "\n  " + entry["path"].get<std::string>() + "  serial " +
        (entry["serial"].is_null() ? std::string("(cannot be opened)") : entry["serial"].get<std::string>());
  }
  return aContext.Out.Fail(aContext.Options.Command, ecNoDevice, aKey, text, {{"devices", list}});
}

int NoAccess(const TCommandContext& aContext, const std::string& aPath) {
  return aContext.Out.Fail(aContext.Options.Command, ecNoAccess, "no-access",
                           "The Corvane at " + aPath + " cannot be opened. " + kAccessHelp,
                           {{"path", aPath}});
}

}  // namespace

std::vector<std::string> CorvanePaths(usb::THidUsb& aSearchUSB) {
  std::vector<std::string> paths;
  int index = 0;
  // The index grows with the list, and the first false from GetDeviceList ends the enumeration.
  std::string name;
  // Bounded: a platform that kept inventing devices must not keep the tool here.
  while (paths.size() < 256 && aSearchUSB.GetDeviceList(index, name)) {
    paths.push_back(name);
    ++index;
  }
  return paths;
}

std::unique_ptr<usb::THidUsb> MakeCorvaneLink(const std::shared_ptr<usb::IHidPlatform>& aPlatform) {
  auto link = std::make_unique<usb::THidUsb>(nullptr, aPlatform);
  // CorvanePaths does no filtering of its own, so what it finds depends on this setup having been
  // done first.
  update::ConfigureForCorvanes(*link);
  return link;
}

// The device path takes precedence when both a path and a serial number are given. USB is set
// before anything can fail, so a session holding a link is not proof of success; use Device only
// after ecSuccess.
int OpenCorvane(const TCommandContext& aContext, TSession& aSession) {
  const TOptions& options = aContext.Options;
  aSession.USB = MakeCorvaneLink(aContext.Platform);
  usb::THidUsb& link = *aSession.USB;
  const std::vector<std::string> paths = CorvanePaths(link);

  std::string chosen;
  if (!options.DevicePath.empty()) {
    // The path must equal a listed one character for character. One that is not in the list is
    // refused without an attempt to open it.
    bool present = false;
    for (const std::string& path : paths)
      present = present || path == options.DevicePath;
    if (!present) {
      return Refuse(aContext, link, paths, "device-not-found",
                    "No Corvane at " + options.DevicePath + ". Attached Corvanes:");
    }
    chosen = options.DevicePath;
  } else if (!options.SerialNumber.empty()) {
    // Remembers that some serial stayed unknown, since the wanted device may be the one that did
    // not open. With A1 readable and a second device closed to us, a search for B2 ends in
    // "no-access" rather than "serial-not-found". A match found on another path makes the flag
    // irrelevant.
    bool unopenable = false;
    for (const std::string& path : paths) {
      std::string serial;
      if (!ReadSerial(link, path, serial)) {
        unopenable = true;
      } else if (serial == options.SerialNumber) {
        chosen = path;
        break;
      }
    }
    if (chosen.empty()) {
      if (unopenable) {
        return aContext.Out.Fail(options.Command, ecNoAccess, "no-access",
                                 "No Corvane with serial number " + options.SerialNumber +
                                     " could be opened; some attached Corvanes may not be opened. " +
                                     kAccessHelp);
      }
      return Refuse(aContext, link, paths, "serial-not-found",
                    "No Corvane with serial number " + options.SerialNumber + ". Attached Corvanes:");
    }
  } else if (paths.empty()) {
    return aContext.Out.Fail(options.Command, ecNoDevice,
                             messages::TMessage{messages::TMessageId::miNoCorvane, {}});
  } else if (paths.size() > 1) {
    return Refuse(aContext, link, paths,
                  std::string(messages::MessageKey(messages::TMessageId::miMoreThanOneCorvane)),
                  aContext.Out.Words({messages::TMessageId::miMoreThanOneCorvane, {}}) +
                      " Choose one with --device PATH or --serial SERIAL:");
  } else {
    chosen = paths.front();
  }

  // ReadSerial closed the link after each probe, so the chosen device is opened afresh here and
  // stays open for the session.
  if (!link.Open(chosen)) {
    // Another program (a wizard, a second corvane) is updating through it: not a matter of rights.
    if (link.Platform() && link.Platform()->InUseElsewhere(chosen))
      return aContext.Out.Fail(options.Command, ecFailed,
                               messages::TMessage{messages::TMessageId::miCorvaneInUse, {}});
    return NoAccess(aContext, chosen);
  }
  aSession.Serial = link.SerialNumberStr();
  // The device object is given a plain pointer to the link that the session owns. TSession
  // declares USB before Device, so destruction runs in the reverse order and the link outlives the
  // device; keep that order.
  aSession.Device = std::make_unique<station::TDevice>(&link, nullptr);
  // Has to come before LogCorvane, which reads the mode and the firmware version from the device
  // object.
  aSession.Device->Update(false);
  LogCorvane(chosen, aSession.Serial, *aSession.Device);
  aContext.Out.Detail(1, "Opened " + chosen + " (serial " + aSession.Serial + ")");
  return ecSuccess;
}

// The firmware number is written even when it is not valid, with " (not valid)" after it, so the
// log keeps what the device reported.
void LogCorvane(const std::string& aPath, const std::string& aSerial, const station::TDevice& aDevice) {
  runlog::Log("Corvane " + aPath + ": USB serial " + aSerial + ", mode " + ModeName(aDevice.Mode()) +
              ", firmware " + std::to_string(aDevice.FirmwareVersion()) +
              (aDevice.FirmwareValid() ? "" : " (not valid)"));
}

}  // namespace cli
