/*
 * Checks the conversions between UTF-8 and UTF-16 for valid text and for malformed input, which is
 * replaced rather than refused.
 */
#include "link/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsGermanTextAndAstralCharacters) {
  const std::string text = "Rückmelder-Buchse \xF0\x9F\x9A\x82";
  EXPECT_EQ(usb::Utf16ToUtf8(usb::Utf8ToUtf16(text)), text);
  EXPECT_EQ(usb::Utf8ToUtf16("\xC3\xBC"), std::u16string(u"\u00FC"));
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The expected literal is split because the b would otherwise be read as another hex digit of
  // \xBD.
  EXPECT_EQ(usb::Utf16ToUtf8(std::u16string_view(lone, 3)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(usb::Utf8ToUtf16("\xC3"), std::u16string(u"\uFFFD"));      // truncated sequence
  EXPECT_EQ(usb::Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD"));  // overlong form
}

}  // namespace
