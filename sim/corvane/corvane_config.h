#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/corvane/sector_table.h"
#include "station/config_types.h"

namespace sim {

// The mode byte of the identification reply. Any other value may be set to see how the PC side
// takes it; the Corvane then answers the identification only.
enum class TCorvaneMode : std::uint8_t { cmUnknown = 0, cmBootLoader = 1, cmProgram = 2 };

// Device time the Corvane spends. The demo's timing is about 1 ms per report and 4 ms per frame.
struct TLatencies {
  // From a command report's arrival until the Corvane handles it.
  std::chrono::microseconds UsbReport{0};
  // One frame on the XBus, either way.
  std::chrono::microseconds XBusFrame{0};
  // The bootloader: erasing one sector, writing one chunk. The answer comes after that time, and
  // the reports behind wait for it.
  std::chrono::microseconds SectorErase{0};
  std::chrono::microseconds FlashWrite{0};
  // After a reset or start has been answered: the Corvane takes no report for this long.
  std::chrono::microseconds Restart{0};
  // One frame on the radio network to or from a wireless handheld.
  std::chrono::microseconds RadioFrame{0};
};

// Everything the Corvane holds at power-up.
struct TCorvaneConfig {
  static constexpr std::uint8_t kDefaultClearFirmwareValidCode = 0xCF;

  TCorvaneMode Mode = TCorvaneMode::cmProgram;
  bool FirmwareValid = true;
  std::uint32_t BootloaderVersion = 12;
  std::uint32_t FirmwareVersion = 140;
  // The identification reply has room for 24 characters of both texts together: a longer
  // description is cut first, then the manufacturer.
  std::u16string Manufacturer = u"Varlow";
  std::u16string Description = u"Corvane";
  std::vector<TSectorDescription> Sectors = TSectorTable::DefaultLayout();
  // Laid over the sectors' power-up contents (blank, or an earlier firmware).
  std::vector<TMemoryContents> Memory;
  // The one byte (not 0) with which a reset clears the firmware-valid mark; a reset with any other
  // byte but 0 is refused.
  std::uint8_t ClearFirmwareValidCode = kDefaultClearFirmwareValidCode;

  std::uint32_t AutoInformFlags = 0x00000001;
  std::uint32_t SerialNumber = 104729;
  station::TEEPromSettings Settings = DefaultSettings();
  station::TEEPromSecurity Security = DefaultSecurity();
  station::TEEPromDCCSettings DCCSettings = DefaultDCCSettings();

  station::TSystemStateData SystemState = DefaultSystemState();
  station::TRailComData RailCom = DefaultRailCom();
  // Network addresses of the registered wireless children; at most 16 are reported.
  std::vector<std::uint16_t> NetworkChildren{0x0001, 0x0002};
  station::TWirelessModuleVersion WirelessModule = DefaultWirelessModule();
  // Input bits of the RM-bus feedback modules, indexed by module address; a group is 8 modules.
  std::array<std::uint8_t, 256> RMBusModules = DefaultRMBusModules();

  TLatencies Latencies;
  // Every command report is kept for Exchanges(), for the tests, benches and tools that look back at
  // them. The demo window, which may stand in for the device through many updates in one session,
  // keeps none, so that its memory does not grow with every exchange.
  bool KeepExchanges = true;

  static station::TEEPromSettings DefaultSettings();
  static station::TEEPromSecurity DefaultSecurity();
  static station::TEEPromDCCSettings DefaultDCCSettings();
  static station::TSystemStateData DefaultSystemState();
  static station::TRailComData DefaultRailCom();
  static station::TWirelessModuleVersion DefaultWirelessModule();
  static std::array<std::uint8_t, 256> DefaultRMBusModules();
};

}  // namespace sim
