#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "update/update_window.h"

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QStackedWidget;

namespace containers {
class TStringContainer;
class TBinaryContainer;
}  // namespace containers
namespace station {
class TDevice;
}
namespace usb {
class IHidPlatform;
class THidUsb;
}  // namespace usb

namespace update {
class TUpdateThread;
}

namespace wizard {

class TShutdownInhibitor;

// The wizard window: five pages (introduction, connection, update, success, failure), four buttons,
// the connection check, and the update handed to a TUpdateThread.
class TMainForm : public QDialog, public update::IUpdateWindow {
  Q_OBJECT

 public:
  struct TOptions {
    // Pause before each device is opened during the connection check.
    int EnumerationPauseMs = 100;
    // Handed to every update thread.
    std::uint32_t UpdateInitialPauseMs = 500;
  };

  // The window's link component uses aPlatform for enumeration, notices and I/O.
  TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, TOptions aOptions, QWidget* aParent = nullptr);
  explicit TMainForm(std::shared_ptr<usb::IHidPlatform> aPlatform, QWidget* aParent = nullptr)
      : TMainForm(std::move(aPlatform), TOptions{}, aParent) {}
  ~TMainForm() override;

  void ShowPage(QWidget* aPage);
  void ShowFail(const QString& aText);
  QWidget* CurrentPage() const;
  // Blocks until a running update thread has ended (tests and shutdown).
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

  // A close the user or the desktop asked for from outside the window (a signal, the session ending):
  // refused like the window's own close while the update runs, and carried out once it has ended.
  void RequestClose();
  bool CloseRequestPending() const { return fClosePending; }
  // The information box about the running update while it is open; null otherwise.
  QMessageBox* InformationBox() const { return fInformationBox; }

  usb::THidUsb& SearchUSB() { return *fSearchUSB; }
  station::TDevice* Device() const { return fDevice.get(); }

  // IUpdateWindow: called by the update thread; each blocks until the window's thread has run it.
  void SyncUpdateMessage(const std::string& aText) override;
  void SyncStartProgress() override;
  void SyncProgress(int aMax, int aPosition) override;
  void SyncSuccess() override;
  void SyncFail(const std::string& aError) override;
  bool UpdateSameVersionChecked() const override { return fUpdateSameVersion.load(); }
  bool FirmwareOnlyChecked() const override { return fFirmwareOnly.load(); }
  containers::TStringContainer& TavikFirmware() override { return *fTavikFirmware; }
  containers::TBinaryContainer& TavikResource() override { return *fTavikResource; }

 signals:
  // Emitted after every change of the current page.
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
  void BuildWindow();
  QWidget* NewPage(const QString& aCaption, int aPicture, const QString& aMainText, const QString& aHint,
                   QLabel** aHintLabel = nullptr);
  void BitBtnClick(QPushButton* aSender);
  void FormCreate();
  void FormDestroy();
  bool FormCloseQuery();
  void ConnectionCheck();
  void RunOnWindowThread(const std::function<void()>& aCall);
  void ShowSuccessPage();
  void ShowFailurePage(const QString& aText);
  void UpdateEnded();
  bool SwallowsMouseEvent(QObject* aWatched, const QEvent* aEvent);

  std::shared_ptr<usb::IHidPlatform> fPlatform;
  TOptions fOptions;
  std::unique_ptr<usb::THidUsb> fSearchUSB;
  std::unique_ptr<containers::TStringContainer> fTavikFirmware;
  std::unique_ptr<containers::TBinaryContainer> fTavikResource;
  std::unique_ptr<station::TDevice> fDevice;
  std::unique_ptr<update::TUpdateThread> fUpdateThread;
  QSocketNotifier* fNoticeNotifier = nullptr;
  QLabel* fLabelFailInfo = nullptr;
  std::atomic<bool> fUpdateSameVersion{false};
  std::atomic<bool> fFirmwareOnly{false};
  std::atomic<bool> fUpdateDone{true};
  QPointer<QMessageBox> fInformationBox;
  std::unique_ptr<TShutdownInhibitor> fShutdownInhibitor;
  std::mutex fSyncMutex;
  std::condition_variable fSyncDone;
  bool fWindowGone = false;
  bool fClosePending = false;
  // Since the last page change, and whether a mouse button was down at that moment: a click that
  // began on the previous page must not land on the button now at its place.
  QElapsedTimer fPageChanged;
  bool fMouseHeldOverPageChange = false;
};

}  // namespace wizard
