// The one table of the windows' texts, as the compiler of each build made it: every text in both
// languages, UTF-8 in both, and the access keys where the windows expect them. It runs in the
// Windows build too, where the Win32 window shows these bytes and no Qt test runs.
#include "wizard/flow/window_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace flow_test {
namespace {

using messages::TLanguage;
using wizard::TWindowText;
using wizard::WindowText;

constexpr std::array<TLanguage, 2> kLanguages{TLanguage::lGerman, TLanguage::lEnglish};

std::set<TWindowText> AllTexts() {
  std::set<TWindowText> all;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(wizard::kLastWindowText); ++i)
    all.insert(static_cast<TWindowText>(i));
  return all;
}

std::string Name(TWindowText aText) {
  return "text " + std::to_string(static_cast<int>(aText)) + " \"" +
         std::string(WindowText(aText, TLanguage::lGerman)) + "\"";
}

// Whether aText is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view aText) {
  for (std::size_t i = 0; i < aText.size();) {
    const auto lead = static_cast<unsigned char>(aText[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      value = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      value = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > aText.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(aText[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      value = (value << 6) | (next & 0x3f);
    }
    static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

TEST(WindowTexts, EveryTextIsThereInBothLanguagesAsUtf8) {
  for (TWindowText text : AllTexts()) {
    SCOPED_TRACE(Name(text));
    const std::string_view german = WindowText(text, TLanguage::lGerman);
    const std::string_view english = WindowText(text, TLanguage::lEnglish);
    EXPECT_FALSE(german.empty());
    EXPECT_FALSE(english.empty());
    EXPECT_TRUE(IsUtf8(german));
    EXPECT_TRUE(IsUtf8(english));
    // A sentence or a title is translated; a single word might read the same in both.
    if (german.find(' ') != std::string_view::npos) {
      EXPECT_NE(english, german);
    }
    // The message box breaks its lines at the same places in both languages.
    EXPECT_EQ(std::count(english.begin(), english.end(), '\r'),
              std::count(german.begin(), german.end(), '\r'));
  }
}

// The compiler of this build took the source's umlauts as UTF-8 (a compiler reading the source in
// another code page would turn "ß" into two other letters or one byte).
TEST(WindowTexts, UmlautsAreUtf8Bytes) {
  EXPECT_EQ(WindowText(TWindowText::wtClose, TLanguage::lGerman),
            "&Schlie\xc3\x9f"
            "en");
  EXPECT_EQ(
      WindowText(TWindowText::wtCloseRefused, TLanguage::lGerman),
      "Im Moment l\xc3\xa4uft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht m\xc3\xb6glich!");
}

// "&" marks an access key on a button: one in each language for the buttons that have
// one, none for "Abbrechen", which Escape presses. Any other control would show or swallow an "&"
// (a Win32 static control takes it as an access key), so no other text carries one.
TEST(WindowTexts, AccessKeysOnlyOnTheButtonsThatHaveOne) {
  const std::set<TWindowText> withKey{TWindowText::wtRestart, TWindowText::wtStart, TWindowText::wtNext,
                                      TWindowText::wtClose};
  for (TWindowText text : AllTexts()) {
    SCOPED_TRACE(Name(text));
    for (TLanguage language : kLanguages) {
      const std::string_view shown = WindowText(text, language);
      SCOPED_TRACE(std::string(shown));
      const auto keys = std::count(shown.begin(), shown.end(), '&');
      EXPECT_EQ(keys, withKey.count(text) ? 1 : 0);
      // The key is a letter of the caption, not its end.
      if (const std::size_t at = shown.find('&'); at != std::string_view::npos) {
        ASSERT_LT(at + 1, shown.size());
        EXPECT_NE(shown[at + 1], ' ');
      }
    }
  }
}

}  // namespace
}  // namespace flow_test
