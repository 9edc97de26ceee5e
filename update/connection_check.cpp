#include "update/connection_check.h"

#include <string>

#include "link/hid_usb.h"
#include "link/os/tick.h"
#include "station/device.h"

namespace update {

void ConfigureForCorvanes(usb::THidUsb& aSearchUSB) {
  aSearchUSB.SetVendorID(kCorvaneVendorID);
  aSearchUSB.SetProductID(kCorvaneProductID);
}

const std::string& ConnectionResultText(TConnectionResult aResult) {
  static const std::string kReady;
  static const std::string kNoCorvane = "Es wurde keine Corvane gefunden";
  static const std::string kMoreThanOneCorvane = "Es darf nur EINE Corvane angeschlossen sein!";
  static const std::string kStationFirmwareOutdated =
      "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware "
      "der "
      "Zentrale!";
  static const std::string kAutoInformNotRead = "Die AutoInformFlags konnten nicht ausgelesen werden!";
  static const std::string kAutoInformNotSet = "Die AutoInformFlags konnten nicht gesetzt werden!";
  static const std::string kNoTavik = "Es wurde keine Tavik gefunden!";
  static const std::string kCorvaneNotAccessible =
      "Eine Corvane ist angeschlossen, darf aber nicht geöffnet werden. Installieren Sie die udev-Regel "
      "70-corvane.rules nach /etc/udev/rules.d, führen Sie \"udevadm control --reload\" aus und stecken Sie "
      "die Corvane neu ein.";
  switch (aResult) {
    case TConnectionResult::crReady:
      return kReady;
    case TConnectionResult::crNoCorvane:
      return kNoCorvane;
    case TConnectionResult::crMoreThanOneCorvane:
      return kMoreThanOneCorvane;
    case TConnectionResult::crStationFirmwareOutdated:
      return kStationFirmwareOutdated;
    case TConnectionResult::crAutoInformNotRead:
      return kAutoInformNotRead;
    case TConnectionResult::crAutoInformNotSet:
      return kAutoInformNotSet;
    case TConnectionResult::crNoTavik:
      return kNoTavik;
    case TConnectionResult::crCorvaneNotAccessible:
      return kCorvaneNotAccessible;
  }
  return kReady;
}

TConnectionCheck CheckConnection(usb::THidUsb& aSearchUSB, const TConnectionCheckOptions& aOptions) {
  TConnectionCheck check;
  int index = 0;
  int found = 0;
  int listed = 0;
  std::string name;
  while (aSearchUSB.GetDeviceList(index, name)) {
    ++listed;
    os::Sleep(aOptions.EnumerationPauseMs);
    if (aSearchUSB.Open(name)) ++found;
    ++index;
  }
  if (found != 1) {
    aSearchUSB.Close();
    // A Corvane that is there but cannot be opened would otherwise read as none at all, and the
    // user would look for the fault at the cable instead of at the access rights.
    if (found == 0 && listed > 0)
      check.Result = TConnectionResult::crCorvaneNotAccessible;
    else
      check.Result = found == 0 ? TConnectionResult::crNoCorvane : TConnectionResult::crMoreThanOneCorvane;
    return check;
  }

  check.Device = std::make_unique<station::TDevice>(&aSearchUSB, nullptr);
  station::TDevice& device = *check.Device;
  device.Update(false);
  if (!device.FirmwareValid() || device.FirmwareVersion() < kOldestUsableStationFirmware ||
      device.Mode() != station::TDeviceMode::dmProgram) {
    check.Result = TConnectionResult::crStationFirmwareOutdated;
    return check;
  }
  std::uint32_t flags = 0;
  if (!device.CVN_GetAutoInformFlags(flags)) {
    check.Result = TConnectionResult::crAutoInformNotRead;
    return check;
  }
  if (!device.CVN_SetAutoInformFlags(flags | 8)) {
    check.Result = TConnectionResult::crAutoInformNotSet;
    return check;
  }
  if (!device.TVX_ExitTestMode() && !device.TVX_EnterBootMode()) {
    check.Result = TConnectionResult::crNoTavik;
    return check;
  }
  check.Result = TConnectionResult::crReady;
  return check;
}

}  // namespace update
