// Two windows on one simulated Corvane: the second is told that the Corvane is in use.
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "link/hid_usb.h"
#include "tests/wizard/form_fixture.h"

namespace {

using wizard_test::FormFixture;

constexpr const char* kInUse = "Die Corvane wird gerade von einem anderen Programm verwendet!";

class OnePerCorvane : public FormFixture {
 protected:
  // Only Corvanes plugged through here get a lock file; a plain PlugCorvane() sets none in this
  // file.
  sim::TSimulatedCorvane PlugLockableCorvane() {
    return PlugCorvane(
        [this](auto& c) { c.Device.LockFile = lockDir.filePath("corvane.lock").toStdString(); });
  }

  // Expects a window still on the introduction. A failed ASSERT leaves only this helper, so the
  // callers check the resulting page or text themselves.
  static void RunCheck(wizard::TMainForm& aForm) {
    aForm.BitBtnNext->click();
    ASSERT_EQ(aForm.CurrentPage(), aForm.TabSheetConnection);
    aForm.BitBtnNext->click();
  }

  // As a fixture member it outlives the windows and Corvanes local to a test body, so the lock
  // file's folder stays until they are gone.
  QTemporaryDir lockDir;
};

TEST_F(OnePerCorvane, TheSecondWindowFindsTheCorvaneInUseUntilTheFirstLetsGo) {
  ASSERT_TRUE(lockDir.isValid());
  auto corvane = PlugLockableCorvane();
  auto first = NewForm();
  RunCheck(*first);
  ASSERT_EQ(first->CurrentPage(), first->TabSheetUpdate);

  auto second = NewForm();
  RunCheck(*second);
  ASSERT_EQ(second->CurrentPage(), second->TabSheetFail);
  EXPECT_EQ(second->LabelFail->text(), QString::fromUtf8(kInUse));
  EXPECT_FALSE(second->SearchUSB().Connected());

  // The first window keeps the Corvane after its update, until it is closed.
  ASSERT_TRUE(WaitForPage(*first, first->TabSheetSuccess)) << first->LabelFail->text().toStdString();
  // One press of "Weiter" is enough here, against two in RunCheck: the restart leads back to the
  // connection page, not to the introduction.
  second->BitBtnReStart->click();
  second->BitBtnNext->click();
  EXPECT_EQ(second->LabelFail->text(), QString::fromUtf8(kInUse));

  // Destroying the window is what frees the Corvane; the simulated device stays plugged in for the
  // second window's retry.
  first.reset();
  second->BitBtnReStart->click();
  second->BitBtnNext->click();
  EXPECT_EQ(second->CurrentPage(), second->TabSheetUpdate) << second->LabelFail->text().toStdString();
  ASSERT_TRUE(WaitForPage(*second, second->TabSheetSuccess)) << second->LabelFail->text().toStdString();
}

TEST_F(OnePerCorvane, ACorvaneInUseBesideAFreeOneCountsAsASecondCorvane) {
  ASSERT_TRUE(lockDir.isValid());
  auto held = PlugLockableCorvane();
  auto first = NewForm();
  RunCheck(*first);
  ASSERT_EQ(first->CurrentPage(), first->TabSheetUpdate);
  // Plugged in only after the first window's check, which would otherwise have met two Corvanes
  // itself.
  auto free = PlugCorvane();
  auto second = NewForm();
  RunCheck(*second);
  EXPECT_EQ(second->LabelFail->text(), "Es darf nur EINE Corvane angeschlossen sein!");
  ASSERT_TRUE(WaitForPage(*first, first->TabSheetSuccess));
}

}  // namespace
