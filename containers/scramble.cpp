/*
 * Turns plain lines into pairs of filler and flipped character, and back. Both directions work on
 * code points rather than bytes, so a multi-byte character counts as one place. Fillers carry no
 * information and differ from call to call.
 */
#include "containers/scramble.h"

#include <chrono>
#include <random>

#include "containers/text_codec.h"

namespace containers {
namespace {

std::mt19937& FillerGenerator() {
  // One generator per thread needs no lock; the lambda seeds it at the thread's first use.
  thread_local std::mt19937 generator = [] {
    std::random_device entropy;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{entropy(), entropy(), static_cast<std::uint32_t>(now),
                       static_cast<std::uint32_t>(now >> 32)};
    return std::mt19937(seed);
  }();
  return generator;
}

// XOR with the same key undoes itself, so both directions share this function. ':' (0x3A) becomes
// '%' (0x25), and '%' becomes ':' again.
char32_t Flip(char32_t aCodePoint) {
  return aCodePoint ^ kScrambleKey;
}

}  // namespace

std::string ScrambleLine(std::string_view aPlain) {
  std::uniform_int_distribution<std::uint32_t> filler(kFillerFirst, kFillerLast);
  std::string scrambled;
  scrambled.reserve(aPlain.size() * 2);
  for (char32_t codePoint : Utf8ToCodePoints(aPlain)) {
    AppendUtf8(scrambled, static_cast<char32_t>(filler(FillerGenerator())));
    AppendUtf8(scrambled, Flip(codePoint));
  }
  return scrambled;
}

std::string UnscrambleLine(std::string_view aScrambled) {
  const std::u32string codePoints = Utf8ToCodePoints(aScrambled);
  std::string plain;
  plain.reserve(codePoints.size() / 2);
  // Starts at 1 and steps by 2 to reach the second of each pair: "x%y/" gives ":0".
  for (std::size_t i = 1; i < codePoints.size(); i += 2)
    AppendUtf8(plain, Flip(codePoints[i]));
  return plain;
}

}  // namespace containers
