// The core's messages in English, and which language a locale asks for.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "update/language.h"
#include "update/messages.h"

namespace updatetest {
namespace {

using update::TLanguage;
using update::TMessage;
using update::TMessageId;

// The search resumes two characters after each hit, so a placeholder is counted once: "%s (0x%s)"
// gives 2.
std::size_t Placeholders(std::string_view aPattern) {
  std::size_t count = 0;
  for (std::size_t at = aPattern.find("%s"); at != std::string_view::npos; at = aPattern.find("%s", at + 2))
    ++count;
  return count;
}

// Casts the numbers from 0 to kLastMessageId, so the ids must be contiguous and kLastMessageId
// must name the highest one. An id above it would escape the checks below.
std::vector<TMessageId> AllIds() {
  std::vector<TMessageId> ids;
  for (int id = 0; id <= static_cast<int>(update::kLastMessageId); ++id)
    ids.push_back(static_cast<TMessageId>(id));
  return ids;
}

// Compares the patterns, not rendered texts. Only the number of placeholders is compared, so a
// translation that swaps two arguments passes here and has to be caught by the rendered cases
// below.
TEST(EnglishMessages, EveryIdHasAnEnglishTextWithTheSameArguments) {
  for (const TMessageId id : AllIds()) {
    const std::string_view german = update::MessagePattern(id, TLanguage::lGerman);
    const std::string_view english = update::MessagePattern(id, TLanguage::lEnglish);
    // Puts the message's key into a failure's output, as the compared texts alone would not say
    // which id they belong to.
    SCOPED_TRACE(std::string(update::MessageKey(id)));
    EXPECT_FALSE(english.empty());
    EXPECT_EQ(Placeholders(english), Placeholders(german));
    // Only the free text is the same in both languages; anything else the same is untranslated.
    if (id != TMessageId::miText) {
      EXPECT_NE(english, german);
    }
    // A text shown for one message must not read as another's.
    for (const TMessageId other : AllIds()) {
      if (other != id) {
        // Two ids sharing an English text fail twice, once from either side, so the output names
        // both keys.
        EXPECT_NE(english, update::MessagePattern(other, TLanguage::lEnglish));
      }
    }
  }
}

// Sends each message down two paths: rendered from its id and arguments, and translated from the
// finished German text. Both must end in the same English words, and German must come out
// unchanged on either path.
TEST(EnglishMessages, RendersArgumentsInPlaceAndLeavesGermanAlone) {
  struct TCase {
    TMessage Message;
    std::string German;
    std::string English;
  };
  const std::vector<TCase> cases{
      {{TMessageId::miNoCorvane, {}}, "Es wurde keine Corvane gefunden", "No Corvane was found"},
      {{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}},
       "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist als "
       "die verfügbare (V1.04) Software!",
       "The update could not be started because the software in the Tavik (V1.05) is newer than the "
       "available software (V1.04)!"},
      {{TMessageId::miDataDiffers, {"3", "00006004", "AB", "CD"}},
       "Unterschiedliche Daten in Sektor 3 (Adresse=0x00006004, Erwartet=0xAB, Gelesen=0xCD)",
       "Data differ in sector 3 (address=0x00006004, expected=0xAB, read=0xCD)"},
      {{TMessageId::miProgrammingStarting, {}},
       "Initialisierung des Programmiervorgangs (Bitte warten...)",
       "Starting to program (please wait...)"},
      {{TMessageId::miText, {"anything"}}, "anything", "anything"},
  };
  for (const TCase& c : cases) {
    // Without a language argument the result must be German, the same as when German is asked for
    // by name.
    EXPECT_EQ(update::Render(c.Message), c.German);
    EXPECT_EQ(update::Render(c.Message, TLanguage::lGerman), c.German);
    EXPECT_EQ(update::Render(c.Message, TLanguage::lEnglish), c.English);
    // Translate receives only the finished German text, so the arguments have to be recovered from
    // it. For the sector case these are 3, 00006004, AB and CD, which then have to land in the
    // English text.
    EXPECT_EQ(update::Translate(c.German, TLanguage::lEnglish), c.English);
    EXPECT_EQ(update::Translate(c.German, TLanguage::lGerman), c.German);
  }
}

// A carriage return separates the joined messages and must survive translation. The first two
// parts have known patterns and become English; "unknown words" matches none and passes through as
// it is, without spoiling its neighbours.
TEST(EnglishMessages, TranslatesJoinedMessagesOneByOne) {
  const std::string german =
      "Fehler beim Schreiben auf Sektor 2 (Adresse=0x00004000)\rDer Sektor 2 kann nicht gelöscht werden\r"
      "unknown words";
  EXPECT_EQ(update::Translate(german, TLanguage::lEnglish),
            "Error writing to sector 2 (address=0x00004000)\rSector 2 cannot be erased\runknown words");
  EXPECT_EQ(update::Translate(german, TLanguage::lGerman), german);
  EXPECT_EQ(update::Translate("", TLanguage::lEnglish), "");
}

// The language code has to be exactly "en", ended by the string's end or by '_', '.' or '@'. That
// is why "eng" and "e" do not count as English. The other names listed, "fr_FR" and the empty one
// included, fall back to German.
TEST(Language, OfLocaleNames) {
  const std::vector<std::pair<std::string, TLanguage>> cases{
      {"en_US.UTF-8", TLanguage::lEnglish},
      {"en_GB", TLanguage::lEnglish},
      {"en", TLanguage::lEnglish},
      {"en.UTF-8", TLanguage::lEnglish},
      {"en@quot", TLanguage::lEnglish},
      {"de_DE.UTF-8", TLanguage::lGerman},
      {"de_AT", TLanguage::lGerman},
      {"C", TLanguage::lGerman},
      {"C.UTF-8", TLanguage::lGerman},
      {"POSIX", TLanguage::lGerman},
      {"", TLanguage::lGerman},
      {"fr_FR", TLanguage::lGerman},
      {"eng", TLanguage::lGerman},
      {"e", TLanguage::lGerman},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(update::LanguageOfLocale(locale), language) << locale;
}

// Sets the locale variables for one case and puts back what was there.
class TLocaleEnvironment {
 public:
  // The values are copied into strings because the pointer from getenv may no longer be valid once
  // the variable is changed. A variable that was not set is remembered as nullopt, apart from one
  // that was set but empty.
  TLocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      fSaved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // Goes through the names in the order in which the constructor saved them, so index i means the
  // same variable in both lists. A nullopt removes the variable again.
  ~TLocaleEnvironment() {
    for (std::size_t i = 0; i < kNames.size(); ++i)
      Set(kNames[i], fSaved[i]);
  }
  // Saves nothing itself: call it only while a TLocaleEnvironment is alive, or the change outlasts
  // the test.
  static void Set(const char* aName, const std::optional<std::string>& aValue) {
#ifdef _WIN32
    // An empty value takes the variable away, as unsetting does elsewhere.
    _putenv_s(aName, aValue ? aValue->c_str() : "");
#else
    if (aValue) {
      // The last argument makes setenv replace a value that is already there.
      setenv(aName, aValue->c_str(), 1);
    } else {
      unsetenv(aName);
    }
#endif
  }

  static constexpr std::array<const char*, 3> kNames{"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> fSaved;
};

// The variables count in the order LC_ALL, LC_MESSAGES, LANG. The first one set decides even when
// it names neither language: "C" in LC_ALL gives German although the other two ask for English.
TEST(Language, FromTheEnvironmentFirstSetVariableDecides) {
  struct TCase {
    std::optional<std::string> All, Messages, Lang;
    TLanguage Expected;
  };
  const std::vector<TCase> cases{
      {std::nullopt, std::nullopt, std::nullopt, TLanguage::lGerman},
      {std::nullopt, std::nullopt, "en_US.UTF-8", TLanguage::lEnglish},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", TLanguage::lGerman},
      {std::nullopt, std::nullopt, "C", TLanguage::lGerman},
      {std::nullopt, "en_US.UTF-8", "de_DE.UTF-8", TLanguage::lEnglish},
      {std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", TLanguage::lGerman},
      {"C", "en_US.UTF-8", "en_US.UTF-8", TLanguage::lGerman},
      {"en_GB.UTF-8", "de_DE", "de_DE", TLanguage::lEnglish},
      // An empty variable counts as not set.
      {"", "", "en_US.UTF-8", TLanguage::lEnglish},
  };
  // Lives until the test returns, so the environment is put back after a failed expectation too.
  const TLocaleEnvironment restore;
  for (const TCase& c : cases) {
    // All three are written for each case, nullopt included, so nothing is left over from the case
    // before.
    TLocaleEnvironment::Set("LC_ALL", c.All);
    TLocaleEnvironment::Set("LC_MESSAGES", c.Messages);
    TLocaleEnvironment::Set("LANG", c.Lang);
    EXPECT_EQ(update::LanguageFromEnvironment(), c.Expected)
        << c.All.value_or("-") << " " << c.Messages.value_or("-") << " " << c.Lang.value_or("-");
  }
}

}  // namespace
}  // namespace updatetest
