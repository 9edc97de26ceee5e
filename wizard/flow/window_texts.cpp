/*
 * Keeps the German and English texts in one table fixed at compile time and looks them up.
 * WindowText uses a TWindowText value directly as the row's index, so the rows must stand in the
 * order of the enum, which InOrder checks while compiling. WindowTextOf turns a text chosen by the
 * flow into a TWindowText, which a caller passes on to WindowText for the words. The table is
 * constant, so nothing has to be set up first and no call affects another.
 */
#include "wizard/flow/window_texts.h"

#include <array>
#include <cstddef>

namespace wizard {
namespace {

// Text is not used by the lookup; it names the row so that InOrder can compare it with the row's
// place. The views point to string literals, which live as long as the program.
struct TEntry {
  TWindowText Text;
  std::string_view German;
  std::string_view English;
};

// The enum counts from 0, so its last value plus one is the number of texts. A text added after
// the present last one needs kLastWindowText moved along with it, or the table has no place for
// its row.
constexpr std::size_t kTextCount = static_cast<std::size_t>(kLastWindowText) + 1;

// German word for word as the devices' users have always read it on the window and in the close
// refusal, the spaces at the end and the spelling included; English as the English window has shown it
// since it came.
constexpr std::array<TEntry, kTextCount> kTexts{{
    {TWindowText::wtApplicationTitle, "Tavik Aktualisierungsprogramm", "Tavik Update Program"},
    {TWindowText::wtWindowCaption, "Tavik Aktualisierungsprogramm V1.04", "Tavik Update Program V1.04"},

    {TWindowText::wtIntroductionCaption, "Einleitung", "Introduction"},
    {TWindowText::wtIntroductionMain,
     "Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer Tavik. Betätigen Sie bitte den "
     "Schalter 'Starten'.",
     "Welcome! This wizard will help you update your Tavik. Please press the 'Start' button."},
    {TWindowText::wtUpdateSameVersion, "Gleiche Version ebenfalls aktualisieren",
     "Update even if the version is the same"},
    {TWindowText::wtFirmwareOnly, "Nur Firmware aktualisieren", "Update the firmware only"},
    {TWindowText::wtIntroductionHint,
     "Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den Assistenten "
     "nicht starten wollen, so können Sie diesen Assistenten mit dem Schalter \"Abbrechen\" beenden!",
     "To start the wizard, please press the \"Start\" button. If you do not want to start the wizard, you "
     "can close it with the \"Cancel\" button!"},

    {TWindowText::wtConnectionCaption, "Verbinden", "Connect"},
    {TWindowText::wtConnectionMain, "Gehen Sie bitte wie folgt vor:", "Please proceed as follows:"},
    {TWindowText::wtConnectionStep1,
     "1. Verbinden Sie die Corvane über das USB-Kabel mit dem PC und schließen Sie die Corvane an das "
     "Netzteil (Trafo) an.",
     "1. Connect the Corvane to the PC with the USB cable and connect the Corvane to its power supply "
     "(transformer)."},
    {TWindowText::wtConnectionStep2, "2. Schließen Sie eine Tavik an der Rückmelder-Buchse an.",
     "2. Connect a Tavik to the feedback socket."},
    {TWindowText::wtConnectionStep3, "3. Betätigen Sie den Schalter \"Weiter\".",
     "3. Press the \"Next\" button."},
    {TWindowText::wtConnectionHint, "Bitte folgen Sie den obigen Anweisungen!",
     "Please follow the instructions above!"},

    {TWindowText::wtUpdateCaption, "Aktualisierung", "Update"},
    {TWindowText::wtUpdateMain,
     "Im Moment wird die Tavik aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. Bitte "
     "warten Sie, bis die Aktualisierung abgeschlossen wurde.   ",
     "The Tavik is being updated now. You can follow the progress in the bar below. Please wait until the "
     "update has finished."},
    {TWindowText::wtProgressLabel, "Fortschritt", "Progress"},
    {TWindowText::wtUpdateHint, "Das Abbrechen dieses Vorgangs ist nicht möglich.",
     "This operation cannot be cancelled."},

    {TWindowText::wtSuccessCaption, "Erfolgreich", "Success"},
    {TWindowText::wtSuccessMain,
     "Gratulation! Sie haben die Aktualisierung der Tavik erfolgreich abgeschlossen. Um den Assistenten zu "
     "beenden, betätigen Sie bitte den Schalter \"Schließen\".   ",
     "Congratulations! You have successfully completed the update of the Tavik. To close the wizard, please "
     "press the \"Close\" button."},
    {TWindowText::wtSuccessHint,
     "Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
     "Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut starten\"!",
     "To close the wizard, please press the \"Close\" button. If you want to carry out the update again, "
     "please press the \"Restart\" button!"},

    {TWindowText::wtFailCaption, "Fehler", "Error"},
    {TWindowText::wtFailMain,
     "Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die "
     "Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!",
     "Unfortunately, the update could not be completed successfully! We recommend that you start the update "
     "again. To do so, please press the \"Restart\" button!"},
    // "bitten" as the original has it.
    {TWindowText::wtFailHint,
     "Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
     "Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!",
     "To close the wizard anyway, please press the \"Cancel\" button. To carry out the update again, please "
     "press the \"Restart\" button!"},

    // Cancel has no access key; Escape presses it.
    {TWindowText::wtCancel, "Abbrechen", "Cancel"},
    {TWindowText::wtRestart, "Erneu&t starten", "&Restart"},
    {TWindowText::wtStart, "&Starten", "&Start"},
    {TWindowText::wtNext, "Wei&ter", "&Next"},
    {TWindowText::wtClose, "&Schließen", "&Close"},

    {TWindowText::wtCloseRefused,
     "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!",
     "An update is in progress!\rIt cannot be cancelled at the moment!"},
    {TWindowText::wtInhibitReason, "Die Tavik wird gerade aktualisiert.", "The Tavik is being updated."},
    {TWindowText::wtUnknownError, "Unbekannter Fehler", "Unknown error"},
}};

// Every text has its row, at its place.
constexpr bool InOrder() {
  // A row left out in the middle shifts the ones after it: without wtWindowCaption, place 1 would
  // hold wtIntroductionCaption, whose value is 2. A row left out at the end leaves a zeroed entry
  // whose Text is 0, and that does not match its place either. Both stop the build.
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (static_cast<std::size_t>(kTexts[i].Text) != i) return false;
  }
  return true;
}
// Without this, two swapped rows would compile and each would show the other's text. It checks the
// places only, not the words: a row with its English left out would still pass and show an empty
// text.
static_assert(InOrder(), "the table's rows follow TWindowText");

}  // namespace

// Returns the text just as the table has it, with "&" before an access key, the carriage return in
// the close refusal and the spaces at the end. Turning these into what a toolkit expects is up to
// the caller. The view stays valid for the whole run and may be kept.
std::string_view WindowText(TWindowText aText, messages::TLanguage aLanguage) {
  // The bounds check of at matters for a number cast to TWindowText from outside the enum: it
  // throws std::out_of_range instead of reading past the table.
  const TEntry& entry = kTexts.at(static_cast<std::size_t>(aText));
  // Everything but English gets German, so a language added to TLanguage would show German until
  // it has a column and a case here.
  return aLanguage == messages::TLanguage::lEnglish ? entry.English : entry.German;
}

// Joins the flow's own ids to the table, so the flow can choose a text without knowing its words:
// tiNext becomes wtNext, which WindowText gives as "Wei&ter" in German and "&Next" in English.
TWindowText WindowTextOf(TTextId aText) {
  // There is no default, so a compiler that warns about unhandled enum values can point here when
  // TTextId grows.
  switch (aText) {
    case TTextId::tiStart:
      return TWindowText::wtStart;
    case TTextId::tiNext:
      return TWindowText::wtNext;
    case TTextId::tiCloseRefused:
      return TWindowText::wtCloseRefused;
  }
  // Reached only with a value that has no case above. Without this return the function would run
  // off its end, which is undefined; this way the window shows the text for an unknown error.
  return TWindowText::wtUnknownError;
}

}  // namespace wizard
