#pragma once

// Everything the command line can say, filled by CLI11 (see command_line.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct TOptions {
  // ---- Global ----
  std::string DevicePath;
  std::string SerialNumber;
  bool Simulate = false;
  std::string SimTavikVersion = "0103";  // hexadecimal
  std::string SimMode = "program";       // program | bootloader
  bool SimNoTavik = false;
  bool SimHardwareTiming = false;
  std::string SimDumpTavik;    // file for the simulated Tavik's flash at the end (hidden)
  std::string SimDumpStation;  // file for the simulated station's flash at the end (hidden)
  std::string SimTimeline;     // file for how the simulated devices spent their time (hidden)
  std::string SimLockFile;     // lock file shared with other programs simulating the same Corvane (hidden)
  std::string SimStateFolder;  // keeps the simulated devices from run to run
  bool Json = false;
  int Verbose = 0;
  bool Quiet = false;
  bool DryRun = false;
  std::string TraceFile;
  bool Force = false;  // --trace may overwrite an existing file

  // ---- The chosen command, e.g. "tavik update" ----
  std::string Command;

  // ---- Command arguments ----
  std::vector<std::string> Fields;  // settings get FIELD..., settings set FIELD=VALUE...
  bool SameVersion = false;
  bool FirmwareOnly = false;
  std::string FirmwareFile;
  std::string FirmwareVersion;  // X.YZ
  std::string Texts = "DEU_ENG_FRA_IT";
  std::string HexFile;
  bool NoVerify = false;
  bool StartAfterFlash = false;
  bool ClearValid = false;
  std::string HandheldAddress;
  std::string OutputFile;  // handheld eeprom --output
};

// -1 quiet, 0 normal, 1 and more with -v.
inline int Verbosity(const TOptions& aOptions) {
  return aOptions.Quiet ? -1 : aOptions.Verbose;
}

}  // namespace cli
