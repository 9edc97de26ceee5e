#pragma once

#include "wizard/win32/win32_api.h"

namespace wizard::win32 {

// One of the window's pictures, from the program's resources (32-bit with alpha, the same pictures
// the Qt window draws). Kept twice: premultiplied for AlphaBlend, and straight for image lists, which
// premultiply by themselves.
class TPicture {
 public:
  explicit TPicture(int aResource);
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Draws the picture into aTarget, scaled to it, over what is there.
  void Draw(HDC aDc, const RECT& aTarget) const;
  // For an image list; null when the resource could not be loaded.
  HBITMAP Straight() const { return fStraight; }

 private:
  HBITMAP fStraight = nullptr;
  HBITMAP fPremultiplied = nullptr;
  int fWidth = 0;
  int fHeight = 0;
};

}  // namespace wizard::win32
