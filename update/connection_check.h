#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messages/messages.h"

namespace station {
class TDevice;
enum class TDeviceMode : std::uint8_t;
}  // namespace station
namespace usb {
class THidUsb;
}

namespace update {

inline constexpr std::uint16_t kCorvaneVendorID = 0x16D0;
inline constexpr std::uint16_t kCorvaneProductID = 0x05C2;
// Older station firmware cannot relay the Tavik's boot loader.
inline constexpr std::uint32_t kOldestUsableStationFirmware = 135;

// Sets a link component up to look for Corvanes only.
void ConfigureForCorvanes(usb::THidUsb& aSearchUSB);

// How the check before an update ended. Every result but crReady stops the update before anything is
// sent to the Tavik.
enum class TConnectionResult {
  crReady,
  crNoCorvane,
  crMoreThanOneCorvane,
  crStationFirmwareOutdated,
  crAutoInformNotRead,
  crAutoInformNotSet,
  crNoTavik,
  // The one Corvane attached is held by another program (another wizard, the service tool).
  crCorvaneInUse,
  // Corvanes are listed but none of them could be opened: as a rule the user lacks the access rights.
  crCorvaneNotAccessible,
};

// The message the user reads for aResult (crReady has none and gives miNoCorvane).
messages::TMessageId ConnectionResultMessage(TConnectionResult aResult);

// The mode as the log and the tool name it ("program", "bootloader"), not as a number support would
// have to look up.
std::string ModeName(station::TDeviceMode aMode);

struct TConnectionCheckOptions {
  // Pause before each device is opened; gives a freshly plugged station time to settle.
  std::uint32_t EnumerationPauseMs = 100;
};

struct TConnectionCheck {
  TConnectionResult Result = TConnectionResult::crNoCorvane;
  // The station behind aSearchUSB once exactly one Corvane was opened, whatever the later steps gave.
  std::unique_ptr<station::TDevice> Device;
};

// The check before an update: exactly one Corvane, in program mode with valid and current firmware,
// its auto-inform flags read and the Tavik flag (8) set, and a Tavik that answers on the feedback
// socket either in its firmware (leaving test mode) or in its boot loader. Leaves aSearchUSB open on
// the one Corvane when it found exactly one, closed otherwise.
TConnectionCheck CheckConnection(usb::THidUsb& aSearchUSB, const TConnectionCheckOptions& aOptions);

// The identified station's firmware: valid, current enough to relay the Tavik's boot loader, and
// running (not the station's own boot loader). crReady or crStationFirmwareOutdated.
TConnectionResult CheckStationFirmware(const station::TDevice& aDevice);

// The steps of the check after the one Corvane was chosen and opened: identification, firmware,
// auto-inform flags and the Tavik.
TConnectionResult CheckOpenedCorvane(station::TDevice& aDevice);

}  // namespace update
