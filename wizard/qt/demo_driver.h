#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QSocketNotifier;

class QWidget;

namespace wizard {

class TMainForm;

// Drives the wizard from the keyboard the way a user would: "Starten", "Weiter", wait for the end,
// "Schließen". It prints each page caption and status text as they change and saves a picture of
// every page into a folder. On the failure page it presses "Abbrechen"; with
// TAVIK_DRIVE_RESTART_ON_INPUT set in the environment it waits there for a line on standard input
// instead: "restart" presses "Erneut starten" (a test replugs the Corvane first), anything else or
// the end of the input presses "Abbrechen".
class TDemoDriver : public QObject {
  Q_OBJECT

 public:
  TDemoDriver(TMainForm& aForm, QDir aShots, std::function<void(const QString&)> aSay);
  // Presses the first key once the window is up.
  void Start();
  // True once the success page was reached.
  bool Succeeded() const { return fSucceeded; }

  // The moments between which the window works on its own: the click of Weiter on the connection
  // page starts the check and, when it passes, the update follows without a further key, up to the
  // last page.
  enum class TMark { mCheckStarted, mEndShown };
  // aMark is called at each of them, on the window's thread; without pictures the driver also leaves
  // out the picture it would take in the middle of the update.
  void ReportMarks(std::function<void(TMark)> aMark, bool aTakePictures);
  // aRounds updates in this session instead of one: "same version" is checked on the introduction,
  // and each success page but the last is left with "Erneut starten".
  void DriveRounds(unsigned aRounds) { fRounds = aRounds; }

 private:
  void PageShown(QWidget* aPage);
  void Shoot(const QString& aName);
  void PressAccessKeyOf(const QAbstractButton* aButton);
  void PressAccessKey(QChar aKey);
  void AwaitRestartOrCancel();
  void InputArrived();

  TMainForm& fForm;
  QDir fShots;
  std::function<void(const QString&)> fSay;
  std::function<void(TMark)> fMark;
  bool fTakePictures = true;
  unsigned fRounds = 1;
  unsigned fRoundsDone = 0;
  int fShotNumber = 0;
  bool fSucceeded = false;
  bool fRestartOnInput = false;
  QSocketNotifier* fInput = nullptr;
  QByteArray fInputLine;
};

}  // namespace wizard
