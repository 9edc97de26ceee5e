#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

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
  // A count: as ReadInteger, but a decimal beyond the range of int reads as the largest int, so that
  // counting on stays there instead of wrapping.
  static int ReadCount(const QSettings& aSettings, const QString& aName);

 private:
  QString fGroup;
};

// Where a window wanting aWanted goes so that the user can reach it on the screens' available areas
// aAvailable (the primary one's is aPrimary): unchanged when one screen shows it whole; moved inside
// the screen that shows most of it when it is partly visible (its top left corner first when it is
// larger than that screen); centred on the primary screen when no screen shows any of it, say when
// it was stored on a monitor that is gone.
QPoint KeepOnScreens(QRect aWanted, const std::vector<QRect>& aAvailable, QRect aPrimary);

}  // namespace wizard
