/*
 * Supplies small byte arrays and registers them under fixed names, so that tests can ask the
 * resource registry for contents they know. RegisterTestResources has to run before such a lookup.
 */
#pragma once

#include <cstdint>

#include "containers/resource_registry.h"

namespace containers_test {

// Small program resources for the tests, one per text encoding.
inline constexpr std::uint8_t kAnsiText[] = {'G',  'r',  0xFC, 0xDF, '\r', '\n',
                                             '\r', '\n', 'x',  '\r', 'y',  '\n'};
inline constexpr std::uint8_t kUtf8Text[] = {0xEF, 0xBB, 0xBF, 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, '\n', 'z'};
inline constexpr std::uint8_t kUtf16LeText[] = {0xFF, 0xFE, 'G', 0,    'r', 0,    0xFC,
                                                0,    0xDF, 0,   '\r', 0,   '\n', 0};
// High byte first, the reverse of the array above.
inline constexpr std::uint8_t kUtf16BeText[] = {0xFE, 0xFF, 0, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, '\r'};
inline constexpr std::uint8_t kBlock[] = {0x00, 0x01, 0xFF, 0x80, 0x7F};

inline void RegisterTestResources() {
  // This table lasts for the call; the arrays it refers to last for the whole program.
  const containers::TResourceEntry entries[] = {
      {"TestAnsi", kAnsiText},       {"TestUtf8", kUtf8Text}, {"TestUtf16Le", kUtf16LeText},
      {"TestUtf16Be", kUtf16BeText}, {"TestBlock", kBlock},
  };
  containers::RegisterResources(entries);
}

}  // namespace containers_test
