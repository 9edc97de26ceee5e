/*
 * Decides whether an update may start, by working from the list of attached devices down to one
 * opened station and the Tavik behind it. CheckConnection counts the devices it can open and, when
 * exactly one opened, builds a station device on the link and hands it to CheckOpenedCorvane,
 * which logs the identification and runs the remaining checks. The first step that fails sets the
 * result, and each outcome is logged once. CheckConnection sets no vendor or product filter
 * itself, so ConfigureForCorvanes has to run on the link beforehand.
 */
#include "update/connection_check.h"

#include <cstddef>
#include <string>

#include "link/hid_platform.h"
#include "link/hid_usb.h"
#include "link/os/tick.h"
#include "station/device.h"
#include "update/run_log/run_log.h"

namespace update {
namespace {

// Asks the station for its serial number only when there is a log to put it in.
void LogIdentification(station::TDevice& aDevice) {
  if (!runlog::ProcessLog().IsOpen()) return;
  std::uint32_t serial = 0;
  // A serial number that cannot be read does not fail the check; the log line says "not read" and
  // the steps go on.
  const std::string serialText = aDevice.CVN_ReadSerialNumber(serial) ? std::to_string(serial) : "not read";
  runlog::Log("Corvane: serial number " + serialText + ", firmware " +
              std::to_string(aDevice.FirmwareVersion()) + (aDevice.FirmwareValid() ? "" : " (not valid)") +
              ", mode " + ModeName(aDevice.Mode()));
}

// The steps after the identification, the first that fails giving the result.
TConnectionResult CheckIdentifiedCorvane(station::TDevice& aDevice) {
  if (const TConnectionResult station = CheckStationFirmware(aDevice); station != TConnectionResult::crReady)
    return station;
  std::uint32_t flags = 0;
  // The flags are read before they are written so that bits already set survive the OR: 3 becomes
  // 11, and 8 stays 8. Without the old value, the write would clear the other flags.
  if (!aDevice.CVN_GetAutoInformFlags(flags)) return TConnectionResult::crAutoInformNotRead;
  if (!aDevice.CVN_SetAutoInformFlags(flags | 8)) return TConnectionResult::crAutoInformNotSet;
  // Boot mode is tried only when leaving test mode has failed, so a Tavik that answers in its
  // firmware is not sent to its boot loader. Either success is enough.
  if (!aDevice.TVX_ExitTestMode() && !aDevice.TVX_EnterBootMode()) return TConnectionResult::crNoTavik;
  return TConnectionResult::crReady;
}

// Hands aResult back unchanged so that it can wrap a return value. crReady gets its own word here
// because ConnectionResultMessage would turn it into the text for a missing Corvane.
TConnectionResult Logged(TConnectionResult aResult) {
  runlog::Log("connection check: " + (aResult == TConnectionResult::crReady
                                          ? std::string("ready")
                                          : messages::Render({ConnectionResultMessage(aResult), {}})));
  return aResult;
}

}  // namespace

std::string ModeName(station::TDeviceMode aMode) {
  switch (aMode) {
    case station::TDeviceMode::dmBootLoader:
      return "bootloader";
    case station::TDeviceMode::dmProgram:
      return "program";
    case station::TDeviceMode::dmUnknown:
      return "unknown";
  }
  // Reached by a value that matches no case; the number is kept in the text, so that such a mode
  // can be told from dmUnknown.
  return "unknown (" + std::to_string(static_cast<int>(aMode)) + ")";
}

TConnectionResult CheckStationFirmware(const station::TDevice& aDevice) {
  // All three conditions share one result: invalid firmware, version 134 and a station in its boot
  // loader look the same to the caller. Version 135 is the lowest that passes.
  if (!aDevice.FirmwareValid() || aDevice.FirmwareVersion() < kOldestUsableStationFirmware ||
      aDevice.Mode() != station::TDeviceMode::dmProgram) {
    return TConnectionResult::crStationFirmwareOutdated;
  }
  return TConnectionResult::crReady;
}

void ConfigureForCorvanes(usb::THidUsb& aSearchUSB) {
  aSearchUSB.SetVendorID(kCorvaneVendorID);
  aSearchUSB.SetProductID(kCorvaneProductID);
}

messages::TMessageId ConnectionResultMessage(TConnectionResult aResult) {
  switch (aResult) {
    case TConnectionResult::crReady:
    case TConnectionResult::crNoCorvane:
      return messages::TMessageId::miNoCorvane;
    case TConnectionResult::crMoreThanOneCorvane:
      return messages::TMessageId::miMoreThanOneCorvane;
    case TConnectionResult::crStationFirmwareOutdated:
      return messages::TMessageId::miStationFirmwareOutdated;
    case TConnectionResult::crAutoInformNotRead:
      return messages::TMessageId::miAutoInformNotRead;
    case TConnectionResult::crAutoInformNotSet:
      return messages::TMessageId::miAutoInformNotSet;
    case TConnectionResult::crNoTavik:
      return messages::TMessageId::miNoTavik;
    case TConnectionResult::crCorvaneInUse:
      return messages::TMessageId::miCorvaneInUse;
    case TConnectionResult::crCorvaneNotAccessible:
      return messages::TMessageId::miCorvaneNotAccessible;
  }
  return messages::TMessageId::miNoCorvane;
}

TConnectionCheck CheckConnection(usb::THidUsb& aSearchUSB, const TConnectionCheckOptions& aOptions) {
  TConnectionCheck check;
  int index = 0;
  int found = 0;
  // Attached, but held by another program; they count as attached.
  int inUse = 0;
  int listed = 0;
  std::string name;
  // The walk goes on after a successful open, because a second Corvane shows only when the rest of
  // the list is tried too.
  while (aSearchUSB.GetDeviceList(index, name)) {
    ++listed;
    os::Sleep(aOptions.EnumerationPauseMs);
    // A failed open counts as held only when there is a platform to ask and it says so. Otherwise
    // the device appears in listed alone, which is what later separates crCorvaneNotAccessible
    // from crNoCorvane.
    if (aSearchUSB.Open(name)) {
      ++found;
    } else if (aSearchUSB.Platform() && aSearchUSB.Platform()->InUseElsewhere(name)) {
      ++inUse;
    }
    ++index;
  }
  // One device opened and one held elsewhere give 1 + 1 > 1, so crMoreThanOneCorvane, although
  // only one could be used. One listed device that neither opens nor is held gives
  // crCorvaneNotAccessible.
  if (found != 1 || inUse != 0) {
    aSearchUSB.Close();
    // A Corvane that is there but cannot be opened would otherwise read as none at all, and the user
    // would look for the fault at the cable instead of at the access rights.
    if (found + inUse > 1)
      check.Result = TConnectionResult::crMoreThanOneCorvane;
    else if (inUse == 1)
      check.Result = TConnectionResult::crCorvaneInUse;
    else if (found == 0 && listed > 0)
      check.Result = TConnectionResult::crCorvaneNotAccessible;
    else
      check.Result = TConnectionResult::crNoCorvane;
    // Logged here because this return bypasses CheckOpenedCorvane, which logs the outcome of the
    // other path.
    Logged(check.Result);
    return check;
  }

  // The device is built on the address of the caller's aSearchUSB, so that object has to stay
  // alive as long as the returned check is used.
  check.Device = std::make_unique<station::TDevice>(&aSearchUSB, nullptr);
  check.Result = CheckOpenedCorvane(*check.Device);
  return check;
}

TConnectionResult CheckOpenedCorvane(station::TDevice& aDevice) {
  // Comes first because both the log line and the firmware check take version, validity and mode
  // from aDevice.
  aDevice.Update(false);
  LogIdentification(aDevice);
  return Logged(CheckIdentifiedCorvane(aDevice));
}

}  // namespace update
