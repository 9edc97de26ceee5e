// The commands of a wireless handheld's boot loader: flash information, sector erase, check and
// emptiness, block write and read, reset and user-interface lock.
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

constexpr std::size_t kAddressSize = 4;
// What ErrorPage holds when no valid result came, in place of whatever the caller's variable held
// before.
constexpr std::uint8_t kNoErrorPage = 0xFF;

// Low byte first: 0x00012000 becomes 00 20 01 00. TVABL_EraseSector also uses these bytes as the
// echo it expects.
std::array<std::uint8_t, kAddressSize> AddressBytes(std::uint32_t aAdress) {
  std::array<std::uint8_t, kAddressSize> bytes{};
  PutLE32(bytes, 0, aAdress);
  return bytes;
}

// The result byte of an answer that echoes aAdress and adds one byte; empty for any other answer.
std::optional<std::uint8_t> AddressedResult(const std::optional<handheld::TAnswer>& aAnswer,
                                            std::uint32_t aAdress) {
  // The size is checked before the address is read. An answer that names another sector counts as
  // no answer, so its result byte is never credited to this one.
  if (!aAnswer || aAnswer->Size != kAddressSize + 1 || GetLE32(aAnswer->View(), 0) != aAdress)
    return std::nullopt;
  return aAnswer->Bytes[kAddressSize];
}

// Bytes of a write of aWanted bytes at aAdress that stay inside aAdress's 256-byte page.
std::size_t InsidePage(std::uint32_t aAdress, std::size_t aWanted) {
  // Lies between 1 and 256, so the result is 0 just when aWanted is 0. At 0x10F0 the page has 256
  // - 240 = 16 bytes left, and 40 wanted bytes become 16; at 0x1100 all 40 fit.
  const std::size_t toPageEnd = handheld::kPageSize - aAdress % handheld::kPageSize;
  return std::min(aWanted, toPageEnd);
}

}  // namespace

bool TDevice::TVABL_GetInfo(std::uint16_t NetworkAddress, TFlashInfo& FlashInfo) {
  const auto answer = Ask(*this, NetworkAddress, handheld::kGetInfo, {}, handheld::kGetInfoTimeoutMs);
  return answer && Decode(answer->View(), FlashInfo);
}

// The answer has no result byte; the echoed address is the whole confirmation. After false the
// sector may still have been erased, for instance when the echo was lost.
bool TDevice::TVABL_EraseSector(std::uint16_t NetworkAddress, std::uint32_t Adress) {
  const auto address = AddressBytes(Adress);
  return AnswerEquals(
      Ask(*this, NetworkAddress, handheld::kEraseSector, address, handheld::kCommandTimeoutMs), address);
}

// Compares by check values instead of sending the sector: 4096 bytes make 16 pages of 256, with
// two check bytes for each, so the payload is 4 + 32 = 36 bytes. True means that the handheld
// answered, not that the sector matches; the verdict is in ErrorPage.
bool TDevice::TVABL_VerifySector(std::uint16_t NetworkAddress, std::uint32_t Adress,
                                 std::span<const std::uint8_t, 4096> SectorData, std::uint8_t& ErrorPage) {
  ErrorPage = kNoErrorPage;
  const handheld::TPageChecks checks = handheld::SectorPageChecks(SectorData);
  std::array<std::uint8_t, kAddressSize + 2 * handheld::kPagesPerSector> payload{};
  PutLE32(payload, 0, Adress);
  // All Xor values come first, then all Sum values, not in pairs per page.
  std::copy(checks.Xor.begin(), checks.Xor.end(), payload.begin() + kAddressSize);
  std::copy(checks.Sum.begin(), checks.Sum.end(), payload.begin() + kAddressSize + handheld::kPagesPerSector);
  const auto result = AddressedResult(
      Ask(*this, NetworkAddress, handheld::kVerifySector, payload, handheld::kCommandTimeoutMs), Adress);
  if (!result) return false;
  ErrorPage = *result;
  return true;
}

// Empty is false both for a sector that holds data and for a failed exchange; the return value
// tells the two apart.
bool TDevice::TVABL_SectorEmpty(std::uint16_t NetworkAddress, std::uint32_t Adress, bool& Empty) {
  Empty = false;
  const auto result = AddressedResult(
      Ask(*this, NetworkAddress, handheld::kSectorEmpty, AddressBytes(Adress), handheld::kCommandTimeoutMs),
      Adress);
  if (!result) return false;
  Empty = *result == handheld::kSectorEmptyState;
  return true;
}

// Sends one block and returns its size, which can be less than Data.size(). The caller repeats
// with the rest at Adress plus the result until all is sent.
int TDevice::TVABL_PutData(std::uint16_t NetworkAddress, std::uint32_t Adress,
                           std::span<const std::uint8_t> Data, bool Verify) {
  const std::size_t count = InsidePage(Adress, std::min(Data.size(), handheld::kMaxPutData));
  // Empty Data fails here before anything is sent, whereas TVA_TestWriteEEProm returns 0 for it.
  if (count == 0) return -1;
  const std::uint8_t mode = Verify ? handheld::kPutDataWriteAndEcho : handheld::kPutDataWrite;

  std::array<std::uint8_t, handheld::kPutDataPrefix + handheld::kMaxPutData> payload{};
  PutLE32(payload, 0, Adress);
  payload[4] = static_cast<std::uint8_t>(count);
  payload[5] = mode;
  std::copy_n(Data.begin(), count, payload.begin() + handheld::kPutDataPrefix);
  const std::span<const std::uint8_t> sent{payload.data(), handheld::kPutDataPrefix + count};

  // Without Verify no echo is compared, so the count says what was sent, not what the flash now
  // holds.
  if (!Verify) {
    return handheld::Send(*this, NetworkAddress, handheld::kPutData, sent, handheld::kCommandTimeoutMs)
               ? static_cast<int>(count)
               : -1;
  }
  // The boot loader echoes address, count, mode and the bytes it wrote: the request byte for byte.
  const auto answer = Ask(*this, NetworkAddress, handheld::kPutData, sent, handheld::kCommandTimeoutMs);
  return AnswerEquals(answer, sent) ? static_cast<int>(count) : -1;
}

int TDevice::TVABL_GetData(std::uint16_t NetworkAddress, std::uint32_t Adress, std::span<std::uint8_t> Data) {
  const std::size_t wanted = std::min(Data.size(), handheld::kMaxGetData);
  std::array<std::uint8_t, handheld::kGetDataPrefix> payload{};
  PutLE32(payload, 0, Adress);
  // The count asked for, already limited to Data's size, also fixes the size the answer must have.
  payload[4] = static_cast<std::uint8_t>(wanted);
  const auto answer = Ask(*this, NetworkAddress, handheld::kGetData, payload, handheld::kCommandTimeoutMs);
  // The answer's address is not compared: the count byte alone says what came.
  if (!answer || answer->Size != handheld::kGetDataPrefix + wanted) return -1;
  // The count can be lower than asked although the answer has its full size: with 32 wanted and a
  // count of 20, 20 bytes are copied and the rest of Data stays as it was. A count of 0 is
  // returned as 0, so a reading loop must not take it for progress.
  const std::size_t count = answer->Bytes[4];
  // A higher count would make the copy below run past the end of Data.
  if (count > wanted) return -1;
  std::copy_n(answer->Bytes.begin() + handheld::kGetDataPrefix, count, Data.begin());
  return static_cast<int>(count);
}

bool TDevice::TVABL_LockUI(std::uint16_t NetworkAddress, std::uint8_t LockTime) {
  const std::array<std::uint8_t, 1> payload{LockTime};
  return AnswerEquals(Ask(*this, NetworkAddress, handheld::kLockUI, payload, handheld::kCommandTimeoutMs),
                      payload);
}

bool TDevice::TVABL_ResetCPU(std::uint16_t NetworkAddress, bool ResetEEProm) {
  const std::array<std::uint8_t, 1> payload{ResetEEProm ? handheld::kResetEEProm : handheld::kKeepEEProm};
  const auto answer = Ask(*this, NetworkAddress, handheld::kResetCPU, payload, handheld::kCommandTimeoutMs);
  // Success is an answer without data. That differs from no answer at all, which leaves the
  // optional empty and gives false.
  return answer && answer->Size == 0;
}

}  // namespace station
