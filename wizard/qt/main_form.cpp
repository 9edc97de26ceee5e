#include "wizard/qt/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "link/hid_platform.h"
#include "wizard/flow/placement.h"
#include "wizard/qt/form_placement.h"
#include "wizard/qt/light_face.h"
#include "wizard/qt/main_form_layout.h"
#include "wizard/qt/texts.h"

namespace wizard {
namespace {

// The window whose update runs, for a process that ends without returning from its event loop.
std::atomic<TMainForm*> gUpdatingForm{nullptr};

// Qt ends the process with exit() when the display connection breaks. The Tavik must not be left in
// its boot mode: let the update run to its end (leaving boot mode included) without the window.
void FinishRunningUpdateAtExit() {
  if (TMainForm* form = gUpdatingForm.load()) form->FinishUpdateWithoutWindow();
}

// Stops the window from repainting for as long as it lives.
class TRepaintLock {
 public:
  explicit TRepaintLock(QWidget* aWidget) : fWidget(aWidget) { fWidget->setUpdatesEnabled(false); }
  ~TRepaintLock() { fWidget->setUpdatesEnabled(true); }
  TRepaintLock(const TRepaintLock&) = delete;
  TRepaintLock& operator=(const TRepaintLock&) = delete;

 private:
  QWidget* fWidget;
};

TRect Rect(const QRect& aRect) {
  return {aRect.left(), aRect.top(), aRect.width(), aRect.height()};
}

}  // namespace

TMainForm::TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, TOptions aOptions, QWidget* aParent)
    : QDialog(aParent), fPlatform(std::move(aPlatform)) {
  setObjectName(QStringLiteral("MainForm"));
  // The page colours were chosen for a light window; a dark desktop theme would swallow them.
  setPalette(LightPalette());
  BuildWindow();
  fFlow = std::make_unique<TWizardFlow>(
      fPlatform, TWizardFlow::TParts{fDispatcher, *this, fShutdownInhibition, fClock}, aOptions);
  ConnectInput();
  FormCreate();
  StateChanged();
}

TMainForm::~TMainForm() {
  WaitForUpdateThread();
  TMainForm* self = this;
  gUpdatingForm.compare_exchange_strong(self, nullptr);
  // Hiding the window on its way out moves the focus; nobody is to hear of it any more.
  disconnect(fFocusConnection);
  qApp->removeEventFilter(this);
  FormDestroy();
  fFlow.reset();
}

void TMainForm::ConnectInput() {
  for (TButton button : kButtons)
    connect(ButtonOf(button), &QPushButton::clicked, this, [this, button] { fFlow->Press(button); });
  connect(CheckBoxUpdateSameVersion, &QCheckBox::toggled, this,
          [this](bool aChecked) { fFlow->SetUpdateSameVersion(aChecked); });
  connect(CheckBoxFirmwareOnly, &QCheckBox::toggled, this,
          [this](bool aChecked) { fFlow->SetFirmwareOnly(aChecked); });
  fFocusConnection = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* aNow) { FocusChanged(aNow); });
  if (fPlatform && fPlatform->NoticeHandle() != os::kNoneHandle) {
    fNoticeNotifier =
        new QSocketNotifier(static_cast<qintptr>(fPlatform->NoticeHandle()), QSocketNotifier::Read, this);
    connect(fNoticeNotifier, &QSocketNotifier::activated, this, [this] { fFlow->ProcessDeviceNotices(); });
  }
  // Sees every mouse button, also one let go outside the window.
  qApp->installEventFilter(this);
}

void TMainForm::FormCreate() {
  setWindowTitle(texts::WindowCaption());
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QSize screen = primary ? primary->geometry().size() : size();
  std::vector<TRect> available;
  for (const QScreen* each : QGuiApplication::screens())
    available.push_back(Rect(each->availableGeometry()));
  const TRect primaryArea =
      primary ? Rect(primary->availableGeometry()) : TRect{0, 0, screen.width(), screen.height()};
  const TPoint start = StartPosition(TFormPlacement(objectName()).Read(), {width(), height()},
                                     {screen.width(), screen.height()}, available, primaryArea);
  move(start.X, start.Y);
}

void TMainForm::FormDestroy() {
  const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  const QRect frame = frameGeometry();
  TFormPlacement(objectName()).Save({frame.left(), frame.top()}, normal, isMaximized());
}

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  const TCloseAnswer answer = fFlow->QueryClose();
  if (answer.Accepted) {
    aEvent->accept();
    return;
  }
  aEvent->ignore();
  emit CloseRefused();
  if (answer.Notice) ShowNotice(texts::Text(*answer.Notice));
}

void TMainForm::ShowNotice(const QString& aText) {
  if (ShowInformation) {
    ShowInformation(aText);
  } else if (fInformationBox) {
    fInformationBox->raise();
  } else {
    // Not a nested message loop: the box must be able to go away by itself when the update ends.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), texts::ForDisplay(aText),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    fInformationBox = box;
    box->open();
  }
}

void TMainForm::CloseWindow() {
  close();
}

void TMainForm::reject() {
  fFlow->Escape();
}

void TMainForm::keyPressEvent(QKeyEvent* aEvent) {
  const bool enter = aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter;
  if (enter && (aEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    fFlow->Enter();
    return;
  }
  QDialog::keyPressEvent(aEvent);
}

bool TMainForm::eventFilter(QObject* aWatched, QEvent* aEvent) {
  std::optional<TMouseAction> action;
  switch (aEvent->type()) {
    case QEvent::MouseButtonPress:
      action = TMouseAction::maPress;
      break;
    case QEvent::MouseButtonDblClick:
      action = TMouseAction::maDoubleClick;
      break;
    case QEvent::MouseButtonRelease:
      action = TMouseAction::maRelease;
      break;
    default:
      break;
  }
  if (action) {
    const TMouseEvent event{*action, ButtonFor(aWatched).has_value(),
                            static_cast<const QMouseEvent*>(aEvent)->buttons() != Qt::NoButton,
                            std::chrono::milliseconds(QApplication::doubleClickInterval())};
    if (fFlow->SwallowsMouse(event)) return true;
  }
  return QDialog::eventFilter(aWatched, aEvent);
}

void TMainForm::FocusChanged(QWidget* aNow) {
  if (fDrawing || aNow == nullptr || aNow->window() != this) return;
  fFlow->FocusMoved(ButtonFor(aNow));
}

QWidget* TMainForm::CurrentPage() const {
  return PageControl->currentWidget();
}

QWidget* TMainForm::PageOf(TPage aPage) const {
  switch (aPage) {
    case TPage::pgIntroduction:
      return TabSheetIntroduction;
    case TPage::pgConnection:
      return TabSheetConnection;
    case TPage::pgUpdate:
      return TabSheetUpdate;
    case TPage::pgSuccess:
      return TabSheetSuccess;
    case TPage::pgFail:
      return TabSheetFail;
  }
  return TabSheetIntroduction;
}

QPushButton* TMainForm::ButtonOf(TButton aButton) const {
  switch (aButton) {
    case TButton::btCancel:
      return BitBtnCancel;
    case TButton::btReStart:
      return BitBtnReStart;
    case TButton::btNext:
      return BitBtnNext;
    case TButton::btClose:
      return BitBtnClose;
  }
  return BitBtnCancel;
}

std::optional<TButton> TMainForm::ButtonFor(const QObject* aObject) const {
  for (TButton button : kButtons) {
    if (ButtonOf(button) == aObject) return button;
  }
  return std::nullopt;
}

void TMainForm::StateChanged() {
  const TWizardState& state = fFlow->State();
  // A progress step waits for this call: when the bar's position is all that moved, only the bar is
  // drawn, and repainted from the event loop once this call has returned.
  if (fDrawn) {
    TWizardState barMoved = *fDrawn;
    barMoved.ProgressPercent = state.ProgressPercent;
    if (state == barMoved) {
      ProgressBarUpdate->setValue(state.ProgressPercent);
      ProgressBarUpdate->update();
      fDrawn = state;
      return;
    }
  }
  QWidget* page = PageOf(state.Page);
  const bool pageChanged = CurrentPage() != page;
  fDrawing = true;
  if (pageChanged) {
    TRepaintLock lock(this);
    LabelPageControl->setText(PageCaption(page));
    PageControl->setCurrentWidget(page);
  }
  // Also at the very start, where the first page is current without a change.
  LabelPageControl->setText(PageCaption(page));
  DrawButtons(state);
  {
    const QSignalBlocker sameVersion(CheckBoxUpdateSameVersion);
    const QSignalBlocker firmwareOnly(CheckBoxFirmwareOnly);
    CheckBoxUpdateSameVersion->setChecked(state.UpdateSameVersion);
    CheckBoxFirmwareOnly->setChecked(state.FirmwareOnly);
  }
  const bool statusChanged = DrawUpdatePage(state);
  LabelFail->setText(state.Failure ? texts::Message(*state.Failure) : QString());
  if (state.Busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
  // The check opens and closes the link on its own thread; notices wait until it is done.
  if (fNoticeNotifier) fNoticeNotifier->setEnabled(!state.Busy);
  if (pageChanged) {
    // A button held down on the page before comes up without a click.
    for (TButton button : kButtons)
      ButtonOf(button)->setDown(false);
    if (state.Page == TPage::pgUpdate) {
      static const bool atExitRegistered = std::atexit(FinishRunningUpdateAtExit) == 0;
      (void)atExitRegistered;
      gUpdatingForm = this;
    }
  }
  if (state.Page != TPage::pgUpdate && fInformationBox) fInformationBox->close();
  DrawFocus(state);
  fDrawing = false;
  fDrawn = state;
  // Repainted in any case, from the event loop once this call has returned.
  update();
  if (statusChanged) emit UpdateMessageShown(LabelUpdateInfo->text());
  if (pageChanged) emit PageShown(page);
}

void TMainForm::DrawButtons(const TWizardState& aState) {
  // The default goes first to the one that loses it, so that no two buttons claim it at once.
  for (bool isDefault : {false, true}) {
    for (TButton button : kButtons) {
      if (aState.Button(button).Default == isDefault) ButtonOf(button)->setDefault(isDefault);
    }
  }
  for (TButton button : kButtons) {
    QPushButton* widget = ButtonOf(button);
    widget->setEnabled(aState.Button(button).Enabled);
    widget->setVisible(aState.Button(button).Shown);
  }
  BitBtnNext->setText(texts::Text(aState.NextCaption));
}

bool TMainForm::DrawUpdatePage(const TWizardState& aState) {
  LabelUpdate->setVisible(aState.ProgressShown);
  ProgressBarUpdate->setVisible(aState.ProgressShown);
  ProgressBarUpdate->setValue(aState.ProgressPercent);
  const QString status = aState.Status ? texts::Message(*aState.Status) : QString();
  if (status == LabelUpdateInfo->text()) return false;
  LabelUpdateInfo->setText(status);
  return true;
}

void TMainForm::DrawFocus(const TWizardState& aState) {
  if (!aState.Focused) return;
  QPushButton* button = ButtonOf(*aState.Focused);
  if (!button->isHidden() && button->isEnabled() && !button->hasFocus()) button->setFocus();
}

void TMainForm::WaitForUpdateThread() {
  // The thread may be waiting for this thread to run one of its synchronised calls: keep serving.
  while (fFlow->UpdateRunning())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  fFlow->WaitForUpdateThread();
}

void TMainForm::FinishUpdateWithoutWindow() {
  fDispatcher.Abandon();
  fFlow->WaitForUpdateThread();
}

}  // namespace wizard
