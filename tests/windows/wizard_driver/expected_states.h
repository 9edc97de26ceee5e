#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// What the window must show in each of its states, as the product's description of the window
// gives it: German texts word for word, the buttons' visibility, enabled state, default button and
// focus.
enum class TState { stStart, stConnection, stUpdating, stSuccess, stFailure };

struct TExpectedButton {
  int Id = 0;
  bool Shown = false;
  bool Enabled = true;
  // The button Enter presses; then no other shown button is drawn as the default.
  bool Default = false;
  // German, "&" before the access key; checked while the button is shown.
  const wchar_t* Caption = nullptr;
};

struct TExpectedText {
  int Id = 0;
  const wchar_t* German = nullptr;
  // Some controls of a page appear only later (the progress bar's label).
  bool ShownWithPage = true;
};

struct TExpectedPage {
  int Base = 0;  // the page's identifier; its controls share its tens
  const wchar_t* Caption = nullptr;
  // The main text first.
  std::vector<TExpectedText> Texts;
};

struct TExpectedState {
  TState State;
  const wchar_t* Name;
  const TExpectedPage* Page;
  std::array<TExpectedButton, 4> Buttons;
  // The control that has the keyboard focus, where the state fixes it.
  std::optional<int> Focused;
};

const TExpectedState& Expected(TState aState);
const std::vector<TExpectedPage>& ExpectedPages();

inline constexpr wchar_t kGermanWindowCaption[] = L"Tavik Aktualisierungsprogramm V1.04";
inline constexpr wchar_t kGermanCloseRefusal[] =
    L"Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!";

// What the update page's status line may say, in the order the update says it.
const std::vector<std::wstring>& GermanUpdateStatuses();
// The status of an update that writes firmware and resources (a Tavik older than the carried 1.04).
inline constexpr wchar_t kGermanFirmwareUpdateStatus[] = L"Aktualisieren der Firmware und der Resourcen...";
