/*
 * Supplies ready-made records for a TCorvaneConfig. The functions share no state and call none of
 * one another: they fill a local value with constants and return it, so a caller may change its
 * copy without affecting later calls.
 */
#include "sim/corvane/corvane_config.h"

#include <algorithm>
#include <string_view>

namespace sim {

station::TEEPromSettings TCorvaneConfig::DefaultSettings() {
  // Declared without braces, so a field not assigned below has only what the type's own
  // initialiser gives it.
  station::TEEPromSettings settings;
  settings.DefaultSpeedSteps = station::TSpeedSteps::ss128;
  settings.EnableRailCom = true;
  settings.EnableBitModifyOnLongAddress = false;
  settings.KeyStopMode = station::TKeyStopMode::ksmTrackPowerToggle;
  settings.ProgrammingType = station::TProgrammingType::ptBoth;
  settings.WirelessLostMode = station::TWirelessLostMode::wlmEmergencyStop;
  settings.WirelessLostTime = 5;
  settings.ChannelCount = 16;
  return settings;
}

station::TEEPromSecurity TCorvaneConfig::DefaultSecurity() {
  station::TEEPromSecurity security;
  security.MaxWorkingTemperature = 85;
  // Kept below the maximum working temperature, 70 against 85, so the two thresholds stay
  // distinct.
  security.CoolingTemperature = 70;
  security.HighCurrentLimit = 3000;
  security.UseForProduction = false;
  security.Code = 0x00;
  return security;
}

station::TEEPromDCCSettings TCorvaneConfig::DefaultDCCSettings() {
  station::TEEPromDCCSettings dcc;
  dcc.StartupResetPackageCount = 25;
  dcc.ContinueResetPackageCount = 6;
  dcc.ProgramPackageCount = 7;
  dcc.BitVerifyToOne = true;
  dcc.ExternalSCDIncrement = 4;
  dcc.InternalSCDIncrement = 2;
  dcc.ExternalSCDLimit = 2500;
  dcc.InternalSCDLimit = 3000;
  dcc.ProgrammingSCDLimit = 250;
  return dcc;
}

station::TSystemStateData TCorvaneConfig::DefaultSystemState() {
  station::TSystemStateData state;
  // Differs from the filtered value, 412 against 405, so mixing up the two fields shows in the
  // result.
  state.Current = 412;
  state.FilteredCurrent = 405;
  state.Temperature = 34;
  state.CentralState = 0x00;
  state.CentralStateEx = 0x00;
  state.LastXBusAddress = 0x01;
  state.LastRSSI = 0xC4;
  state.LastLQI = 0xF0;
  state.ActiveChannel = 15;
  state.LastNetworkAddress = 0x0001;
  return state;
}

station::TRailComData TCorvaneConfig::DefaultRailCom() {
  station::TRailComData railCom;
  railCom.State = 0x01;
  railCom.Address = 3;
  railCom.Temperature = 28;
  railCom.Speed = 42;
  return railCom;
}

station::TWirelessModuleVersion TCorvaneConfig::DefaultWirelessModule() {
  station::TWirelessModuleVersion module;
  // The two bytes differ, so reading them in the wrong order shows: 0x0105 would become 0x0501.
  module.Version = 0x0105;
  constexpr std::string_view kName = "Corvane Funkmodul 2.4 GHz";
  // Copies 25 characters without a terminating zero and without a bounds check; a longer text must
  // still fit in Name.
  std::copy(kName.begin(), kName.end(), module.Name.begin());
  return module;
}

std::array<std::uint8_t, 256> TCorvaneConfig::DefaultRMBusModules() {
  // The braces zero all 256 entries, so modules not set below, such as number 2, read as 0.
  std::array<std::uint8_t, 256> modules{};
  // A small layout with a few occupied blocks on the first modules.
  modules[0] = 0x05;
  modules[1] = 0x80;
  modules[3] = 0x11;
  return modules;
}

}  // namespace sim
