#pragma once

// The fields of the station's stored records that `corvane settings` reads and writes, with what a
// value must be: each is checked against its type, range and enumeration before anything is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/config_types.h"

namespace cli {

// The three stored records, read and written whole.
struct TStoredRecords {
  station::TEEPromSettings Settings;
  station::TEEPromDCCSettings DCC;
  station::TEEPromSecurity Security;
};

enum class TRecordKind { rkSettings, rkDCC, rkSecurity };
enum class TFieldType { ftBool, ftUInt8, ftUInt16, ftEnum };

struct TSettingsField {
  TRecordKind Record;
  std::string_view Name;  // as in the record, e.g. "DefaultSpeedSteps"
  TFieldType Type;
  std::vector<std::string_view> EnumNames;  // ordinals 0, 1, ... for ftEnum
  std::uint32_t (*Get)(const TStoredRecords&);
  void (*Set)(TStoredRecords&, std::uint32_t);
};

const std::vector<TSettingsField>& SettingsFields();

// "settings", "dcc" or "security".
std::string_view RecordName(TRecordKind aRecord);
// "settings.DefaultSpeedSteps".
std::string QualifiedName(const TSettingsField& aField);

// The field named aName, with or without its record prefix, any letter case; null when none is.
const TSettingsField* FindField(std::string_view aName);

// The value text for aText, or the reason it is not one: a number in range (decimal or 0x hex), for
// Booleans true/false/1/0/on/off/yes/no, for an enumeration one of its names or its ordinal.
std::optional<std::uint32_t> ParseFieldValue(const TSettingsField& aField, std::string_view aText,
                                             std::string& aReason);

// The value as text: enumeration names (or the ordinal when the program does not name it), true/false,
// decimal numbers.
std::string FieldValueText(const TSettingsField& aField, std::uint32_t aValue);

// The allowed values of aField in words, for messages and help.
std::string AllowedValues(const TSettingsField& aField);

}  // namespace cli
