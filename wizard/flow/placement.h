#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TSize&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect&) const = default;
};

// Where the window stays when its stored placement cannot be read.
inline constexpr TPoint kDesignedPosition{400, 201};

// The stored placement's values as the store holds them, each empty when missing. They come from a
// file the user can edit: any text, any number.
struct TStoredPlacement {
  std::string Left;
  std::string Top;
  std::string Width;
  std::string Height;
};

// A stored value that is a decimal integer within the range of int; none for anything else.
std::optional<int> StoredInteger(std::string_view aText);

// The run counter to store after a run: the stored one plus one. A decimal beyond the range of int
// counts as the largest int, and the count stays there instead of wrapping; anything that is not a
// decimal starts the count again.
int NextUsage(std::string_view aStored);

// The position a fixed-size window of aCurrent takes from the stored placement: "Left"/"Top", or
// centred on aScreen where they are missing or not decimal. "Width"/"Height" only form the centring
// defaults. The halving rounds toward zero, also for a window larger than the screen.
TPoint StoredPosition(const TStoredPlacement& aStored, TSize aCurrent, TSize aScreen);

// Where a window wanting aWanted goes so that the user can reach it on the screens' available areas
// aAvailable (the primary one's is aPrimary): unchanged when one screen shows it whole; moved inside
// the screen that shows most of it when it is partly visible (its top left corner first when it is
// larger than that screen); centred on the primary screen when no screen shows any of it, say when
// it was stored on a monitor that is gone.
TPoint KeepOnScreens(TRect aWanted, const std::vector<TRect>& aAvailable, TRect aPrimary);

// Where the window opens: the designed position when the store could not be opened (aStored empty),
// else the stored position kept where the user can reach it.
TPoint StartPosition(const std::optional<TStoredPlacement>& aStored, TSize aCurrent, TSize aScreen,
                     const std::vector<TRect>& aAvailable, TRect aPrimary);

}  // namespace wizard
