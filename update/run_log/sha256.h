#pragma once

// SHA-256 (FIPS 180-4), for naming in a log exactly which file a user handed a program: support can
// compare it with the file they have without asking for the file itself. No library the programs
// already link offers it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace runlog {

std::array<std::uint8_t, 32> Sha256(std::string_view aData);

// The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string Sha256Hex(std::string_view aData);

}  // namespace runlog
