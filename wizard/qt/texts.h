#pragma once

#include <QCoreApplication>
#include <QString>

#include "messages/language.h"
#include "messages/messages.h"
#include "wizard/flow/wizard_state.h"

// Every text the wizard window shows. German is the source; another language comes from the
// translation installed at start (InstallTranslation).
namespace wizard::texts {

// Every text below is marked for lupdate in this one context.
inline QString Tr(const char* aGerman) {
  return QCoreApplication::translate("wizard::texts", aGerman);
}

inline QString ApplicationTitle() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Tavik Aktualisierungsprogramm"));
}
inline QString WindowCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Tavik Aktualisierungsprogramm V1.04"));
}

inline QString IntroductionCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Einleitung"));
}
inline QString IntroductionMain() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer Tavik. Betätigen Sie bitte den "
      "Schalter "
      "'Starten'."));
}
inline QString UpdateSameVersion() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Gleiche Version ebenfalls aktualisieren"));
}
inline QString FirmwareOnly() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Nur Firmware aktualisieren"));
}
inline QString IntroductionHint() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den Assistenten "
      "nicht "
      "starten wollen, so können Sie diesen Assistenten mit dem Schalter \"Abbrechen\" beenden!"));
}

inline QString ConnectionCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Verbinden"));
}
inline QString ConnectionMain() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Gehen Sie bitte wie folgt vor:"));
}
inline QString ConnectionStep1() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "1. Verbinden Sie die Corvane über das USB-Kabel mit dem PC und schließen Sie die Corvane an das "
      "Netzteil "
      "(Trafo) an."));
}
inline QString ConnectionStep2() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "2. Schließen Sie eine Tavik an der Rückmelder-Buchse an."));
}
inline QString ConnectionStep3() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "3. Betätigen Sie den Schalter \"Weiter\"."));
}
inline QString ConnectionHint() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Bitte folgen Sie den obigen Anweisungen!"));
}

inline QString UpdateCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Aktualisierung"));
}
inline QString UpdateMain() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Im Moment wird die Tavik aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. Bitte "
      "warten "
      "Sie, bis die Aktualisierung abgeschlossen wurde.   "));
}
inline QString ProgressLabel() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Fortschritt"));
}
inline QString UpdateHint() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Das Abbrechen dieses Vorgangs ist nicht möglich."));
}

inline QString SuccessCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Erfolgreich"));
}
inline QString SuccessMain() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Gratulation! Sie haben die Aktualisierung der Tavik erfolgreich abgeschlossen. Um den Assistenten zu "
      "beenden, "
      "betätigen Sie bitte den Schalter \"Schließen\".   "));
}
inline QString SuccessHint() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
      "Aktualisierung "
      "erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut starten\"!"));
}

inline QString FailCaption() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Fehler"));
}
inline QString FailMain() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die "
      "Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!"));
}
inline QString FailHint() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
      "Aktualisierung "
      "erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!"));
}

inline QString Cancel() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Abbrechen"));
}
inline QString Restart() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Erneu&t starten"));
}
inline QString Start() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "&Starten"));
}
inline QString Next() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Wei&ter"));
}
inline QString Close() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "&Schließen"));
}

inline QString CloseRefused() {
  return Tr(QT_TRANSLATE_NOOP(
      "wizard::texts",
      "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
}

// Why shutdown and sleep wait, as the desktop shows it.
inline QString InhibitReason() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Die Tavik wird gerade aktualisiert."));
}

inline QString UnknownError() {
  return Tr(QT_TRANSLATE_NOOP("wizard::texts", "Unbekannter Fehler"));
}

// The language the window's texts are shown in, as InstallTranslation found it; the core's
// messages follow it.
messages::TLanguage Language();
void SetLanguage(messages::TLanguage aLanguage);

// A message of the station, the check or the update in the window's language.
QString Message(const messages::TMessage& aMessage);

// One of the texts the flow chooses between.
QString Text(TTextId aText);

// A message box breaks lines at a carriage return; Qt wants a line feed for that.
inline QString ForDisplay(QString aText) {
  return aText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace wizard::texts
