#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "sim/simulated_corvane.h"
#include "wizard/qt/main_form.h"

namespace wizard_test {

// Wizard windows over one virtual platform, with a settings store of their own, shown and made the
// active window so that keys and the focus behave as on a desktop.
class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  }

  std::unique_ptr<wizard::TMainForm> NewForm(bool aReplaceInformationBox = true) {
    wizard::TMainForm::TOptions options;
    options.EnumerationPauseMs = 0;
    options.UpdateInitialPauseMs = 0;
    auto form = std::make_unique<wizard::TMainForm>(platform, options);
    if (aReplaceInformationBox)
      form->ShowInformation = [this](const QString& aText) { informations.push_back(aText); };
    form->show();
    Activate(*form);
    return form;
  }

  static void Activate(wizard::TMainForm& aForm) {
    aForm.activateWindow();
    QApplication::setActiveWindow(&aForm);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&aForm));
  }

  sim::TSimulatedCorvane PlugCorvane(const std::function<void(sim::TSimulatedCorvaneConfig&)>& aChange = {}) {
    sim::TSimulatedCorvaneConfig config;
    if (aChange) aChange(config);
    return sim::TSimulatedCorvane::Plug(platform, config);
  }

  // Starts the update from the introduction and asks the window to close while it runs; the box
  // that refuses the close (null when none came).
  static QPointer<QMessageBox> CloseDuringTheUpdate(wizard::TMainForm& aForm) {
    aForm.BitBtnNext->click();
    aForm.BitBtnNext->click();
    EXPECT_TRUE(WaitForPage(aForm, aForm.TabSheetUpdate));
    aForm.close();
    return aForm.InformationBox();
  }

  // Serves a running update until its thread has ended, so that the window may go.
  static void WaitForTheUpdate(wizard::TMainForm& aForm) { aForm.WaitForUpdateThread(); }

  // Runs the event loop until aPage is shown; it serves the update thread's calls meanwhile.
  static bool WaitForPage(wizard::TMainForm& aForm, QWidget* aPage) {
    if (aForm.CurrentPage() == aPage) return true;
    QEventLoop loop;
    QObject::connect(&aForm, &wizard::TMainForm::PageShown, &loop, [&](QWidget* aShown) {
      if (aShown == aPage) loop.quit();
    });
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    loop.exec();
    return aForm.CurrentPage() == aPage;
  }

  QTemporaryDir settingsDir;
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::vector<QString> informations;
};

}  // namespace wizard_test
