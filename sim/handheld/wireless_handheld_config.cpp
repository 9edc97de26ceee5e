/*
 * Supplies the default test readings and the patterned memory contents with which a handheld
 * starts unless its configuration sets others.
 */
#include "sim/handheld/wireless_handheld_config.h"

namespace sim {

station::TTestState TWirelessHandheldConfig::DefaultTestState() {
  station::TTestState state;
  state.ADC_PositionValue = 0x0200;
  state.ADC_BatteryValue = 0x0311;
  state.NumberButtonState = 0x0000;
  state.FunctionButtonState = 0x00;
  state.Position = 64;
  state.LQI = 0xE4;
  state.RSSI = 0xB8;
  return state;
}

std::vector<std::uint8_t> TWirelessHandheldConfig::SampleFlash() {
  std::vector<std::uint8_t> flash(0x19000, 0xFF);
  // The first four bytes come out as 0, 13, 26 and 39, not blank, so the firmware counts as valid.
  for (std::size_t i = 0; i < 0x2000; ++i)
    flash[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  for (std::size_t i = 0x18000; i < flash.size(); ++i)
    flash[i] = static_cast<std::uint8_t>(i ^ 0xA5);
  return flash;
}

std::vector<std::uint8_t> TWirelessHandheldConfig::SampleEEProm() {
  std::vector<std::uint8_t> eeprom(512);
  // The cast keeps the low byte, so the pattern repeats after 256 bytes.
  for (std::size_t i = 0; i < eeprom.size(); ++i)
    eeprom[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return eeprom;
}

}  // namespace sim
