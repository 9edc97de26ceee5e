/*
 * Ties the Qt program to the container, link and update code before the window opens.
 * PrepareApplication registers two ways for that code to reach the user: a TContainerUi built on
 * Qt dialogs, and a handler that turns a stray exception into a message box. Neither needs a
 * parent window, so both can work before the main form exists.
 */
#include "wizard/qt/application.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <exception>

#include "containers/container_ui.h"
#include "link/usb.h"
#include "resources/carried_resources.h"
#include "update/random.h"
#include "wizard/qt/light_face.h"
#include "wizard/qt/texts.h"
#include "wizard/qt/translation.h"

namespace wizard {
namespace {

// The containers' designer dialogs, in Qt.
class TQtContainerUi : public containers::TContainerUi {
 public:
  void ShowErrorBox(const std::string& aText) override {
    QMessageBox::critical(nullptr, texts::ApplicationTitle(), QString::fromStdString(aText));
  }
  std::optional<std::string> OpenFileDialog(const containers::TOpenFileRequest& aRequest) override {
    QFileDialog dialog(nullptr, QString::fromStdString(aRequest.Title));
    dialog.setFileMode(aRequest.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A cancelled dialog and an empty selection both come back as nullopt, so the caller has one
    // case to handle.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
  }
};

}  // namespace

void PrepareApplication(QApplication& aApplication) {
  ChooseWindowLanguage();
  aApplication.setApplicationName(texts::ApplicationTitle());
  // No display name: Qt would append it to every window title, and the window's caption is to stand
  // alone.
  GiveLightFace(aApplication);
  update::SeedRandomFromClock();
  resources::RegisterCarriedResources();
  // Static because only its address is handed on, and the object has to outlive this call.
  static TQtContainerUi containerUi;
  containers::SetContainerUi(&containerUi);
  usb::SetApplicationExceptionHandler([](component::TComponent*, std::exception_ptr aError) {
    QString text = texts::UnknownError();
    try {
      // Rethrowing is the way to get at the type behind an exception_ptr. Anything not derived
      // from std::exception keeps the UnknownError text set above.
      std::rethrow_exception(aError);
    } catch (const std::exception& e) {
      text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    QMessageBox::critical(nullptr, texts::ApplicationTitle(), text);
  });
}

}  // namespace wizard
