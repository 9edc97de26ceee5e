// The window's languages: which locale chooses English, that the window shows the German of the one
// table of texts (wizard/flow/window_texts.h) where each belongs, and that the English pages fit the
// window as the German ones do. The table itself is checked without Qt in tests/wizard/flow.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <string_view>
#include <vector>

#include "form_fixture.h"
#include "messages/messages.h"
#include "update/connection_check.h"
#include "wizard/flow/window_texts.h"
#include "wizard/qt/main_form_layout.h"
#include "wizard/qt/texts.h"
#include "wizard/qt/translation.h"

namespace wizard_test {
namespace {

using wizard::TWindowText;

// Asks the table for German by name, so the result does not change with the language set through
// wizard::texts. The view carries its own length, which is passed on because a string_view need
// not end in a zero byte.
QString German(TWindowText aText) {
  const std::string_view text = wizard::WindowText(aText, messages::TLanguage::lGerman);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The texts of the labels on aPage that say something, sorted.
std::vector<QString> LabelTexts(QWidget* aPage) {
  std::vector<QString> texts;
  // findChildren goes down through nested widgets and does not look at visibility, so hidden
  // labels, and those of pages not in front, are counted too.
  for (const QLabel* label : aPage->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts.push_back(label->text());
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The expected side of LabelTexts, sorted the same way so that == compares the two whatever order
// the labels were created in. Duplicates stay: a text shown twice but listed once makes the
// vectors differ.
std::vector<QString> GermanTexts(std::initializer_list<TWindowText> aTexts) {
  std::vector<QString> texts;
  for (TWindowText text : aTexts)
    texts.push_back(German(text));
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(EnglishWindow, ChosenForEnglishLocalesOnly) {
  // en_GB and de_AT show that the country plays no part. The C locale and French are neither
  // English nor German, and get German.
  const std::vector<std::pair<QLocale, messages::TLanguage>> cases{
      {QLocale(QStringLiteral("en_US")), messages::TLanguage::lEnglish},
      {QLocale(QStringLiteral("en_GB")), messages::TLanguage::lEnglish},
      {QLocale(QStringLiteral("de_DE")), messages::TLanguage::lGerman},
      {QLocale(QStringLiteral("de_AT")), messages::TLanguage::lGerman},
      {QLocale::c(), messages::TLanguage::lGerman},
      {QLocale(QStringLiteral("fr_FR")), messages::TLanguage::lGerman},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(wizard::WindowLanguage(locale), language) << locale.name().toStdString();
}

TEST(EnglishWindow, GermanIsTheDefault) {
  // Set here because the language outlives a single test; the texts below then do not depend on
  // what ran before.
  wizard::texts::SetLanguage(messages::TLanguage::lGerman);
  EXPECT_EQ(wizard::texts::Next(), QStringLiteral("Wei&ter"));
  // Compared as wizard::texts returns it, with \r between the two sentences; a \n there would
  // fail.
  EXPECT_EQ(
      wizard::texts::CloseRefused(),
      QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
  EXPECT_EQ(wizard::texts::Message({messages::TMessageId::miNoTavik, {}}),
            QStringLiteral("Es wurde keine Tavik gefunden!"));
}

using GermanForm = FormFixture;

// Every text of the German window is the table's German for its place, and every text of the table
// for the window's face is on it.
TEST_F(GermanForm, ShowsTheTablesTextsWhereTheyBelong) {
  wizard::texts::SetLanguage(messages::TLanguage::lGerman);
  // Needed for the second click on Next below: without a Corvane the check before the update ends
  // on the failure page.
  auto corvane = PlugCorvane();
  auto form = NewForm();
  EXPECT_EQ(form->windowTitle(), German(TWindowText::wtWindowCaption));

  // Labels lists a page's non-empty labels completely, so one too many fails as surely as one
  // missing. The pages are compared without being turned to.
  const struct {
    QWidget* Page;
    TWindowText Caption;
    std::vector<QString> Labels;
  } pages[]{
      {form->TabSheetIntroduction, TWindowText::wtIntroductionCaption,
       GermanTexts({TWindowText::wtIntroductionMain, TWindowText::wtIntroductionHint})},
      {form->TabSheetConnection, TWindowText::wtConnectionCaption,
       GermanTexts({TWindowText::wtConnectionMain, TWindowText::wtConnectionStep1,
                    TWindowText::wtConnectionStep2, TWindowText::wtConnectionStep3,
                    TWindowText::wtConnectionHint})},
      {form->TabSheetUpdate, TWindowText::wtUpdateCaption,
       GermanTexts({TWindowText::wtUpdateMain, TWindowText::wtProgressLabel, TWindowText::wtUpdateHint})},
      {form->TabSheetSuccess, TWindowText::wtSuccessCaption,
       GermanTexts({TWindowText::wtSuccessMain, TWindowText::wtSuccessHint})},
      {form->TabSheetFail, TWindowText::wtFailCaption,
       GermanTexts({TWindowText::wtFailMain, TWindowText::wtFailHint})},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(German(page.Caption).toStdString());
    EXPECT_EQ(wizard::PageCaption(page.Page), German(page.Caption));
    EXPECT_EQ(LabelTexts(page.Page), page.Labels);
  }
  EXPECT_EQ(form->LabelPageControl->text(), German(TWindowText::wtIntroductionCaption));
  EXPECT_EQ(form->CheckBoxUpdateSameVersion->text(), German(TWindowText::wtUpdateSameVersion));
  EXPECT_EQ(form->CheckBoxFirmwareOnly->text(), German(TWindowText::wtFirmwareOnly));
  EXPECT_EQ(form->BitBtnCancel->text(), German(TWindowText::wtCancel));
  EXPECT_EQ(form->BitBtnReStart->text(), German(TWindowText::wtRestart));
  // The same button says Start on the introduction and Next from the connection page on, so it is
  // compared again after the first click.
  EXPECT_EQ(form->BitBtnNext->text(), German(TWindowText::wtStart));
  EXPECT_EQ(form->BitBtnClose->text(), German(TWindowText::wtClose));

  form->BitBtnNext->click();
  EXPECT_EQ(form->BitBtnNext->text(), German(TWindowText::wtNext));
  // The second click starts the check, which ends on the update page; closing is tried only once
  // that page is there, while the update runs.
  form->BitBtnNext->click();
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetUpdate));
  form->close();
  // The refusal is recorded in informations instead of opening a box that would wait for a click.
  // Exactly one entry means the close was answered once.
  ASSERT_EQ(informations.size(), 1u);
  EXPECT_EQ(informations[0], German(TWindowText::wtCloseRefused));
  // Lets the update run to its end before the form goes. If it fails instead, the reason on the
  // failure page is printed.
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
}

// The window in English for the length of one test.
class EnglishForm : public FormFixture {
 protected:
  // The language is set before a test calls NewForm, so the form is built in English. TearDown
  // goes back to German for the tests that follow.
  void SetUp() override {
    FormFixture::SetUp();
    wizard::texts::SetLanguage(messages::TLanguage::lEnglish);
  }
  void TearDown() override { wizard::texts::SetLanguage(messages::TLanguage::lGerman); }

  // Every text on aPage, the caption and the buttons shown: none runs past its widget or the window.
  static void ExpectNothingCut(wizard::TMainForm& aForm, QWidget* aPage, const char* aName) {
    // aPage has to be the page in front: the widgets of a hidden page are skipped below, and
    // nothing would be measured.
    SCOPED_TRACE(aName);
    const QRect window = aForm.rect();
    // Compares in the form's coordinates, since a widget's own position is relative to its parent.
    // In a window 392 wide, a widget at x 300 with width 100 reaches pixel 399, past the last one,
    // 391, and fails.
    auto inWindow = [&](QWidget* aWidget) {
      const QRect shown(aWidget->mapTo(&aForm, QPoint(0, 0)), aWidget->size());
      EXPECT_TRUE(window.contains(shown)) << aWidget->objectName().toStdString();
    };
    QList<QLabel*> labels = aPage->findChildren<QLabel*>();
    // The caption is no child of the page, so findChildren does not bring it.
    labels.push_back(aForm.LabelPageControl);
    for (QLabel* label : labels) {
      // isVisibleTo asks whether the label would show if the form did, so the form itself need not
      // be on the screen.
      if (!label->isVisibleTo(&aForm) || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->text().toStdString());
      const QRect room = label->contentsRect();
      const QFontMetrics metrics(label->font());
      if (label->wordWrap()) {
        // The width is the label's and the height practically unlimited, so the result is the full
        // height of the wrapped text. Four lines of 13 need 52 and fail in a label 39 high. The
        // width can still be exceeded, by a single word longer than the line.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                 Qt::TextWordWrap | static_cast<int>(label->alignment()), label->text());
        EXPECT_LE(needed.height(), room.height());
        EXPECT_LE(needed.width(), room.width());
      } else {
        EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width());
        EXPECT_LE(metrics.height(), room.height());
      }
      inWindow(label);
    }
    std::vector<QAbstractButton*> buttons;
    for (QCheckBox* box : aPage->findChildren<QCheckBox*>())
      buttons.push_back(box);
    for (QPushButton* button : {aForm.BitBtnCancel, aForm.BitBtnReStart, aForm.BitBtnNext, aForm.BitBtnClose})
      buttons.push_back(button);
    for (QAbstractButton* button : buttons) {
      if (!button->isVisibleTo(&aForm)) continue;
      SCOPED_TRACE(button->text().toStdString());
      // sizeHint counts the icon or check mark and the style's margins along with the text, so a
      // button narrower than that has no room for its label.
      EXPECT_LE(button->sizeHint().width(), button->width());
      inWindow(button);
    }
  }
};

TEST_F(EnglishForm, EveryPageFitsTheWindow) {
  auto form = NewForm();
  // The English texts must fit this size; a window that grew to hold them would fail here.
  EXPECT_EQ(form->size(), QSize(392, 268));
  EXPECT_EQ(form->BitBtnNext->text(), QStringLiteral("&Start"));
  ExpectNothingCut(*form, form->TabSheetIntroduction, "introduction");

  // No Corvane is plugged in: from here the pages are brought up directly, without a check or an
  // update running.
  form->Flow().Press(wizard::TButton::btNext);
  EXPECT_EQ(form->BitBtnNext->text(), wizard::texts::Next());
  ExpectNothingCut(*form, form->TabSheetConnection, "connection");

  // The longest message the update shows while it runs.
  form->Flow().ShowPage(wizard::TPage::pgUpdate);
  // Shown by hand as no update runs to do it; a hidden label would be passed over by
  // ExpectNothingCut.
  form->LabelUpdate->show();
  form->LabelUpdateInfo->setText(wizard::texts::Message({messages::TMessageId::miProgrammingStarting, {}}));
  ExpectNothingCut(*form, form->TabSheetUpdate, "update");

  form->Flow().ShowPage(wizard::TPage::pgSuccess);
  // The buttons are switched by hand too, so that Close and Restart are measured with their
  // English texts.
  form->BitBtnNext->hide();
  form->BitBtnClose->show();
  form->BitBtnReStart->show();
  ExpectNothingCut(*form, form->TabSheetSuccess, "success");

  // The failure page with the longest reason the check before an update gives.
  const messages::TMessage notAccessible{
      update::ConnectionResultMessage(update::TConnectionResult::crCorvaneNotAccessible), {}};
  const QString longest = wizard::texts::Message(notAccessible);
  // Makes sure the text measured is the English one and the message meant.
  EXPECT_TRUE(longest.startsWith(QStringLiteral("A Corvane is connected"))) << longest.toStdString();
  form->Flow().ShowFail(notAccessible);
  EXPECT_EQ(form->CurrentPage(), form->TabSheetFail);
  // The label holds the whole reason, so the measurement below is of the full text.
  EXPECT_EQ(form->LabelFail->text(), longest);
  ExpectNothingCut(*form, form->TabSheetFail, "failure");
}

TEST_F(EnglishForm, TheRefusedCloseIsExplainedInEnglish) {
  auto corvane = PlugCorvane();
  // Keeps the real message box, whose text and title are read below.
  auto form = NewForm(/*aReplaceInformationBox=*/false);
  QPointer<QMessageBox> box = CloseDuringTheUpdate(*form);
  // A QPointer becomes null when its box is deleted, so this stops the test before a box that is
  // gone is read.
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(box->text(), QStringLiteral("An update is in progress!\nIt cannot be cancelled at the moment!"));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Tavik Update Program V1.04"));
  // Saves a picture of the box only when the variable names a folder; the checks are the same
  // either way.
  if (const QString pictures = qEnvironmentVariable("TAVIK_WIZARD_PICTURES"); !pictures.isEmpty())
    box->grab().save(pictures + QStringLiteral("/close-refused.png"));
  // The refused close leaves the update running, and it still reaches the success page.
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  EXPECT_EQ(form->LabelPageControl->text(), QStringLiteral("Success"));
}

}  // namespace
}  // namespace wizard_test
