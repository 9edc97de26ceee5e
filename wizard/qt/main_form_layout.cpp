// The window's widgets as the wizard was designed: sizes, places, colours and fonts.
#include "wizard/qt/main_form_layout.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "wizard/qt/artwork.h"
#include "wizard/qt/light_face.h"
#include "wizard/qt/main_form.h"
#include "wizard/qt/texts.h"

namespace wizard {
namespace {

constexpr int kClientWidth = 392;
constexpr int kClientHeight = 268;
constexpr int kHeaderHeight = 22;
constexpr int kButtonPanelHeight = 41;
// What the header and the button panel leave of the window: 268 - 22 - 41 = 205 pixels. Places on
// a page are counted from the page's own top, so 205 is its bottom edge.
constexpr int kPageHeight = kClientHeight - kHeaderHeight - kButtonPanelHeight;
constexpr int kButtonWidth = 105;
constexpr int kButtonHeight = 25;
// Each page carries the caption the header shows for it.
const char* const kCaptionProperty = "caption";

QColor Teal() {
  return QColor(0, 128, 128);
}
QColor Navy() {
  return QColor(0, 0, 128);
}

// Changes a copy of the widget's palette and sets it back, so the other colours stay as they were.
// WindowText is the role a QLabel draws its text in.
void SetTextColour(QWidget* aWidget, const QColor& aColour) {
  QPalette palette = aWidget->palette();
  palette.setColor(QPalette::WindowText, aColour);
  aWidget->setPalette(palette);
}

QLabel* NewText(QWidget* aParent, const QString& aText, const QColor& aColour) {
  auto* label = new QLabel(aText, aParent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColour(label, aColour);
  return label;
}

// aLeft counts from the left edge of the button panel; the top is (41 - 25) / 2 = 8, which centres
// the button in the panel's height.
QPushButton* NewButton(QWidget* aParent, const QString& aCaption, TButtonPicture aPicture, int aLeft,
                       bool aPictureRight) {
  auto* button = new QPushButton(ButtonPicture(aPicture), aCaption, aParent);
  button->setGeometry(aLeft, (kButtonPanelHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  // In a dialog a push button is auto-default unless told otherwise, and Enter could then press it
  // without the window's own key handling having a say.
  button->setAutoDefault(false);
  // Right-to-left layout puts the picture after the caption; the button keeps its place.
  if (aPictureRight) button->setLayoutDirection(Qt::RightToLeft);
  return button;
}

}  // namespace

// Reads back what NewPage stored on the page. A widget without the property gives an empty string;
// aPage must not be null.
QString PageCaption(const QWidget* aPage) {
  return aPage->property(kCaptionProperty).toString();
}

// Builds what all five pages share: picture at the left, main text beside it, hint along the
// bottom. PageControl must exist already, and the window's font must be set, since the hint's
// height is measured with it. aPicture has to be the number of a TPagePicture. aHintLabel, if
// given, receives the hint label, which the page goes on owning.
QWidget* TMainForm::NewPage(const QString& aCaption, int aPicture, const QString& aMainText,
                            const QString& aHint, QLabel** aHintLabel) {
  auto* page = new QWidget(PageControl);
  page->setProperty(kCaptionProperty, aCaption);
  auto* picture = new QLabel(page);
  picture->setGeometry(8, 8, 120, 90);
  picture->setPixmap(PagePicture(static_cast<TPagePicture>(aPicture)));
  auto* column = new QWidget(page);
  column->setObjectName(QStringLiteral("TextColumn"));
  column->setGeometry(136, 8, kClientWidth - 136 - 8, 96);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(NewText(column, aMainText, Teal()));
  // The stretch takes the spare height, so the text stays at the top. It is the column's last
  // item, which BuildWindow relies on when it inserts the connection steps.
  layout->addStretch();
  QLabel* hint = NewText(page, aHint, Navy());
  hint->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  // As many lines as the text needs, standing on the bottom of the page.
  const int hintHeight = hint->heightForWidth(kClientWidth - 16);
  // The bottom edge is always at 205 - 6 = 199: a hint 28 pixels high starts at 171, one of 42 at
  // 157. The height is measured once, for the text given here.
  hint->setGeometry(8, kPageHeight - 6 - hintHeight, kClientWidth - 16, hintHeight);
  if (aHintLabel) *aHintLabel = hint;
  PageControl->addWidget(page);
  return page;
}

// Creates the widgets as children of the window, which deletes them with itself. The font comes
// first so that everything made later inherits it, and PageControl comes before the first NewPage.
void TMainForm::BuildWindow() {
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("PanelPageControl"));
  header->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  // A child widget doesn't paint its palette's Window colour by itself; without this the grey
  // would not show.
  header->setAutoFillBackground(true);
  QPalette headerPalette = header->palette();
  headerPalette.setColor(QPalette::Window, QColor(128, 128, 128));
  header->setPalette(headerPalette);
  LabelPageControl = new QLabel(header);
  LabelPageControl->setGeometry(8, 0, kClientWidth - 8 - kHeaderHeight, kHeaderHeight);
  QFont headerFont(QStringLiteral("Tahoma"));
  headerFont.setPixelSize(15);
  headerFont.setBold(true);
  headerFont.setStyleHint(QFont::SansSerif);
  LabelPageControl->setFont(headerFont);
  SetTextColour(LabelPageControl, Qt::white);
  ImagePageControl = new QLabel(header);
  ImagePageControl->setGeometry(kClientWidth - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight);
  ImagePageControl->setAlignment(Qt::AlignCenter);
  ImagePageControl->setPixmap(HeaderPicture());

  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setGeometry(0, kHeaderHeight, kClientWidth, kPageHeight);

  TabSheetIntroduction =
      NewPage(texts::IntroductionCaption(), 0, texts::IntroductionMain(), texts::IntroductionHint());
  CheckBoxUpdateSameVersion = new QCheckBox(texts::UpdateSameVersion(), TabSheetIntroduction);
  // The text column reaches down to 104 and so overlaps this box by 8 pixels. Made later, the box
  // lies on top and gets the clicks there.
  CheckBoxUpdateSameVersion->setGeometry(136, 96, kClientWidth - 144, 18);
  CheckBoxFirmwareOnly = new QCheckBox(texts::FirmwareOnly(), TabSheetIntroduction);
  CheckBoxFirmwareOnly->setGeometry(136, 116, kClientWidth - 144, 18);

  TabSheetConnection =
      NewPage(texts::ConnectionCaption(), 1, texts::ConnectionMain(), texts::ConnectionHint());
  // Each page has a child of this name, so the search starts at the page and not at the window.
  // The column is made taller, 136 instead of 96, to hold the three steps.
  auto* steps = TabSheetConnection->findChild<QWidget*>(QStringLiteral("TextColumn"));
  steps->setGeometry(136, 8, kClientWidth - 144, 136);
  auto* stepsLayout = static_cast<QVBoxLayout*>(steps->layout());
  for (const QString& step : {texts::ConnectionStep1(), texts::ConnectionStep2(), texts::ConnectionStep3()}) {
    // Inserts before the closing stretch: with main text and stretch the count is 2, so the first
    // step goes to index 1, the next to 2, then 3, which keeps their order.
    stepsLayout->insertWidget(stepsLayout->count() - 1, NewText(steps, step, Teal()));
  }

  TabSheetUpdate = NewPage(texts::UpdateCaption(), 2, texts::UpdateMain(), texts::UpdateHint());
  LabelUpdate = new QLabel(texts::ProgressLabel(), TabSheetUpdate);
  LabelUpdate->setGeometry(8, 102, 200, 14);
  ProgressBarUpdate = new QProgressBar(TabSheetUpdate);
  ProgressBarUpdate->setGeometry(8, 117, kClientWidth - 16, 16);
  ProgressBarUpdate->setRange(0, 100);
  ProgressBarUpdate->setTextVisible(false);
  ProgressBarUpdate->setStyleSheet(ProgressBarStyleSheet());
  LabelUpdateInfo = new QLabel(TabSheetUpdate);
  LabelUpdateInfo->setGeometry(8, 136, kClientWidth - 16, 14);

  TabSheetSuccess = NewPage(texts::SuccessCaption(), 3, texts::SuccessMain(), texts::SuccessHint());

  // The only page whose hint label is kept, in fLabelFailInfo.
  TabSheetFail = NewPage(texts::FailCaption(), 4, texts::FailMain(), texts::FailHint(), &fLabelFailInfo);
  LabelFail = NewText(TabSheetFail, QString(), Qt::red);
  LabelFail->setGeometry(8, 102, kClientWidth - 16, 44);

  auto* buttons = new QFrame(this);
  buttons->setObjectName(QStringLiteral("PanelButtons"));
  buttons->setGeometry(0, kClientHeight - kButtonPanelHeight, kClientWidth, kButtonPanelHeight);
  buttons->setFrameShape(QFrame::StyledPanel);
  BitBtnCancel = NewButton(buttons, texts::Cancel(), TButtonPicture::bpCancel, 8, false);
  BitBtnReStart = NewButton(buttons, texts::Restart(), TButtonPicture::bpRestart, 144, true);
  BitBtnNext = NewButton(buttons, texts::Start(), TButtonPicture::bpNext, 280, true);
  // Shares its place with BitBtnNext and, made later, would cover it, so only one of the two
  // should be visible at a time.
  BitBtnClose = NewButton(buttons, texts::Close(), TButtonPicture::bpClose, 280, false);
  buttons->setStyleSheet(ButtonStyleSheet());
}

}  // namespace wizard
