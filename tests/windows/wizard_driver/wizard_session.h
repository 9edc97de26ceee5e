#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "await.h"
#include "demo_process.h"
#include "expected_states.h"
#include "screen_picture.h"
#include "state_check.h"
#include "window_view.h"

struct TDriverOptions {
  std::wstring Program;
  std::wstring Scenario;
  TLanguage Language = TLanguage::lgGerman;
  // Where the pictures of the pages go; none are taken without it.
  std::optional<std::wstring> Shots;
};

// One run of the window's program, driven from outside as a user (or an accessibility tool) would.
class TWizardSession {
 public:
  TWizardSession(const TDriverOptions& aOptions, const std::vector<std::wstring>& aProgramArguments);

  HWND Window() const { return fWindow; }
  const TDemoProcess& Process() const { return fProcess; }
  TLanguage Language() const { return fLanguage; }

  TWindowView Read() const { return ReadWindow(fWindow); }
  // Waits until the window shows aState with every text and button as the state table has it.
  TWindowView AwaitState(TState aState, std::chrono::seconds aLimit = deadline::kPageChange);
  // The page whose main text is visible: its identifier, or none while no single page's is.
  std::optional<int> CurrentPage(const TWindowView& aView) const;

  // A click on a button as the window's parent hears of it.
  void Click(int aButton);
  // A key pressed and released on the control that has the focus.
  void PressKey(WORD aKey);
  // The window's close box: posted, as the window may answer with a message box of its own.
  void RequestClose();
  // Waits for the window to go and its program to end with exit code 0.
  void AwaitEndedCleanly();

  // Saves the screen over aArea as "<language>-<aName>.png" when pictures are asked for.
  void Shoot(const std::wstring& aName, const RECT& aArea);
  void ShootWindow(const std::wstring& aName) { Shoot(aName, Read().Bounds); }

 private:
  // In English, where no caption is given word for word: the page's caption must differ from every
  // other page's seen so far.
  std::optional<std::wstring> CaptionClash(const TExpectedState& aState, const TWindowView& aView) const;
  void RememberCaption(const TExpectedState& aState, const TWindowView& aView);

  TLanguage fLanguage;
  std::optional<std::wstring> fShots;
  TDemoProcess fProcess;
  HWND fWindow = nullptr;
  // English header captions seen per page: each page must have its own.
  std::map<int, std::wstring> fCaptions;
};
