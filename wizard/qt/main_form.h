#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "wizard/flow/clock.h"
#include "wizard/flow/wizard_flow.h"
#include "wizard/flow/wizard_view.h"
#include "wizard/qt/qt_dispatcher.h"
#include "wizard/qt/shutdown_inhibitor.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QStackedWidget;

namespace usb {
class IHidPlatform;
}

namespace wizard {

// The wizard window in Qt: draws the flow's state (TWizardFlow) and hands it the user's clicks, keys
// and close requests. What the wizard does is the flow's; how it looks is this window's.
class TMainForm : public QDialog, private IWizardView {
  Q_OBJECT

 public:
  using TOptions = TWizardFlow::TOptions;

  // The flow's link component uses aPlatform for enumeration, notices and I/O.
  TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, TOptions aOptions, QWidget* aParent = nullptr);
  explicit TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, QWidget* aParent = nullptr)
      : TMainForm(std::move(aPlatform), TOptions{}, aParent) {}
  ~TMainForm() override;

  TWizardFlow& Flow() { return *fFlow; }
  QWidget* CurrentPage() const;
  // Blocks until a running update thread has ended, serving its calls meanwhile (tests and shutdown).
  void WaitForUpdateThread();
  // For a process that ends without its event loop: lets a running update go on to its end without
  // the window, whose synchronised calls are skipped from now on, and waits for it.
  void FinishUpdateWithoutWindow();

  // The named parts of the window, for the program's own tests and the demo driver.
  QLabel* LabelPageControl = nullptr;
  QLabel* ImagePageControl = nullptr;
  QStackedWidget* PageControl = nullptr;
  QWidget* TabSheetIntroduction = nullptr;
  QWidget* TabSheetConnection = nullptr;
  QWidget* TabSheetUpdate = nullptr;
  QWidget* TabSheetSuccess = nullptr;
  QWidget* TabSheetFail = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnReStart = nullptr;
  QPushButton* BitBtnNext = nullptr;
  QPushButton* BitBtnClose = nullptr;
  QCheckBox* CheckBoxUpdateSameVersion = nullptr;
  QCheckBox* CheckBoxFirmwareOnly = nullptr;
  QProgressBar* ProgressBarUpdate = nullptr;
  QLabel* LabelUpdate = nullptr;
  QLabel* LabelUpdateInfo = nullptr;
  QLabel* LabelFail = nullptr;

  // Shows an information box; tests replace it so that nothing modal opens.
  std::function<void(const QString&)> ShowInformation;

  // A close the user or the desktop asked for from outside the window (a signal, the session ending).
  void RequestClose() { fFlow->RequestClose(); }
  bool CloseRequestPending() const { return fFlow->ClosePending(); }
  // The information box about the running update while it is open; null otherwise.
  QMessageBox* InformationBox() const { return fInformationBox; }

 signals:
  // Emitted after every change of the current page, once the page is drawn.
  void PageShown(QWidget* aPage);
  void UpdateMessageShown(const QString& aText);
  // A close was refused because the update runs (the window's own close, Escape or a signal).
  void CloseRefused();

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  // IWizardView
  void StateChanged() override;
  void CloseWindow() override;

  void BuildWindow();
  QWidget* NewPage(const QString& aCaption, int aPicture, const QString& aMainText, const QString& aHint,
                   QLabel** aHintLabel = nullptr);
  void ConnectInput();
  void FormCreate();
  void FormDestroy();
  void ShowNotice(const QString& aText);
  QWidget* PageOf(TPage aPage) const;
  QPushButton* ButtonOf(TButton aButton) const;
  std::optional<TButton> ButtonFor(const QObject* aObject) const;
  // Returns whether the status text changed.
  bool DrawUpdatePage(const TWizardState& aState);
  void DrawButtons(const TWizardState& aState);
  void DrawFocus(const TWizardState& aState);
  void FocusChanged(QWidget* aNow);

  std::shared_ptr<usb::IHidPlatform> fPlatform;
  TQtDispatcher fDispatcher{*this};
  TLogindShutdownInhibition fShutdownInhibition;
  TSteadyClock fClock;
  std::unique_ptr<TWizardFlow> fFlow;
  QSocketNotifier* fNoticeNotifier = nullptr;
  QLabel* fLabelFailInfo = nullptr;
  QPointer<QMessageBox> fInformationBox;
  QMetaObject::Connection fFocusConnection;
  // While the window draws itself, Qt moves the focus off buttons it hides or disables; those moves
  // are not the user's.
  bool fDrawing = false;
  // The state the window was last drawn from in full.
  std::optional<TWizardState> fDrawn;
};

}  // namespace wizard
