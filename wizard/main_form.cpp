/*
 * Builds the wizard's fixed-size dialog and runs an update from it. The introduction page leads to
 * the connection page, whose Next button runs the connection check on the window's thread and, if
 * that succeeds, starts the update thread. That thread reports through the Sync methods, which
 * pass their work to RunOnWindowThread and wait for it, so the window's thread must keep serving
 * events until fUpdateDone is set. The outcome brings up the success or failure page, from which
 * Restart leads back to the connection page. When the process exits early, fWindowGone, guarded by
 * fSyncMutex, lets the worker finish without the window.
 */
#include "wizard/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "containers/binary_container.h"
#include "containers/string_container.h"
#include "link/hid_usb.h"
#include "link/os/tick.h"
#include "resources/carried_resources.h"
#include "station/device.h"
#include "update/connection_check.h"
#include "update/update_thread.h"
#include "wizard/artwork.h"
#include "wizard/form_placement.h"
#include "wizard/light_face.h"
#include "wizard/shutdown_inhibitor.h"
#include "wizard/texts.h"

namespace wizard {
namespace {

constexpr int kClientWidth = 392;
constexpr int kClientHeight = 268;
constexpr int kHeaderHeight = 22;
constexpr int kButtonPanelHeight = 41;
// The pages get what the header and the button panel leave: 268 - 22 - 41 = 205 pixels.
constexpr int kPageHeight = kClientHeight - kHeaderHeight - kButtonPanelHeight;
constexpr int kButtonWidth = 105;
constexpr int kButtonHeight = 25;
// Where the window stays when its stored placement cannot be read.
constexpr QPoint kDesignedPosition(400, 201);
// QStackedWidget has no page captions, so NewPage stores each caption as a dynamic property under
// this name and ShowPage copies it into the header.
const char* const kCaptionProperty = "caption";

QColor Teal() {
  return QColor(0, 128, 128);
}
QColor Navy() {
  return QColor(0, 0, 128);
}

// Starts from the widget's own palette, so its other colours stay as they are.
void SetTextColour(QWidget* aWidget, const QColor& aColour) {
  QPalette palette = aWidget->palette();
  palette.setColor(QPalette::WindowText, aColour);
  aWidget->setPalette(palette);
}

// Word wrap is what makes the label's height depend on its width; NewPage relies on this when it
// measures the hint.
QLabel* NewText(QWidget* aParent, const QString& aText, const QColor& aColour) {
  auto* label = new QLabel(aText, aParent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColour(label, aColour);
  return label;
}

QPushButton* NewButton(QWidget* aParent, const QString& aCaption, TButtonPicture aPicture, int aLeft,
                       bool aPictureRight) {
  auto* button = new QPushButton(ButtonPicture(aPicture), aCaption, aParent);
  button->setGeometry(aLeft, (kButtonPanelHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  // Buttons in a QDialog are auto-default, and such a button becomes the default as soon as it has
  // the focus. Switching this off leaves the choice to the setDefault calls on each page.
  button->setAutoDefault(false);
  // Reversing the layout direction puts the picture to the right of the caption.
  if (aPictureRight) button->setLayoutDirection(Qt::RightToLeft);
  return button;
}

// Stops the window from repainting for as long as it lives.
// The window whose update runs, for a process that ends without returning from its event loop.
std::atomic<TMainForm*> gUpdatingForm{nullptr};

// Qt ends the process with exit() when the display connection breaks. The Tavik must not be left in
// its boot mode: let the update run to its end (leaving boot mode included) without the window.
void FinishRunningUpdateAtExit() {
  // The pointer is null before the first update and after the form's destructor has cleared it;
  // then there is nothing to wait for.
  if (TMainForm* form = gUpdatingForm.load()) form->FinishUpdateWithoutWindow();
}

// Lets ShowPage change the caption and the page in one visible step. The destructor switches
// updates on whatever their state was before, so two locks on one widget must not be nested.
class TRepaintLock {
 public:
  explicit TRepaintLock(QWidget* aWidget) : fWidget(aWidget) { fWidget->setUpdatesEnabled(false); }
  ~TRepaintLock() { fWidget->setUpdatesEnabled(true); }
  TRepaintLock(const TRepaintLock&) = delete;
  TRepaintLock& operator=(const TRepaintLock&) = delete;

 private:
  QWidget* fWidget;
};

}  // namespace

TMainForm::TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, TOptions aOptions, QWidget* aParent)
    : QDialog(aParent), fPlatform(std::move(aPlatform)), fOptions(aOptions) {
  // Set before FormCreate, because the object name is the settings group under which the placement
  // is read and later saved.
  setObjectName(QStringLiteral("MainForm"));
  // The page colours were chosen for a light window; a dark desktop theme would swallow them.
  setPalette(LightPalette());
  fSearchUSB = std::make_unique<usb::THidUsb>(nullptr, fPlatform);
  fSearchUSB->SetName("SearchUSB");
  fSearchUSB->SetSyncDataReceived(false);
  fSearchUSB->SetDropReceivedPackages(false);
  update::ConfigureForCorvanes(*fSearchUSB);
  fTavikFirmware = std::make_unique<containers::TStringContainer>(nullptr);
  fTavikFirmware->SetName("TavikFirmware");
  fTavikResource = std::make_unique<containers::TBinaryContainer>(nullptr);
  fTavikResource->SetName("TavikResource");
  // The stored form data are part of the program; the update reloads both containers anyway.
  try {
    resources::ReadMainFormContainers(*fTavikFirmware, *fTavikResource);
  } catch (const std::exception&) {
  }

  BuildWindow();
  // Without a platform or a notice handle there is nothing to watch and no notifier is made.
  // Otherwise the event loop calls ProcessNotices on the window's thread whenever the handle
  // becomes readable.
  if (fPlatform && fPlatform->NoticeHandle() != os::kNoneHandle) {
    fNoticeNotifier =
        new QSocketNotifier(static_cast<qintptr>(fPlatform->NoticeHandle()), QSocketNotifier::Read, this);
    connect(fNoticeNotifier, &QSocketNotifier::activated, this, [this] { fPlatform->ProcessNotices(); });
  }
  FormCreate();
}

TMainForm::~TMainForm() {
  // The worker may still be calling into this form and its widgets, so nothing may be taken down
  // before it has ended.
  WaitForUpdateThread();
  TMainForm* self = this;
  // Clears the pointer only if it still names this form; another form that started an update later
  // keeps its entry.
  gUpdatingForm.compare_exchange_strong(self, nullptr);
  FormDestroy();
  // The thread holds a reference to the device, and the device came from a check on fSearchUSB, so
  // they go in this order.
  fUpdateThread.reset();
  fDevice.reset();
  fSearchUSB.reset();
}

// Builds one page with its picture, main text and hint, and adds it to PageControl, which then
// owns it. aPicture is the numeric value of a TPagePicture; aHintLabel may be null when the caller
// does not need the hint.
QWidget* TMainForm::NewPage(const QString& aCaption, int aPicture, const QString& aMainText,
                            const QString& aHint, QLabel** aHintLabel) {
  auto* page = new QWidget(PageControl);
  page->setProperty(kCaptionProperty, aCaption);
  auto* picture = new QLabel(page);
  picture->setGeometry(8, 8, 120, 90);
  picture->setPixmap(PagePicture(static_cast<TPagePicture>(aPicture)));
  auto* column = new QWidget(page);
  column->setObjectName(QStringLiteral("TextColumn"));
  column->setGeometry(136, 8, kClientWidth - 136 - 8, 96);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(NewText(column, aMainText, Teal()));
  // The stretch takes the spare height and keeps the text at the top. It must stay the last item,
  // because BuildWindow inserts the connection steps just before it.
  layout->addStretch();
  QLabel* hint = NewText(page, aHint, Navy());
  hint->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  // As many lines as the text needs, standing on the bottom of the page.
  const int hintHeight = hint->heightForWidth(kClientWidth - 16);
  // The hint ends 6 pixels above the page's lower edge: one 26 pixels high starts at 205 - 6 - 26
  // = 173.
  hint->setGeometry(8, kPageHeight - 6 - hintHeight, kClientWidth - 16, hintHeight);
  if (aHintLabel) *aHintLabel = hint;
  PageControl->addWidget(page);
  return page;
}

void TMainForm::BuildWindow() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  // Set before the children are built: they inherit the font, and NewPage measures the hint's
  // height with it.
  setFont(font);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("PanelPageControl"));
  header->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  header->setAutoFillBackground(true);
  QPalette headerPalette = header->palette();
  headerPalette.setColor(QPalette::Window, QColor(128, 128, 128));
  header->setPalette(headerPalette);
  LabelPageControl = new QLabel(header);
  LabelPageControl->setGeometry(8, 0, kClientWidth - 8 - kHeaderHeight, kHeaderHeight);
  QFont headerFont(QStringLiteral("Tahoma"));
  headerFont.setPixelSize(15);
  headerFont.setBold(true);
  headerFont.setStyleHint(QFont::SansSerif);
  LabelPageControl->setFont(headerFont);
  SetTextColour(LabelPageControl, Qt::white);
  ImagePageControl = new QLabel(header);
  ImagePageControl->setGeometry(kClientWidth - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight);
  ImagePageControl->setAlignment(Qt::AlignCenter);
  ImagePageControl->setPixmap(HeaderPicture());

  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setGeometry(0, kHeaderHeight, kClientWidth, kPageHeight);

  TabSheetIntroduction =
      NewPage(texts::IntroductionCaption(), 0, texts::IntroductionMain(), texts::IntroductionHint());
  CheckBoxUpdateSameVersion = new QCheckBox(texts::UpdateSameVersion(), TabSheetIntroduction);
  CheckBoxUpdateSameVersion->setGeometry(136, 96, kClientWidth - 144, 18);
  CheckBoxFirmwareOnly = new QCheckBox(texts::FirmwareOnly(), TabSheetIntroduction);
  CheckBoxFirmwareOnly->setGeometry(136, 116, kClientWidth - 144, 18);

  TabSheetConnection =
      NewPage(texts::ConnectionCaption(), 1, texts::ConnectionMain(), texts::ConnectionHint());
  // Finds the column by the object name NewPage gave it and makes it taller, 136 instead of 96,
  // for the three steps. The cast below holds because NewPage gives the column a QVBoxLayout.
  auto* steps = TabSheetConnection->findChild<QWidget*>(QStringLiteral("TextColumn"));
  steps->setGeometry(136, 8, kClientWidth - 144, 136);
  auto* stepsLayout = static_cast<QVBoxLayout*>(steps->layout());
  for (const QString& step : {texts::ConnectionStep1(), texts::ConnectionStep2(), texts::ConnectionStep3()}) {
    // Inserts before the stretch: the column starts with the main text and the stretch, so the
    // steps go to positions 1, 2 and 3.
    stepsLayout->insertWidget(stepsLayout->count() - 1, NewText(steps, step, Teal()));
  }

  TabSheetUpdate = NewPage(texts::UpdateCaption(), 2, texts::UpdateMain(), texts::UpdateHint());
  LabelUpdate = new QLabel(texts::ProgressLabel(), TabSheetUpdate);
  LabelUpdate->setGeometry(8, 102, 200, 14);
  ProgressBarUpdate = new QProgressBar(TabSheetUpdate);
  ProgressBarUpdate->setGeometry(8, 117, kClientWidth - 16, 16);
  ProgressBarUpdate->setRange(0, 100);
  ProgressBarUpdate->setTextVisible(false);
  LabelUpdateInfo = new QLabel(TabSheetUpdate);
  LabelUpdateInfo->setGeometry(8, 136, kClientWidth - 16, 14);
  // Shown again by SyncStartProgress, once there is progress to report.
  LabelUpdate->hide();
  ProgressBarUpdate->hide();

  TabSheetSuccess = NewPage(texts::SuccessCaption(), 3, texts::SuccessMain(), texts::SuccessHint());

  TabSheetFail = NewPage(texts::FailCaption(), 4, texts::FailMain(), texts::FailHint(), &fLabelFailInfo);
  LabelFail = NewText(TabSheetFail, QString(), Qt::red);
  LabelFail->setGeometry(8, 102, kClientWidth - 16, 44);

  auto* buttons = new QFrame(this);
  buttons->setObjectName(QStringLiteral("PanelButtons"));
  buttons->setGeometry(0, kClientHeight - kButtonPanelHeight, kClientWidth, kButtonPanelHeight);
  buttons->setFrameShape(QFrame::StyledPanel);
  BitBtnCancel = NewButton(buttons, texts::Cancel(), TButtonPicture::bpCancel, 8, false);
  BitBtnReStart = NewButton(buttons, texts::Restart(), TButtonPicture::bpRestart, 144, true);
  BitBtnNext = NewButton(buttons, texts::Start(), TButtonPicture::bpNext, 280, true);
  // Close stands in the same place as Next, so a page must show at most one of the two.
  BitBtnClose = NewButton(buttons, texts::Close(), TButtonPicture::bpClose, 280, false);
  BitBtnReStart->hide();
  BitBtnClose->hide();
  BitBtnNext->setDefault(true);
  buttons->setStyleSheet(ButtonStyleSheet());
  for (QPushButton* button : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose}) {
    connect(button, &QPushButton::clicked, this, [this, button] { BitBtnClick(button); });
  }
  // Sees every mouse button, also one let go outside the window.
  qApp->installEventFilter(this);
}

void TMainForm::FormCreate() {
  setWindowTitle(texts::WindowCaption());
  QRect placement;
  // Without a primary screen the window's own size stands in for the screen's, so centring gives
  // position 0, 0.
  const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().size()
                                                        : QSize(kClientWidth, kClientHeight);
  if (TFormPlacement(objectName()).Restore(size(), screen, placement)) {
    // A stored place may lie on a monitor that is gone, or half off the desktop.
    std::vector<QRect> available;
    for (const QScreen* each : QGuiApplication::screens())
      available.push_back(each->availableGeometry());
    const QRect primary = QGuiApplication::primaryScreen()
                              ? QGuiApplication::primaryScreen()->availableGeometry()
                              : QRect(QPoint(0, 0), screen);
    move(KeepOnScreens(placement, available, primary));
  } else {
    move(kDesignedPosition);
  }
  ShowPage(TabSheetIntroduction);
  // Only a change of page guards against clicks meant for the page before.
  fPageChanged.invalidate();
  BitBtnNext->setFocus();
}

void TMainForm::FormDestroy() {
  // Minimized, maximized and full-screen frames say nothing of the normal position, so Save then
  // leaves the stored one alone.
  const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  TFormPlacement(objectName()).Save(frameGeometry(), normal, isMaximized());
}

// The page decides, not the thread: as soon as the success or failure page shows, closing is
// allowed. A refusal goes to ShowInformation if that is set; otherwise a box is opened, or the one
// already open is raised, so repeated attempts do not pile up boxes.
bool TMainForm::FormCloseQuery() {
  if (CurrentPage() != TabSheetUpdate) return true;
  emit CloseRefused();
  if (ShowInformation) {
    ShowInformation(texts::CloseRefused());
  } else if (fInformationBox) {
    fInformationBox->raise();
  } else {
    // Not a nested message loop: the box must be able to go away by itself when the update ends.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                texts::ForDisplay(texts::CloseRefused()), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    fInformationBox = box;
    box->open();
  }
  return false;
}

void TMainForm::RequestClose() {
  // Remembers the request only while the thread still runs, since the call queued by OnFinished is
  // what carries it out. close() is still tried at once, so the user sees the refusal.
  if (CurrentPage() == TabSheetUpdate && !fUpdateDone.load()) fClosePending = true;
  close();
}

// Both outcome pages call this first: the notice that closing is refused no longer holds once the
// update page is left.
void TMainForm::UpdateEnded() {
  if (fInformationBox) fInformationBox->close();
}

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  if (FormCloseQuery()) {
    aEvent->accept();
  } else {
    aEvent->ignore();
  }
}

// QDialog calls this for Escape, and its own version would hide the dialog without asking
// FormCloseQuery. A click takes the normal way through BitBtnClick and close() instead. During the
// update Cancel is disabled and Close hidden, so Escape does nothing.
void TMainForm::reject() {
  // Escape goes to whichever of the two escape buttons is there to be pressed.
  for (QPushButton* button : {BitBtnCancel, BitBtnClose}) {
    if (button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
  }
}

void TMainForm::keyPressEvent(QKeyEvent* aEvent) {
  const bool enter = aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter;
  // The Enter key of the numeric keypad carries KeypadModifier, which must not count as a modifier
  // here.
  if (enter && (aEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter presses the button the user moved to; the default button only stands in when no button
    // has the focus.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && focused->isVisible()) {
      // A disabled button still uses up the key, so that Enter does not reach the default button
      // instead.
      if (focused->isEnabled()) focused->click();
      return;
    }
  }
  QDialog::keyPressEvent(aEvent);
}

bool TMainForm::SwallowsMouseEvent(QObject* aWatched, const QEvent* aEvent) {
  const auto type = aEvent->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
      type != QEvent::MouseButtonRelease) {
    return false;
  }
  const bool onButton = aWatched == BitBtnCancel || aWatched == BitBtnReStart || aWatched == BitBtnNext ||
                        aWatched == BitBtnClose;
  bool swallow = false;
  if (onButton) {
    // Two cases are kept from a button: any part of a gesture that was under way when the page
    // changed, and a new press within the double-click interval after the change. With an interval
    // of 400 ms, a press after 150 ms is swallowed and one after 450 ms goes through. The release
    // after a swallowed press may pass, as the button never went down.
    swallow = fMouseHeldOverPageChange || (type != QEvent::MouseButtonRelease && fPageChanged.isValid() &&
                                           fPageChanged.elapsed() < QApplication::doubleClickInterval());
  }
  // The gesture that began before the page change ends wherever the last button comes up.
  if (type == QEvent::MouseButtonRelease &&
      static_cast<const QMouseEvent*>(aEvent)->buttons() == Qt::NoButton)
    fMouseHeldOverPageChange = false;
  // The flag is cleared only after swallow was worked out, so the release that ends the old
  // gesture is itself still kept from the button.
  return swallow;
}

bool TMainForm::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (SwallowsMouseEvent(aWatched, aEvent)) return true;
  return QDialog::eventFilter(aWatched, aEvent);
}

QWidget* TMainForm::CurrentPage() const {
  return PageControl->currentWidget();
}

// Changes the page and arms the click guard but leaves the buttons' visibility, enabling and focus
// to the caller, which sets them afterwards.
void TMainForm::ShowPage(QWidget* aPage) {
  {
    TRepaintLock lock(this);
    LabelPageControl->setText(aPage->property(kCaptionProperty).toString());
    PageControl->setCurrentWidget(aPage);
  }
  fPageChanged.start();
  // A mouse button held at this moment belongs to the page before; SwallowsMouseEvent keeps the
  // rest of that gesture from the new page's buttons.
  fMouseHeldOverPageChange = QGuiApplication::mouseButtons() != Qt::NoButton;
  for (QPushButton* button : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose})
    button->setDown(false);
  emit PageShown(aPage);
}

void TMainForm::ShowFailurePage(const QString& aText) {
  UpdateEnded();
  ShowPage(TabSheetFail);
  // An empty text leaves the one shown before.
  if (!aText.isEmpty()) LabelFail->setText(aText);
  // ConnectionCheck disabled both for the update. Next is enabled although it is hidden here,
  // because Restart only shows it again and does not enable it.
  BitBtnCancel->setEnabled(true);
  BitBtnNext->setEnabled(true);
  BitBtnCancel->show();
  BitBtnClose->hide();
  BitBtnNext->hide();
  BitBtnReStart->show();
  BitBtnNext->setDefault(false);
  BitBtnClose->setDefault(false);
  BitBtnReStart->setDefault(true);
  // Focus comes after show(), as a hidden button cannot take it at once.
  BitBtnReStart->setFocus();
  // Paints now rather than at a later event, so the page is on screen before a waiting worker goes
  // on.
  repaint();
}

void TMainForm::ShowFail(const QString& aText) {
  ShowFailurePage(aText);
}

void TMainForm::ShowSuccessPage() {
  UpdateEnded();
  ShowPage(TabSheetSuccess);
  BitBtnCancel->setEnabled(true);
  BitBtnNext->setEnabled(true);
  BitBtnCancel->hide();
  BitBtnNext->hide();
  BitBtnClose->show();
  BitBtnNext->setDefault(false);
  BitBtnReStart->setDefault(false);
  BitBtnClose->setDefault(true);
  // With the focus here and Cancel hidden, both Enter and Escape close the wizard from this page.
  BitBtnClose->setFocus();
  BitBtnReStart->show();
  repaint();
}

void TMainForm::BitBtnClick(QPushButton* aSender) {
  if (aSender == BitBtnNext) {
    if (CurrentPage() == TabSheetIntroduction) {
      ShowPage(TabSheetConnection);
      BitBtnNext->setFocus();
      BitBtnNext->setText(texts::Next());
    } else if (CurrentPage() == TabSheetConnection) {
      ConnectionCheck();
    }
  } else if (aSender == BitBtnReStart) {
    // The stored choices in the check boxes stay as they were; only the page and the buttons
    // return to the state before the check.
    ShowPage(TabSheetConnection);
    BitBtnReStart->hide();
    BitBtnClose->hide();
    BitBtnCancel->show();
    BitBtnNext->show();
    BitBtnReStart->setDefault(false);
    BitBtnClose->setDefault(false);
    BitBtnNext->setDefault(true);
    BitBtnNext->setFocus();
  } else if (aSender == BitBtnCancel || aSender == BitBtnClose) {
    close();
  }
  LabelPageControl->setText(CurrentPage()->property(kCaptionProperty).toString());
}

void TMainForm::ConnectionCheck() {
  // The previous update may have shown its outcome while its thread is still finishing. That
  // thread must be over and deleted before the device it refers to is released.
  WaitForUpdateThread();
  fUpdateThread.reset();
  fDevice.reset();

  update::TConnectionCheckOptions checkOptions;
  checkOptions.EnumerationPauseMs = static_cast<std::uint32_t>(fOptions.EnumerationPauseMs);
  update::TConnectionCheck check = update::CheckConnection(*fSearchUSB, checkOptions);
  // Taken over before the result is looked at; the device is only dereferenced further down, after
  // crReady.
  fDevice = std::move(check.Device);
  if (check.Result != update::TConnectionResult::crReady) {
    ShowFail(texts::CoreText(update::ConnectionResultText(check.Result)));
    return;
  }

  // An earlier update may have left the bar and its label visible.
  LabelUpdate->hide();
  ProgressBarUpdate->hide();
  ShowPage(TabSheetUpdate);
  BitBtnCancel->setEnabled(false);
  BitBtnNext->setEnabled(false);
  // Plain copies taken on the window's thread before the worker starts, because Qt widgets may be
  // used only from that thread.
  fUpdateSameVersion = CheckBoxUpdateSameVersion->isChecked();
  fFirmwareOnly = CheckBoxFirmwareOnly->isChecked();
  update::TUpdateThread::TOptions options;
  options.InitialPauseMs = fOptions.UpdateInitialPauseMs;
  // Wakes the event loop once the thread is over, for WaitForUpdateThread.
  fUpdateDone = false;
  fShutdownInhibitor = TShutdownInhibitor::Take();
  // A static initialiser runs once, so the exit handler is registered a single time however many
  // updates the process runs.
  static const bool atExitRegistered = std::atexit(FinishRunningUpdateAtExit) == 0;
  (void)atExitRegistered;
  gUpdatingForm = this;
  // The flag is set before the call is queued. In the other order WaitForUpdateThread could wake
  // for the call, find the flag still unset and go back to sleep with no further event to wake it.
  options.OnFinished = [this] {
    fUpdateDone = true;
    // A close asked for during the update is carried out now that the Tavik is out of boot mode.
    QMetaObject::invokeMethod(
        this,
        [this] {
          fShutdownInhibitor.reset();
          if (fClosePending) close();
        },
        Qt::QueuedConnection);
  };
  // Created last: the thread may report at once, so the flag, the shutdown inhibitor, the exit
  // pointer and the options must already be in place.
  fUpdateThread = std::make_unique<update::TUpdateThread>(*this, *fDevice, options);
}

void TMainForm::WaitForUpdateThread() {
  // The thread may be waiting for this thread to run one of its synchronised calls: keep serving.
  while (fUpdateThread && !fUpdateDone.load()) {
    // Sleeps until an event arrives and serves it, including the calls queued by
    // RunOnWindowThread. The call queued by OnFinished ensures a last wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // The flag is set from within the thread, shortly before it is really over; this waits out the
  // rest.
  if (fUpdateThread) fUpdateThread->WaitFor();
}

void TMainForm::RunOnWindowThread(const std::function<void()>& aCall) {
  // On the window's own thread the call runs directly; queueing it and then waiting would block
  // the only thread that could run it.
  if (QThread::currentThread() == thread()) {
    aCall();
    return;
  }
  // The worker waits on a lock of its own rather than Qt's blocking connection, so the hand-over is
  // one that thread checkers can follow: everything the call read of the worker's data happens before
  // the worker goes on. Once the window's thread is leaving the process, nobody would run the call:
  // the worker then goes on without the window.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(fSyncMutex);
    if (fWindowGone) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, &aCall, done] {
        // Runs without fSyncMutex held, so a long call does not block others on the lock.
        // Capturing aCall by reference works because the worker stays in this function until the
        // call is done.
        aCall();
        std::lock_guard lock(fSyncMutex);
        *done = true;
        fSyncDone.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(fSyncMutex);
  // Testing fWindowGone again covers the case that it was set after the first test, when the
  // queued call may never run. Both flags change under fSyncMutex, so no notification is missed.
  fSyncDone.wait(lock, [&] { return *done || fWindowGone; });
}

// The flag and the notification must come before the wait: a worker blocked in RunOnWindowThread
// would otherwise wait for this thread while this thread waits for it.
void TMainForm::FinishUpdateWithoutWindow() {
  {
    std::lock_guard lock(fSyncMutex);
    fWindowGone = true;
  }
  fSyncDone.notify_all();
  if (fUpdateThread) fUpdateThread->WaitFor();
}

void TMainForm::SyncUpdateMessage(const std::string& aText) {
  RunOnWindowThread([&] {
    const QString text = texts::CoreText(aText);
    LabelUpdateInfo->setText(text);
    // Paints the text at once, before the worker is released to go on.
    repaint();
    emit UpdateMessageShown(text);
  });
}

void TMainForm::SyncStartProgress() {
  RunOnWindowThread([&] {
    ProgressBarUpdate->setRange(0, 100);
    // The bar starts from zero before it is shown, so the end of an earlier update is never
    // visible.
    ProgressBarUpdate->setValue(0);
    ProgressBarUpdate->show();
    LabelUpdate->show();
  });
}

void TMainForm::SyncProgress(int aMax, int aPosition) {
  RunOnWindowThread([&] {
    // A maximum of zero or less gives no percentage, so the bar keeps its value.
    if (aMax > 0) ProgressBarUpdate->setValue(update::ProgressPercent(aPosition, aMax));
    ProgressBarUpdate->repaint();
  });
}

void TMainForm::SyncSuccess() {
  RunOnWindowThread([&] { ShowSuccessPage(); });
}

void TMainForm::SyncFail(const std::string& aError) {
  // The text is converted on the window's thread; aError stays valid because the worker waits
  // here.
  RunOnWindowThread([&] { ShowFailurePage(texts::CoreText(aError)); });
}

}  // namespace wizard
