#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace containers_test {

using Bytes = std::vector<std::uint8_t>;

// A property or object name as stored: its length, then its characters.
inline Bytes Name(std::string_view aName) {
  Bytes bytes;
  bytes.reserve(aName.size() + 1);
  bytes.push_back(static_cast<std::uint8_t>(aName.size()));
  for (char c : aName) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> aParts) {
  Bytes bytes;
  for (const Bytes& part : aParts)
    bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

}  // namespace containers_test
