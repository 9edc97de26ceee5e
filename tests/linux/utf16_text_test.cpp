/*
 * Checks the conversion of UTF-8 to UTF-16 and the copying of UTF-16 text into a caller's buffer
 * of fixed size. Both are table-driven: a case gives the input and the exact units expected, so
 * bad input and tight buffers are described by their results. Bad UTF-8 is expected to be replaced
 * and not refused, while the copy refuses only a buffer it cannot write to.
 */
#include "link/linux/utf16_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/utf16.h"

namespace usb::text {
namespace {

struct TConversionCase {
  std::string Name;
  std::string Utf8;
  std::u16string Utf16;
};

class ConvertsUtf8 : public ::testing::TestWithParam<TConversionCase> {};

TEST_P(ConvertsUtf8, ToUtf16) {
  EXPECT_EQ(usb::Utf8ToUtf16(GetParam().Utf8), GetParam().Utf16);
}

// An ill-formed sequence becomes one U+FFFD as a whole, not one for each byte: C0 AF gives one and
// so does F4 90 80 80. The ASCII byte that cuts a sequence short is kept. U+1F682 lies above
// U+FFFF and becomes the two units D83D DE82. Some literals are split because a hex escape takes
// in every hex digit that follows, so "\xBC" directly before "ck" would swallow the c.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertsUtf8,
    ::testing::Values(TConversionCase{"Ascii", "Corvane", u"Corvane"}, TConversionCase{"Empty", "", u""},
                      TConversionCase{"TwoByteUmlaut",
                                      "R\xC3\xBC"
                                      "ckmelder",
                                      u"R\u00FCckmelder"},
                      TConversionCase{"ThreeByteEuro",
                                      "\xE2\x82\xAC"
                                      "5",
                                      u"\u20AC5"},
                      TConversionCase{"FourByteBecomesSurrogatePair", "\xF0\x9F\x9A\x82", u"\U0001F682"},
                      TConversionCase{"StrayContinuationByte",
                                      "a\x80"
                                      "b",
                                      u"a\uFFFDb"},
                      TConversionCase{"OverlongSlash", "\xC0\xAF", u"\uFFFD"},
                      TConversionCase{"EncodedSurrogate",
                                      "\xED\xA0\x80"
                                      "x",
                                      u"\uFFFDx"},
                      TConversionCase{"AboveUnicodeRange", "\xF4\x90\x80\x80", u"\uFFFD"},
                      TConversionCase{"InvalidLeadByte",
                                      "\xFF"
                                      "a",
                                      u"\uFFFDa"},
                      TConversionCase{"SequenceCutByEnd", "ab\xE2\x82", u"ab\uFFFD"},
                      TConversionCase{"SequenceCutByAscii",
                                      "\xE2\x82"
                                      "A",
                                      u"\uFFFDA"}),
    [](const auto& aInfo) { return aInfo.param.Name; });

struct TCopyCase {
  std::string Name;
  std::u16string Text;
  std::size_t Units;
  std::u16string Expected;  // the units written, including a NUL when one is written
};

class CopiesIntoBuffer : public ::testing::TestWithParam<TCopyCase> {};

TEST_P(CopiesIntoBuffer, AsMuchAsFits) {
  const TCopyCase& c = GetParam();
  // One guard unit past the caller's size must stay untouched.
  std::vector<char16_t> buffer(c.Units + 1, u'#');
  // Cutting the text short still counts as success; the result does not tell the caller about it.
  ASSERT_TRUE(CopyToUtf16Buffer(c.Text, buffer.data(), c.Units));
  EXPECT_EQ(std::u16string(buffer.data(), c.Expected.size()), c.Expected);
  // Units behind the text and its NUL keep their old value, so the rest is not zero-filled.
  // RoomForNul writes 8 units, and units 8 to 80 must still be '#'.
  for (std::size_t i = c.Expected.size(); i <= c.Units; ++i)
    EXPECT_EQ(buffer[i], u'#') << i;
}

// A NUL is written only if a unit is left over: 7 letters in 7 units end without one, so a reader
// must also stop at the buffer's size. In PairNotSplit the third unit could hold half of the pair;
// it gets the NUL instead. The expected NUL is appended separately because a string built from a
// literal stops before it.
INSTANTIATE_TEST_SUITE_P(
    Buffers, CopiesIntoBuffer,
    ::testing::Values(TCopyCase{"RoomForNul", u"Corvane", 80, std::u16string(u"Corvane") + u'\0'},
                      TCopyCase{"ExactlyTheTextNoNul", u"Corvane", 7, u"Corvane"},
                      TCopyCase{"Truncated", u"Corvane", 4, u"Corv"},
                      TCopyCase{"EmptyText", u"", 3, std::u16string(1, u'\0')},
                      TCopyCase{"PairNotSplit", u"ab\U0001F682", 3, std::u16string(u"ab") + u'\0'},
                      TCopyCase{"PairFitsWhole", u"ab\U0001F682", 4, u"ab\U0001F682"}),
    [](const auto& aInfo) { return aInfo.param.Name; });

TEST(CopyToUtf16Buffer, RefusesMissingOrEmptyBuffer) {
  char16_t unit = u'#';
  EXPECT_FALSE(CopyToUtf16Buffer(u"x", nullptr, 10));
  // With a size of 0 even a valid pointer must not be written through, not even for a NUL.
  EXPECT_FALSE(CopyToUtf16Buffer(u"x", &unit, 0));
  EXPECT_EQ(unit, u'#');
}

}  // namespace
}  // namespace usb::text
