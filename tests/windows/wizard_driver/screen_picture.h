#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A piece of the screen as the user sees it, frames and message boxes over the window included.
struct TScreenPicture {
  int Width = 0;
  int Height = 0;
  // Top-down rows of blue, green, red, unused.
  std::vector<std::uint32_t> Pixels;

  bool operator==(const TScreenPicture&) const = default;
};

// The screen inside aArea, once the window has painted it: two looks in a row must agree.
TScreenPicture CaptureScreen(const RECT& aArea);

// Pixels of aPicture inside aArea (screen coordinates; aPicture shows aPictureArea) that are
// clearly red.
int RedPixels(const TScreenPicture& aPicture, const RECT& aPictureArea, const RECT& aArea);

// Saves aPicture as a PNG file.
void SavePng(const TScreenPicture& aPicture, const std::wstring& aPath);
