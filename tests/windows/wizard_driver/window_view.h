#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

// One control of the window as another process reads it.
struct TControlView {
  bool Visible = false;
  bool Enabled = false;
  // A push button drawn as the one that Enter presses.
  bool DefaultButton = false;
  bool Checked = false;
  std::wstring Text;
  RECT Bounds{};  // on the screen

  bool operator==(const TControlView& aOther) const;
};

// Everything the driver reads of the wizard's window at one moment.
struct TWindowView {
  std::wstring Caption;
  RECT Bounds{};  // the window with its frame, on the screen
  std::map<int, TControlView> Controls;
  std::optional<int> Focused;
  int ProgressPosition = 0;

  const TControlView* Control(int aId) const;
  bool operator==(const TWindowView& aOther) const;
};

// Lets the window's thread finish the message it is on, so that no half-changed page is read.
// Fails when the window is gone or does not answer in time.
void SyncWithWindow(HWND aWindow);

// Reads the window after SyncWithWindow. The read takes many messages; the window may change between
// them (its update thread, or a check that keeps it responsive), so one read can mix two states:
// compare two reads where that matters.
TWindowView ReadWindow(HWND aWindow);

// The text of any window, also another process's (bounded: a control's text is never longer).
std::wstring WindowText(HWND aWindow);

// The control aId of aWindow, however deep it sits, or null.
HWND FindControl(HWND aWindow, int aId);
