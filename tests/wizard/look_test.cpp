// The window's face under a dark desktop theme, and the information box about the running update.
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <cmath>

#include "tests/wizard/form_fixture.h"

namespace {

using wizard_test::FormFixture;

double RelativeLuminance(const QColor& aColour) {
  auto channel = [](double aValue) {
    return aValue <= 0.03928 ? aValue / 12.92 : std::pow((aValue + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(aColour.redF()) + 0.7152 * channel(aColour.greenF()) +
         0.0722 * channel(aColour.blueF());
}

double Contrast(const QColor& aOne, const QColor& aOther) {
  const double one = RelativeLuminance(aOne);
  const double other = RelativeLuminance(aOther);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// A dark desktop theme for the whole application while it lives.
class DarkDesktop {
 public:
  DarkDesktop() : fBefore(QApplication::palette()) {
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    QApplication::setPalette(dark);
  }
  ~DarkDesktop() { QApplication::setPalette(fBefore); }

 private:
  QPalette fBefore;
};

class Look : public FormFixture {};

TEST_F(Look, UnderADarkThemeThePageTextsStayReadable) {
  DarkDesktop dark;
  auto form = NewForm();
  const QColor window = form->TabSheetIntroduction->palette().color(QPalette::Window);
  EXPECT_GT(window.lightness(), 200);
  // Every text on every page against the face it stands on: the teal main texts, the navy hints,
  // the red error text, the check boxes.
  for (QWidget* page : {form->TabSheetIntroduction, form->TabSheetConnection, form->TabSheetUpdate,
                        form->TabSheetSuccess, form->TabSheetFail}) {
    for (QLabel* label : page->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      const QPalette palette = label->palette();
      // The design's teal on its light face reaches about 4.2:1; a dark theme under it fell to 1.3:1.
      EXPECT_GE(Contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 4.0)
          << label->text().toStdString();
    }
  }
  if (const QString pictures = qEnvironmentVariable("TAVIK_WIZARD_PICTURES"); !pictures.isEmpty())
    form->grab().save(pictures + QStringLiteral("/introduction-under-a-dark-theme.png"));
  for (QPushButton* button : {form->BitBtnCancel, form->BitBtnNext}) {
    const QImage face = button->grab().toImage();
    EXPECT_GT(face.pixelColor(face.width() / 2, 3).lightness(), 200) << button->text().toStdString();
  }
}

TEST_F(Look, TheInformationBoxGoesAwayWhenTheUpdateEnds) {
  auto corvane = PlugCorvane();
  auto form = NewForm(/*aReplaceInformationBox=*/false);
  QPointer<QMessageBox> box = CloseDuringTheUpdate(*form);
  EXPECT_TRUE(form->isVisible());
  ASSERT_FALSE(box.isNull());
  QMessageBox* shown = box.data();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->testAttribute(Qt::WA_WState_Visible));
  EXPECT_EQ(shown->text(),
            "Im Moment läuft die Aktualisierung!\nDas Abbrechen ist daher derzeit nicht möglich!");
  EXPECT_EQ(shown->windowTitle(), "Tavik Aktualisierungsprogramm V1.04");
  // A second close while the box is open brings no second box.
  form->close();
  EXPECT_EQ(form->findChildren<QMessageBox*>().size(), 1);
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  // It was closed, and deletes itself once the event loop gets to it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 60000));
  EXPECT_EQ(form->InformationBox(), nullptr);
}

}  // namespace
