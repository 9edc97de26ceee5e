/*
 * Keeps a window's position and run counter in the user's settings and works out where the window
 * may stand. Restore reads the stored place or centres the window, KeepOnScreens then brings the
 * result onto a screen that exists, and Save writes the place back with the counter raised by one.
 * Restore and Save each open the store anew and share only the group name set at construction.
 */
#include "wizard/form_placement.h"

#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <limits>

namespace wizard {
namespace {

QSettings OpenStore() {
  // QSettings cannot be copied, so it is built right in the caller's variable; that works only
  // while an unnamed temporary is returned.
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varlow"),
                   QStringLiteral("CVN_BootLoader"));
}

}  // namespace

TFormPlacement::TFormPlacement(QString aFormName) : fGroup(QStringLiteral("Forms/") + aFormName) {}

int TFormPlacement::ReadInteger(const QSettings& aSettings, const QString& aName, int aDefault) {
  const QString text = aSettings.value(aName).toString().trimmed();
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  // A missing value is empty and fails the pattern; "99999999999" passes it but overflows toInt.
  // Both give aDefault.
  if (!decimal.match(text).hasMatch()) return aDefault;
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : aDefault;
}

int TFormPlacement::ReadCount(const QSettings& aSettings, const QString& aName) {
  const QString text = aSettings.value(aName).toString().trimmed();
  static const QRegularExpression decimal(QStringLiteral("^[+]?[0-9]+$"));
  // A negative count such as "-3" goes on to ReadInteger and reads as -3; other text reads as 0.
  if (!decimal.match(text).hasMatch()) return ReadInteger(aSettings, aName, 0);
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : std::numeric_limits<int>::max();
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
  const int usage = ReadCount(settings, QStringLiteral("Usage"));
  const int next = usage < std::numeric_limits<int>::max() ? usage + 1 : usage;
  settings.setValue(QStringLiteral("Usage"), QString::number(next));
  // Otherwise the stored place stays, so a maximized window does not overwrite the position it had
  // before.
  if (aNormalState) {
    settings.setValue(QStringLiteral("Left"), QString::number(aFrame.left()));
    settings.setValue(QStringLiteral("Top"), QString::number(aFrame.top()));
  }
  settings.setValue(QStringLiteral("Maximized"), aMaximized ? QStringLiteral("1") : QStringLiteral("0"));
  settings.endGroup();
  settings.sync();
}

namespace {

// The start of a span of aLength on [aStart, aStart + aRoom) that lies as near as it can to aWanted.
int KeepInside(int aWanted, int aLength, int aStart, int aRoom) {
  // This test also keeps the upper bound below from falling under the lower one, which std::clamp
  // does not allow.
  if (aLength >= aRoom) return aStart;
  return std::clamp(aWanted, aStart, aStart + aRoom - aLength);
}

}  // namespace

QPoint KeepOnScreens(QRect aWanted, const std::vector<QRect>& aAvailable, QRect aPrimary) {
  const QRect* best = nullptr;
  long long bestArea = 0;
  for (const QRect& screen : aAvailable) {
    if (screen.contains(aWanted)) return aWanted.topLeft();
    const QRect shown = screen.intersected(aWanted);
    const long long area = static_cast<long long>(shown.width()) * shown.height();
    // A window 392 wide at 1800 shows 120 columns on a screen 1920 wide and 272 on the one to its
    // right: the second wins and the left edge moves to 1920. Equal areas keep the earlier screen.
    if (!shown.isEmpty() && area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  if (best == nullptr) {
    return QPoint(aPrimary.left() + (aPrimary.width() - aWanted.width()) / 2,
                  aPrimary.top() + (aPrimary.height() - aWanted.height()) / 2);
  }
  return QPoint(KeepInside(aWanted.left(), aWanted.width(), best->left(), best->width()),
                KeepInside(aWanted.top(), aWanted.height(), best->top(), best->height()));
}

}  // namespace wizard
