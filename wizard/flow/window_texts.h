#pragma once

#include <string_view>

#include "messages/language.h"
#include "wizard/flow/wizard_state.h"

// Every text the wizard's windows show of their own, in German (the source, word for word as the
// devices' users know it) and English. Every window renders from this one table, so that no window
// can drift from another.
namespace wizard {

enum class TWindowText {
  wtApplicationTitle,  // "Tavik Aktualisierungsprogramm"
  wtWindowCaption,     // "Tavik Aktualisierungsprogramm V1.04"
  wtIntroductionCaption,
  wtIntroductionMain,
  wtUpdateSameVersion,
  wtFirmwareOnly,
  wtIntroductionHint,
  wtConnectionCaption,
  wtConnectionMain,
  wtConnectionStep1,
  wtConnectionStep2,
  wtConnectionStep3,
  wtConnectionHint,
  wtUpdateCaption,
  wtUpdateMain,
  wtProgressLabel,
  wtUpdateHint,
  wtSuccessCaption,
  wtSuccessMain,
  wtSuccessHint,
  wtFailCaption,
  wtFailMain,
  wtFailHint,
  wtCancel,    // "Abbrechen"
  wtRestart,   // "Erneu&t starten"
  wtStart,     // "&Starten"
  wtNext,      // "Wei&ter"
  wtClose,     // "&Schließen"
  // The close refusal's notice; a carriage return between its two sentences.
  wtCloseRefused,
  // Why shutdown, log-off and sleep wait, as the desktop shows it.
  wtInhibitReason,
  wtUnknownError,
};

// Every text above, in the order above; for tests and tools that go through them all.
inline constexpr TWindowText kLastWindowText = TWindowText::wtUnknownError;

// aText in aLanguage, UTF-8; "&" marks an access key.
std::string_view WindowText(TWindowText aText, messages::TLanguage aLanguage);

// The window text the flow chose.
TWindowText WindowTextOf(TTextId aText);

}  // namespace wizard
