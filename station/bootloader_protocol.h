#pragma once

// The commands of the Corvane's bootloader that read, write, finish and start its own firmware,
// and the reset. Request and reply layouts:
//   0xFA read    request: count (1..54), reserved, address (32 bit)   reply: the bytes read
//   0xFB write   request: count (1..54), reserved, address, the bytes, always 62 bytes in all
//                reply: byte 0 not evaluated, byte 1 the number of bytes written
//   0xFD finish  request: none                                         reply: 1 byte, 1 = accepted
//   0xFC start   request: none                                         reply: 1 byte, 1 = started
//   0x02 reset   request: 1 byte, kClearFirmwareValid or 0x00           reply: 1 byte, 1 = done
// Sector information (0xF8) and sector erase (0xF9) belong to the sector object.

#include <cstddef>
#include <cstdint>

namespace station::bootloader {

inline constexpr std::uint8_t kResetHeader = 0x02;
inline constexpr std::uint8_t kReadHeader = 0xFA;
inline constexpr std::uint8_t kWriteHeader = 0xFB;
inline constexpr std::uint8_t kStartHeader = 0xFC;
inline constexpr std::uint8_t kFinishHeader = 0xFD;

inline constexpr std::uint32_t kResetTimeoutMs = 500;
inline constexpr std::uint32_t kReadTimeoutMs = 500;
inline constexpr std::uint32_t kWriteTimeoutMs = 100;
inline constexpr std::uint32_t kStartTimeoutMs = 100;
inline constexpr std::uint32_t kFinishTimeoutMs = 2500;

// Most bytes one read or write command moves.
inline constexpr std::uint32_t kMaxChunk = 54;
// Chunk starts lie on multiples of this, counted from the lowest flash address.
inline constexpr std::uint32_t kChunkAlignment = 4;
// Count, reserved byte and address in front of the data of a read or write request.
inline constexpr std::size_t kRequestPrefix = 6;
// A write request always fills a whole report; bytes behind the data have no meaning.
inline constexpr std::size_t kWriteRequestSize = 62;
// Byte 1 of the write reply holds the count written.
inline constexpr std::size_t kWriteReplySize = 2;

// The reset's data byte that asks the bootloader to clear its firmware-valid mark; 0x00 leaves it.
inline constexpr std::uint8_t kClearFirmwareValid = 0xCF;
inline constexpr std::uint8_t kKeepFirmwareValid = 0x00;

// The one-byte answer of finish, start and reset that means done.
inline constexpr std::uint8_t kDone = 1;

}  // namespace station::bootloader
