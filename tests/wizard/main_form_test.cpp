#include "wizard/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"
#include "tests/wizard/form_fixture.h"
#include "wizard/texts.h"

namespace {

using wizard::TMainForm;

// A wizard window over a virtual platform, with its own settings store.
class MainFormTest : public wizard_test::FormFixture {
 protected:
  // The state of the four buttons: visible, enabled, default, as "v e d" letters.
  static std::string ButtonState(QPushButton* aButton) {
    std::string state;
    state += aButton->isVisible() ? 'v' : '-';
    state += aButton->isEnabled() ? 'e' : '-';
    state += aButton->isDefault() ? 'd' : '-';
    return state;
  }

  static void ExpectButtons(TMainForm& aForm, const char* aCancel, const char* aRestart, const char* aNext,
                            const char* aClose) {
    EXPECT_EQ(ButtonState(aForm.BitBtnCancel), aCancel);
    EXPECT_EQ(ButtonState(aForm.BitBtnReStart), aRestart);
    EXPECT_EQ(ButtonState(aForm.BitBtnNext), aNext);
    EXPECT_EQ(ButtonState(aForm.BitBtnClose), aClose);
  }

  static void GoToConnectionPage(TMainForm& aForm) {
    aForm.BitBtnNext->click();
    ASSERT_EQ(aForm.CurrentPage(), aForm.TabSheetConnection);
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
  ExpectButtons(*form, "ve-", "-e-", "ved", "-e-");
}

TEST_F(MainFormTest, StartsAndGoesOnToTheConnectionPage) {
  auto form = NewForm();
  GoToConnectionPage(*form);
  EXPECT_EQ(form->LabelPageControl->text(), "Verbinden");
  EXPECT_EQ(form->BitBtnNext->text(), "Wei&ter");
  EXPECT_TRUE(form->BitBtnNext->hasFocus() || !form->isActiveWindow());
  ExpectButtons(*form, "ve-", "-e-", "ved", "-e-");
}

struct TCheckCase {
  const char* name;
  int corvanes;
  std::function<void(sim::TSimulatedCorvaneConfig&)> change;
  std::optional<sim::TFault> fault;
  const char* text;
};

class ConnectionCheck : public MainFormTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(ConnectionCheck, FailsWithItsTextAndOffersARestart) {
  const TCheckCase& c = GetParam();
  std::vector<sim::TSimulatedCorvane> corvanes;
  for (int i = 0; i < c.corvanes; ++i)
    corvanes.push_back(PlugCorvane(c.change));
  if (c.fault) corvanes.front().Corvane->InjectFault(*c.fault);
  auto form = NewForm();
  GoToConnectionPage(*form);
  form->BitBtnNext->click();
  EXPECT_EQ(form->CurrentPage(), form->TabSheetFail);
  EXPECT_EQ(form->LabelPageControl->text(), "Fehler");
  EXPECT_EQ(form->LabelFail->text(), QString::fromUtf8(c.text));
  ExpectButtons(*form, "ve-", "ved", "-e-", "-e-");
  if (c.corvanes != 1) {
    EXPECT_FALSE(form->SearchUSB().Connected());
  }
}

constexpr const char* kStationFirmwareOutdated =
    "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware "
    "der "
    "Zentrale!";

const std::vector<TCheckCase> kCheckCases = {
    {"NoCorvane", 0, {}, std::nullopt, "Es wurde keine Corvane gefunden"},
    {"TwoCorvanes", 2, {}, std::nullopt, "Es darf nur EINE Corvane angeschlossen sein!"},
    {"CorvaneInItsBootLoader", 1, [](auto& c) { c.Corvane.Mode = sim::TCorvaneMode::cmBootLoader; },
     std::nullopt, kStationFirmwareOutdated},
    {"CorvaneFirmware134", 1, [](auto& c) { c.Corvane.FirmwareVersion = 134; }, std::nullopt,
     kStationFirmwareOutdated},
    {"CorvaneFirmwareNotValid", 1, [](auto& c) { c.Corvane.FirmwareValid = false; }, std::nullopt,
     kStationFirmwareOutdated},
    // Exchange 0 identifies the station, 1 reads the auto-inform flags. Setting them awaits no reply
    // and fails only on a closed link, which a device cannot bring about during the check.
    {"FlagsNotRead",
     1,
     {},
     sim::TFault{sim::TFaultKind::fkDrop, 1},
     "Die AutoInformFlags konnten nicht ausgelesen werden!"},
    {"NoTavik", 1, [](auto& c) { c.Tavik.reset(); }, std::nullopt, "Es wurde keine Tavik gefunden!"},
};

INSTANTIATE_TEST_SUITE_P(Table, ConnectionCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(MainFormTest, AFullUpdateRunsFromStartenToTheSuccessPage) {
  auto corvane = PlugCorvane();
  auto form = NewForm();
  GoToConnectionPage(*form);
  form->BitBtnNext->click();
  ASSERT_EQ(form->CurrentPage(), form->TabSheetUpdate);
  ExpectButtons(*form, "v--", "-e-", "v-d", "-e-");
  EXPECT_EQ(corvane.Corvane->AutoInformFlags() & 8, 8u);

  // Escape finds no button to press, and the window refuses to close while the update runs.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(informations.empty());
  form->close();
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(informations.size(), 1u);
  EXPECT_EQ(informations[0],
            "Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");

  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  EXPECT_EQ(form->LabelPageControl->text(), "Erfolgreich");
  ExpectButtons(*form, "-e-", "ve-", "-e-", "ved");
  EXPECT_TRUE(form->ProgressBarUpdate->isVisibleTo(form->TabSheetUpdate));
  EXPECT_EQ(corvane.Tavik->VersionInfo().SoftwareVersion, 0x0104);

  // On the success page the window closes at once.
  form->close();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, RestartAfterAFailureRunsTheWholeCheckAgainWithAFreshStation) {
  auto corvane = PlugCorvane([](auto& c) { c.Tavik.reset(); });
  auto form = NewForm();
  GoToConnectionPage(*form);
  form->BitBtnNext->click();
  ASSERT_EQ(form->CurrentPage(), form->TabSheetFail);
  const station::TDevice* first = form->Device();
  ASSERT_NE(first, nullptr);

  form->BitBtnReStart->click();
  EXPECT_EQ(form->CurrentPage(), form->TabSheetConnection);
  ExpectButtons(*form, "ve-", "-e-", "ved", "-e-");
  EXPECT_EQ(form->BitBtnNext->text(), "Wei&ter");

  corvane.Corvane->AttachTavik(std::make_shared<sim::TTavik>());
  form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  // A second identification happened for the second check.
  const auto exchanges = corvane.Corvane->Exchanges();
  EXPECT_EQ(
      std::count_if(exchanges.begin(), exchanges.end(), [](const auto& e) { return e.Header() == 0x01; }), 2);
}

TEST_F(MainFormTest, EscapeClosesTheWindowOnTheIntroduction) {
  auto form = NewForm();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, FirstRunIsCentredAndStoresUsageAndPlacement) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  {
    auto form = NewForm();
    EXPECT_EQ(form->pos(), QPoint((screen.width() - 392) / 2, (screen.height() - 268) / 2));
    form->move(30, 40);
  }
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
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
  QSettings again(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
  EXPECT_EQ(again.value("Forms/MainForm/Usage").toString(), "2");
}

TEST_F(MainFormTest, StoredValuesThatAreNotNumbersReadAsTheirDefaults) {
  {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
    store.setValue("Forms/MainForm/Left", "links");
    store.setValue("Forms/MainForm/Top", "12");
    store.setValue("Forms/MainForm/Usage", "viele");
  }
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  {
    auto form = NewForm();
    EXPECT_EQ(form->pos(), QPoint((screen.width() - 392) / 2, 12));
  }
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Varlow", "CVN_BootLoader");
  EXPECT_EQ(store.value("Forms/MainForm/Usage").toString(), "1");
}

// The failure page the update thread shows closes at once on "Abbrechen": no information box, the
// update is over.
TEST_F(MainFormTest, TheFailurePageClosesAtOnceOnAbbrechen) {
  auto corvane = PlugCorvane([](auto& c) {
    c.Tavik->Version.SoftwareVersion = 0x0105;
    c.Tavik->Image = sim::SampleTavikImage(0x0105);
  });
  auto form = NewForm();
  GoToConnectionPage(*form);
  form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetFail));
  EXPECT_EQ(form->LabelFail->text(),
            "Die Aktualisierung konnte nicht begonnen werden, da die Software in der Tavik neuer (V1.05) ist "
            "als die verfügbare (V1.04) Software!");
  ASSERT_EQ(ButtonState(form->BitBtnCancel), "ve-");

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
