// The service commands of a wireless handheld's running firmware: its MAC address and the test
// functions (test mode, version, display symbols, EEPROM window, input state, display settings).
#include <algorithm>
#include <array>

#include "station/byte_order.h"
#include "station/device.h"
#include "station/handheld_exchange.h"
#include "station/handheld_protocol.h"

namespace station {
namespace {

using handheld::AnswerEquals;
using handheld::Ask;

// Sends two bytes; True when the handheld echoes both.
bool EchoCommand(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand, std::uint8_t aFirst,
                 std::uint8_t aSecond) {
  const std::array<std::uint8_t, 2> payload{aFirst, aSecond};
  return AnswerEquals(Ask(aDevice, aNetworkAddress, aCommand, payload, handheld::kCommandTimeoutMs), payload);
}

// Asks without payload for a record of exactly its wire size; the record is left alone otherwise.
template <typename TRecord>
bool ReadRecord(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand, TRecord& aRecord) {
  // The && keeps Decode away from a missing answer, so a failed exchange and a rejected record
  // both come back as false.
  const auto answer = Ask(aDevice, aNetworkAddress, aCommand, {}, handheld::kCommandTimeoutMs);
  return answer && Decode(answer->View(), aRecord);
}

// Gives flags one fixed form in the payload, 1 or 0, which the handheld's echo is then compared
// with.
std::uint8_t AsByte(bool aValue) {
  return aValue ? 1 : 0;
}

}  // namespace

// The size check comes before the value is read, so MACAddr keeps its old value after false. The
// low byte comes first: the bytes 34 12 (hex) give 0x1234.
bool TDevice::TVA_ReadMACAddr(std::uint16_t NetworkAddress, std::uint16_t& MACAddr) {
  const auto answer = Ask(*this, NetworkAddress, handheld::kReadMACAddr, {}, handheld::kMACAddrTimeoutMs);
  if (!answer || answer->Size != 2) return false;
  MACAddr = GetLE16(answer->View(), 0);
  return true;
}

// False does not prove that the handheld kept its old address: the command may have arrived and
// just its echo been lost or different. Reading the address back settles it.
bool TDevice::TVA_WriteMACAddr(std::uint16_t NetworkAddress, std::uint16_t MACAddr) {
  std::array<std::uint8_t, 2> payload{};
  PutLE16(payload, 0, MACAddr);
  return AnswerEquals(
      Ask(*this, NetworkAddress, handheld::kWriteMACAddr, payload, handheld::kMACAddrTimeoutMs), payload);
}

// The flag goes first and the mask second. The mask is sent as given, also when EnableTestMode is
// false.
bool TDevice::TVA_TestMode(std::uint16_t NetworkAddress, bool EnableTestMode, std::uint8_t DisplayMask) {
  return EchoCommand(*this, NetworkAddress, handheld::kTestMode, AsByte(EnableTestMode), DisplayMask);
}

// Here the flag is the second byte, behind the index, the reverse of TVA_TestMode's order.
bool TDevice::TVA_TestSymbol(std::uint16_t NetworkAddress, std::uint8_t SymbolIndex, bool SymbolState) {
  return EchoCommand(*this, NetworkAddress, handheld::kTestSymbol, SymbolIndex, AsByte(SymbolState));
}

bool TDevice::TVA_TestSymbols(std::uint16_t NetworkAddress, std::uint8_t GroupIndex,
                              std::uint8_t GroupState) {
  return EchoCommand(*this, NetworkAddress, handheld::kTestSymbols, GroupIndex, GroupState);
}

// The echo cannot reveal swapped arguments: the handheld would return the swapped pair and the
// call would succeed. The order brightness, then contrast has to be right here.
bool TDevice::TVA_TestBrightnessContrast(std::uint16_t NetworkAddress, std::uint8_t Brightness,
                                         std::uint8_t Contrast) {
  return EchoCommand(*this, NetworkAddress, handheld::kTestBrightnessContrast, Brightness, Contrast);
}

bool TDevice::TVA_TestVersion(std::uint16_t NetworkAddress, TTestVersion& TestVersion) {
  return ReadRecord(*this, NetworkAddress, handheld::kTestVersion, TestVersion);
}

// A caller that polls with one TestState must look at the result, because after false the record
// still holds the earlier reading.
bool TDevice::TVA_TestState(std::uint16_t NetworkAddress, TTestState& TestState) {
  return ReadRecord(*this, NetworkAddress, handheld::kTestState, TestState);
}

// The request carries just the offset, so the handheld sends a whole window whatever the size of
// ReadData. Returns the number of bytes copied, or -1 with ReadData untouched.
int TDevice::TVA_TestReadEEProm(std::uint16_t NetworkAddress, std::uint16_t Offset,
                                std::span<std::uint8_t> ReadData) {
  std::array<std::uint8_t, handheld::kEEPromOffsetSize> payload{};
  PutLE16(payload, 0, Offset);
  const auto answer =
      Ask(*this, NetworkAddress, handheld::kTestReadEEProm, payload, handheld::kCommandTimeoutMs);
  // The echoed offset ties the data to this request. Without that comparison, a late answer for
  // another offset would pass, since its size is the same.
  if (!answer || answer->Size != handheld::kEEPromOffsetSize + handheld::kEEPromWindow ||
      GetLE16(answer->View(), 0) != Offset) {
    return -1;
  }
  // A smaller ReadData gets the front of the window, a larger one is filled just up to the
  // window's size, and an empty one gives 0, which is not a failure.
  const std::size_t count = std::min(handheld::kEEPromWindow, ReadData.size());
  std::copy_n(answer->Bytes.begin() + handheld::kEEPromOffsetSize, count, ReadData.begin());
  return static_cast<int>(count);
}

// Writes at most one window and returns how many bytes that was, so a caller with more data goes
// on at Offset plus the result. -1 means no matching echo came, not that the EEPROM is unchanged.
int TDevice::TVA_TestWriteEEProm(std::uint16_t NetworkAddress, std::uint16_t Offset,
                                 std::span<const std::uint8_t> WriteData) {
  const std::size_t count = std::min(handheld::kEEPromWindow, WriteData.size());
  std::array<std::uint8_t, handheld::kEEPromOffsetSize + handheld::kEEPromWindow> payload{};
  PutLE16(payload, 0, Offset);
  std::copy_n(WriteData.begin(), count, payload.begin() + handheld::kEEPromOffsetSize);
  // Cuts the payload behind the caller's last byte. Sending the whole array would pass its zero
  // filling off as data to write. With empty WriteData the offset goes out alone, and a matching
  // echo gives 0.
  const std::span<const std::uint8_t> sent{payload.data(), handheld::kEEPromOffsetSize + count};
  const auto answer =
      Ask(*this, NetworkAddress, handheld::kTestWriteEEProm, sent, handheld::kCommandTimeoutMs);
  return AnswerEquals(answer, sent) ? static_cast<int>(count) : -1;
}

}  // namespace station
