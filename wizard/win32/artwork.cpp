/*
 * Loads a bitmap resource into two separate copies and multiplies the colours of one by their
 * alpha, which is the form AlphaBlend expects. Draw uses only that copy; the other keeps its
 * loaded pixels.
 */
#include "wizard/win32/artwork.h"

#include <cstdint>

namespace wizard::win32 {
namespace {

HBITMAP LoadPicture(int aResource) {
  // LR_CREATEDIBSECTION keeps the pixels reachable in memory, which the constructor needs to
  // change them.
  return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(aResource), IMAGE_BITMAP,
                                         0, 0, LR_CREATEDIBSECTION));
}

}  // namespace

TPicture::TPicture(int aResource) {
  fStraight = LoadPicture(aResource);
  fPremultiplied = LoadPicture(aResource);
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns a
  // smaller size.
  if (!fPremultiplied || GetObjectW(fPremultiplied, sizeof section, &section) != sizeof section ||
      section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits) {
    // A picture that is not what the build put there stays blank rather than drawing garbage.
    if (fPremultiplied) DeleteObject(fPremultiplied);
    fPremultiplied = nullptr;
    return;
  }
  fWidth = section.dsBm.bmWidth;
  // A negative height marks a top-down bitmap.
  fHeight = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
  auto* pixel = static_cast<std::uint8_t*>(section.dsBm.bmBits);
  const std::size_t count = static_cast<std::size_t>(fWidth) * static_cast<std::size_t>(fHeight);
  for (std::size_t i = 0; i < count; ++i, pixel += 4) {
    const unsigned alpha = pixel[3];
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    for (int channel = 0; channel < 3; ++channel)
      pixel[channel] = static_cast<std::uint8_t>((pixel[channel] * alpha + 127) / 255);
  }
}

TPicture::~TPicture() {
  if (fStraight) DeleteObject(fStraight);
  if (fPremultiplied) DeleteObject(fPremultiplied);
}

void TPicture::Draw(HDC aDc, const RECT& aTarget) const {
  if (!fPremultiplied) return;
  HDC source = CreateCompatibleDC(aDc);
  const HGDIOBJ previous = SelectObject(source, fPremultiplied);
  SetStretchBltMode(aDc, HALFTONE);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(aDc, aTarget.left, aTarget.top, aTarget.right - aTarget.left, aTarget.bottom - aTarget.top,
             source, 0, 0, fWidth, fHeight, blend);
  // The bitmap must leave the DC before the DC is deleted.
  SelectObject(source, previous);
  DeleteDC(source);
}

}  // namespace wizard::win32
