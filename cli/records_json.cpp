/*
 * Turns station data into ordered JSON and renders finished JSON as indented text. Stored records
 * pass through the SettingsFields table, so RecordJson has no field names of its own, while the
 * ToJson overloads spell out their keys by hand. Because ordered_json keeps insertion order, the
 * order written here is the order in the output. PrintJsonAsText sees only the JSON and never the
 * records, so a key added to a builder appears in the text form as well.
 */
#include "cli/records_json.h"

#include <cstdio>

#include "cli/output.h"
#include "cli/session.h"
#include "update/update_thread.h"

namespace cli {

nlohmann::ordered_json RecordJson(const TStoredRecords& aRecords, TRecordKind aRecord) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  for (const TSettingsField& field : SettingsFields()) {
    if (field.Record != aRecord) continue;
    const std::uint32_t value = field.Get(aRecords);
    // Get returns a 32-bit number whatever the field's type, so the JSON type is chosen here. For
    // DefaultSpeedSteps a stored 2 becomes the string "ss128", a Boolean 1 becomes true, and an
    // 8-bit 20 stays the number 20. An enumeration ordinal without a name still becomes a string,
    // such as "7".
    switch (field.Type) {
      case TFieldType::ftBool:
        record[std::string(field.Name)] = value != 0;
        break;
      case TFieldType::ftEnum:
        record[std::string(field.Name)] = FieldValueText(field, value);
        break;
      default:
        record[std::string(field.Name)] = value;
    }
  }
  return record;
}

nlohmann::ordered_json ToJson(const station::TSystemStateData& r) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object. An
  // element of another shape would turn the whole list into an array.
  return {{"Current", r.Current},
          {"FilteredCurrent", r.FilteredCurrent},
          {"Temperature", r.Temperature},
          {"CentralState", r.CentralState},
          {"CentralStateEx", r.CentralStateEx},
          {"LastXBusAddress", r.LastXBusAddress},
          {"LastRSSI", r.LastRSSI},
          {"LastLQI", r.LastLQI},
          {"ActiveChannel", r.ActiveChannel},
          {"LastNetworkAddress", r.LastNetworkAddress}};
}

nlohmann::ordered_json ToJson(const station::TRailComData& r) {
  return {{"State", r.State}, {"Address", r.Address}, {"Temperature", r.Temperature}, {"Speed", r.Speed}};
}

nlohmann::ordered_json ToJson(const station::TNetworkChildren& r) {
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  // Count is taken from the record, so it is capped before it serves as an index limit. The
  // "Count" key below still reports the record's own number, which can therefore be larger than
  // the length of the address list.
  const int count = std::min<int>(r.Count, station::TNetworkChildren::kMaxChildren);
  for (int i = 0; i < count; ++i)
    children.push_back(station::ChildNetworkAddress(r, i));
  return {{"Count", r.Count}, {"NetworkAddress", children}};
}

nlohmann::ordered_json ToJson(const station::TWirelessModuleVersion& r) {
  return {{"Version", r.Version}, {"Name", station::WirelessModuleName(r)}};
}

nlohmann::ordered_json ToJson(const station::TTestVersion& r) {
  return {{"ResourceVersion", r.ResourceVersion},
          {"ResourceRequiredVersion", r.ResourceRequiredVersion},
          {"SPIFlashTotalSize", r.SPIFlashTotalSize},
          {"SPIFlashResourceOffset", r.SPIFlashResourceOffset},
          {"CPUType", r.CPUType},
          {"SoftwareVersion", update::VersionText(r.SoftwareVersion)}};
}

nlohmann::ordered_json ToJson(const station::TTestState& r) {
  return {{"ADC_PositionValue", r.ADC_PositionValue},
          {"ADC_BatteryValue", r.ADC_BatteryValue},
          {"NumberButtonState", r.NumberButtonState},
          {"FunctionButtonState", r.FunctionButtonState},
          {"Position", r.Position},
          {"LQI", r.LQI},
          {"RSSI", r.RSSI}};
}

nlohmann::ordered_json ToJson(const station::TFlashInfo& r) {
  return {{"TotalSize", r.TotalSize}, {"ResourceOffset", r.ResourceOffset}, {"Valid", r.Valid}};
}

nlohmann::ordered_json SectorsJson(const station::TDevice& aDevice) {
  // Created as an array explicitly, so that a device without sectors gives [] and not null.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (int i = 0; i < aDevice.Count(); ++i) {
    const station::TSector& sector = *aDevice.Get(i);
    // The key holds the string "EEProm" or a sector number. Both branches are wrapped in a JSON
    // value because the conditional operator needs one common type.
    rows.push_back({{"Sector", sector.IsEEProm() ? nlohmann::ordered_json("EEProm")
                                                 : nlohmann::ordered_json(sector.Number())},
                    {"Adress", Hex32(sector.Adress())},
                    {"Size", Hex32(sector.Size())},
                    {"Erased", sector.Erased()},
                    {"Eraseable", sector.Eraseable()},
                    {"Writeable", sector.Writeable()},
                    {"Readable", sector.Readable()}});
  }
  return rows;
}

nlohmann::ordered_json IdentificationJson(const station::TDevice& aDevice, const std::string& aSerial) {
  return {{"Path", aDevice.DeviceName()},
          {"Serial", aSerial},
          {"Mode", ModeName(aDevice.Mode())},
          {"FirmwareValid", aDevice.FirmwareValid()},
          {"FirmwareVersion", aDevice.FirmwareVersion()},
          {"BootloaderVersion", aDevice.BootloaderVersion()},
          {"Manufacturer", aDevice.Manufacturer()},
          {"Description", aDevice.Description()}};
}

namespace {

// The text form names a few fields so that they cannot be mistaken: two different serial numbers, and
// a MAC address that people compare with the one on the device's label, in hexadecimal.
std::string TextLabel(const std::string& aKey) {
  if (aKey == "Serial") return "USB serial (for --serial)";
  if (aKey == "SerialNumber") return "SerialNumber (the station's own)";
  return aKey;
}

std::string TextValue(const std::string& aKey, const nlohmann::ordered_json& aValue) {
  if (aValue.is_string()) return aValue.get<std::string>();
  // Only the low 16 bits are shown, padded to four digits: 26 prints as 0x001A. The mask also
  // bounds the text to six characters, which fit the buffer.
  if (aKey == "MACAddr" && aValue.is_number_unsigned()) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(aValue.get<std::uint64_t>() & 0xFFFF));
    return text;
  }
  // By default dump throws on text that is not valid UTF-8; the replace handler substitutes a
  // replacement character instead. Top-level strings have already returned above, without quotes,
  // so this concerns strings nested in arrays or objects.
  return aValue.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void PrintJsonAsText(TOutput& aOut, const nlohmann::ordered_json& aValue, const std::string& aIndent) {
  if (aValue.is_object()) {
    for (const auto& [key, value] : aValue.items()) {
      // Objects and arrays of objects get a heading and an indented block, while an array starting
      // with a plain value stays on one line, as in "NetworkAddress: [5,9]". The empty() test has
      // to precede front(), which is undefined on an empty array. An empty array therefore prints
      // just its heading.
      if (value.is_structured() && !(value.is_array() && !value.empty() && value.front().is_primitive())) {
        aOut.Text(aIndent + key + ":");
        PrintJsonAsText(aOut, value, aIndent + "  ");
      } else {
        aOut.Text(aIndent + TextLabel(key) + ": " + TextValue(key, value));
      }
    }
  } else if (aValue.is_array()) {
    for (const auto& item : aValue) {
      // Each object in an array becomes one row such as "- Sector=0  Erased=true". Rows use the
      // raw keys, not TextLabel, and nested values appear as compact JSON.
      if (item.is_object()) {
        std::string line;
        for (const auto& [key, value] : item.items()) {
          line += (line.empty() ? "" : "  ") + key + "=" + TextValue(key, value);
        }
        aOut.Text(aIndent + "- " + line);
      } else {
        aOut.Text(aIndent + "- " + (item.is_string() ? item.get<std::string>() : item.dump()));
      }
    }
  } else {
    aOut.Text(aIndent + (aValue.is_string() ? aValue.get<std::string>() : aValue.dump()));
  }
}

}  // namespace cli
