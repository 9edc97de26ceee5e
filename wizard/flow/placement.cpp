/*
 * Works out where the window opens from stored texts that may hold anything, and counts the runs.
 * StartPosition leads through it: StoredPosition reads the texts with StoredInteger and centres
 * where one is unusable, then KeepOnScreens fits the result to the screens. Each axis is handled
 * by itself as a TSpan, and Saturated brings computed results back to int. No state is kept
 * between calls.
 */
#include "wizard/flow/placement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace wizard {
namespace {

// Stored values reach the whole range of int, and a sum or difference of two of them does not fit
// in one: the arithmetic runs in 64 bits and only the result comes back.
using TWide = std::int64_t;

// Limits instead of wrapping: 2147483650 becomes 2147483647.
int Saturated(TWide aValue) {
  return static_cast<int>(
      std::clamp<TWide>(aValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string_view Trimmed(std::string_view aText) {
  auto space = [](char aChar) { return std::isspace(static_cast<unsigned char>(aChar)) != 0; };
  while (!aText.empty() && space(aText.front()))
    aText.remove_prefix(1);
  while (!aText.empty() && space(aText.back()))
    aText.remove_suffix(1);
  return aText;
}

// all_of is true for an empty range, so the empty text is refused separately; that is what rejects
// a lone "-".
bool AllDigits(std::string_view aText) {
  return !aText.empty() &&
         std::all_of(aText.begin(), aText.end(), [](char aChar) { return aChar >= '0' && aChar <= '9'; });
}

// A decimal: an optional sign, then digits only. from_chars alone would also take "12abc" as 12.
struct TDecimal {
  bool Negative = false;
  std::string_view Digits;
};

// " +12 " gives the digits "12". "- 5" is refused, because blanks are trimmed only outside the
// sign. Digits points into the caller's text and must not outlive it.
std::optional<TDecimal> Decimal(std::string_view aText) {
  aText = Trimmed(aText);
  TDecimal decimal;
  if (!aText.empty() && (aText.front() == '+' || aText.front() == '-')) {
    decimal.Negative = aText.front() == '-';
    aText.remove_prefix(1);
  }
  if (!AllDigits(aText)) return std::nullopt;
  decimal.Digits = aText;
  return decimal;
}

// Half open: End is the first coordinate past the span, so screens at 0 to 1920 and from 1920 on
// share nothing.
struct TSpan {
  TWide Start;
  TWide Length;
  TWide End() const { return Start + Length; }
};

// A negative width counts as 0, which gives an empty span that overlaps nothing.
TSpan Horizontal(const TRect& aRect) {
  return {aRect.Left, std::max(aRect.Width, 0)};
}
TSpan Vertical(const TRect& aRect) {
  return {aRect.Top, std::max(aRect.Height, 0)};
}

bool Contains(TSpan aOuter, TSpan aInner) {
  return aInner.Length > 0 && aOuter.Start <= aInner.Start && aInner.End() <= aOuter.End();
}

// A gap between the spans would come out negative. Without the 0, gaps on both axes would multiply
// to a positive area.
TWide Overlap(TSpan aOne, TSpan aOther) {
  return std::max<TWide>(0, std::min(aOne.End(), aOther.End()) - std::max(aOne.Start, aOther.Start));
}

// The start of aWanted moved as little as it takes to lie within aRoom; aRoom's start when it does
// not fit.
TWide KeepInside(TSpan aWanted, TSpan aRoom) {
  // Also keeps clamp valid, whose lower bound must not exceed the upper. A length of 400 wanted at
  // 1800 in a room from 0 to 1920 is moved to 1520.
  if (aWanted.Length >= aRoom.Length) return aRoom.Start;
  return std::clamp(aWanted.Start, aRoom.Start, aRoom.End() - aWanted.Length);
}

TWide Centred(TSpan aRoom, TWide aLength) {
  return aRoom.Start + (aRoom.Length - aLength) / 2;
}

}  // namespace

std::optional<int> StoredInteger(std::string_view aText) {
  const std::optional<TDecimal> decimal = Decimal(aText);
  if (!decimal) return std::nullopt;
  // Parsed with its sign, so that the most negative int is in range.
  std::string signedDigits = decimal->Negative ? "-" : "";
  // from_chars takes a minus but no plus, so a plus is dropped here.
  signedDigits += decimal->Digits;
  int value = 0;
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

// "41" gives 42, while an empty text or "abc" gives 1. A negative decimal too small for int counts
// as 0 and gives 1.
int NextUsage(std::string_view aStored) {
  const std::optional<TDecimal> decimal = Decimal(aStored);
  int usage = StoredInteger(aStored).value_or(0);
  // A decimal that StoredInteger refuses can only be out of range.
  if (decimal && !decimal->Negative && !StoredInteger(aStored)) usage = std::numeric_limits<int>::max();
  return usage < std::numeric_limits<int>::max() ? usage + 1 : usage;
}

// With a screen width of 1920, a current width of 600 and neither "Left" nor "Width" stored, X is
// (1920 - 600) / 2 = 660.
TPoint StoredPosition(const TStoredPlacement& aStored, TSize aCurrent, TSize aScreen) {
  const TWide height = StoredInteger(aStored.Height).value_or(aCurrent.Height);
  const TWide width = StoredInteger(aStored.Width).value_or(aCurrent.Width);
  const std::optional<int> top = StoredInteger(aStored.Top);
  const std::optional<int> left = StoredInteger(aStored.Left);
  return {left ? *left : Saturated((aScreen.Width - width) / 2),
          top ? *top : Saturated((aScreen.Height - height) / 2)};
}

TPoint KeepOnScreens(TRect aWanted, const std::vector<TRect>& aAvailable, TRect aPrimary) {
  const TSpan wantedX = Horizontal(aWanted);
  const TSpan wantedY = Vertical(aWanted);
  const TRect* best = nullptr;
  TWide bestArea = 0;
  for (const TRect& screen : aAvailable) {
    if (Contains(Horizontal(screen), wantedX) && Contains(Vertical(screen), wantedY))
      return {aWanted.Left, aWanted.Top};
    // At most 2^31 by 2^31: no overflow in 64 bits.
    const TWide area = Overlap(Horizontal(screen), wantedX) * Overlap(Vertical(screen), wantedY);
    // Strictly greater: of two equal overlaps the earlier screen wins, and a screen showing
    // nothing is not chosen, which leaves best null for the centring below.
    if (area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  if (best == nullptr) {
    return {Saturated(Centred(Horizontal(aPrimary), wantedX.Length)),
            Saturated(Centred(Vertical(aPrimary), wantedY.Length))};
  }
  // On a screen of 1920 by 1080 at 0, 0, a window of 600 by 400 wanted at 1800, 900 goes to 1320,
  // 680.
  return {Saturated(KeepInside(wantedX, Horizontal(*best))), Saturated(KeepInside(wantedY, Vertical(*best)))};
}

TPoint StartPosition(const std::optional<TStoredPlacement>& aStored, TSize aCurrent, TSize aScreen,
                     const std::vector<TRect>& aAvailable, TRect aPrimary) {
  if (!aStored) return kDesignedPosition;
  const TPoint stored = StoredPosition(*aStored, aCurrent, aScreen);
  // Uses the current size, not the stored one, because that is the size the window has on the
  // screen.
  return KeepOnScreens({stored.X, stored.Y, aCurrent.Width, aCurrent.Height}, aAvailable, aPrimary);
}

}  // namespace wizard
