#pragma once

// The station's records with their field names, for output.

#include <nlohmann/json.hpp>
#include <string>

#include "cli/settings_fields.h"
#include "station/config_types.h"
#include "station/device.h"

namespace cli {

nlohmann::ordered_json RecordJson(const TStoredRecords& aRecords, TRecordKind aRecord);
nlohmann::ordered_json ToJson(const station::TSystemStateData& aRecord);
nlohmann::ordered_json ToJson(const station::TRailComData& aRecord);
nlohmann::ordered_json ToJson(const station::TNetworkChildren& aRecord);
nlohmann::ordered_json ToJson(const station::TWirelessModuleVersion& aRecord);
nlohmann::ordered_json ToJson(const station::TTestVersion& aRecord);
nlohmann::ordered_json ToJson(const station::TTestState& aRecord);
nlohmann::ordered_json ToJson(const station::TFlashInfo& aRecord);
// The sector table as the list view shows it.
nlohmann::ordered_json SectorsJson(const station::TDevice& aDevice);
// The station's identification.
nlohmann::ordered_json IdentificationJson(const station::TDevice& aDevice, const std::string& aSerial);

// A JSON value as indented "Name: value" lines for people.
void PrintJsonAsText(class TOutput& aOut, const nlohmann::ordered_json& aValue,
                     const std::string& aIndent = "");

}  // namespace cli
