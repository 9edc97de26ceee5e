/*
 * Builds the CLI11 grammar of the program and turns the parsed result into a function to call.
 * DeclareCommandLine binds options to the fields of one TOptions, so parsing fills that object.
 * ChosenCommand then follows the chosen subcommands down from the application, joins their names
 * with spaces and looks the result up in a table. The two halves meet only in those strings: a
 * subcommand that is declared but has no entry under the same words parses without complaint and
 * yields a null function.
 */
#include "cli/command_line.h"

#include <map>

#include "cli/commands.h"

namespace cli {
namespace {

// The keys are the subcommand names from the outermost inwards, joined by one space, exactly as
// ChosenCommand builds them. Renaming a subcommand in DeclareCommandLine therefore means renaming
// its key here as well. The map is built at the first call and lives until the program ends.
const std::map<std::string, TCommandFunction>& CommandTable() {
  static const std::map<std::string, TCommandFunction> kTable{
      {"list", RunList},
      {"info", RunInfo},
      {"settings get", RunSettingsGet},
      {"settings set", RunSettingsSet},
      {"tavik info", RunTavikInfo},
      {"tavik update", RunTavikUpdate},
      {"station flash", RunStationFlash},
      {"station verify", RunStationVerify},
      {"station erase", RunStationErase},
      {"station start", RunStationStart},
      {"station reset", RunStationReset},
      {"handheld list", RunHandheldList},
      {"handheld info", RunHandheldInfo},
      {"handheld flash", RunHandheldFlash},
      {"handheld verify", RunHandheldVerify},
      {"handheld eeprom", RunHandheldEEProm},
  };
  return kTable;
}

// Sixteen characters hold the longest names, 15 letters and underscores plus the terminating zero;
// a longer name would not compile.
const char kTextSets[][16] = {"DEU_ENG_FRA_IT",  "CES_MAG_POL_SLO", "DAE_SKA_SVE_ENG",
                              "ENG_ITA_POL_RUS", "NED_ENG_DEU_FRA", "NED_ESP_POR_ENG"};

// A group does nothing itself, so exactly one subcommand is demanded: "corvane tavik" alone is a
// parse error and never reaches ChosenCommand. The returned pointer belongs to aApp.
CLI::App* Group(CLI::App& aApp, const std::string& aName, const std::string& aDescription) {
  CLI::App* group = aApp.add_subcommand(aName, aDescription);
  group->require_subcommand(1);
  return group;
}

// The file's existence is checked while parsing, so a mistyped path fails before a device is
// opened. Its contents are read only by the command.
void AddHexFile(CLI::App* aCommand, TOptions& aOptions) {
  aCommand->add_option("FILE", aOptions.HexFile, "Intel HEX file")->required()->check(CLI::ExistingFile);
}

// The address is kept as text here; the handheld commands parse it themselves and report a bad one
// as their own error.
void AddAddress(CLI::App* aCommand, TOptions& aOptions) {
  aCommand->add_option("ADDR", aOptions.HandheldAddress, "the handheld's network address (decimal or 0x hex)")
      ->required();
}

}  // namespace

// The options keep references to the fields of aOptions, so that object must still exist, at the
// same place, when aApp parses.
void DeclareCommandLine(CLI::App& aApp, TOptions& aOptions) {
  // Lets options of the application stand after a subcommand, as in "corvane tavik info --json".
  // Subcommands inherit this setting when they are created, so it has to come before the first
  // add_subcommand.
  aApp.fallthrough();
  // No subcommand at all is accepted here; ChosenCommand then returns null and the caller decides
  // what to do.
  aApp.require_subcommand(0, 1);
  CLI::Option* device =
      aApp.add_option("--device", aOptions.DevicePath, "use the Corvane at this device path");
  // One way of choosing the Corvane: with both, one of them would be ignored without a word.
  aApp.add_option("--serial", aOptions.SerialNumber, "use the Corvane with this USB serial number")
      ->excludes(device);
  CLI::Option* simulate = aApp.add_flag(
      "--simulate", aOptions.Simulate,
      "run against the built-in simulated Corvane (a Tavik V1.03 on its feedback socket and two wireless "
      "handhelds, 1 in its firmware and 2 in its boot loader)");
  // The simulator's options without --simulate would be ignored while a real device is written.
  aApp.add_option("--sim-tavik-version", aOptions.SimTavikVersion,
                  "with --simulate: the simulated Tavik's software version, hexadecimal (default 0103)")
      ->needs(simulate);
  aApp.add_option("--sim-mode", aOptions.SimMode, "with --simulate: the station's mode (default program)")
      ->check(CLI::IsMember({"program", "bootloader"}))
      ->needs(simulate);
  aApp.add_flag("--sim-no-tavik", aOptions.SimNoTavik, "with --simulate: nothing on the feedback socket")
      ->needs(simulate);
  aApp.add_flag(
          "--sim-hardware-timing", aOptions.SimHardwareTiming,
          "with --simulate: answer as slowly as the real devices (1 ms per report, 4 ms per XBus frame)")
      ->needs(simulate);
  // An empty group name hides an option from the help text while it still parses.
  aApp.add_option("--sim-dump-tavik", aOptions.SimDumpTavik)->group("")->needs(simulate);
  aApp.add_option("--sim-dump-station", aOptions.SimDumpStation)->group("")->needs(simulate);
  aApp.add_option("--sim-timeline", aOptions.SimTimeline)->group("")->needs(simulate);
  // Two programs simulating the same Corvane find each other through this file, as the window's demo
  // does through its own: the second finds the Corvane in use.
  aApp.add_option("--sim-lock", aOptions.SimLockFile)->group("")->needs(simulate);
  aApp.add_option("--sim-state", aOptions.SimStateFolder,
                  "with --simulate: keep the simulated devices in this folder from run to run (made when "
                  "missing; what it holds overrides --sim-tavik-version and --sim-mode)")
      ->type_name("DIR")
      ->needs(simulate);
  aApp.add_flag("--json", aOptions.Json,
                "JSON Lines on stdout: progress events and exactly one final result or error object");
  aApp.add_flag("-v,--verbose", aOptions.Verbose, "more detail; -vvv traces every report in hex");
  aApp.add_flag("-q,--quiet", aOptions.Quiet, "only errors");
  aApp.add_flag("--dry-run", aOptions.DryRun,
                "do every reading step of a writing command, never boot mode, erase or write");
  CLI::Option* trace = aApp.add_option("--trace", aOptions.TraceFile,
                                       "write every report to a USB capture file (pcap) for Wireshark");
  aApp.add_flag("--force", aOptions.Force, "with --trace: overwrite an existing capture file")->needs(trace);

  aApp.add_subcommand("list", "list every attached Corvane and what sits behind it");
  aApp.add_subcommand("info", "identification, sector table and every record of the Corvane");

  CLI::App* settings = Group(aApp, "settings", "the station's stored settings");
  // Both settings commands fill the same Fields list, with plain names for "get" and with
  // FIELD=VALUE texts for "set". They cannot mix, because a group accepts only one subcommand.
  settings->add_subcommand("get", "show settings fields (all when none is named)")
      ->add_option("FIELD", aOptions.Fields, "e.g. settings.DefaultSpeedSteps or dcc.ProgramPackageCount");
  settings->add_subcommand("set", "change settings fields; every value is checked before anything is written")
      ->add_option("FIELD=VALUE", aOptions.Fields, "e.g. EnableRailCom=true")
      ->required();

  CLI::App* tavik = Group(aApp, "tavik", "the Tavik on the Corvane's feedback socket");
  tavik->add_subcommand("info", "the Tavik's software version");
  CLI::App* update = tavik->add_subcommand("update", "update the Tavik's firmware and display texts");
  update->add_flag("--same-version", aOptions.SameVersion,
                   "write the firmware even when the versions are equal");
  update->add_flag("--firmware-only", aOptions.FirmwareOnly,
                   "write the firmware only, not the display texts");
  CLI::Option* firmware = update
                              ->add_option("--firmware", aOptions.FirmwareFile,
                                           "write this Intel HEX firmware instead of the carried one")
                              ->check(CLI::ExistingFile);
  CLI::Option* version = update->add_option("--firmware-version", aOptions.FirmwareVersion,
                                            "the version of the --firmware file, X.YZ (e.g. 1.05)");
  // Each of the two options demands the other, so neither a file without its version nor a version
  // without its file gets past the parser.
  firmware->needs(version);
  version->needs(firmware);
  // The character arrays are turned into strings so that the check compares text; a name must
  // match one of the sets exactly, including its case.
  update->add_option("--texts", aOptions.Texts, "the display-text set to write (default DEU_ENG_FRA_IT)")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kTextSets), std::end(kTextSets))));

  CLI::App* station = Group(aApp, "station", "the Corvane's own firmware, through its bootloader");
  CLI::App* flash = station->add_subcommand("flash", "write a firmware file, then verify it");
  AddHexFile(flash, aOptions);
  flash->add_flag("--no-verify", aOptions.NoVerify, "skip the verification after writing");
  flash->add_flag("--start", aOptions.StartAfterFlash,
                  "start the new firmware once it is written and verified");
  AddHexFile(station->add_subcommand("verify", "compare the station's flash with a firmware file"), aOptions);
  station->add_subcommand("erase", "erase every flash sector");
  station->add_subcommand("start", "leave the bootloader and start the firmware");
  station->add_subcommand("reset", "reset the station")
      ->add_flag("--clear-valid", aOptions.ClearValid,
                 "clear the firmware-valid mark, so that the station comes up in its bootloader");

  CLI::App* handheld = Group(aApp, "handheld", "wireless handhelds, through the Corvane's radio");
  handheld->add_subcommand("list", "the station's wireless handhelds and what they run");
  AddAddress(handheld->add_subcommand("info", "a handheld's versions and state"), aOptions);
  CLI::App* handheldFlash =
      handheld->add_subcommand("flash", "write a firmware file into a handheld's boot loader");
  // Positional arguments are filled in the order of their declaration: "handheld flash 2 new.hex"
  // gives the address "2" and the file "new.hex". Swapping these two calls would swap the
  // arguments.
  AddAddress(handheldFlash, aOptions);
  AddHexFile(handheldFlash, aOptions);
  handheldFlash->add_flag("--no-verify", aOptions.NoVerify, "skip the verification after writing");
  CLI::App* handheldVerify =
      handheld->add_subcommand("verify", "compare a handheld's flash with a firmware file");
  AddAddress(handheldVerify, aOptions);
  AddHexFile(handheldVerify, aOptions);
  CLI::App* eeprom = handheld->add_subcommand("eeprom", "read a handheld's EEPROM");
  AddAddress(eeprom, aOptions);
  eeprom->add_option("-o,--output", aOptions.OutputFile,
                     "write the bytes to this file instead of showing them");
}

// For "corvane tavik update" the name grows from "" to "tavik" to "tavik update", and the table
// then gives RunTavikUpdate. Call it after parsing; before that no subcommand counts as chosen.
TCommandFunction ChosenCommand(const CLI::App& aApp, std::string& aName) {
  aName.clear();
  const CLI::App* level = &aApp;
  while (true) {
    // Without an argument this gives the subcommands met while parsing, not all the declared ones.
    // Taking the first loses nothing, because no level accepts more than one.
    const auto chosen = level->get_subcommands();
    if (chosen.empty()) break;
    level = chosen.front();
    aName += (aName.empty() ? "" : " ") + level->get_name();
  }
  const auto found = CommandTable().find(aName);
  // Null also results when no subcommand was chosen, since the empty name is not a key; aName is
  // then empty.
  return found == CommandTable().end() ? nullptr : found->second;
}

}  // namespace cli
