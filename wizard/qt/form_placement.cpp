/*
 * Keeps one form's placement as strings in the user's settings store. Read and Save each open the
 * store anew and enter the form's group, so no handle stays open between them.
 */
#include "wizard/qt/form_placement.h"

#include <QSettings>

namespace wizard {
namespace {

QSettings OpenStore() {
  // QSettings can be neither copied nor moved: returning the temporary directly is what makes this
  // compile.
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varlow"),
                   QStringLiteral("CVN_BootLoader"));
}

// A missing key gives an empty string, so a first run reads a placement of empty texts, not
// nullopt.
std::string Value(const QSettings& aSettings, const QString& aName) {
  return aSettings.value(aName).toString().toStdString();
}

}  // namespace

TFormPlacement::TFormPlacement(QString aFormName) : fGroup(QStringLiteral("Forms/") + aFormName) {}

std::optional<TStoredPlacement> TFormPlacement::Read() const {
  QSettings settings = OpenStore();
  if (settings.status() != QSettings::NoError) return std::nullopt;
  settings.beginGroup(fGroup);
  return TStoredPlacement{Value(settings, QStringLiteral("Left")), Value(settings, QStringLiteral("Top")),
                          Value(settings, QStringLiteral("Width")),
                          Value(settings, QStringLiteral("Height"))};
}

void TFormPlacement::Save(TPoint aTopLeft, bool aNormalState, bool aMaximized) const {
  QSettings settings = OpenStore();
  settings.beginGroup(fGroup);
  const int usage = NextUsage(Value(settings, QStringLiteral("Usage")));
  settings.setValue(QStringLiteral("Usage"), QString::number(usage));
  // Outside the normal state the position is not the one to reopen at, so the stored Left and Top
  // stay.
  if (aNormalState) {
    settings.setValue(QStringLiteral("Left"), QString::number(aTopLeft.X));
    settings.setValue(QStringLiteral("Top"), QString::number(aTopLeft.Y));
  }
  settings.setValue(QStringLiteral("Maximized"), aMaximized ? QStringLiteral("1") : QStringLiteral("0"));
  settings.endGroup();
  settings.sync();
}

}  // namespace wizard
