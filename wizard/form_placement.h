#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QSettings;

namespace wizard {

// Where the window's placement and run counter are kept per user: the native settings store of
// organisation "Varlow", application "CVN_BootLoader", group "Forms/<component name>". On Windows that
// is the registry key "\Software\Varlow\CVN_BootLoader\Forms\MainForm" under HKEY_CURRENT_USER.
class TFormPlacement {
 public:
  explicit TFormPlacement(QString aFormName);

  // The position a fixed-size window of aCurrentSize takes at start on a screen of aScreen: the stored
  // "Left"/"Top", or centred where they are missing or not decimal integers. "Width"/"Height" only
  // form the centring defaults. False when the store cannot be opened; the window then keeps its
  // designed position.
  bool Restore(QSize aCurrentSize, QSize aScreen, QRect& aPlacement) const;

  // Writes "Usage" (the value read plus one), "Left"/"Top" when the window is in its normal state, and
  // "Maximized". All values are strings. Failures are ignored.
  void Save(QRect aFrame, bool aNormalState, bool aMaximized) const;

  // A value that is missing or not a decimal integer reads as aDefault.
  static int ReadInteger(const QSettings& aSettings, const QString& aName, int aDefault);

 private:
  QString fGroup;
};

}  // namespace wizard
