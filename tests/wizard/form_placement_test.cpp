// The window's placement and run counter through the settings store and the desktop's screens. The
// arithmetic (defaults, centring, staying on the screens, counting) is the flow's, tested in
// tests/wizard/flow/placement_test.cpp.
#include "wizard/qt/form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "tests/wizard/form_fixture.h"

namespace {

class StoredPlace : public wizard_test::FormFixture {
 protected:
  // The format, scope and both names must match what the window uses, and the format and scope
  // must also match the fixture's SetUp, which points them at its temporary directory.
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
  }
};

TEST_F(StoredPlace, FirstRunIsCentredAndStoresUsageAndPlacement) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  {
    auto form = NewForm();
    // The window measures 392 by 268: on a 1920 by 1080 screen its corner comes to (764, 406).
    EXPECT_EQ(form->pos(), QPoint((screen.width() - 392) / 2, (screen.height() - 268) / 2));
    form->move(30, 40);
  }
  // Read only after the block above has destroyed the form, by which time its placement and count
  // must be stored.
  QSettings store = Store();
  store.beginGroup("Forms/MainForm");
  EXPECT_EQ(store.value("Usage").toString(), "1");
  EXPECT_EQ(store.value("Maximized").toString(), "0");
  EXPECT_EQ(store.value("Left").toString(), "30");
  EXPECT_EQ(store.value("Top").toString(), "40");
  EXPECT_FALSE(store.contains("Width"));  // a dialog border is never sized
  store.endGroup();
  store.sync();
  {
    auto form = NewForm();
    EXPECT_EQ(form->pos(), QPoint(30, 40));
  }
  EXPECT_EQ(Store().value("Forms/MainForm/Usage").toString(), "2");
}

TEST_F(StoredPlace, ValuesThatAreNotNumbersReadAsTheirDefaults) {
  {
    QSettings store = Store();
    store.setValue("Forms/MainForm/Left", "links");
    store.setValue("Forms/MainForm/Top", "12");
    store.setValue("Forms/MainForm/Usage", "viele");
  }
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  {
    auto form = NewForm();
    // Each value falls back on its own: the unreadable Left is centred, while Top keeps its 12. An
    // unreadable Usage counts as 0, so this run makes it 1.
    EXPECT_EQ(form->pos(), QPoint((screen.width() - 392) / 2, 12));
  }
  EXPECT_EQ(Store().value("Forms/MainForm/Usage").toString(), "1");
}

TEST_F(StoredPlace, TheCountStopsAtTheLargestInt) {
  // The stored number is larger than an int holds; one more run must leave the largest int, not a
  // wrapped count.
  Store().setValue("Forms/MainForm/Usage", "99999999999");
  NewForm().reset();
  EXPECT_EQ(Store().value("Forms/MainForm/Usage").toString(), "2147483647");
}

TEST_F(StoredPlace, OffTheDesktopIsCentredAndACornerIsMovedInside) {
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  QSettings store = Store();
  store.setValue("Forms/MainForm/Left", "5000");
  store.setValue("Forms/MainForm/Top", "4000");
  store.sync();
  {
    auto form = NewForm();
    EXPECT_EQ(form->pos(), QPoint(primary.left() + (primary.width() - 392) / 2,
                                  primary.top() + (primary.height() - 268) / 2));
  }
  // Only a corner showing, without the buttons.
  store.setValue("Forms/MainForm/Left", QString::number(primary.right() - 100));
  // QRect's right() and bottom() name the last pixel inside, so 101 by 101 pixels show, and the
  // edge itself needs the + 1 below. On an available area from 0 to 1919, Left is stored as 1819
  // and moved back to 1528.
  store.setValue("Forms/MainForm/Top", QString::number(primary.bottom() - 100));
  store.sync();
  auto form = NewForm();
  EXPECT_EQ(form->pos(), QPoint(primary.right() + 1 - 392, primary.bottom() + 1 - 268));
}

}  // namespace
