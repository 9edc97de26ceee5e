/*
 * Copies a part of the screen through GDI into 32-bit pixels, counts the red ones and writes
 * pictures as PNG through the Windows Imaging Component. CaptureScreen repeats LookAt until two
 * pictures in a row are equal or the time is up. RedPixels and SavePng work on such a picture
 * without touching the screen again. Failed captures and failed saving steps are thrown as
 * TDriverFailure. SavePng creates a COM object, so its thread must have initialised COM.
 */
#include "screen_picture.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cwchar>

#include "await.h"
#include "driver_failure.h"

using Microsoft::WRL::ComPtr;

namespace {

// Capture is bounded: nothing of the window is larger than a screen.
constexpr int kMaxSide = 8192;
// How long the window may take to settle into one picture: a page is drawn in far less.
constexpr std::chrono::seconds kSettle{10};

TScreenPicture LookAt(const RECT& aArea) {
  TScreenPicture picture;
  // An inverted rectangle gives a negative side, which becomes 0 and is refused below; a side
  // beyond kMaxSide is cut off at the right or bottom.
  picture.Width = std::clamp<int>(aArea.right - aArea.left, 0, kMaxSide);
  picture.Height = std::clamp<int>(aArea.bottom - aArea.top, 0, kMaxSide);
  if (picture.Width == 0 || picture.Height == 0) throw TDriverFailure(L"nothing to capture: an empty area");
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = picture.Width;
  // A negative height asks for rows from top to bottom; with a positive one the picture would
  // stand on its head.
  format.bmiHeader.biHeight = -picture.Height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  const bool copied = bitmap != nullptr && SelectObject(memory, bitmap) != nullptr &&
                      BitBlt(memory, 0, 0, picture.Width, picture.Height, screen, aArea.left, aArea.top,
                             SRCCOPY | CAPTUREBLT);
  if (copied) {
    // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    picture.Pixels.assign(first, first + static_cast<std::size_t>(picture.Width) * picture.Height);
    // The screen leaves the fourth byte undefined; the picture is opaque.
    for (auto& pixel : picture.Pixels)
      pixel |= 0xFF000000u;
  }
  // The memory context goes first, because a bitmap still selected into a context cannot be
  // deleted.
  DeleteDC(memory);
  if (bitmap != nullptr) DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  // Thrown after the clean-up, so a failed copy does not leak the GDI handles.
  if (!copied)
    throw TDriverFailure(L"cannot copy the screen (error " + std::to_wstring(GetLastError()) + L")");
  return picture;
}

void Check(HRESULT aResult, const wchar_t* aStep, const std::wstring& aPath) {
  if (FAILED(aResult)) {
    wchar_t code[16] = {};
    // E_FAIL, for example, is written as 80004005.
    swprintf(code, std::size(code), L"%08lX", static_cast<unsigned long>(aResult));
    throw TDriverFailure(L"cannot save " + aPath + L": " + aStep + L" failed (0x" + code + L")");
  }
}

}  // namespace

TScreenPicture CaptureScreen(const RECT& aArea) {
  TScreenPicture last = LookAt(aArea);
  const auto deadline = std::chrono::steady_clock::now() + kSettle;
  while (std::chrono::steady_clock::now() < deadline) {
    // Without the pause both looks could fall into the same moment and agree before the window has
    // painted.
    Sleep(kPollMilliseconds);
    TScreenPicture now = LookAt(aArea);
    if (now == last) return last;
    last = std::move(now);
  }
  // A page that keeps moving (the progress bar) is shown as it was last.
  Say(L"the picture was still changing after " + std::to_wstring(kSettle.count()) +
      L" s; taking the last look");
  return last;
}

int RedPixels(const TScreenPicture& aPicture, const RECT& aPictureArea, const RECT& aArea) {
  int red = 0;
  // Just the overlap of the two areas is visited, so a text reaching beyond the picture reads
  // nothing outside it.
  for (int y = std::max(aArea.top, aPictureArea.top); y < std::min(aArea.bottom, aPictureArea.bottom); ++y) {
    for (int x = std::max(aArea.left, aPictureArea.left); x < std::min(aArea.right, aPictureArea.right);
         ++x) {
      // The index relies on aPicture having been taken of exactly aPictureArea. With its corner at
      // (100, 50) and a width of 400, the screen point (110, 52) lies at 2 * 400 + 10 = 810.
      const std::uint32_t pixel =
          aPicture.Pixels[static_cast<std::size_t>(y - aPictureArea.top) * aPicture.Width +
                          (x - aPictureArea.left)];
      const int blue = pixel & 0xFF;
      const int green = (pixel >> 8) & 0xFF;
      const int r = (pixel >> 16) & 0xFF;
      // 0xFFC02020 has red 192, green 32 and blue 32 and counts; white fails because of its green
      // and blue.
      if (r >= 160 && green <= 80 && blue <= 80) ++red;
    }
  }
  return red;
}

void SavePng(const TScreenPicture& aPicture, const std::wstring& aPath) {
  ComPtr<IWICImagingFactory> factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
        L"creating the imaging factory", aPath);
  ComPtr<IWICStream> stream;
  Check(factory->CreateStream(&stream), L"creating a stream", aPath);
  Check(stream->InitializeFromFilename(aPath.c_str(), GENERIC_WRITE), L"opening the file", aPath);
  ComPtr<IWICBitmapEncoder> encoder;
  Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), L"creating the PNG encoder",
        aPath);
  Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), L"starting the encoder", aPath);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  Check(encoder->CreateNewFrame(&frame, &options), L"adding the picture", aPath);
  Check(frame->Initialize(options.Get()), L"starting the picture", aPath);
  Check(frame->SetSize(static_cast<UINT>(aPicture.Width), static_cast<UINT>(aPicture.Height)), L"sizing",
        aPath);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The encoder may replace the format by the nearest one it supports and still report success, so
  // the value is compared afterwards.
  Check(frame->SetPixelFormat(&format), L"choosing the pixel format", aPath);
  if (format != GUID_WICPixelFormat32bppBGRA) Check(E_FAIL, L"the 32-bit pixel format", aPath);
  // WritePixels takes a pointer to non-const bytes, so it gets a copy of the constant picture.
  std::vector<std::uint32_t> pixels(aPicture.Pixels);
  // Bytes per row: a width of 400 gives 1600.
  const auto stride = static_cast<UINT>(aPicture.Width * sizeof(std::uint32_t));
  Check(frame->WritePixels(static_cast<UINT>(aPicture.Height), stride,
                           static_cast<UINT>(pixels.size() * sizeof pixels[0]),
                           reinterpret_cast<BYTE*>(pixels.data())),
        L"writing the pixels", aPath);
  // The frame has to be committed before the encoder; the file is complete after both.
  Check(frame->Commit(), L"finishing the picture", aPath);
  Check(encoder->Commit(), L"finishing the file", aPath);
}
