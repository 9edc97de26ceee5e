#include "wizard/qt/demo_driver.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "messages/messages.h"
#include "wizard/qt/main_form.h"
#include "wizard/qt/texts.h"

// A key as the window system delivers it, shortcut map first; QTest's key clicks on a window take
// the same way. Part of Qt's ABI, declared by QTest's own header: declared here so the programs need
// not link the test library.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* aWindow, QEvent::Type aType, int aKey,
                                    Qt::KeyboardModifiers aModifiers, const QString& aText, bool aRepeat,
                                    ushort aCount);

namespace wizard {
namespace {

// Long enough for a person (and a screenshot) to see a page before the next key goes in.
constexpr int kLookAtPageMs = 700;

}  // namespace

TDemoDriver::TDemoDriver(TMainForm& aForm, QDir aShots, std::function<void(const QString&)> aSay)
    : fForm(aForm),
      fShots(std::move(aShots)),
      fSay(std::move(aSay)),
      fRestartOnInput(std::getenv("TAVIK_DRIVE_RESTART_ON_INPUT") != nullptr) {
  connect(&fForm, &TMainForm::PageShown, this, &TDemoDriver::PageShown);
  connect(&fForm, &TMainForm::CloseRefused, this, [this] {
    fSay(QStringLiteral("  Hinweis: ") + texts::CloseRefused().section(QLatin1Char('\r'), 0, 0));
  });
  connect(&fForm, &TMainForm::UpdateMessageShown, this, [this](const QString& aText) {
    fSay(QStringLiteral("  Status: ") + aText);
    if (aText == texts::Message({messages::TMessageId::miUpdatingFirmwareAndResources, {}}) ||
        aText == texts::Message({messages::TMessageId::miUpdatingResources, {}})) {
      // Once writing has gone on for a while, show the bar part-way.
      if (!fTakePictures) return;
      QTimer::singleShot(4000, this, [this] {
        if (fForm.CurrentPage() == fForm.TabSheetUpdate) Shoot(QStringLiteral("update-progress"));
      });
    }
  });
}

void TDemoDriver::ReportMarks(std::function<void(TMark)> aMark, bool aTakePictures) {
  fMark = std::move(aMark);
  fTakePictures = aTakePictures;
}

void TDemoDriver::Start() {
  fSay(QStringLiteral("Seite: ") + fForm.LabelPageControl->text());
  // From the second round on the Tavik runs the carried software already.
  if (fRounds > 1) fForm.CheckBoxUpdateSameVersion->setChecked(true);
  QTimer::singleShot(kLookAtPageMs, this, [this] {
    Shoot(QStringLiteral("introduction"));
    PressAccessKeyOf(fForm.BitBtnNext);
  });
}

void TDemoDriver::PageShown(QWidget* aPage) {
  fSay(QStringLiteral("Seite: ") + fForm.LabelPageControl->text());
  if (aPage == fForm.TabSheetConnection) {
    QTimer::singleShot(kLookAtPageMs, this, [this] {
      Shoot(QStringLiteral("connection"));
      if (fMark) {
        // Taken as the button comes up, just before its click: an access key presses a button for
        // 100 ms before it clicks, and that is the key's time, not the window's.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(fForm.BitBtnNext, &QAbstractButton::released, this, [this, once] {
          disconnect(*once);
          fMark(TMark::mCheckStarted);
        });
      }
      PressAccessKeyOf(fForm.BitBtnNext);
    });
  } else if (aPage == fForm.TabSheetUpdate) {
    QTimer::singleShot(kLookAtPageMs, this, [this] { Shoot(QStringLiteral("update")); });
  } else if (aPage == fForm.TabSheetSuccess || aPage == fForm.TabSheetFail) {
    if (fMark) fMark(TMark::mEndShown);
    fSucceeded = aPage == fForm.TabSheetSuccess;
    QTimer::singleShot(kLookAtPageMs, this, [this] {
      // The page is filled in by now, its error text included.
      if (!fSucceeded) fSay(QStringLiteral("  Fehler: ") + fForm.LabelFail->text());
      fSay(fSucceeded ? QStringLiteral("Ergebnis: Aktualisierung erfolgreich")
                      : QStringLiteral("Ergebnis: Aktualisierung fehlgeschlagen"));
      Shoot(fSucceeded ? QStringLiteral("success") : QStringLiteral("failure"));
      // A close asked for during the update (a signal) ends the program by itself.
      if (fForm.CloseRequestPending()) return;
      if (fSucceeded && ++fRoundsDone < fRounds) {
        fSay(QStringLiteral("Runde %1 von %2").arg(fRoundsDone + 1).arg(fRounds));
        PressAccessKeyOf(fForm.BitBtnReStart);
      } else if (fSucceeded) {
        PressAccessKeyOf(fForm.BitBtnClose);
      } else if (fRestartOnInput) {
        AwaitRestartOrCancel();
      } else {
        fForm.BitBtnCancel->click();
      }
    });
  }
}

void TDemoDriver::AwaitRestartOrCancel() {
  if (fInput == nullptr) {
    fInput = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(fInput, &QSocketNotifier::activated, this, &TDemoDriver::InputArrived);
  }
  fInput->setEnabled(true);
}

void TDemoDriver::InputArrived() {
  char chunk[256];
  const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
  if (got > 0) {
    fInputLine.append(chunk, static_cast<qsizetype>(got));
    if (!fInputLine.contains('\n') && fInputLine.size() < 1024) return;
  }
  fInput->setEnabled(false);
  const bool restart = fInputLine.startsWith("restart\n");
  fInputLine.clear();
  if (restart)
    PressAccessKeyOf(fForm.BitBtnReStart);
  else
    fForm.BitBtnCancel->click();
}

void TDemoDriver::Shoot(const QString& aName) {
  if (!fTakePictures || !fShots.exists()) return;
  const QString file =
      fShots.filePath(QStringLiteral("%1-%2.png").arg(++fShotNumber, 2, 10, QLatin1Char('0')).arg(aName));
  if (fForm.grab().save(file)) fSay(QStringLiteral("  Bild: ") + file);
}

void TDemoDriver::PressAccessKeyOf(const QAbstractButton* aButton) {
  // The letter after the ampersand, in whichever language the caption is.
  const QString caption = aButton->text();
  const qsizetype mark = caption.indexOf(QLatin1Char('&'));
  if (mark >= 0 && mark + 1 < caption.size()) PressAccessKey(caption.at(mark + 1));
}

void TDemoDriver::PressAccessKey(QChar aKey) {
  // The key goes where the user's key would: through the window's shortcut map to the button whose
  // caption marks that letter.
  // Without a window manager (a virtual display) nobody else makes the window active.
  fForm.activateWindow();
  QApplication::setActiveWindow(&fForm);
  QWindow* window = fForm.windowHandle();
  if (window == nullptr) return;
  const int key = Qt::Key_A + (aKey.toUpper().unicode() - 'A');
  const QString text(aKey.toLower());
  qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::AltModifier, text, false, 1);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::AltModifier, text, false, 1);
}

}  // namespace wizard
