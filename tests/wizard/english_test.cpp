// The window in English: which locale chooses it, that every text has its translation, and that the
// English pages fit the window as the German ones do.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <set>

#include "form_fixture.h"
#include "messages/messages.h"
#include "update/connection_check.h"
#include "wizard/qt/texts.h"
#include "wizard/qt/translation.h"

namespace wizard_test {
namespace {

// The German source texts of texts.h, as the compiler sees the literals.
std::vector<QString> SourceTexts() {
  QFile file(QStringLiteral(TAVIK_SOURCE_DIR "/wizard/qt/texts.h"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QString source = QString::fromUtf8(file.readAll());
  std::vector<QString> texts;
  static const QRegularExpression call(
      QStringLiteral(R"re(QT_TRANSLATE_NOOP\(\s*"wizard::texts",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re"));
  static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
  for (auto calls = call.globalMatch(source); calls.hasNext();) {
    QString text;
    for (auto parts = literal.globalMatch(calls.next().captured(1)); parts.hasNext();)
      text += parts.next().captured(1);
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    texts.push_back(text);
  }
  return texts;
}

// The text of the element the reader stands on; lupdate writes a control character as
// <byte value="xd"/>.
QString ElementText(QXmlStreamReader& aXml) {
  QString text;
  int depth = 1;
  while (depth > 0 && !aXml.atEnd()) {
    switch (aXml.readNext()) {
      case QXmlStreamReader::Characters:
        text += aXml.text();
        break;
      case QXmlStreamReader::StartElement:
        ++depth;
        if (aXml.name() == QStringLiteral("byte"))
          text += QChar(aXml.attributes().value(QStringLiteral("value")).mid(1).toUInt(nullptr, 16));
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  return text;
}

TEST(EnglishWindow, ChosenForEnglishLocalesOnly) {
  const std::vector<std::pair<QLocale, bool>> cases{
      {QLocale(QStringLiteral("en_US")), true},
      {QLocale(QStringLiteral("en_GB")), true},
      {QLocale(QStringLiteral("de_DE")), false},
      {QLocale(QStringLiteral("de_AT")), false},
      {QLocale::c(), false},
      {QLocale(QStringLiteral("fr_FR")), false},
  };
  for (const auto& [locale, english] : cases) {
    QTranslator translator;
    EXPECT_EQ(wizard::LoadTranslation(translator, locale), english) << locale.name().toStdString();
  }
}

TEST(EnglishWindow, EveryTextHasItsTranslation) {
  const std::vector<QString> sources = SourceTexts();
  ASSERT_GE(sources.size(), 30u);  // the pattern still finds the texts
  QTranslator translator;
  ASSERT_TRUE(wizard::LoadTranslation(translator, QLocale(QStringLiteral("en_US"))));
  for (const QString& source : sources) {
    const QString english = translator.translate("wizard::texts", source.toUtf8().constData());
    EXPECT_FALSE(english.isEmpty()) << source.toStdString();
    EXPECT_NE(english, source) << source.toStdString();
    // A line break of a message box stays a line break.
    EXPECT_EQ(english.count(QLatin1Char('\r')), source.count(QLatin1Char('\r'))) << source.toStdString();
  }
}

// The committed .ts file: every entry finished and translated, none left over from an older text.
TEST(EnglishWindow, TranslationFileIsCompleteAndCurrent) {
  QFile file(QStringLiteral(TAVIK_SOURCE_DIR "/wizard/qt/translations/tavik-update_en.ts"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::set<QString> inFile;
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QStringLiteral("source")) {
      source = ElementText(xml);
      inFile.insert(source);
    } else if (xml.name() == QStringLiteral("translation")) {
      const QString type = xml.attributes().value(QStringLiteral("type")).toString();
      EXPECT_TRUE(type.isEmpty()) << type.toStdString() << ": " << source.toStdString();
      EXPECT_FALSE(ElementText(xml).trimmed().isEmpty()) << source.toStdString();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  const std::vector<QString> sources = SourceTexts();
  EXPECT_EQ(inFile, std::set<QString>(sources.begin(), sources.end()));
}

TEST(EnglishWindow, GermanStaysTheSourceWithoutATranslation) {
  wizard::texts::SetLanguage(messages::TLanguage::lGerman);
  EXPECT_EQ(wizard::texts::Next(), QStringLiteral("Wei&ter"));
  EXPECT_EQ(
      wizard::texts::CloseRefused(),
      QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
  EXPECT_EQ(wizard::texts::Message({messages::TMessageId::miNoTavik, {}}),
            QStringLiteral("Es wurde keine Tavik gefunden!"));
}

// The window in English for the length of one test.
class EnglishForm : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ASSERT_TRUE(wizard::LoadTranslation(translator, QLocale(QStringLiteral("en_US"))));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    wizard::texts::SetLanguage(messages::TLanguage::lEnglish);
  }
  void TearDown() override {
    QCoreApplication::removeTranslator(&translator);
    wizard::texts::SetLanguage(messages::TLanguage::lGerman);
  }

  // Every text on aPage, the caption and the buttons shown: none runs past its widget or the window.
  static void ExpectNothingCut(wizard::TMainForm& aForm, QWidget* aPage, const char* aName) {
    SCOPED_TRACE(aName);
    const QRect window = aForm.rect();
    auto inWindow = [&](QWidget* aWidget) {
      const QRect shown(aWidget->mapTo(&aForm, QPoint(0, 0)), aWidget->size());
      EXPECT_TRUE(window.contains(shown)) << aWidget->objectName().toStdString();
    };
    QList<QLabel*> labels = aPage->findChildren<QLabel*>();
    labels.push_back(aForm.LabelPageControl);
    for (QLabel* label : labels) {
      if (!label->isVisibleTo(&aForm) || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->text().toStdString());
      const QRect room = label->contentsRect();
      const QFontMetrics metrics(label->font());
      if (label->wordWrap()) {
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
      EXPECT_LE(button->sizeHint().width(), button->width());
      inWindow(button);
    }
  }

  QTranslator translator;
};

TEST_F(EnglishForm, EveryPageFitsTheWindow) {
  auto form = NewForm();
  EXPECT_EQ(form->size(), QSize(392, 268));
  EXPECT_EQ(form->BitBtnNext->text(), QStringLiteral("&Start"));
  ExpectNothingCut(*form, form->TabSheetIntroduction, "introduction");

  form->Flow().Press(wizard::TButton::btNext);
  EXPECT_EQ(form->BitBtnNext->text(), wizard::texts::Next());
  ExpectNothingCut(*form, form->TabSheetConnection, "connection");

  // The longest message the update shows while it runs.
  form->Flow().ShowPage(wizard::TPage::pgUpdate);
  form->LabelUpdate->show();
  form->LabelUpdateInfo->setText(wizard::texts::Message({messages::TMessageId::miProgrammingStarting, {}}));
  ExpectNothingCut(*form, form->TabSheetUpdate, "update");

  form->Flow().ShowPage(wizard::TPage::pgSuccess);
  form->BitBtnNext->hide();
  form->BitBtnClose->show();
  form->BitBtnReStart->show();
  ExpectNothingCut(*form, form->TabSheetSuccess, "success");

  // The failure page with the longest reason the check before an update gives.
  const messages::TMessage notAccessible{
      update::ConnectionResultMessage(update::TConnectionResult::crCorvaneNotAccessible), {}};
  const QString longest = wizard::texts::Message(notAccessible);
  EXPECT_TRUE(longest.startsWith(QStringLiteral("A Corvane is connected"))) << longest.toStdString();
  form->Flow().ShowFail(notAccessible);
  EXPECT_EQ(form->CurrentPage(), form->TabSheetFail);
  EXPECT_EQ(form->LabelFail->text(), longest);
  ExpectNothingCut(*form, form->TabSheetFail, "failure");
}

TEST_F(EnglishForm, TheRefusedCloseIsExplainedInEnglish) {
  auto corvane = PlugCorvane();
  auto form = NewForm(/*aReplaceInformationBox=*/false);
  QPointer<QMessageBox> box = CloseDuringTheUpdate(*form);
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(box->text(), QStringLiteral("An update is in progress!\nIt cannot be cancelled at the moment!"));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Tavik Update Program V1.04"));
  if (const QString pictures = qEnvironmentVariable("TAVIK_WIZARD_PICTURES"); !pictures.isEmpty())
    box->grab().save(pictures + QStringLiteral("/close-refused.png"));
  ASSERT_TRUE(WaitForPage(*form, form->TabSheetSuccess)) << form->LabelFail->text().toStdString();
  EXPECT_EQ(form->LabelPageControl->text(), QStringLiteral("Success"));
}

}  // namespace
}  // namespace wizard_test
