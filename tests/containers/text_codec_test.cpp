/*
 * Checks the text conversions against fixed tables: single bytes to characters and back, repair of
 * UTF-8, UTF-16 in both byte orders, the choice of encoding by a leading mark, and the splitting
 * into lines. The table loops use EXPECT, so one failing case does not hide those after it.
 */
#include "containers/text_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace containers;

// Where char is signed, '\xFC' is negative; the conversion to an unsigned byte brings it back to
// 0xFC.
std::vector<std::uint8_t> Bytes(std::string_view aText) {
  return {aText.begin(), aText.end()};
}

TEST(AnsiCodePage, EveryByteMapsToItsOwnCharacterAndBack) {
  std::set<char32_t> seen;
  // An int counter, because a byte would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t character = AnsiToCodePoint(static_cast<std::uint8_t>(byte));
    // insert reports false for a character already seen. Two bytes sharing one character could not
    // both be mapped back.
    EXPECT_TRUE(seen.insert(character).second) << "byte " << byte << " shares its character";
    EXPECT_EQ(CodePointToAnsi(character), static_cast<std::uint8_t>(byte));
  }
  // Through UTF-8 as a whole as well.
  std::vector<std::uint8_t> all(256);
  for (int byte = 0; byte < 256; ++byte)
    all[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
  std::vector<std::uint8_t> back;
  for (char32_t character : Utf8ToCodePoints(AnsiToUtf8(all)))
    back.push_back(*CodePointToAnsi(character));
  EXPECT_EQ(back, all);
}

TEST(AnsiCodePage, WindowsLettersAndUnassignedPlaces) {
  // 0x80 maps far from its own number, while 0x81, 0x8D, 0x8F, 0x90 and 0x9D keep theirs as code
  // points.
  const struct {
    std::uint8_t byte;
    char32_t character;
  } cases[] = {{0x41, U'A'},   {0x80, U'€'},   {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
               {0x90, 0x0090}, {0x9D, 0x009D}, {0x9C, U'œ'},   {0xA0, 0x00A0}, {0xC4, U'Ä'},
               {0xDF, U'ß'},   {0xFC, U'ü'},   {0xFF, U'ÿ'},   {0x00, 0x0000}};
  for (const auto& c : cases)
    EXPECT_EQ(AnsiToCodePoint(c.byte), c.character) << int{c.byte};
  // A character without a place gives no value rather than a substitute.
  EXPECT_EQ(CodePointToAnsi(U'Ł'), std::nullopt);
  EXPECT_EQ(AnsiToUtf8(Bytes("Gr\xFC\xDF \x80")), "Grüß €");
}

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
  // The number of replacements matters. E2 82 is a good beginning of a longer sequence and becomes
  // one; C0 and F5 cannot begin a sequence, and A0 cannot follow ED, so there every byte becomes
  // its own. The literal before "A" is split because A would otherwise be read as a further hex
  // digit.
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA4", "ä"},
      {"\xF0\x9F\x9A\x82", "\U0001F682"},
      {"a\x80z", "a\uFFFDz"},                  // stray continuation byte
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE2\x82", "\uFFFD"},                  // cut off at the end
      {"\xE2\x82"
       "A",
       "\uFFFDA"},                   // cut off before a character
      {"\xF5\x80", "\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeUtf8(c.input), c.expected) << c.input;
}

TEST(Utf16, LengthsAndBothByteOrders) {
  EXPECT_EQ(Utf16Length(""), 0u);
  // Counts UTF-16 units, not bytes: these three characters take 1 + 2 + 3 = 6 bytes in UTF-8.
  EXPECT_EQ(Utf16Length("Aä€"), 3u);
  EXPECT_EQ(Utf16Length("\U0001F682"), 2u);

  std::vector<std::uint8_t> encoded;
  AppendUtf16Le(encoded, "A€\U0001F682");
  // U+1F682 less 0x10000 is 0xF682. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x282,
  // give DE82, both stored low byte first.
  EXPECT_EQ(encoded, (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x82, 0xDE}));
  EXPECT_EQ(Utf16LeToUtf8(encoded), "A€\U0001F682");
  EXPECT_EQ(Utf16BeToUtf8(std::vector<std::uint8_t>{0x00, 0x41, 0x20, 0xAC}), "A€");
  // An unpaired surrogate and a dangling byte.
  EXPECT_EQ(Utf16LeToUtf8(std::vector<std::uint8_t>{0x3D, 0xD8, 0x41, 0x00, 0x42}), "\uFFFDA\uFFFD");
}

TEST(TextWithByteOrderMark, MarkSelectsTheEncoding) {
  // The mark is not part of the decoded text, so a mark alone gives an empty string. Two of the
  // three UTF-8 mark bytes do not count as one.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {"ANSI without a mark", {0x47, 0x72, 0xFC, 0xDF}, "Grüß"},
      {"UTF-8", {0xEF, 0xBB, 0xBF, 0x47, 0x72, 0xC3, 0xBC, 0xC3, 0x9F}, "Grüß"},
      {"UTF-16LE", {0xFF, 0xFE, 0x47, 0x00, 0x72, 0x00, 0xFC, 0x00, 0xDF, 0x00}, "Grüß"},
      {"UTF-16BE", {0xFE, 0xFF, 0x00, 0x47, 0x00, 0x72, 0x00, 0xFC, 0x00, 0xDF}, "Grüß"},
      {"UTF-8 mark only", {0xEF, 0xBB, 0xBF}, ""},
      {"half a mark is ANSI", {0xEF, 0xBB}, "ï»"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeTextWithByteOrderMark(c.bytes), c.expected) << c.name;
}

TEST(SplitTextLines, EndsAtCrLfLfOrCr) {
  using Lines = std::vector<std::string>;
  // A line end closes a line instead of separating two, hence no empty line after the last one.
  // "\r\n" is one end, but "\n\r" is two with an empty line between them.
  const struct {
    std::string_view text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitTextLines(c.text), c.expected) << testing::PrintToString(c.text);
}

}  // namespace
