#include "wizard/form_placement.h"

#include <QRegularExpression>
#include <QSettings>

namespace wizard {
namespace {

QSettings OpenStore() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varlow"),
                   QStringLiteral("CVN_BootLoader"));
}

}  // namespace

TFormPlacement::TFormPlacement(QString aFormName) : fGroup(QStringLiteral("Forms/") + aFormName) {}

int TFormPlacement::ReadInteger(const QSettings& aSettings, const QString& aName, int aDefault) {
  const QString text = aSettings.value(aName).toString().trimmed();
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  if (!decimal.match(text).hasMatch()) return aDefault;
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : aDefault;
}

bool TFormPlacement::Restore(QSize aCurrentSize, QSize aScreen, QRect& aPlacement) const {
  QSettings settings = OpenStore();
  if (settings.status() != QSettings::NoError) return false;
  settings.beginGroup(fGroup);
  const int height = ReadInteger(settings, QStringLiteral("Height"), aCurrentSize.height());
  const int width = ReadInteger(settings, QStringLiteral("Width"), aCurrentSize.width());
  // Integer halving rounds toward zero, also for a window larger than the screen.
  const int top = ReadInteger(settings, QStringLiteral("Top"), (aScreen.height() - height) / 2);
  const int left = ReadInteger(settings, QStringLiteral("Left"), (aScreen.width() - width) / 2);
  aPlacement = QRect(left, top, aCurrentSize.width(), aCurrentSize.height());
  return true;
}

void TFormPlacement::Save(QRect aFrame, bool aNormalState, bool aMaximized) const {
  QSettings settings = OpenStore();
  settings.beginGroup(fGroup);
  const int usage = ReadInteger(settings, QStringLiteral("Usage"), 0);
  settings.setValue(QStringLiteral("Usage"), QString::number(usage + 1));
  if (aNormalState) {
    settings.setValue(QStringLiteral("Left"), QString::number(aFrame.left()));
    settings.setValue(QStringLiteral("Top"), QString::number(aFrame.top()));
  }
  settings.setValue(QStringLiteral("Maximized"), aMaximized ? QStringLiteral("1") : QStringLiteral("0"));
  settings.endGroup();
  settings.sync();
}

}  // namespace wizard
