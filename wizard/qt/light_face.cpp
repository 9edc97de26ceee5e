/*
 * Fixes the program's look apart from the desktop's theme. GiveLightFace applies style and palette
 * to the whole application, while the style sheets are only returned for the caller to set. Their
 * colours are written out and do not follow the palette: the bar's #308cc6 repeats Highlight and
 * must be changed along with it.
 */
#include "wizard/qt/light_face.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace wizard {

QPalette LightPalette() {
  // This constructor derives the other roles from the button and window colours; the lines below
  // replace some of them.
  QPalette palette(QColor(0xEF, 0xEF, 0xEF), QColor(0xEF, 0xEF, 0xEF));
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
  palette.setColor(QPalette::ToolTipText, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  // Must follow the calls above, which set a role for every colour group, Disabled included.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, QColor(0x9A, 0x9A, 0x9A));
  return palette;
}

void GiveLightFace(QApplication& aApplication) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) aApplication.setStyle(fusion);
  QApplication::setPalette(LightPalette());
}

QString ButtonStyleSheet() {
  // Where rules overlap the later one wins: a focused default button keeps its 2px frame but
  // dotted, and a pressed one turns grey even with the focus.
  return QStringLiteral(
      "QPushButton { color: black; background: #f4f4f4; border: 1px solid #8c8c8c; border-radius: 2px;"
      " padding: 0px 4px; }"
      "QPushButton:default { border: 2px solid #1a1a1a; }"
      "QPushButton:focus { background: #cde6ff; border-style: dotted; }"
      "QPushButton:pressed { background: #c4c4c4; }"
      "QPushButton:disabled { color: #9a9a9a; border-color: #b8b8b8; }");
}

QString ProgressBarStyleSheet() {
  return QStringLiteral(
      "QProgressBar { background: white; border: 1px solid #8c8c8c; border-radius: 2px; }"
      "QProgressBar::chunk { background: #308cc6; }");
}

}  // namespace wizard
