// The messages every layer reports, rendered in German word for word and in English, and which
// language a locale asks for.
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "messages/language.h"

namespace updatetest {
namespace {

using messages::TLanguage;
using messages::TMessage;
using messages::TMessageId;

// Counts the arguments a pattern takes. The search goes on two characters behind a hit, which is
// the length of "%s", and a pattern without any gives 0.
std::size_t Placeholders(std::string_view aPattern) {
  std::size_t count = 0;
  for (std::size_t at = aPattern.find("%s"); at != std::string_view::npos; at = aPattern.find("%s", at + 2))
    ++count;
  return count;
}

// Relies on the IDs running from 0 to kLastMessageId without gaps. The end is included, and an ID
// placed behind kLastMessageId would escape the tests that loop over this list.
std::vector<TMessageId> AllIds() {
  std::vector<TMessageId> ids;
  for (int id = 0; id <= static_cast<int>(messages::kLastMessageId); ++id)
    ids.push_back(static_cast<TMessageId>(id));
  return ids;
}

TEST(EnglishMessages, EveryIdHasAnEnglishTextWithTheSameArguments) {
  for (const TMessageId id : AllIds()) {
    const std::string_view german = messages::MessagePattern(id, TLanguage::lGerman);
    const std::string_view english = messages::MessagePattern(id, TLanguage::lEnglish);
    // Adds the message's key to a failure, which would otherwise not say which turn of the loop it
    // came from.
    SCOPED_TRACE(std::string(messages::MessageKey(id)));
    EXPECT_FALSE(english.empty());
    // Compares the number of arguments, not their order or meaning. "%s" carries no position, so a
    // translation that swaps two of them would pass here; the rendered examples in the next test
    // would show it for the messages they include.
    EXPECT_EQ(Placeholders(english), Placeholders(german));
    // Only the free text is the same in both languages; anything else the same is untranslated.
    if (id != TMessageId::miText) {
      EXPECT_NE(english, german);
    }
    // A text shown for one message must not read as another's.
    for (const TMessageId other : AllIds()) {
      // Without this check, every message would be compared with itself and fail.
      if (other != id) {
        EXPECT_NE(english, messages::MessagePattern(other, TLanguage::lEnglish));
      }
    }
  }
}

TEST(EnglishMessages, RendersArgumentsInPlaceAndLeavesGermanAlone) {
  // One message with its full text in both languages. The arguments are the same for both, so they
  // have to make sense in either sentence.
  struct TCase {
    TMessage Message;
    std::string German;
    std::string English;
  };
  // Arguments arrive as finished text. The pattern supplies signs such as "0x", so the address is
  // passed as "00006004" and appears as 0x00006004. The four arguments of miDataDiffers are all
  // different, which makes a swap visible.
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
    // Leaving out the language must give the same text as asking for German, so callers that name
    // no language are not affected by the English texts.
    EXPECT_EQ(messages::Render(c.Message), c.German);
    EXPECT_EQ(messages::Render(c.Message, TLanguage::lGerman), c.German);
    EXPECT_EQ(messages::Render(c.Message, TLanguage::lEnglish), c.English);
  }
}

TEST(Messages, JoinedMessagesRenderOneByOneLatestFirst) {
  // The earlier error, which the next call has to move to second place.
  messages::TMessages error{{TMessageId::miSectorNotEraseable, {"2"}}};
  messages::PutInFront(error, {TMessageId::miSectorWriteFailed, {"2", "00004000"}});
  EXPECT_EQ(
      messages::Render(error),
      "Fehler beim Schreiben auf Sektor 2 (Adresse=0x00004000)\rDer Sektor 2 kann nicht gelöscht werden");
  // The separator and the order do not depend on the language; only the single texts change.
  EXPECT_EQ(messages::Render(error, TLanguage::lEnglish),
            "Error writing to sector 2 (address=0x00004000)\rSector 2 cannot be erased");
  // In front of nothing, the carriage return still separates it from the (empty) earlier text.
  messages::TMessages alone;
  // A list begun by PutInFront ends in a carriage return, while the list above, begun with an
  // initialiser, does not. Code that splits the text at '\r' therefore gets an empty last piece
  // here.
  messages::PutInFront(alone, {TMessageId::miSectorReadFailed, {"3", "00006000"}});
  EXPECT_EQ(messages::Render(alone), "Fehler beim Lesen aus Sektor 3 (Adresse=0x00006000)\r");
  // No messages at all give no text, and no carriage return either.
  EXPECT_EQ(messages::Render(messages::TMessages{}), "");
}

// Every message in German, byte for byte as the devices' users have always read it.
TEST(Messages, EveryIdRendersItsGermanText) {
  // One entry for each ID, with sample arguments where the text takes some. Neighbouring literals
  // join without a line break, so the way they are split has no effect on the expected text.
  // Umlauts are compared as bytes, which makes the encoding of this file part of the check.
  const std::vector<std::pair<TMessage, std::string>> texts{
      {{TMessageId::miNoCorvane, {}}, "Es wurde keine Corvane gefunden"},
      {{TMessageId::miMoreThanOneCorvane, {}}, "Es darf nur EINE Corvane angeschlossen sein!"},
      {{TMessageId::miStationFirmwareOutdated, {}},
       "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware "
       "der Zentrale!"},
      {{TMessageId::miAutoInformNotRead, {}}, "Die AutoInformFlags konnten nicht ausgelesen werden!"},
      {{TMessageId::miAutoInformNotSet, {}}, "Die AutoInformFlags konnten nicht gesetzt werden!"},
      {{TMessageId::miNoTavik, {}}, "Es wurde keine Tavik gefunden!"},
      {{TMessageId::miCorvaneInUse, {}}, "Die Corvane wird gerade von einem anderen Programm verwendet!"},
      {{TMessageId::miCorvaneNotAccessible, {}},
       "Eine Corvane ist angeschlossen, darf aber nicht geöffnet werden. Installieren Sie die udev-Regel "
       "70-corvane.rules nach /usr/lib/udev/rules.d, führen Sie \"udevadm control --reload\" aus und stecken "
       "Sie die Corvane neu ein."},
      {{TMessageId::miAccessHelp, {}},
       "Installieren Sie die udev-Regel 70-corvane.rules nach /usr/lib/udev/rules.d, führen Sie \"udevadm "
       "control --reload\" aus und stecken Sie die Corvane neu ein."},
      {{TMessageId::miCarriedDataNotLoaded, {}},
       "Die mitgelieferten Daten der Aktualisierung konnten nicht geladen werden!"},
      {{TMessageId::miTavikNotAnswering, {}},
       "Die Aktualisierung konnte nicht begonnen werden, da die Tavik nicht antwortet oder nicht "
       "angeschlossen "
       "ist!"},
      {{TMessageId::miTavikVersionNotRead, {}},
       "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!"},
      {{TMessageId::miTavikSoftwareNewer, {"V1.05", "V1.04"}},
       "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist als "
       "die "
       "verfügbare (V1.04) Software!"},
      {{TMessageId::miAlreadyUpToDate, {"V1.04"}},
       "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.04). Eine Aktualisierung ist "
       "daher "
       "nicht notwendig!"},
      {{TMessageId::miBootModeNotInitialised, {}}, "Der BootModus konnte nicht initialisiert werden!"},
      {{TMessageId::miResetVectorTableNotInitialised, {}},
       "Fehler beim Initialisieren der Reset-Vektor Tabelle!"},
      {{TMessageId::miResourceTableNotInitialised, {}}, "Fehler beim Initialisieren der Ressourcen Tabelle!"},
      {{TMessageId::miFirmwareNotComputed, {}}, "Fehler beim Berechnen der Firmware"},
      {{TMessageId::miNoUpdateNecessary, {}},
       "Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!"},
      {{TMessageId::miSegmentNotWritten, {"0"}}, "Fehler beim Schreiben von Segment 0!"},
      {{TMessageId::miProgramRoutineNotEnded, {}},
       "Fehler beim Beenden des Programmierroutine. Bitte stecken Sie Tavik ab und wieder an!"},
      {{TMessageId::miComputingWriteBuffer, {}}, "Berechnen des Schreibpuffers"},
      {{TMessageId::miUpdatingFirmwareAndResources, {}}, "Aktualisieren der Firmware und der Resourcen..."},
      {{TMessageId::miUpdatingResources, {}}, "Aktualisieren der Resourcen..."},
      {{TMessageId::miProgrammingStarting, {}}, "Initialisierung des Programmiervorgangs (Bitte warten...)"},
      {{TMessageId::miPreparingData, {}}, "Vorbereiten der Daten..."},
      {{TMessageId::miFileNotFound, {"a.hex"}}, "Die Datei a.hex wurde nicht gefunden!"},
      {{TMessageId::miBuilderParametersInvalid, {"a.hex", "00000000"}},
       "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=a.hex, SC=0x00000000)!"},
      {{TMessageId::miAddressOutsideFlash, {"00007C00"}},
       "Die Adresse 0x00007C00 liegt ausserhalb des Flashbereichs"},
      {{TMessageId::miAccessViolation, {}}, "Allgemeine Zugriffsverletzung"},
      {{TMessageId::miSectorNotEraseable, {"7"}}, "Der Sektor 7 kann nicht gelöscht werden"},
      {{TMessageId::miSectorEraseFailed, {"7"}}, "Fehler beim Löschen des Sektors 7"},
      {{TMessageId::miSectorNotWriteable, {"7"}}, "Der Sektor 7 kann nicht beschrieben werden"},
      {{TMessageId::miSectorWriteFailed, {"11", "00001004"}},
       "Fehler beim Schreiben auf Sektor 11 (Adresse=0x00001004)"},
      {{TMessageId::miUnknownSectorNotWriteable, {}}, "Ein unbekannter Sektor kann nicht beschrieben werden"},
      {{TMessageId::miUnknownSectorNotReadable, {}}, "Ein unbekannter Sektor kann nicht gelesen werden"},
      {{TMessageId::miSectorNotReadable, {"7"}}, "Der Sektor 7 kann nicht gelesen werden"},
      {{TMessageId::miSectorReadFailed, {"12", "00001044"}},
       "Fehler beim Lesen aus Sektor 12 (Adresse=0x00001044)"},
      {{TMessageId::miDataDiffers, {"3", "00006004", "AB", "CD"}},
       "Unterschiedliche Daten in Sektor 3 (Adresse=0x00006004, Erwartet=0xAB, Gelesen=0xCD)"},
      {{TMessageId::miFinalizationNotSent, {}}, "Fehler beim Übertragen der Finalisierungssequenz"},
      {{TMessageId::miApplicationNotValid, {}}, "Die Applikation ist nicht gültig!"},
      {{TMessageId::miStartNotSent, {}}, "Fehler beim Übertragen der Startsequenz"},
      {{TMessageId::miResetRefused, {}}, "Unbekannter Fehler (Valid!=1)!"},
      {{TMessageId::miResetNotSent, {}}, "Fehler beim Übertragen der Resetsequenz"},
      {{TMessageId::miText, {"frei"}}, "frei"},
  };
  // Collects the IDs the table really went through, for the completeness check at the end.
  std::vector<TMessageId> covered;
  for (const auto& [message, german] : texts) {
    SCOPED_TRACE(std::string(messages::MessageKey(message.Id)));
    EXPECT_EQ(messages::Render(message), german);
    EXPECT_EQ(messages::Render(message, TLanguage::lGerman), german);
    // The English text only has to exist here; its differences from German and from the other
    // messages are checked in the tests on English messages.
    EXPECT_FALSE(messages::Render(message, TLanguage::lEnglish).empty());
    covered.push_back(message.Id);
  }
  // A message added to the catalogue gets its German text checked here too.
  for (const TMessageId id : AllIds()) {
    // An ID that has no entry in the table fails here, and the output names its key. Adding a
    // message thus means adding a row above.
    EXPECT_NE(std::find(covered.begin(), covered.end(), id), covered.end()) << messages::MessageKey(id);
  }
}

TEST(Language, OfLocaleNames) {
  // English needs a language part of exactly "en", ended by '_', '.', '@' or the end of the name.
  // "eng" and "e" guard against comparing only a prefix, in either direction. Whatever else is
  // asked for gives German, including an empty name, "C" and a language without texts such as
  // French.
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
    EXPECT_EQ(messages::LanguageOfLocale(locale), language) << locale;
}

// Sets the locale variables for one case and puts back what was there.
class TLocaleEnvironment {
 public:
  // Remembers the values before the test changes them. They are copied into strings because the
  // pointer from getenv may no longer be valid after the variable is set again. nullopt records
  // that a variable was not set, which differs from being empty.
  TLocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      fSaved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~TLocaleEnvironment() {
    // Entry i of fSaved belongs to name i of kNames, since the constructor filled it in that
    // order. A variable that was not set before is removed again and not left behind as an empty
    // one.
    for (std::size_t i = 0; i < kNames.size(); ++i)
      Set(kNames[i], fSaved[i]);
  }
  // Changes the environment of the whole process, so no other thread may read or write it at the
  // same time. nullopt takes the variable away.
  static void Set(const char* aName, const std::optional<std::string>& aValue) {
#ifdef _WIN32
    // An empty value takes the variable away, as unsetting does elsewhere.
    _putenv_s(aName, aValue ? aValue->c_str() : "");
#else
    if (aValue) {
      // The 1 asks setenv to overwrite; with 0 an existing value would stay and the case would run
      // with the wrong locale.
      setenv(aName, aValue->c_str(), 1);
    } else {
      unsetenv(aName);
    }
#endif
  }

  // The variables that are saved and restored. One that a test sets without its being listed here
  // would keep the test's value afterwards.
  static constexpr std::array<const char*, 3> kNames{"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> fSaved;
};

TEST(Language, FromTheEnvironmentFirstSetVariableDecides) {
  struct TCase {
    // nullopt leaves a variable unset, while "" sets it to an empty value; the last case needs
    // that difference.
    std::optional<std::string> All, Messages, Lang;
    TLanguage Expected;
  };
  // LC_ALL comes before LC_MESSAGES and that before LANG. The first one with a value decides, even
  // if it names no language: with LC_ALL as "C" the result is German although both others ask for
  // English. With LC_ALL and LC_MESSAGES empty, LANG decides.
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
  // Needs a name: an unnamed object would be destroyed at the end of this statement and restore
  // the variables before the loop has changed them.
  const TLocaleEnvironment restore;
  for (const TCase& c : cases) {
    // All three are set in each round, nullopt included, so nothing is left over from the previous
    // case or from the environment the tests were started in.
    TLocaleEnvironment::Set("LC_ALL", c.All);
    TLocaleEnvironment::Set("LC_MESSAGES", c.Messages);
    TLocaleEnvironment::Set("LANG", c.Lang);
    // The output on failure shows "-" for an unset variable, which keeps it apart from an empty
    // one.
    EXPECT_EQ(messages::LanguageFromEnvironment(), c.Expected)
        << c.All.value_or("-") << " " << c.Messages.value_or("-") << " " << c.Lang.value_or("-");
  }
}

}  // namespace
}  // namespace updatetest
