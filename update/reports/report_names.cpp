/*
 * Maps header bytes to fixed names through a single switch; ReportText uses the result as the name
 * column of a trace line.
 */
#include "update/reports/report_names.h"

namespace reports {

// The views returned point at string literals, so they stay valid for the whole run and callers
// need not copy them.
std::string_view ReportName(std::uint8_t aHeader) {
  switch (aHeader) {
    case 0x01:
      return "Identify";
    case 0x02:
      return "Reset";
    case 0x03:
      return "WirelessRequest";
    case 0x04:
      return "WirelessAcknowledge";
    case 0x05:
      return "WirelessAnswer";
    case 0x06:
      return "WirelessCompletion";
    case 0x10:
      return "ReadSerialNumber";
    case 0x11:
      return "WriteSerialNumber";
    case 0x12:
      return "ReadSettings";
    case 0x13:
      return "WriteSettings";
    case 0x14:
      return "ReadSecurity";
    case 0x15:
      return "WriteSecurity";
    case 0x16:
      return "ReadDCCSettings";
    case 0x17:
      return "WriteDCCSettings";
    // At 24 characters this is the longest name, and it just fills the column ReportText pads to;
    // a longer one would push that line's bytes out of alignment.
    case 0x20:
      return "GetWirelessModuleVersion";
    case 0x41:
      return "TavikTunnel";
    case 0x50:
      return "SetAutoInformFlags";
    case 0x51:
      return "GetAutoInformFlags";
    case 0x80:
      return "RMBusData";
    case 0x81:
      return "RMBusGetData";
    case 0x82:
      return "RMBusProgramModule";
    case 0x84:
      return "SystemState";
    case 0x85:
      return "SystemStateRequest";
    case 0x86:
      return "NetworkChildren";
    case 0x87:
      return "NetworkChildrenRequest";
    case 0x88:
      return "RailCom";
    case 0x89:
      return "RailComRequest";
    case 0xF8:
      return "SectorInfo";
    case 0xF9:
      return "SectorErase";
    case 0xFA:
      return "ReadData";
    case 0xFB:
      return "WriteData";
    case 0xFC:
      return "Start";
    case 0xFD:
      return "FinishProgram";
    // Also the answer for 0x00, which ReportText passes for a report too short to have a header
    // byte.
    default:
      return "?";
  }
}

}  // namespace reports
