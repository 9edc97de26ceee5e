/*
 * Moves a sector's bytes in chunks of at most bootloader::kMaxChunk, one exchange per call. Both
 * methods start their request with the same prefix and return a byte count or -1, so a caller with
 * more data has to advance the address and call again.
 */
#include <algorithm>
#include <array>

#include "station/bootloader_protocol.h"
#include "station/byte_order.h"
#include "station/device.h"
#include "station/sector.h"

namespace station {
namespace {

// Count, reserved byte and address, the prefix of read and write requests.
void PutRequestPrefix(std::span<std::uint8_t> aRequest, std::uint32_t aCount, std::uint32_t aAddress) {
  // Both callers cap the count at kMaxChunk first, so it fits into one byte.
  aRequest[0] = static_cast<std::uint8_t>(aCount);
  aRequest[1] = 0;
  PutLE32(aRequest, 2, aAddress);
}

}  // namespace

int TSector::ReadData(std::span<std::uint8_t> Buffer, std::uint32_t Address, std::uint32_t Size) {
  if (!fDevice || !Readable()) return -1;
  const std::uint32_t count = std::min(Size, bootloader::kMaxChunk);
  if (count == 0 || Buffer.empty()) return -1;

  std::array<std::uint8_t, bootloader::kRequestPrefix> request{};
  PutRequestPrefix(request, count, Address);
  // Transfer takes 16-bit lengths. Without the cap a buffer of 70000 bytes would be announced as
  // 4464.
  const auto capacity = static_cast<std::uint16_t>(std::min<std::size_t>(Buffer.size(), UINT16_MAX));
  std::uint16_t received = 0;
  if (!fDevice->Transfer(bootloader::kReadHeader, request.data(), static_cast<std::uint16_t>(request.size()),
                         Buffer.data(), capacity, &received, bootloader::kReadTimeoutMs)) {
    return -1;
  }
  // Bytes the buffer could not take were not read into it.
  if (received > capacity) return -1;
  return received;
}

int TSector::WriteData(std::span<const std::uint8_t> Data, std::uint32_t Address) {
  if (!fDevice) return -1;
  const std::size_t count = std::min<std::size_t>(Data.size(), bootloader::kMaxChunk);
  if (count == 0) return -1;

  // The request goes out at full size even for a short chunk; the bytes behind the data stay 0 and
  // the count in the prefix tells how many are meant.
  std::array<std::uint8_t, bootloader::kWriteRequestSize> request{};
  PutRequestPrefix(request, static_cast<std::uint32_t>(count), Address);
  std::copy_n(Data.begin(), count, request.begin() + bootloader::kRequestPrefix);
  std::array<std::uint8_t, bootloader::kWriteReplySize> reply{};
  std::uint16_t received = 0;
  if (!fDevice->Transfer(bootloader::kWriteHeader, request.data(), static_cast<std::uint16_t>(request.size()),
                         reply.data(), static_cast<std::uint16_t>(reply.size()), &received,
                         bootloader::kWriteTimeoutMs)) {
    return -1;
  }
  // Without its second byte the reply does not say how much was written.
  if (received < bootloader::kWriteReplySize) return -1;
  // This is the station's own figure, not count, so a caller has to compare the two to notice a
  // partial write.
  return reply[1];
}

}  // namespace station
