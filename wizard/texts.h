/*
 * Holds the wizard's German window texts as shared QString constants. QStringLiteral builds their
 * data at compile time, and inline gives the whole program one object per text however many files
 * include this header. Long texts are written as adjacent literals that the compiler joins without
 * adding anything, so the space between two words has to stand inside one of the pieces.
 */
#pragma once

#include <QString>

// Every text the wizard window shows.
namespace wizard::texts {

inline const QString kApplicationTitle = QStringLiteral("Tavik Aktualisierungsprogramm");
// The version number is part of the literal, so a new version needs an edit here.
inline const QString kWindowCaption = QStringLiteral("Tavik Aktualisierungsprogramm V1.04");

inline const QString kIntroductionCaption = QStringLiteral("Einleitung");
// Names the start button by its caption, as the hint below does; kStart spells the same word with
// a shortcut mark, so a new caption has to be changed in each of them.
inline const QString kIntroductionMain = QStringLiteral(
    "Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer Tavik. Betätigen Sie bitte den "
    "Schalter "
    "'Starten'.");
inline const QString kUpdateSameVersion = QStringLiteral("Gleiche Version ebenfalls aktualisieren");
inline const QString kFirmwareOnly = QStringLiteral("Nur Firmware aktualisieren");
inline const QString kIntroductionHint = QStringLiteral(
    "Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den Assistenten "
    "nicht "
    "starten wollen, so können Sie diesen Assistenten mit dem Schalter \"Abbrechen\" beenden!");

inline const QString kConnectionCaption = QStringLiteral("Verbinden");
inline const QString kConnectionMain = QStringLiteral("Gehen Sie bitte wie folgt vor:");
inline const QString kConnectionStep1 = QStringLiteral(
    "1. Verbinden Sie die Corvane über das USB-Kabel mit dem PC und schließen Sie die Corvane an das "
    "Netzteil "
    "(Trafo) an.");
inline const QString kConnectionStep2 =
    QStringLiteral("2. Schließen Sie eine Tavik an der Rückmelder-Buchse an.");
// Refers to the button captioned by kNext, there written with its shortcut mark.
inline const QString kConnectionStep3 = QStringLiteral("3. Betätigen Sie den Schalter \"Weiter\".");
inline const QString kConnectionHint = QStringLiteral("Bitte folgen Sie den obigen Anweisungen!");

inline const QString kUpdateCaption = QStringLiteral("Aktualisierung");
inline const QString kUpdateMain = QStringLiteral(
    "Im Moment wird die Tavik aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. Bitte "
    "warten "
    "Sie, bis die Aktualisierung abgeschlossen wurde.   ");
inline const QString kProgressLabel = QStringLiteral("Fortschritt");
inline const QString kUpdateHint = QStringLiteral("Das Abbrechen dieses Vorgangs ist nicht möglich.");

inline const QString kSuccessCaption = QStringLiteral("Erfolgreich");
inline const QString kSuccessMain = QStringLiteral(
    "Gratulation! Sie haben die Aktualisierung der Tavik erfolgreich abgeschlossen. Um den Assistenten zu "
    "beenden, "
    "betätigen Sie bitte den Schalter \"Schließen\".   ");
inline const QString kSuccessHint = QStringLiteral(
    "Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
    "Aktualisierung "
    "erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut starten\"!");

inline const QString kFailCaption = QStringLiteral("Fehler");
inline const QString kFailMain = QStringLiteral(
    "Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die "
    "Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!");
// The two quoted captions are those of kCancel and kRestart.
inline const QString kFailHint = QStringLiteral(
    "Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
    "Aktualisierung "
    "erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!");

inline const QString kCancel = QStringLiteral("Abbrechen");
// The ampersand is not shown as such: Qt underlines the letter after it and makes it the shortcut,
// here Alt+T. kCancel has no ampersand and so gets no shortcut from its caption.
inline const QString kRestart = QStringLiteral("Erneu&t starten");
inline const QString kStart = QStringLiteral("&Starten");
inline const QString kNext = QStringLiteral("Wei&ter");
inline const QString kClose = QStringLiteral("&Schließen");

// The \r separates the two sentences; ForDisplay has to turn it into a line feed before Qt shows
// the text.
inline const QString kCloseRefused =
    QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");

// Why shutdown and sleep wait, as the desktop shows it.
inline const QString kInhibitReason = QStringLiteral("Die Tavik wird gerade aktualisiert.");

// A message box breaks lines at a carriage return; Qt wants a line feed for that.
inline QString ForDisplay(QString aText) {
  // aText is the function's own copy, so the shared constant keeps its \r. Characters are
  // exchanged one for one: "a\rb" becomes "a\nb", while "\r\n" would become two line feeds.
  return aText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace wizard::texts
