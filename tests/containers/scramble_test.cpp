/*
 * Checks the scrambled form of a line character by character: a filler from a fixed range, then
 * the character XORed with the key. Positions are counted in code points, not bytes, so the lines
 * are decoded before they are compared.
 */
#include "containers/scramble.h"

#include <gtest/gtest.h>

#include <string>

#include "containers/text_codec.h"

namespace {

using namespace containers;

// The last text needs its length of 10, since a string built from the bare literal would end at
// the NUL.
const std::string kPlainLines[] = {
    "",
    "A",
    ":100000000C9440000C94E3330C944B000C944B0084",
    ":00000001FF",
    "Grüße aus Köln – 5 €",
    "日本語",
    "Zug \U0001F682 fährt",
    std::string("nul\0inside", 10),
};

// For "A" the held text has two characters: a filler at 0 and 'A' ^ kScrambleKey at 1.
TEST(ScrambleLine, HoldsTwoCharactersPerCharacterAndComesBack) {
  for (const std::string& plain : kPlainLines) {
    const std::u32string plainCharacters = Utf8ToCodePoints(plain);
    const std::string scrambled = ScrambleLine(plain);
    const std::u32string held = Utf8ToCodePoints(scrambled);
    ASSERT_EQ(held.size(), 2 * plainCharacters.size()) << plain;
    for (std::size_t i = 0; i < plainCharacters.size(); ++i) {
      EXPECT_GE(held[2 * i], kFillerFirst);
      EXPECT_LE(held[2 * i], kFillerLast);
      EXPECT_EQ(held[2 * i + 1], plainCharacters[i] ^ kScrambleKey) << plain << " at " << i;
    }
    EXPECT_EQ(UnscrambleLine(scrambled), plain);
  }
}

TEST(ScrambleLine, HexRecordsStayPrintableAscii) {
  for (char c : std::string(":0123456789ABCDEFabcdef")) {
    const char32_t scrambled = static_cast<unsigned char>(c) ^ kScrambleKey;
    EXPECT_GE(scrambled, 0x21u) << c << " would turn into a space or a control character";
    EXPECT_LE(scrambled, 0x7Eu) << c;
  }
}

// The line has 43 characters and so 43 fillers, which makes an equal pair by chance very unlikely.
TEST(ScrambleLine, FillersAreDrawnAnewEachTime) {
  const std::string plain = ":100010000C944B000C944B000C94B4330C944B0098";
  EXPECT_NE(ScrambleLine(plain), ScrambleLine(plain));
}

TEST(UnscrambleLine, SkipsFillersAndDropsATrailingOddCharacter) {
  const char key = static_cast<char>(kScrambleKey);
  // Characters 0 and 2 are skipped by position, and 1 and 3 give "OK". The 'z' is a filler with no
  // character after it.
  const std::string held = {'x', static_cast<char>('O' ^ key), 'y', static_cast<char>('K' ^ key), 'z'};
  EXPECT_EQ(UnscrambleLine(held), "OK");
  EXPECT_EQ(UnscrambleLine("z"), "");
  EXPECT_EQ(UnscrambleLine(""), "");
}

}  // namespace
