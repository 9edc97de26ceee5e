#pragma once

#include <QString>
#include <optional>

#include "wizard/flow/placement.h"

namespace wizard {

// Where the window's placement and run counter are kept per user: the native settings store of
// organisation "Varlow", application "CVN_BootLoader", group "Forms/<component name>". On Windows that
// is the registry key "\Software\Varlow\CVN_BootLoader\Forms\MainForm" under HKEY_CURRENT_USER.
// Only the reading and writing are here; what the values mean is the flow's (placement.h).
class TFormPlacement {
 public:
  explicit TFormPlacement(QString aFormName);

  // The stored values as text; none when the store cannot be opened.
  std::optional<TStoredPlacement> Read() const;

  // Writes "Usage" (the value read plus one), "Left"/"Top" when the window is in its normal state, and
  // "Maximized". All values are strings. Failures are ignored.
  void Save(TPoint aTopLeft, bool aNormalState, bool aMaximized) const;

 private:
  QString fGroup;
};

}  // namespace wizard
