#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace containers_test {

using Bytes = std::vector<std::uint8_t>;

// A property or object name as stored: its length, then its characters.
inline Bytes Name(std::string_view aName) {
  Bytes bytes{static_cast<std::uint8_t>(aName.size())};
  bytes.insert(bytes.end(), aName.begin(), aName.end());
  return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> aParts) {
  Bytes bytes;
  for (const Bytes& part : aParts)
    bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

}  // namespace containers_test
