/*
 * Describes each stored setting as a table row with its record, name, type and accessors, and
 * converts between setting values and text. Callers find a row with FindField, turn user text into
 * a number with ParseFieldValue and hand that number to the row's Set; Get and FieldValueText go
 * the other way. Values travel as 32-bit numbers whatever the member's real type, so range checks
 * belong to the parsing step and are not repeated by Set.
 */
#include "cli/settings_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cli {
namespace {

using station::TKeyStopMode;
using station::TProgrammingType;
using station::TSpeedSteps;
using station::TWirelessLostMode;

// The sizes are compared first because this form of std::equal takes no end for the right side and
// would read past a shorter one.
bool SameText(std::string_view aLeft, std::string_view aRight) {
  return aLeft.size() == aRight.size() &&
         std::equal(aLeft.begin(), aLeft.end(), aRight.begin(), [](char a, char b) {
           // tolower is undefined for negative values, which a plain char can hold for non-ASCII
           // bytes, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Reads decimal or 0x-prefixed hex: "0x10" gives 16, while "010" is decimal 10. Signs and spaces
// are refused, as from_chars does not accept them for an unsigned type. A bare "0x" is too short
// to count as a prefix and fails as a decimal number at the x.
std::optional<std::uint32_t> ParseNumber(std::string_view aText) {
  int base = 10;
  if (aText.size() > 2 && aText[0] == '0' && (aText[1] == 'x' || aText[1] == 'X')) {
    base = 16;
    aText.remove_prefix(2);
  }
  // Ten characters suffice for 4294967295. The limit applies after the prefix is removed and
  // counts leading zeros too.
  if (aText.empty() || aText.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value, base);
  // The end check refuses trailing text, so "12a" does not pass as 12. Ten digits can exceed 32
  // bits, so the range is tested on the 64-bit value before narrowing.
  if (error != std::errc() || end != aText.data() + aText.size() || value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Builds one table row. The member's name is also the field's public name, so renaming a member
// changes the JSON key and the name users type. The lambdas capture nothing and so convert to
// plain function pointers. The setter casts without a range check, and record and kind must be
// kept in step by hand, since a mismatch still compiles.
#define CLI_FIELD(record, member, kind, type, ...)                                           \
  TSettingsField {                                                                           \
    TRecordKind::kind, #member, TFieldType::type, {__VA_ARGS__},                             \
        [](const TStoredRecords& r) { return static_cast<std::uint32_t>(r.record.member); }, \
        [](TStoredRecords& r, std::uint32_t v) {                                             \
          r.record.member = static_cast<decltype(r.record.member)>(v);                       \
        }                                                                                    \
  }

}  // namespace

const std::vector<TSettingsField>& SettingsFields() {
  // Built on the first call and never changed, so the pointers FindField returns stay valid.
  // Enumeration names must stand in ordinal order, because the position is the stored value:
  // "ss14" is 0 and "ss128" is 2. The row order is also the order of the keys in RecordJson.
  static const std::vector<TSettingsField> kFields{
      CLI_FIELD(Settings, DefaultSpeedSteps, rkSettings, ftEnum, "ss14", "ss28", "ss128"),
      CLI_FIELD(Settings, EnableRailCom, rkSettings, ftBool),
      CLI_FIELD(Settings, EnableBitModifyOnLongAddress, rkSettings, ftBool),
      CLI_FIELD(Settings, KeyStopMode, rkSettings, ftEnum, "ksmTrackPowerToggle", "ksmEmergencyStopToggle"),
      CLI_FIELD(Settings, ProgrammingType, rkSettings, ftEnum, "ptNothing", "ptBitOnly", "ptByteOnly",
                "ptBoth"),
      CLI_FIELD(Settings, WirelessLostMode, rkSettings, ftEnum, "wlmTrackPowerOff", "wlmEmergencyStop",
                "wlmNothing"),
      CLI_FIELD(Settings, WirelessLostTime, rkSettings, ftUInt8),
      CLI_FIELD(Settings, ChannelCount, rkSettings, ftUInt8),
      CLI_FIELD(DCC, StartupResetPackageCount, rkDCC, ftUInt8),
      CLI_FIELD(DCC, ContinueResetPackageCount, rkDCC, ftUInt8),
      CLI_FIELD(DCC, ProgramPackageCount, rkDCC, ftUInt8),
      CLI_FIELD(DCC, BitVerifyToOne, rkDCC, ftBool),
      CLI_FIELD(DCC, ExternalSCDIncrement, rkDCC, ftUInt8),
      CLI_FIELD(DCC, InternalSCDIncrement, rkDCC, ftUInt8),
      CLI_FIELD(DCC, ExternalSCDLimit, rkDCC, ftUInt16),
      CLI_FIELD(DCC, InternalSCDLimit, rkDCC, ftUInt16),
      CLI_FIELD(DCC, ProgrammingSCDLimit, rkDCC, ftUInt16),
      CLI_FIELD(Security, MaxWorkingTemperature, rkSecurity, ftUInt16),
      CLI_FIELD(Security, CoolingTemperature, rkSecurity, ftUInt16),
      CLI_FIELD(Security, HighCurrentLimit, rkSecurity, ftUInt16),
      CLI_FIELD(Security, UseForProduction, rkSecurity, ftBool),
      CLI_FIELD(Security, Code, rkSecurity, ftUInt8),
  };
  return kFields;
}

std::string_view RecordName(TRecordKind aRecord) {
  // Without a default label, compilers can warn when a new record kind is not handled. The strings
  // are also the prefixes FindField accepts.
  switch (aRecord) {
    case TRecordKind::rkSettings:
      return "settings";
    case TRecordKind::rkDCC:
      return "dcc";
    case TRecordKind::rkSecurity:
      return "security";
  }
  return "?";
}

std::string QualifiedName(const TSettingsField& aField) {
  return std::string(RecordName(aField.Record)) + "." + std::string(aField.Name);
}

const TSettingsField* FindField(std::string_view aName) {
  for (const TSettingsField& field : SettingsFields()) {
    // Both "channelcount" and "Settings.ChannelCount" find the same row. Bare names are unique in
    // the table today; if two records shared one, the earlier row would win and the other would
    // need its prefix.
    if (SameText(aName, field.Name) || SameText(aName, QualifiedName(field))) return &field;
  }
  return nullptr;
}

std::optional<std::uint32_t> ParseFieldValue(const TSettingsField& aField, std::string_view aText,
                                             std::string& aReason) {
  // Each case returns as soon as the text fits and otherwise breaks out to the shared message at
  // the end. aReason is therefore written only on failure.
  switch (aField.Type) {
    case TFieldType::ftBool:
      for (std::string_view yes : {"true", "1", "on", "yes"}) {
        if (SameText(aText, yes)) return 1;
      }
      for (std::string_view no : {"false", "0", "off", "no"}) {
        if (SameText(aText, no)) return 0;
      }
      break;
    case TFieldType::ftEnum: {
      // Names are tried before ordinals. For DefaultSpeedSteps both "SS28" and "1" give 1, while
      // "3" is refused because only three names exist.
      for (std::size_t i = 0; i < aField.EnumNames.size(); ++i) {
        if (SameText(aText, aField.EnumNames[i])) return static_cast<std::uint32_t>(i);
      }
      const auto number = ParseNumber(aText);
      if (number && *number < aField.EnumNames.size()) return number;
      break;
    }
    case TFieldType::ftUInt8:
    case TFieldType::ftUInt16: {
      const std::uint32_t limit = aField.Type == TFieldType::ftUInt8 ? 0xFF : 0xFFFF;
      const auto number = ParseNumber(aText);
      if (number && *number <= limit) return number;
      break;
    }
  }
  // For that "3" the message reads: '3' is not a value of settings.DefaultSpeedSteps (one of ss14,
  // ss28, ss128).
  aReason = "'" + std::string(aText) + "' is not a value of " + QualifiedName(aField) + " (" +
            AllowedValues(aField) + ")";
  return std::nullopt;
}

std::string FieldValueText(const TSettingsField& aField, std::uint32_t aValue) {
  switch (aField.Type) {
    case TFieldType::ftBool:
      return aValue != 0 ? "true" : "false";
    case TFieldType::ftEnum:
      // A station may hold an ordinal beyond the named ones; it is shown as a number instead of
      // indexing past the list. ParseFieldValue does not accept such a number back.
      if (aValue < aField.EnumNames.size()) return std::string(aField.EnumNames[aValue]);
      return std::to_string(aValue);
    case TFieldType::ftUInt8:
    case TFieldType::ftUInt16:
      return std::to_string(aValue);
  }
  return std::to_string(aValue);
}

// These words must match the limits ParseFieldValue applies, since its error message quotes them.
std::string AllowedValues(const TSettingsField& aField) {
  switch (aField.Type) {
    case TFieldType::ftBool:
      return "true or false";
    case TFieldType::ftUInt8:
      return "0 to 255";
    case TFieldType::ftUInt16:
      return "0 to 65535";
    case TFieldType::ftEnum: {
      std::string names;
      for (std::string_view name : aField.EnumNames)
        names += (names.empty() ? "" : ", ") + std::string(name);
      return "one of " + names;
    }
  }
  return {};
}

}  // namespace cli
