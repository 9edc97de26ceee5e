// The Qt window draws the flow's state: every page with its caption, texts and buttons, the busy
// cursor during the check, and a whole update against the simulated Corvane. What the flow decides
// is tested without Qt in tests/wizard/flow.
#include "wizard/qt/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "tests/wizard/form_fixture.h"
#include "wizard/qt/texts.h"

namespace {

using wizard::TMainForm;

// A wizard window over a virtual platform, with its own settings store.
class MainFormTest : public wizard_test::FormFixture {
 protected:
  // The state of the four buttons: visible, enabled, default, focused, as "v e d f" letters.
  static std::string ButtonState(QPushButton* aButton) {
    std::string state;
    state += aButton->isVisible() ? 'v' : '-';
    state += aButton->isEnabled() ? 'e' : '-';
    state += aButton->isDefault() ? 'd' : '-';
    state += aButton->hasFocus() ? 'f' : '-';
    return state;
  }

  static std::string Buttons(TMainForm& aForm) {
    return ButtonState(aForm.BitBtnCancel) + ' ' + ButtonState(aForm.BitBtnReStart) + ' ' +
           ButtonState(aForm.BitBtnNext) + ' ' + ButtonState(aForm.BitBtnClose);
  }
};

TEST_F(MainFormTest, StartsOnTheIntroductionWithItsCaptionsTextsAndButtons) {
  auto form = NewForm();
  EXPECT_EQ(form->windowTitle(), "Tavik Aktualisierungsprogramm V1.04");
  EXPECT_EQ(form->size(), QSize(392, 268));
  EXPECT_EQ(form->CurrentPage(), form->TabSheetIntroduction);
  EXPECT_EQ(form->LabelPageControl->text(), "Einleitung");
  EXPECT_EQ(form->BitBtnNext->text(), "&Starten");
  EXPECT_EQ(form->BitBtnReStart->text(), "Erneu&t starten");
  EXPECT_EQ(form->BitBtnClose->text(), "&Schließen");
  EXPECT_FALSE(form->CheckBoxUpdateSameVersion->isChecked());
  EXPECT_FALSE(form->CheckBoxFirmwareOnly->isChecked());
  EXPECT_EQ(form->CheckBoxFirmwareOnly->text(), "Nur Firmware aktualisieren");
  EXPECT_EQ(form->BitBtnNext->geometry(), QRect(280, 8, 105, 25));
  EXPECT_EQ(form->BitBtnReStart->geometry(), QRect(144, 8, 105, 25));
  EXPECT_EQ(form->BitBtnCancel->geometry(), QRect(8, 8, 105, 25));
  EXPECT_EQ(Buttons(*form), "ve-- -e-- vedf -e--");
  // The check boxes are the flow's options.
  form->CheckBoxFirmwareOnly->click();
  EXPECT_TRUE(form->Flow().State().FirmwareOnly);
}

struct TPageCase {
  const char* name;
  // How the Tavik behind the simulated Corvane is set up; null for none.
  std::function<void(sim::TSimulatedCorvaneConfig&)> corvane;
  // Presses of "Starten"/"Weiter" that lead to the page.
  int nextPresses;
  QWidget* TMainForm::*page;
  const char* caption;
  const char* buttons;
  const char* nextCaption;
};

class EachPage : public MainFormTest, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(EachPage, IsDrawnWithItsCaptionAndButtons) {
  const TPageCase& c = GetParam();
  auto corvane = PlugCorvane(c.corvane);
  auto form = NewForm();
  for (int press = 0; press < c.nextPresses; ++press)
    form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, (*form).*c.page)) << form->LabelFail->text().toStdString();
  EXPECT_EQ(form->LabelPageControl->text(), QString::fromUtf8(c.caption));
  EXPECT_EQ(Buttons(*form), c.buttons);
  EXPECT_EQ(form->BitBtnNext->text(), QString::fromUtf8(c.nextCaption));
  WaitForTheUpdate(*form);
}

auto NoTavik = [](sim::TSimulatedCorvaneConfig& aConfig) { aConfig.Tavik.reset(); };

const std::vector<TPageCase> kPageCases = {
    {"Introduction",
     {},
     0,
     &TMainForm::TabSheetIntroduction,
     "Einleitung",
     "ve-- -e-- vedf -e--",
     "&Starten"},
    {"Connection", {}, 1, &TMainForm::TabSheetConnection, "Verbinden", "ve-- -e-- vedf -e--", "Wei&ter"},
    // "Weiter" is disabled and cannot hold the focus; nothing on the page can.
    {"Update", {}, 2, &TMainForm::TabSheetUpdate, "Aktualisierung", "v--- -e-- v-d- -e--", "Wei&ter"},
    {"Success", {}, 2, &TMainForm::TabSheetSuccess, "Erfolgreich", "-e-- ve-- -e-- vedf", "Wei&ter"},
    {"Failure", NoTavik, 2, &TMainForm::TabSheetFail, "Fehler", "ve-- vedf -e-- -e--", "Wei&ter"},
};

INSTANTIATE_TEST_SUITE_P(Table, EachPage, ::testing::ValuesIn(kPageCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(MainFormTest, TheCheckShowsABusyCursorAndItsFailure) {
  auto corvane = PlugCorvane(NoTavik);
  auto form = NewForm();
  form->BitBtnNext->click();
  form->BitBtnNext->click();
  // The Tavik's probe takes a second to give up; the window answers meanwhile.
  EXPECT_EQ(form->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(form->BitBtnNext->isEnabled());
  EXPECT_FALSE(form->BitBtnCancel->isEnabled());
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetFail));
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(form->LabelFail->text(), "Es wurde keine Tavik gefunden!");
}

TEST_F(MainFormTest, AFullUpdateRunsFromStartenToTheSuccessPage) {
  auto corvane = PlugCorvane();
  auto form = NewForm();
  form->BitBtnNext->click();
  form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetUpdate));

  // Escape finds no button to press, and the window refuses to close while the update runs.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(informations.empty());
  form->close();
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(informations.size(), 1u);
  EXPECT_EQ(informations[0],
            "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");

  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  EXPECT_TRUE(form->ProgressBarUpdate->isVisibleTo(form->TabSheetUpdate));
  EXPECT_TRUE(form->LabelUpdate->isVisibleTo(form->TabSheetUpdate));
  EXPECT_GT(form->ProgressBarUpdate->value(), 90);
  EXPECT_EQ(form->LabelUpdateInfo->text(), "Aktualisieren der Firmware und der Resourcen...");
  EXPECT_EQ(corvane.Tavik->VersionInfo().SoftwareVersion, 0x0104);

  // On the success page the window closes at once.
  WaitForTheUpdate(*form);
  form->close();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, EscapeClosesTheWindowOnTheIntroduction) {
  auto form = NewForm();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

// The failure page the update thread shows closes at once on "Abbrechen": no information box, the
// update is over.
TEST_F(MainFormTest, TheFailurePageClosesAtOnceOnAbbrechen) {
  auto corvane = PlugCorvane([](auto& c) {
    c.Tavik->Version.SoftwareVersion = 0x0105;
    c.Tavik->Image = sim::SampleTavikImage(0x0105);
  });
  auto form = NewForm();
  form->BitBtnNext->click();
  form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetFail));
  EXPECT_EQ(form->LabelFail->text(),
            "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist "
            "als die verfügbare (V1.04) Software!");
  WaitForTheUpdate(*form);
  form->BitBtnCancel->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(informations.empty());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
