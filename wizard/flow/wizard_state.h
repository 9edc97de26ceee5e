#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "messages/messages.h"

namespace wizard {

enum class TPage { pgIntroduction, pgConnection, pgUpdate, pgSuccess, pgFail };

// The four buttons of the bottom panel, left to right as the user meets them.
enum class TButton { btCancel, btReStart, btNext, btClose };
inline constexpr std::array<TButton, 4> kButtons{TButton::btCancel, TButton::btReStart, TButton::btNext,
                                                 TButton::btClose};

struct TButtonState {
  bool Shown = false;
  bool Enabled = true;
  // Enter presses it when no button has the focus.
  bool Default = false;

  bool operator==(const TButtonState&) const = default;
};

// The window's own texts that the flow chooses between; each window renders them in its language.
enum class TTextId {
  tiStart,         // "&Starten"
  tiNext,          // "Wei&ter"
  tiCloseRefused,  // the notice when a close is refused during the update
};

// Everything a window shows of the wizard. A window draws itself from this and from nothing else.
struct TWizardState {
  TPage Page = TPage::pgIntroduction;
  std::array<TButtonState, kButtons.size()> Buttons{};
  // The button that has the keyboard focus; none while the user has moved it to another control.
  std::optional<TButton> Focused;
  TTextId NextCaption = TTextId::tiStart;
  // Under the progress bar; none before the first update said anything.
  std::optional<messages::TMessage> Status;
  // On the failure page; none before the first failure.
  std::optional<messages::TMessage> Failure;
  bool ProgressShown = false;
  int ProgressPercent = 0;
  bool UpdateSameVersion = false;
  bool FirmwareOnly = false;
  // The connection check runs: the window shows a busy cursor but stays responsive.
  bool Busy = false;

  TButtonState& Button(TButton aButton) { return Buttons[static_cast<std::size_t>(aButton)]; }
  const TButtonState& Button(TButton aButton) const { return Buttons[static_cast<std::size_t>(aButton)]; }
  bool Pressable(TButton aButton) const { return Button(aButton).Shown && Button(aButton).Enabled; }

  bool operator==(const TWizardState&) const = default;
};

// How a request to close the window is answered.
struct TCloseAnswer {
  bool Accepted = true;
  // What the window tells the user when it stays open.
  std::optional<TTextId> Notice;

  bool operator==(const TCloseAnswer&) const = default;
};

}  // namespace wizard
