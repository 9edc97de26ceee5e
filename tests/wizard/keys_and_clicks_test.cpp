// The window by keyboard and mouse, with real key and mouse events: that Qt's keys, access keys,
// focus and clicks reach the flow as the user meant them. The rules themselves (which button Enter
// and Escape press, which click the guard keeps) are the flow's, tested in tests/wizard/flow.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <string>

#include "tests/wizard/form_fixture.h"

namespace {

using wizard::TMainForm;
using wizard_test::FormFixture;

class KeysAndClicks : public FormFixture {
 protected:
  static void KeyOnFocus(Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    // With every button disabled (the update page) the window itself gets the key.
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, aKey, aModifiers);
  }

  // An access key presses its button a moment later, as the button is seen going down and up.
  static bool AccessKeyLeadsTo(TMainForm& aForm, Qt::Key aKey, QWidget* aPage, int aTimeoutMs = 60000) {
    QTest::keyClick(QApplication::focusWidget(), aKey, Qt::AltModifier);
    return QTest::qWaitFor([&] { return aForm.CurrentPage() == aPage; }, aTimeoutMs);
  }

  static void ToConnectionPage(TMainForm& aForm) {
    aForm.BitBtnNext->click();
    ASSERT_EQ(aForm.CurrentPage(), aForm.TabSheetConnection);
  }

  // Awaits the end of the desktop's double-click interval counted from now.
  static void OutlastDoubleClickInterval() {
    QElapsedTimer since;
    since.start();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_TRUE(QTest::qWaitFor([&] { return since.elapsed() > interval; }, interval + 5000));
  }
};

struct TEnterCase {
  const char* name;
  bool onConnectionPage;
  // The widget the focus is on before the key; null for none of the window's widgets.
  std::function<QWidget*(TMainForm&)> focus;
  Qt::Key key;
  // What follows: the page shown afterwards, or null when the window closed.
  std::function<QWidget*(TMainForm&)> page;
};

class EnterAndSpace : public KeysAndClicks, public ::testing::WithParamInterface<TEnterCase> {};

TEST_P(EnterAndSpace, PressTheFocusedButtonAndTheDefaultOnlyWithoutOne) {
  const TEnterCase& c = GetParam();
  auto form = NewForm();
  if (c.onConnectionPage) ToConnectionPage(*form);
  QWidget* focus = c.focus(*form);
  focus->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus->hasFocus());
  KeyOnFocus(c.key);
  QWidget* expected = c.page(*form);
  if (expected == nullptr) {
    EXPECT_FALSE(form->isVisible());
  } else {
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(WaitForPage(*form, expected)) << form->LabelPageControl->text().toStdString();
  }
}

const std::vector<TEnterCase> kEnterCases = {
    // The connection check would start the update here; Enter on "Abbrechen" must cancel instead.
    {"EnterOnCancelOnTheConnectionPageCloses", true, [](TMainForm& f) { return f.BitBtnCancel; },
     Qt::Key_Return, [](TMainForm&) { return nullptr; }},
    {"KeypadEnterOnCancelCloses", true, [](TMainForm& f) { return f.BitBtnCancel; }, Qt::Key_Enter,
     [](TMainForm&) { return nullptr; }},
    {"SpaceOnCancelCloses", true, [](TMainForm& f) { return f.BitBtnCancel; }, Qt::Key_Space,
     [](TMainForm&) { return nullptr; }},
    {"EnterOnNextRunsTheCheck", true, [](TMainForm& f) { return f.BitBtnNext; }, Qt::Key_Return,
     [](TMainForm& f) { return f.TabSheetFail; }},
    {"EnterOnCancelOnTheIntroductionCloses", false, [](TMainForm& f) { return f.BitBtnCancel; },
     Qt::Key_Return, [](TMainForm&) { return nullptr; }},
    // No button has the focus: the default button ("Starten") stands in.
    {"EnterOnACheckBoxPressesTheDefault", false, [](TMainForm& f) { return f.CheckBoxFirmwareOnly; },
     Qt::Key_Return, [](TMainForm& f) { return f.TabSheetConnection; }},
};

INSTANTIATE_TEST_SUITE_P(Table, EnterAndSpace, ::testing::ValuesIn(kEnterCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(KeysAndClicks, EnterOnACheckBoxDoesNotTickIt) {
  auto form = NewForm();
  form->CheckBoxUpdateSameVersion->setFocus(Qt::TabFocusReason);
  KeyOnFocus(Qt::Key_Return);
  EXPECT_FALSE(form->CheckBoxUpdateSameVersion->isChecked());
  EXPECT_EQ(form->CurrentPage(), form->TabSheetConnection);
}

TEST_F(KeysAndClicks, TheDefaultAndTheFocusedButtonLookDifferent) {
  auto form = NewForm();
  ToConnectionPage(*form);
  // "Weiter" is the default; with the focus on it, and then with the focus on "Abbrechen".
  form->BitBtnNext->setFocus(Qt::TabFocusReason);
  const QImage defaultFocused = form->BitBtnNext->grab().toImage();
  const QImage plainNotFocused = form->BitBtnCancel->grab().toImage();
  form->BitBtnCancel->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(form->BitBtnCancel->hasFocus());
  const QImage defaultNotFocused = form->BitBtnNext->grab().toImage();
  const QImage plainFocused = form->BitBtnCancel->grab().toImage();
  // For a look by a person: TAVIK_WIZARD_PICTURES=<dir> keeps pictures of both states.
  if (const QString pictures = qEnvironmentVariable("TAVIK_WIZARD_PICTURES"); !pictures.isEmpty()) {
    form->grab().save(pictures + QStringLiteral("/focus-on-abbrechen-default-weiter.png"));
    form->BitBtnNext->setFocus(Qt::TabFocusReason);
    form->grab().save(pictures + QStringLiteral("/focus-and-default-on-weiter.png"));
    form->BitBtnCancel->setFocus(Qt::TabFocusReason);
  }
  EXPECT_NE(defaultFocused, defaultNotFocused);
  EXPECT_NE(plainFocused, plainNotFocused);
  // The frame alone tells the default button; the face alone tells the focused one. Both buttons
  // carry different captions, so compare the corner pixels, which no caption reaches.
  auto corner = [](const QImage& aImage) { return aImage.pixelColor(1, 1); };
  auto face = [](const QImage& aImage) { return aImage.pixelColor(4, aImage.height() / 2); };
  EXPECT_NE(corner(defaultNotFocused), corner(plainNotFocused));
  EXPECT_EQ(face(defaultNotFocused), face(plainNotFocused));
  EXPECT_NE(face(plainFocused), face(plainNotFocused));
}

TEST_F(KeysAndClicks, ADoubleClickOnStartenDoesNotPressWeiter) {
  auto corvane = PlugCorvane();
  auto form = NewForm();
  // "Weiter" stands where "Starten" stood: the second click of the double-click lands on it.
  QTest::mouseClick(form->BitBtnNext, Qt::LeftButton);
  ASSERT_EQ(form->CurrentPage(), form->TabSheetConnection);
  QTest::mouseClick(form->BitBtnNext, Qt::LeftButton);
  EXPECT_EQ(form->CurrentPage(), form->TabSheetConnection);
  EXPECT_FALSE(form->Flow().State().Busy);
  EXPECT_TRUE(corvane.Corvane->Exchanges().empty());
  // A deliberate click after the interval goes through.
  OutlastDoubleClickInterval();
  QTest::mouseClick(form->BitBtnNext, Qt::LeftButton);
  EXPECT_TRUE(form->Flow().State().Busy);
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess));
  WaitForTheUpdate(*form);
}

TEST_F(KeysAndClicks, AClickHeldOverAPageChangeDoesNothingWhenLetGoLater) {
  auto form = NewForm();
  QTest::mousePress(form->BitBtnNext, Qt::LeftButton);
  // The page changes under the held mouse button (here by Enter on the focused "Starten").
  form->BitBtnNext->setFocus(Qt::TabFocusReason);
  KeyOnFocus(Qt::Key_Return);
  ASSERT_EQ(form->CurrentPage(), form->TabSheetConnection);
  OutlastDoubleClickInterval();
  QTest::mouseRelease(form->BitBtnNext, Qt::LeftButton);
  EXPECT_EQ(form->CurrentPage(), form->TabSheetConnection);
  EXPECT_FALSE(form->Flow().State().Busy);
  // The next click is the user's own.
  QTest::mouseClick(form->BitBtnNext, Qt::LeftButton);
  EXPECT_TRUE(WaitForPage(*form, form->TabSheetFail));
}

// The widgets Tab visits from the focused one, in order, until it comes back.
std::vector<QWidget*> TabCycle(QWidget* aStart) {
  std::vector<QWidget*> cycle{aStart};
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == aStart || now == nullptr) break;
    cycle.push_back(now);
  }
  return cycle;
}

TEST_F(KeysAndClicks, TabVisitsThePageThenTheButtonsLeftToRightOnEveryPage) {
  auto corvane = PlugCorvane([](auto& c) { c.Tavik.reset(); });
  auto form = NewForm();
  TMainForm& f = *form;
  EXPECT_EQ(TabCycle(f.BitBtnNext), (std::vector<QWidget*>{f.BitBtnNext, f.CheckBoxUpdateSameVersion,
                                                           f.CheckBoxFirmwareOnly, f.BitBtnCancel}));
  // Access key of "&Starten".
  ASSERT_TRUE(AccessKeyLeadsTo(f, Qt::Key_S, f.TabSheetConnection));
  EXPECT_TRUE(f.BitBtnNext->hasFocus());
  EXPECT_EQ(TabCycle(f.BitBtnNext), (std::vector<QWidget*>{f.BitBtnNext, f.BitBtnCancel}));
  // Access key of "Wei&ter": the check fails for want of a Tavik.
  ASSERT_TRUE(AccessKeyLeadsTo(f, Qt::Key_T, f.TabSheetFail));
  EXPECT_TRUE(f.BitBtnReStart->hasFocus());
  EXPECT_EQ(TabCycle(f.BitBtnReStart), (std::vector<QWidget*>{f.BitBtnReStart, f.BitBtnCancel}));
  // "&S" means nothing on the failure page: neither "Starten" nor "Schließen" is there.
  // (A pressed button goes up after 100 ms; a second is ample to see none did.)
  EXPECT_FALSE(AccessKeyLeadsTo(f, Qt::Key_S, f.TabSheetConnection, 1000));
  EXPECT_EQ(f.CurrentPage(), f.TabSheetFail);
  EXPECT_TRUE(f.isVisible());
  // Access key of "Erneu&t starten".
  ASSERT_TRUE(AccessKeyLeadsTo(f, Qt::Key_T, f.TabSheetConnection));
  corvane.Corvane->AttachTavik(std::make_shared<sim::TTavik>());
  ASSERT_TRUE(AccessKeyLeadsTo(f, Qt::Key_T, f.TabSheetUpdate));
  // Nothing on the update page answers a key: "Wei&ter" is disabled, "Abbrechen" too.
  KeyOnFocus(Qt::Key_T, Qt::AltModifier);
  KeyOnFocus(Qt::Key_Return);
  ASSERT_TRUE(WaitForPage(f, f.TabSheetSuccess)) << f.LabelFail->text().toStdString();
  EXPECT_TRUE(f.BitBtnClose->hasFocus());
  EXPECT_EQ(TabCycle(f.BitBtnClose), (std::vector<QWidget*>{f.BitBtnClose, f.BitBtnReStart}));
  // Access key of "&Schließen".
  KeyOnFocus(Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }, 60000));
  WaitForTheUpdate(f);
}

}  // namespace
