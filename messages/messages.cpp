/*
 * Holds the German message catalogue and turns messages into text. A message carries an identifier
 * and its arguments; MessagePattern picks the pattern for the language, and Render puts the
 * arguments in place of the "%s" marks. Lists are rendered message by message with a carriage
 * return between them. The catalogue is constant data, so lookups share no changing state, and the
 * views handed out stay valid for the whole run.
 */
#include "messages/messages.h"

#include <array>
#include <cstddef>
#include <utility>

#include "messages/english.h"

namespace messages {
namespace {

// Where the package puts the udev rule, said the same way wherever access is refused.
#define TAVIK_ACCESS_HELP                                                                               \
  "Installieren Sie die udev-Regel 70-corvane.rules nach /usr/lib/udev/rules.d, führen Sie \"udevadm " \
  "control --reload\" aus und stecken Sie die Corvane neu ein."

// One row of the catalogue. The views refer to string literals, so a row owns no memory and the
// whole table can be constexpr.
struct TEntry {
  TMessageId Id;
  // The message's name as text, the same whatever language is shown; MessageKey hands it out.
  std::string_view Key;
  // "%s" stands for the next argument; every other character is literal.
  std::string_view Pattern;
};

// Rows are found by Id, so their order is free except for the last: miText must stay at the end,
// because Entry falls back to it. The array takes its size from the rows, and nothing here checks
// that each identifier has one. An identifier without a row compiles and comes out as key "text"
// with pattern "%s". The arguments must come in the same order as in the English pattern, since
// one argument list serves both.
constexpr std::array kCatalog{
    TEntry{TMessageId::miNoCorvane, "no-corvane", "Es wurde keine Corvane gefunden"},
    TEntry{TMessageId::miMoreThanOneCorvane, "more-than-one-corvane",
           "Es darf nur EINE Corvane angeschlossen sein!"},
    TEntry{TMessageId::miStationFirmwareOutdated, "station-firmware-outdated",
           "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die "
           "Firmware der Zentrale!"},
    TEntry{TMessageId::miAutoInformNotRead, "auto-inform-not-read",
           "Die AutoInformFlags konnten nicht ausgelesen werden!"},
    TEntry{TMessageId::miAutoInformNotSet, "auto-inform-not-set",
           "Die AutoInformFlags konnten nicht gesetzt werden!"},
    TEntry{TMessageId::miNoTavik, "no-tavik", "Es wurde keine Tavik gefunden!"},
    TEntry{TMessageId::miCorvaneInUse, "corvane-in-use",
           "Die Corvane wird gerade von einem anderen Programm verwendet!"},
    TEntry{TMessageId::miCorvaneNotAccessible, "corvane-not-accessible",
           "Eine Corvane ist angeschlossen, darf aber nicht geöffnet werden. " TAVIK_ACCESS_HELP},
    TEntry{TMessageId::miAccessHelp, "access-help", TAVIK_ACCESS_HELP},
    TEntry{TMessageId::miCarriedDataNotLoaded, "carried-data-not-loaded",
           "Die mitgelieferten Daten der Aktualisierung konnten nicht geladen werden!"},
    TEntry{TMessageId::miTavikNotAnswering, "tavik-not-answering",
           "Die Aktualisierung konnte nicht begonnen werden, da die Tavik nicht antwortet oder nicht "
           "angeschlossen ist!"},
    TEntry{TMessageId::miTavikVersionNotRead, "tavik-version-not-read",
           "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!"},
    TEntry{TMessageId::miTavikSoftwareNewer, "tavik-software-newer",
           "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (%s) ist als "
           "die verfügbare (%s) Software!"},
    TEntry{TMessageId::miAlreadyUpToDate, "already-up-to-date",
           "Die installierte Software ist bereits auf dem aktuellsten Stand (%s). Eine Aktualisierung ist "
           "daher nicht notwendig!"},
    TEntry{TMessageId::miBootModeNotInitialised, "boot-mode-not-initialised",
           "Der BootModus konnte nicht initialisiert werden!"},
    TEntry{TMessageId::miResetVectorTableNotInitialised, "reset-vector-table-not-initialised",
           "Fehler beim Initialisieren der Reset-Vektor Tabelle!"},
    TEntry{TMessageId::miResourceTableNotInitialised, "resource-table-not-initialised",
           "Fehler beim Initialisieren der Ressourcen Tabelle!"},
    TEntry{TMessageId::miFirmwareNotComputed, "firmware-not-computed", "Fehler beim Berechnen der Firmware"},
    TEntry{TMessageId::miNoUpdateNecessary, "no-update-necessary",
           "Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!"},
    TEntry{TMessageId::miSegmentNotWritten, "segment-not-written", "Fehler beim Schreiben von Segment %s!"},
    TEntry{TMessageId::miProgramRoutineNotEnded, "program-routine-not-ended",
           "Fehler beim Beenden des Programmierroutine. Bitte stecken Sie Tavik ab und wieder an!"},
    TEntry{TMessageId::miComputingWriteBuffer, "computing-write-buffer", "Berechnen des Schreibpuffers"},
    TEntry{TMessageId::miUpdatingFirmwareAndResources, "updating-firmware-and-resources",
           "Aktualisieren der Firmware und der Resourcen..."},
    TEntry{TMessageId::miUpdatingResources, "updating-resources", "Aktualisieren der Resourcen..."},
    TEntry{TMessageId::miProgrammingStarting, "programming-starting",
           "Initialisierung des Programmiervorgangs (Bitte warten...)"},
    TEntry{TMessageId::miPreparingData, "preparing-data", "Vorbereiten der Daten..."},
    TEntry{TMessageId::miFileNotFound, "file-not-found", "Die Datei %s wurde nicht gefunden!"},
    TEntry{TMessageId::miBuilderParametersInvalid, "builder-parameters-invalid",
           "Die Parameter der Routine BuildFirmwareEx sind ungültig (FN=%s, SC=0x%s)!"},
    TEntry{TMessageId::miAddressOutsideFlash, "address-outside-flash",
           "Die Adresse 0x%s liegt ausserhalb des Flashbereichs"},
    TEntry{TMessageId::miAccessViolation, "access-violation", "Allgemeine Zugriffsverletzung"},
    TEntry{TMessageId::miSectorNotEraseable, "sector-not-eraseable",
           "Der Sektor %s kann nicht gelöscht werden"},
    TEntry{TMessageId::miSectorEraseFailed, "sector-erase-failed", "Fehler beim Löschen des Sektors %s"},
    TEntry{TMessageId::miSectorNotWriteable, "sector-not-writeable",
           "Der Sektor %s kann nicht beschrieben werden"},
    TEntry{TMessageId::miSectorWriteFailed, "sector-write-failed",
           "Fehler beim Schreiben auf Sektor %s (Adresse=0x%s)"},
    TEntry{TMessageId::miUnknownSectorNotWriteable, "unknown-sector-not-writeable",
           "Ein unbekannter Sektor kann nicht beschrieben werden"},
    TEntry{TMessageId::miUnknownSectorNotReadable, "unknown-sector-not-readable",
           "Ein unbekannter Sektor kann nicht gelesen werden"},
    TEntry{TMessageId::miSectorNotReadable, "sector-not-readable", "Der Sektor %s kann nicht gelesen werden"},
    TEntry{TMessageId::miSectorReadFailed, "sector-read-failed",
           "Fehler beim Lesen aus Sektor %s (Adresse=0x%s)"},
    TEntry{TMessageId::miDataDiffers, "data-differs",
           "Unterschiedliche Daten in Sektor %s (Adresse=0x%s, Erwartet=0x%s, Gelesen=0x%s)"},
    TEntry{TMessageId::miFinalizationNotSent, "finalization-not-sent",
           "Fehler beim Übertragen der Finalisierungssequenz"},
    TEntry{TMessageId::miApplicationNotValid, "application-not-valid", "Die Applikation ist nicht gültig!"},
    TEntry{TMessageId::miStartNotSent, "start-not-sent", "Fehler beim Übertragen der Startsequenz"},
    TEntry{TMessageId::miResetRefused, "reset-refused", "Unbekannter Fehler (Valid!=1)!"},
    TEntry{TMessageId::miResetNotSent, "reset-not-sent", "Fehler beim Übertragen der Resetsequenz"},
    TEntry{TMessageId::miText, "text", "%s"},
};

// Searches from the front, so if an identifier had two rows, the first would count.
const TEntry& Entry(TMessageId aId) {
  for (const TEntry& entry : kCatalog) {
    if (entry.Id == aId) return entry;
  }
  // Stands in for an identifier without a row. Its pattern "%s" shows the message's first
  // argument, or nothing if it has none.
  return kCatalog.back();
}

}  // namespace

std::string_view MessageKey(TMessageId aId) {
  return Entry(aId).Key;
}

// Gives a usable pattern for any identifier: English if asked for and present, else the German
// row, else the "%s" of the last row.
std::string_view MessagePattern(TMessageId aId, TLanguage aLanguage) {
  if (aLanguage == TLanguage::lEnglish) {
    const std::string_view english = EnglishPattern(aId);
    // A message not yet in English is better read in German than not at all.
    if (!english.empty()) return english;
  }
  return Entry(aId).Pattern;
}

// Without a language the text is German, whatever the environment asks for.
std::string Render(const TMessage& aMessage) {
  return Render(aMessage, TLanguage::lGerman);
}

// Copies the pattern and replaces each "%s" by the next argument. "Error reading from sector %s
// (address=0x%s)" with "3" and "8000" becomes "Error reading from sector 3 (address=0x8000)".
// Argument text is not scanned again, so a "%s" inside an argument stays as it is.
std::string Render(const TMessage& aMessage, TLanguage aLanguage) {
  const std::string_view pattern = MessagePattern(aMessage.Id, aLanguage);
  std::string text;
  // Index of the argument that the next mark will take.
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The length test keeps a "%" at the very end from reading past the pattern; such a "%", or
    // one before another letter, is copied as it stands.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // A mark without an argument vanishes: with "3" alone the example above ends in
      // "(address=0x)". Surplus arguments are ignored.
      if (next < aMessage.Args.size()) text += aMessage.Args[next];
      ++next;
      // Steps over the "s"; the loop's own increment steps over the "%".
      ++i;
    } else {
      // Works byte by byte, which also suits umlauts in UTF-8, where no byte of a longer character
      // equals "%".
      text += pattern[i];
    }
  }
  return text;
}

// An empty list gives an empty string, and a single message has no separator.
std::string Render(const TMessages& aMessages, TLanguage aLanguage) {
  std::string text;
  for (const TMessage& message : aMessages) {
    // Compares addresses, not contents, so a later message equal to the first still gets its
    // carriage return. Texts "A", "" and "B" give "A\r\rB".
    if (&message != &aMessages.front()) text += '\r';
    text += Render(message, aLanguage);
  }
  return text;
}

// Makes aMessage the first line of the list. Put before "B", a message "A" renders as "A\rB"; put
// into an empty list, it renders as "A\r", because a blank message is added first. Without that
// blank the carriage return would be lost, since Render writes one only between messages.
void PutInFront(TMessages& aMessages, TMessage aMessage) {
  // The earlier text stays behind its carriage return even when it was empty.
  if (aMessages.empty()) aMessages.push_back({TMessageId::miText, {""}});
  // A second call puts its message before the first one's, so the newest is read first. The
  // parameter is the function's own copy and may be moved from.
  aMessages.insert(aMessages.begin(), std::move(aMessage));
}

}  // namespace messages
