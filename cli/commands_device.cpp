// corvane list, corvane info, corvane tavik info: reading only.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/records_json.h"
#include "update/update_thread.h"

namespace cli {
namespace {

// The Tavik on the feedback socket, asked in test mode and left again: its version, or null when it
// does not answer in its firmware.
nlohmann::ordered_json TavikJson(station::TDevice& aDevice) {
  std::uint8_t xbus = 0, xbusSub = 0;
  std::uint16_t version = 0;
  // Nothing needs undoing when test mode was not entered, so this return skips the exit below.
  if (!aDevice.TVX_EnterTestMode()) return nullptr;
  const bool read = aDevice.TVX_GetVersionInfo(xbus, xbusSub, version);
  // Test mode is left before the result is looked at, so a failed version read does not leave the
  // Tavik in it.
  aDevice.TVX_ExitTestMode();
  if (!read) return nullptr;
  return {
      {"SoftwareVersion", update::VersionText(version)}, {"XBusVersion", xbus}, {"XBusSubVersion", xbusSub}};
}

// A failed request gives JSON null, which the callers store under the key. Null thus means "asked
// without success", while a missing key in RunList and RunInfo means that the station was not in
// its firmware.
nlohmann::ordered_json NetworkChildrenJson(station::TDevice& aDevice) {
  station::TNetworkChildren children;
  if (!aDevice.CVN_GetNetworkChildren(children)) return nullptr;
  return ToJson(children);
}

bool InProgram(const station::TDevice& aDevice) {
  return aDevice.Mode() == station::TDeviceMode::dmProgram;
}

}  // namespace

// One link serves all the Corvanes in turn. A station that cannot be opened gets an entry with an
// error and the loop goes on, so one blocked device does not hide the others.
int RunList(const TCommandContext& aContext) {
  auto link = MakeCorvaneLink(aContext.Platform);
  const std::vector<std::string> paths = CorvanePaths(*link);
  nlohmann::ordered_json corvanes = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    nlohmann::ordered_json entry{{"Path", path}};
    if (!link->Open(path)) {
      entry["Error"] = "cannot be opened (see 'corvane --help' on access rights)";
      corvanes.push_back(entry);
      continue;
    }
    const std::string serial = link->SerialNumberStr();
    {
      // The device works through the link, so the inner block ends its life before the link is
      // closed.
      station::TDevice device(link.get(), nullptr);
      device.Update(true);
      LogCorvane(path, serial, device);
      // This replaces the whole entry, including the Path set above. The text output below
      // therefore depends on IdentificationJson supplying Path, Serial, Mode, FirmwareVersion and
      // FirmwareValid.
      entry = IdentificationJson(device, serial);
      if (InProgram(device)) {
        entry["Tavik"] = TavikJson(device);
        entry["NetworkChildren"] = NetworkChildrenJson(device);
      }
    }
    link->Close();
    corvanes.push_back(entry);
  }
  // Entries with an error count too, so this failure means that no path was found at all.
  if (corvanes.empty()) {
    return aContext.Out.Fail(aContext.Options.Command, ecNoDevice,
                             messages::TMessage{messages::TMessageId::miNoCorvane, {}});
  }
  if (!aContext.Out.Json()) {
    for (const auto& entry : corvanes) {
      if (entry.contains("Error")) {
        aContext.Out.Text(entry["Path"].get<std::string>() + "  " + entry["Error"].get<std::string>());
        continue;
      }
      std::string line = entry["Path"].get<std::string>() + "  USB serial " +
                         entry["Serial"].get<std::string>() + "  mode " + entry["Mode"].get<std::string>() +
                         "  firmware " + std::to_string(entry["FirmwareVersion"].get<std::uint32_t>()) +
                         (entry["FirmwareValid"].get<bool>() ? "" : " (not valid)");
      // The key is missing for a station in its bootloader, which leaves the Tavik out of the
      // line; a null value was asked for in vain and shows as "none".
      if (entry.contains("Tavik")) {
        line +=
            "  Tavik " + (entry["Tavik"].is_null() ? std::string("none")
                                                   : entry["Tavik"]["SoftwareVersion"].get<std::string>());
      }
      aContext.Out.Text(line);
      if (entry.contains("NetworkChildren") && !entry["NetworkChildren"].is_null()) {
        for (const auto& address : entry["NetworkChildren"]["NetworkAddress"]) {
          aContext.Out.Text("  wireless handheld " + std::to_string(address.get<int>()));
        }
      }
    }
  }
  return aContext.Out.Result(aContext.Options.Command, {{"Corvanes", corvanes}});
}

// Each record is requested on its own, and most that cannot be read are simply left out, so a
// single failed request does not cost the rest of the report. WirelessModule and NetworkChildren
// become null instead.
int RunInfo(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  nlohmann::ordered_json info{{"Identification", IdentificationJson(device, session.Serial)}};
  // The sector table is read in the bootloader and the records below in the firmware, so a report
  // never holds both.
  if (device.Mode() == station::TDeviceMode::dmBootLoader) info["Sectors"] = SectorsJson(device);
  if (InProgram(device)) {
    std::uint32_t serial = 0;
    if (device.CVN_ReadSerialNumber(serial)) info["SerialNumber"] = serial;
    std::uint32_t flags = 0;
    if (device.CVN_GetAutoInformFlags(flags)) info["AutoInformFlags"] = Hex32(flags);
    // One structure collects the three stored records, but each is converted only right after its
    // own successful read. The kind passed to RecordJson must name the record just read, as the
    // others may still be unfilled.
    TStoredRecords records;
    if (device.CVN_ReadSettings(records.Settings))
      info["Settings"] = RecordJson(records, TRecordKind::rkSettings);
    if (device.CVN_ReadDCCSettings(records.DCC))
      info["DCCSettings"] = RecordJson(records, TRecordKind::rkDCC);
    if (device.CVN_ReadSecurity(records.Security))
      info["Security"] = RecordJson(records, TRecordKind::rkSecurity);
    station::TSystemStateData state;
    if (device.CVN_GetSystemState(state)) info["SystemState"] = ToJson(state);
    station::TRailComData railCom;
    if (device.CVN_GetRailCom(railCom)) info["RailCom"] = ToJson(railCom);
    station::TWirelessModuleVersion module;
    // The record is longer than one reply report carries, so today's stations cannot deliver it.
    info["WirelessModule"] =
        device.CVN_GetWirelessModuleVersion(module) ? ToJson(module) : nlohmann::ordered_json(nullptr);
    info["NetworkChildren"] = NetworkChildrenJson(device);
  }
  if (!aContext.Out.Json()) PrintJsonAsText(aContext.Out, info);
  return aContext.Out.Result(aContext.Options.Command, info);
}

// The firmware is asked first, through test mode, and the boot loader only if that brings nothing.
// A Tavik found in its boot loader is reported with BootMode true and without a SoftwareVersion;
// the command fails only when neither answers.
int RunTavikInfo(const TCommandContext& aContext) {
  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  if (!InProgram(device)) {
    return aContext.Out.Fail(aContext.Options.Command, ecFailed,
                             messages::TMessage{messages::TMessageId::miStationFirmwareOutdated, {}});
  }
  nlohmann::ordered_json tavik = TavikJson(device);
  if (tavik.is_null()) {
    // A Tavik that runs its boot loader answers only there; asking it leaves it where it was.
    if (!device.TVX_EnterBootMode()) {
      return aContext.Out.Fail(aContext.Options.Command, ecFailed,
                               messages::TMessage{messages::TMessageId::miNoTavik, {}});
    }
    // This turns the null into an object, to which the carried version is added below.
    tavik = {{"BootMode", true}};
  } else {
    tavik["BootMode"] = false;
  }
  tavik["CarriedSoftwareVersion"] = update::VersionText(update::kCarriedSoftwareVersion);
  if (!aContext.Out.Json()) PrintJsonAsText(aContext.Out, tavik);
  return aContext.Out.Result(aContext.Options.Command, tavik);
}

}  // namespace cli
