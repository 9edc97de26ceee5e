#pragma once

#include <optional>
#include <string>

#include "wizard/flow/placement.h"

namespace wizard::win32 {

// Where the window's placement and run counter are kept per user: HKEY_CURRENT_USER,
// "Software\Varlow\CVN_BootLoader\Forms\<component name>", every value a string. Only the reading and
// writing are here; what the values mean is the flow's (placement.h).
class TRegistryPlacement {
 public:
  explicit TRegistryPlacement(std::wstring aFormName);

  // The stored values as text; none when the key can neither be opened nor made.
  std::optional<TStoredPlacement> Read() const;

  // Writes "Usage" (the value read plus one), "Left"/"Top" when the window is in its normal state, and
  // "Maximized". Failures are ignored.
  void Save(TPoint aTopLeft, bool aNormalState, bool aMaximized) const;

 private:
  std::wstring fKeyPath;
};

}  // namespace wizard::win32
