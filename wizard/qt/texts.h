#pragma once

#include <QString>

#include "messages/language.h"
#include "messages/messages.h"
#include "wizard/flow/window_texts.h"
#include "wizard/flow/wizard_state.h"

// Every text the wizard window shows, from the one table every window renders from
// (wizard/flow/window_texts.h), in the language chosen at start (ChooseWindowLanguage).
namespace wizard::texts {

// The language the window's texts are shown in, as ChooseWindowLanguage found it; the core's
// messages follow it.
messages::TLanguage Language();
void SetLanguage(messages::TLanguage aLanguage);

// aText of the table in the window's language.
QString Window(TWindowText aText);

inline QString ApplicationTitle() {
  return Window(TWindowText::wtApplicationTitle);
}
inline QString WindowCaption() {
  return Window(TWindowText::wtWindowCaption);
}

inline QString IntroductionCaption() {
  return Window(TWindowText::wtIntroductionCaption);
}
inline QString IntroductionMain() {
  return Window(TWindowText::wtIntroductionMain);
}
inline QString UpdateSameVersion() {
  return Window(TWindowText::wtUpdateSameVersion);
}
inline QString FirmwareOnly() {
  return Window(TWindowText::wtFirmwareOnly);
}
inline QString IntroductionHint() {
  return Window(TWindowText::wtIntroductionHint);
}

inline QString ConnectionCaption() {
  return Window(TWindowText::wtConnectionCaption);
}
inline QString ConnectionMain() {
  return Window(TWindowText::wtConnectionMain);
}
inline QString ConnectionStep1() {
  return Window(TWindowText::wtConnectionStep1);
}
inline QString ConnectionStep2() {
  return Window(TWindowText::wtConnectionStep2);
}
inline QString ConnectionStep3() {
  return Window(TWindowText::wtConnectionStep3);
}
inline QString ConnectionHint() {
  return Window(TWindowText::wtConnectionHint);
}

inline QString UpdateCaption() {
  return Window(TWindowText::wtUpdateCaption);
}
inline QString UpdateMain() {
  return Window(TWindowText::wtUpdateMain);
}
inline QString ProgressLabel() {
  return Window(TWindowText::wtProgressLabel);
}
inline QString UpdateHint() {
  return Window(TWindowText::wtUpdateHint);
}

inline QString SuccessCaption() {
  return Window(TWindowText::wtSuccessCaption);
}
inline QString SuccessMain() {
  return Window(TWindowText::wtSuccessMain);
}
inline QString SuccessHint() {
  return Window(TWindowText::wtSuccessHint);
}

inline QString FailCaption() {
  return Window(TWindowText::wtFailCaption);
}
inline QString FailMain() {
  return Window(TWindowText::wtFailMain);
}
inline QString FailHint() {
  return Window(TWindowText::wtFailHint);
}

inline QString Cancel() {
  return Window(TWindowText::wtCancel);
}
inline QString Restart() {
  return Window(TWindowText::wtRestart);
}
inline QString Start() {
  return Window(TWindowText::wtStart);
}
inline QString Next() {
  return Window(TWindowText::wtNext);
}
inline QString Close() {
  return Window(TWindowText::wtClose);
}

inline QString CloseRefused() {
  return Window(TWindowText::wtCloseRefused);
}

// Why shutdown and sleep wait, as the desktop shows it.
inline QString InhibitReason() {
  return Window(TWindowText::wtInhibitReason);
}

inline QString UnknownError() {
  return Window(TWindowText::wtUnknownError);
}

// A message of the station, the check or the update in the window's language.
QString Message(const messages::TMessage& aMessage);

// One of the texts the flow chooses between.
QString Text(TTextId aText);

// A message box breaks lines at a carriage return; Qt wants a line feed for that.
inline QString ForDisplay(QString aText) {
  return aText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace wizard::texts
