// corvane settings get|set: the station's stored records, read-modify-write.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupts.h"
#include "cli/records_json.h"

namespace cli {
namespace {

// Both commands call this right after opening the station and before they touch a record. True
// leaves aExitCode as it was; false means the failure is already reported and aExitCode holds the
// code the command must return. The test is for dmProgram alone, so a mode that is neither
// firmware nor bootloader is refused as well.
bool RequireProgram(const TCommandContext& aContext, const station::TDevice& aDevice, int& aExitCode) {
  if (aDevice.Mode() == station::TDeviceMode::dmProgram) return true;
  aExitCode =
      aContext.Out.Fail(aContext.Options.Command, ecFailed, "not-in-program-mode",
                        "The Corvane runs its bootloader, not its firmware; its settings can be read and "
                        "written only while its firmware runs ('corvane station start').",
                        {{"Mode", ModeName(aDevice.Mode())}});
  return false;
}

// Fills just the member of aRecords that belongs to aRecord; the other two keep what they had. A
// kind without a case falls through to false, the same answer as a failed read, so a new record
// kind needs a case here, one in WriteRecord and an entry in kRecords.
bool ReadRecord(station::TDevice& aDevice, TStoredRecords& aRecords, TRecordKind aRecord) {
  switch (aRecord) {
    case TRecordKind::rkSettings:
      return aDevice.CVN_ReadSettings(aRecords.Settings);
    case TRecordKind::rkDCC:
      return aDevice.CVN_ReadDCCSettings(aRecords.DCC);
    case TRecordKind::rkSecurity:
      return aDevice.CVN_ReadSecurity(aRecords.Security);
  }
  return false;
}

// Sends a whole record, never a single field. aRecords must therefore hold what the station
// delivered for this kind with the changes laid over it; a default-constructed record would
// overwrite the fields the user did not name.
bool WriteRecord(station::TDevice& aDevice, const TStoredRecords& aRecords, TRecordKind aRecord) {
  switch (aRecord) {
    case TRecordKind::rkSettings:
      return aDevice.CVN_WriteSettings(aRecords.Settings);
    case TRecordKind::rkDCC:
      return aDevice.CVN_WriteDCCSettings(aRecords.DCC);
    case TRecordKind::rkSecurity:
      return aDevice.CVN_WriteSecurity(aRecords.Security);
  }
  return false;
}

// The records that get reads, in this order. Set builds its own map instead, because it reads only
// the records its assignments belong to.
constexpr TRecordKind kRecords[] = {TRecordKind::rkSettings, TRecordKind::rkDCC, TRecordKind::rkSecurity};

int NotRead(const TCommandContext& aContext, TRecordKind aRecord) {
  return aContext.Out.Fail(
      aContext.Options.Command, ecFailed, "record-not-read",
      "The station did not deliver its " + std::string(RecordName(aRecord)) + " record.");
}

}  // namespace

int RunSettingsGet(const TCommandContext& aContext) {
  const TOptions& options = aContext.Options;
  // Names are resolved before the station is opened, so a misspelt one costs no connection. An
  // empty list is no error: it stays empty until the records are in and then means all fields.
  std::vector<const TSettingsField*> wanted;
  for (const std::string& name : options.Fields) {
    const TSettingsField* field = FindField(name);
    if (!field) {
      return aContext.Out.Fail(options.Command, ecUsage, "unknown-field",
                               "Unknown field '" + name + "'; 'corvane settings get' lists them all.");
    }
    wanted.push_back(field);
  }
  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  int code = ecSuccess;
  if (!RequireProgram(aContext, device, code)) return code;
  TStoredRecords records;
  // All three records are read even for a single field, so one missing record fails the whole
  // command. No value is printed until the last record has arrived.
  for (TRecordKind record : kRecords) {
    if (!ReadRecord(device, records, record)) return NotRead(aContext, record);
  }
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  if (wanted.empty()) {
    // The pointers are used after this loop has ended, so SettingsFields() has to refer to a
    // lasting table, not to a temporary one.
    for (const TSettingsField& field : SettingsFields())
      wanted.push_back(&field);
  }
  for (const TSettingsField* field : wanted) {
    const std::string text = FieldValueText(*field, field->Get(records));
    // A field asked for twice gives two text lines but one JSON key, as the second assignment
    // replaces the first with the same text.
    result[QualifiedName(*field)] = text;
    aContext.Out.Text(QualifiedName(*field) + "=" + text);
  }
  return aContext.Out.Result(options.Command, result);
}

int RunSettingsSet(const TCommandContext& aContext) {
  const TOptions& options = aContext.Options;
  // Every assignment is checked before the station is even opened: one bad value, nothing written.
  struct TAssignment {
    const TSettingsField* Field;
    // The number as Field->Set stores it and Field->Get returns it, not the text the user typed.
    std::uint32_t Value;
  };
  std::vector<TAssignment> assignments;
  for (const std::string& item : options.Fields) {
    // Only the first equals sign splits the item: "A=B=C" gives the name "A" and the value "B=C".
    // "A=" passes an empty value on, and ParseFieldValue decides about it.
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
      return aContext.Out.Fail(options.Command, ecUsage, "bad-assignment",
                               "'" + item + "' is not FIELD=VALUE.");
    }
    const TSettingsField* field = FindField(item.substr(0, equals));
    if (!field) {
      return aContext.Out.Fail(options.Command, ecUsage, "unknown-field",
                               "Unknown field '" + item.substr(0, equals) + "'; nothing was written.");
    }
    // Two values for one field: whichever was written last, the read-back would blame the station.
    for (const TAssignment& earlier : assignments) {
      // The table entries are compared, not the typed names, so two spellings that FindField
      // resolves to the same field still count as a repetition.
      if (earlier.Field == field) {
        return aContext.Out.Fail(
            options.Command, ecUsage, "repeated-field",
            "The field " + QualifiedName(*field) + " is given twice; nothing was written.");
      }
    }
    std::string reason;
    const auto value = ParseFieldValue(*field, item.substr(equals + 1), reason);
    if (!value) {
      return aContext.Out.Fail(options.Command, ecUsage, "bad-value", reason + "; nothing was written.",
                               {{"Field", QualifiedName(*field)}, {"Allowed", AllowedValues(*field)}});
    }
    assignments.push_back({field, *value});
  }
  // Unlike get, where an empty list means everything, set has nothing sensible to do without an
  // assignment.
  if (assignments.empty()) {
    return aContext.Out.Fail(options.Command, ecUsage, "no-assignment", "Give at least one FIELD=VALUE.");
  }

  TSession session;
  if (const int code = OpenCorvane(aContext, session)) return code;
  station::TDevice& device = *session.Device;
  int code = ecSuccess;
  if (!RequireProgram(aContext, device, code)) return code;
  TStoredRecords records;
  std::map<TRecordKind, bool> touched;
  // At this point only the keys matter: they name the records to read, once each however many
  // assignments share one. The map is ordered by record kind, so reading and writing follow that
  // order and not the command line.
  for (const TAssignment& assignment : assignments)
    touched[assignment.Field->Record] = false;
  for (const auto& [record, changed] : touched) {
    if (!ReadRecord(device, records, record)) return NotRead(aContext, record);
  }
  // A full copy taken before the first Set; comparing against it is what decides which records
  // need writing.
  const TStoredRecords before = records;
  nlohmann::ordered_json changes = nlohmann::ordered_json::object();
  for (const TAssignment& assignment : assignments) {
    // No field occurs twice, so the old value cannot come from an earlier assignment to the same
    // field. An assignment that changes nothing is still listed, with equal Old and New.
    const std::uint32_t old = assignment.Field->Get(records);
    assignment.Field->Set(records, assignment.Value);
    changes[QualifiedName(*assignment.Field)] = {
        {"Old", FieldValueText(*assignment.Field, old)},
        {"New", FieldValueText(*assignment.Field, assignment.Value)}};
  }
  // These three lines also add the kinds that had no assignment. Such a record was not read and is
  // the same in both copies, so it compares equal and stays false. If a field reads 3 and is set
  // to 3, its record is equal too: it is not sent, and the written list stays empty.
  touched[TRecordKind::rkSettings] = !(records.Settings == before.Settings);
  touched[TRecordKind::rkDCC] = !(records.DCC == before.DCC);
  touched[TRecordKind::rkSecurity] = !(records.Security == before.Security);
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  std::optional<TWritePhase> writing;
  // Held in an optional so that a dry run enters no write phase. Once entered, it lasts until the
  // function returns, which includes reading the records back.
  if (!options.DryRun) writing.emplace();
  for (const auto& [record, changed] : touched) {
    if (!changed) continue;
    // Records are sent one by one without rollback. If the second write fails, the first has
    // already gone out, and the error's Written list names it so that the user knows what may have
    // changed.
    if (!options.DryRun && !WriteRecord(device, records, record)) {
      return aContext.Out.Fail(options.Command, ecFailed, "record-not-written",
                               "The " + std::string(RecordName(record)) + " record could not be written.",
                               {{"Written", written}});
    }
    written.push_back(std::string(RecordName(record)));
  }
  // The station does not answer a write. Reading the records back is the only way to know that the
  // write arrived and the values were kept; its answer also comes only after the write was handled.
  if (!options.DryRun && !written.empty()) {
    TStoredRecords kept;
    for (const auto& [record, changed] : touched) {
      if (!changed) continue;
      // By now the record has been sent, so this failure gets an id of its own instead of going
      // through NotRead, which would suggest that nothing had happened yet.
      if (!ReadRecord(device, kept, record)) {
        return aContext.Out.Fail(options.Command, ecFailed, "record-not-read-back",
                                 "The " + std::string(RecordName(record)) +
                                     " record was sent but could not be read back; whether the station "
                                     "kept it is unknown.",
                                 {{"Written", written}});
      }
    }
    for (const TAssignment& assignment : assignments) {
      const std::uint32_t value = assignment.Field->Get(kept);
      if (value == assignment.Value) continue;
      return aContext.Out.Fail(options.Command, ecFailed, "value-not-kept",
                               "The station did not keep " + QualifiedName(*assignment.Field) +
                                   ": it reads " + FieldValueText(*assignment.Field, value) + ", not " +
                                   FieldValueText(*assignment.Field, assignment.Value) + ".",
                               {{"Field", QualifiedName(*assignment.Field)},
                                {"Read", FieldValueText(*assignment.Field, value)},
                                {"Written", written}});
    }
  }
  // The change lines come last because each failure above returns first; a set that failed does
  // not print its changes as if they were done.
  for (const auto& [name, change] : changes.items()) {
    aContext.Out.Text(name + ": " + change["Old"].get<std::string>() + " -> " +
                      change["New"].get<std::string>());
  }
  if (options.DryRun) aContext.Out.Text("Dry run: nothing was written.");
  // The list of records is the same in both cases, but the key tells a script whether they were
  // sent or would only have been.
  return aContext.Out.Result(options.Command, {{"DryRun", options.DryRun},
                                               {"Changes", changes},
                                               {options.DryRun ? "WouldWrite" : "Written", written}});
}

}  // namespace cli
